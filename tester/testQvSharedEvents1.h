// TForm1, the tester window: one producer and one listener in the namespace
// "Qv/QvSharedEvents/Test", the namespace's producers, listeners and events, this
// tester's published and monitored events, what it broadcast, what it received and every
// error, and the buttons that drive the service. Its controls and components come from
// its stored form (testQvSharedEvents1.form), its handlers are bound there by name.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "qvsharedevents/ActnList.h"
#include "qvsharedevents/Buttons.h"
#include "qvsharedevents/Forms.h"
#include "qvsharedevents/Properties.h"
#include "qvsharedevents/QvSharedEventTypes.h"
#include "qvsharedevents/StdCtrls.h"
#include "qvsharedevents/StringLists.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {
class TQvSharedEventProducer;
class TQvSharedEventListener;
class TQvSharedMemoryComp;
}  // namespace qv

namespace tester {

// The line that times a broadcast acknowledged at `now`, sent at the moment kept as text
// in BroadcastTimes.
std::string AllSentLine(const std::string& sentAt, rtl::TDateTime now);

// What a desktop needs to show the program's windows as its desktop entry describes
// them: the entry's name and the icon. Call once the application exists.
void PrepareForDesktop();

// Data as a list line shows it: as it is when short, else its beginning on one line and
// its size, "Random ... (2.0 MB)". A row must not grow with its data: laying out a row of
// megabytes would slow every later change of its list.
std::string ShownData(const std::string& data);

class TForm1 : public forms::TForm {
public:
  explicit TForm1(vcl::TComponent* owner);
  ~TForm1() override;

  std::string ClassName() const override { return "TForm1"; }
  const vcl::THandlerTable* Handlers() const override { return &handlers_; }

protected:
  // Finds the stored components by name and gives the speed buttons their glyphs, before
  // OnCreate runs.
  void Loaded() override;

private:
  void AddHandlers();
  void FindComponents();
  template <class T>
  T* Find(const char* name) const;

  // Handlers named by the stored form.
  void FormCreate();
  void btnNewEventClick();
  void btnCloseAllClick();
  void actPublishEventExecute();
  void actPublishEventUpdate();
  void actUnpublishEventExecute();
  void actUnpublishEventUpdate();
  void actMonitorEventExecute();
  void actMonitorEventUpdate();
  void actIgnoreEventExecute();
  void actIgnoreEventUpdate();
  void actBroadcastEventExecute();
  void actBroadcastEventUpdate();
  void actBroadcastManyExecute();
  void actBroadcastManyUpdate();
  void SharedEventError(vcl::TComponent& sender, qv::TQvSharedEventError error, const std::string& errorDescription);
  void UpdateEvents();
  void UpdateProducers();
  void UpdateListeners(qv::TQvSEHandle subjectHandle, const std::string& subjectName);
  void QvSharedEventProducer1EventSent(qv::TQvSEHandle sendHandle, const std::string& eventName);
  void QvSharedEventListener1EventReceived(qv::TQvSEHandle producerHandle, const std::string& producerName,
                                           const std::string& eventName, const std::string& eventData);

  int32_t IncrementCounter(const std::string& counterName);
  int32_t NextInstanceNumber();
  int32_t NextEventNumber();
  void CreateNewEvent();
  void BroadcastSelectedEvent(int32_t count);

  void RefreshProducers();
  void RefreshListeners();
  void RefreshEvents();
  void RefreshPublishedEvents();
  void RefreshMonitoredEvents();

  vcl::THandlerTable handlers_;

  forms::TListBox* lbProducers = nullptr;
  forms::TListBox* lbListeners = nullptr;
  forms::TListBox* lbEvents = nullptr;
  forms::TListBox* lbPublishedEvents = nullptr;
  forms::TListBox* lbMonitoredEvents = nullptr;
  forms::TListBox* lbBroadcastedEvents = nullptr;
  forms::TListBox* lbReceivedEvents = nullptr;
  forms::TListBox* lbErrorLog = nullptr;
  forms::TAction* actPublishEvent = nullptr;
  forms::TAction* actUnpublishEvent = nullptr;
  forms::TAction* actMonitorEvent = nullptr;
  forms::TAction* actIgnoreEvent = nullptr;
  forms::TAction* actBroadcastEvent = nullptr;
  forms::TAction* actBroadcastMany = nullptr;
  qv::TQvSharedEventProducer* QvSharedEventProducer1 = nullptr;
  qv::TQvSharedEventListener* QvSharedEventListener1 = nullptr;
  qv::TQvSharedMemoryComp* QvSharedMemoryComp1 = nullptr;

  // One "send handle=moment of the broadcast" line per broadcast.
  rtl::TStringList BroadcastTimes;
  // Set by a send that found nobody to receive it, which reports before it returns.
  bool sentToNobody_ = false;
  std::mt19937 random_;
};

}  // namespace tester

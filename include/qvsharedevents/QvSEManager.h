// TQvSharedEventManager: the object through which one subject takes part in one
// namespace. It registers the subject, publishes, monitors and sends events for it, and
// reports what happens in the namespace through callbacks, all on the thread that
// created it; that thread must dispatch its message queue (win32::PumpMessages or an
// event loop on win32::MessageQueueFd) for anything to arrive. A callback may destroy the
// manager that calls it; the deliveries of that pass after it are then dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "qvsharedevents/QvManagedClass.h"
#include "qvsharedevents/QvSEHandles.h"
#include "qvsharedevents/QvSEManagerMessages.h"
// The thread that creates a manager runs the message loop of win32::PumpMessages.
#include "qvsharedevents/Win32.h"

namespace rtl {
class TStrings;
}

namespace qv {

class TQvSharedEventManager;

// OnEventIgnored, OnEventMonitored, OnEventPublished, OnEventUnpublished: the subject
// that changed its mapping, and the event.
using TQvSEManagerEventChangeNotify =
    std::function<void(TQvSharedEventManager& sender, TQvSEHandle subjectHandle, const std::string& subjectName,
                       TQvSEHandle eventHandle, const std::string& eventName)>;
// OnSubjectRegistered, OnSubjectUnregistered.
using TQvSEManagerSubjectNotify = std::function<void(TQvSharedEventManager& sender, TQvSEHandle subjectHandle,
                                                     const std::string& subjectName, bool isProducer)>;
// OnEventReceived: the subject that sent the event, the event and its payload.
using TQvSEManagerEventReceivedNotify =
    std::function<void(TQvSharedEventManager& sender, TQvSEHandle producerHandle, const std::string& producerName,
                       TQvSEHandle eventHandle, const std::string& eventName, const std::string& eventData)>;
// sendHandle is the handle the send returned; 0 when nobody was to receive the event.
using TQvSEManagerEventSentNotify = std::function<void(TQvSharedEventManager& sender, TQvSEHandle sendHandle,
                                                       TQvSEHandle eventHandle, const std::string& eventName)>;

// Extension: what a pass copied of the entry whose OnEventReceived runs now.
struct TQvSEReceivedEntry {
  // The send handle its sender holds: the same for every recipient of one broadcast.
  TQvSEHandle Entry = 0;
  // The subjects that had still to take it when it was copied, ascending; filled only
  // for a manager that asked for them (SetCopiesEntryListeners). Valid while the entry is.
  std::span<const TQvSEHandle> Listeners;
};

// One subject's membership of one namespace; see the head of this file. Not copyable, and
// used only on the thread that created it.
class TQvSharedEventManager : public TQvManagedClass {
public:
  // Payloads longer than this travel in a shared memory block of their own.
  static constexpr uint32_t kMaxInlineData = 1024;

  // Opens the namespace and registers the subject. An empty namespace raises the
  // precondition exception; a refused registration does not raise: see IsActive and
  // the error state.
  TQvSharedEventManager(const std::string& nameSpace, bool isProducer, const std::string& subjectName);
  ~TQvSharedEventManager() override;
  std::string ClassName() const override { return "TQvSharedEventManager"; }

  // Whether the subject is registered; false after a refused registration.
  bool IsActive() const;
  // The subject's handle in the namespace (0 while inactive), and what the constructor was given.
  TQvSEHandle SubjectHandle() const;
  const std::string& Namespace() const;
  const std::string& SubjectName() const;
  bool IsProducer() const;

  // All operations return true on success, false with the reason in the error state
  // (LastError, LastErrorMessage). sendHandle is the queue entry made for the send, or 0
  // when nobody was to receive it; then OnEventSent has already been called.
  // Every operation that takes an event name drops the blanks and control characters at
  // its ends and refuses (error 4) one with a control character inside; unpublishing or
  // ignoring a blank name, like any unknown one, succeeds.
  [[nodiscard]] bool BroadcastEvent(const std::string& eventName, const std::string& eventData,
                                    TQvSEHandle& sendHandle);
  // Reaches the target even when it does not monitor the event; the event must exist.
  [[nodiscard]] bool SendEvent(TQvSEHandle target, const std::string& eventName, const std::string& eventData,
                               TQvSEHandle& sendHandle);
  // Add or remove this subject's mapping to the event, creating the event on first use,
  // and announce the change to the subjects that asked for it. Publishing or monitoring
  // an event twice, or removing a mapping that is not there, succeeds.
  [[nodiscard]] bool PublishEvent(const std::string& eventName);
  [[nodiscard]] bool UnpublishEvent(const std::string& eventName);
  [[nodiscard]] bool MonitorEvent(const std::string& eventName);
  [[nodiscard]] bool IgnoreEvent(const std::string& eventName);
  // Replace the list's lines with names: every event of the namespace, the events this
  // subject monitors or publishes, the subjects of the kinds asked for.
  [[nodiscard]] bool GetEvents(rtl::TStrings& list);
  [[nodiscard]] bool GetMonitoredEvents(rtl::TStrings& list);
  [[nodiscard]] bool GetPublishedEvents(rtl::TStrings& list);
  [[nodiscard]] bool GetSubjects(rtl::TStrings& list, bool includeProducers, bool includeListeners);

  // The six notification callbacks decide which registry changes other processes send
  // this subject: setting one (or clearing it) rewrites the subject's interest.
  const TQvSEManagerEventChangeNotify& OnEventIgnored() const;
  const TQvSEManagerEventChangeNotify& OnEventMonitored() const;
  const TQvSEManagerEventChangeNotify& OnEventPublished() const;
  const TQvSEManagerEventReceivedNotify& OnEventReceived() const;
  const TQvSEManagerEventSentNotify& OnEventSent() const;
  const TQvSEManagerEventChangeNotify& OnEventUnpublished() const;
  const TQvSEManagerSubjectNotify& OnSubjectRegistered() const;
  const TQvSEManagerSubjectNotify& OnSubjectUnregistered() const;
  void SetOnEventIgnored(TQvSEManagerEventChangeNotify value);
  void SetOnEventMonitored(TQvSEManagerEventChangeNotify value);
  void SetOnEventPublished(TQvSEManagerEventChangeNotify value);
  void SetOnEventReceived(TQvSEManagerEventReceivedNotify value);
  void SetOnEventSent(TQvSEManagerEventSentNotify value);
  void SetOnEventUnpublished(TQvSEManagerEventChangeNotify value);
  void SetOnSubjectRegistered(TQvSEManagerSubjectNotify value);
  void SetOnSubjectUnregistered(TQvSEManagerSubjectNotify value);

  // The interest mask the assigned notification callbacks ask for.
  int32_t InterestMask() const;

  // Extension: a deferred take, for a subject that hands an event on and learns only
  // later that it arrived (a bridge to another machine). An entry is normally taken once
  // its OnEventReceived returns; DeferTake, called in that callback, leaves it listed for
  // this subject until TakeDeferred, so its sender's OnEventSent waits for that too. A
  // deferred entry is never delivered again, and is settled as for any recipient that
  // goes when this subject unregisters or its process dies.
  // The entry being delivered, during its OnEventReceived only; null otherwise.
  const TQvSEReceivedEntry* ReceivingEntry() const;
  // Returns the entry's handle; raises EQvSharedEventManager outside OnEventReceived.
  TQvSEHandle DeferTake();
  // Takes a deferred entry in a pass posted now; an entry not deferred is ignored (a
  // purge or the sender may have settled it).
  void TakeDeferred(TQvSEHandle entry);
  size_t DeferredCount() const;
  // Whether ReceivingEntry lists the entry's listeners; off by default, which spares the copy.
  void SetCopiesEntryListeners(bool value);

  // Everything behind the interface: the library's own (event_service/QvSEManagerImpl.h).
  class TImpl;

private:
  std::unique_ptr<TImpl> impl_;
};

}  // namespace qv

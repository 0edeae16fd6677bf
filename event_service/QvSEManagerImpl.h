// TQvSharedEventManager::TImpl: what the manager is behind its interface
// (qvsharedevents/QvSEManager.h, whose comments describe the operations), on the same
// thread. Its methods live in the QvSEManager*.cpp files named below; the receive pass
// is a class of its own (QvSEReceivePass.h). Every error state it records is the
// manager's, and every callback gets the manager as its sender.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "event_service/QvSEManagerLink.h"
#include "event_service/QvSEWindowMessages.h"
#include "qvsharedevents/QvManagedClass.h"
#include "qvsharedevents/QvOwnedHandle.h"
#include "qvsharedevents/QvSEHandles.h"
#include "qvsharedevents/QvSEManager.h"
#include "qvsharedevents/Win32.h"

namespace rtl {
class TStrings;
}

namespace qv {

struct TQvSEDelivery;
struct TQvSEInternalMessage;
struct TQvSENewEntry;
struct TQvSEOwedWake;
class TQvSECounters;
class TQvSEEventQueue;
class TQvSEEventQueueList;
class TQvSEEvents;
class TQvSEReceivePass;
class TQvSEReminder;
class TQvSESEMappings;
class TQvSESubjects;
class TQvSETokenProbe;
class TQvSharedEventManagerNotificationThread;
class TQvSharedMemory;
class TQvToken;

class TQvSharedEventManager::TImpl final : private IQvSEManagerLink {
public:
  // owner: the manager this is the implementation of, which outlives it.
  TImpl(TQvSharedEventManager& owner, const std::string& nameSpace, bool isProducer, const std::string& subjectName);
  ~TImpl();
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  // The manager's operations, as QvSEManager.h describes them.
  bool IsActive() const { return subjectHandle_ != 0; }
  TQvSEHandle SubjectHandle() const { return subjectHandle_; }
  const std::string& Namespace() const { return namespace_; }
  const std::string& SubjectName() const { return subjectName_; }
  bool IsProducer() const { return isProducer_; }

  bool BroadcastEvent(const std::string& eventName, const std::string& eventData, TQvSEHandle& sendHandle);
  bool SendEvent(TQvSEHandle target, const std::string& eventName, const std::string& eventData,
                 TQvSEHandle& sendHandle);
  bool PublishEvent(const std::string& eventName);
  bool UnpublishEvent(const std::string& eventName);
  bool MonitorEvent(const std::string& eventName);
  bool IgnoreEvent(const std::string& eventName);
  bool GetEvents(rtl::TStrings& list);
  bool GetMonitoredEvents(rtl::TStrings& list);
  bool GetPublishedEvents(rtl::TStrings& list);
  bool GetSubjects(rtl::TStrings& list, bool includeProducers, bool includeListeners);

  const TQvSEManagerEventChangeNotify& OnEventIgnored() const { return onEventIgnored_; }
  const TQvSEManagerEventChangeNotify& OnEventMonitored() const { return onEventMonitored_; }
  const TQvSEManagerEventChangeNotify& OnEventPublished() const { return onEventPublished_; }
  const TQvSEManagerEventReceivedNotify& OnEventReceived() const { return onEventReceived_; }
  const TQvSEManagerEventSentNotify& OnEventSent() const { return onEventSent_; }
  const TQvSEManagerEventChangeNotify& OnEventUnpublished() const { return onEventUnpublished_; }
  const TQvSEManagerSubjectNotify& OnSubjectRegistered() const { return onSubjectRegistered_; }
  const TQvSEManagerSubjectNotify& OnSubjectUnregistered() const { return onSubjectUnregistered_; }
  void SetOnEventIgnored(TQvSEManagerEventChangeNotify value);
  void SetOnEventMonitored(TQvSEManagerEventChangeNotify value);
  void SetOnEventPublished(TQvSEManagerEventChangeNotify value);
  void SetOnEventReceived(TQvSEManagerEventReceivedNotify value) { onEventReceived_ = std::move(value); }
  void SetOnEventSent(TQvSEManagerEventSentNotify value) { onEventSent_ = std::move(value); }
  void SetOnEventUnpublished(TQvSEManagerEventChangeNotify value);
  void SetOnSubjectRegistered(TQvSEManagerSubjectNotify value);
  void SetOnSubjectUnregistered(TQvSEManagerSubjectNotify value);

  int32_t InterestMask() const;

  const TQvSEReceivedEntry* ReceivingEntry() const { return receiving_; }
  TQvSEHandle DeferTake();
  void TakeDeferred(TQvSEHandle entry);
  size_t DeferredCount() const { return deferred_.size(); }
  void SetCopiesEntryListeners(bool value) { copiesListeners_ = value; }

private:
  friend class TQvSEReceivePass;

  // The manager's error state and condition checks.
  bool ClearError() { return owner_.ClearError(); }
  bool SetErrorFmt(int32_t code, std::string_view format, TQvFormatArgs args) {
    return owner_.SetErrorFmt(code, format, args);
  }
  bool ForwardError(const IQvManagedErrorHandling& source, bool success) {
    return owner_.ForwardError(source, success);
  }
  int32_t LastError() const { return owner_.LastError(); }
  void Precondition(std::string_view method, bool condition, std::string_view text) const {
    owner_.Precondition(method, condition, text);
  }
  void Postcondition(std::string_view method, bool condition, std::string_view text) const {
    owner_.Postcondition(method, condition, text);
  }

  // Lifecycle (QvSEManager.cpp).
  void CreateSharedTables();
  void DestroySharedTables();
  void Teardown() noexcept;
  [[nodiscard]] bool Register();
  [[nodiscard]] bool Unregister();
  template <typename Notify>
  void SetNotification(Notify& field, Notify value);
  void ResetInterest();

  // Registry operations (QvSEManagerRegistry.cpp).
  [[nodiscard]] bool AddEventMapping(const std::string& eventName, bool isProducer);
  [[nodiscard]] bool RemoveEventMapping(const std::string& eventName, const char* change, int32_t interest);
  [[nodiscard]] bool GetSubjectEventNames(rtl::TStrings& list, bool includePublished, bool includeMonitored);
  bool InvalidName(const std::string& eventName);
  // The name as the registry gives it back: without the blanks and control characters at
  // its ends, which every read of a stored name drops. False after error 4 (with the name
  // as passed) when nothing is left or a control character, a NUL included, remains
  // inside: such a name could not be stored and read back unchanged.
  [[nodiscard]] bool RegistryEventName(const std::string& eventName, std::string& name);

  // Send path (QvSEManagerSend.cpp).
  [[nodiscard]] bool DoSendEvent(const std::string* eventName, const std::string& data, TQvSEHandle exclude,
                                 TQvSEHandle target, int32_t interest, TQvSEHandle& sendHandle);
  [[nodiscard]] bool SendInternalMessage(const std::string& text, TQvSEHandle exclude, TQvSEHandle target,
                                         int32_t interest);
  // Registry changes go to the other subjects whose interest has the bit.
  void Announce(const std::string& message, TQvSEHandle handle, const std::string& line1, const std::string& line2,
                int32_t interest);
  [[nodiscard]] bool CollectRecipients(TQvSEHandleList& recipients, const std::string* eventName, TQvSEHandle exclude,
                                       TQvSEHandle target, int32_t interest, TQvSEHandle& eventHandle);
  // A long payload goes into a block of its own, whose name (in blockName) the entry then
  // holds; returns the block's key, or 0 for a payload that stays inline.
  uint32_t MoveDataToSharedMemory(const std::string& data, std::string& blockName);
  void FreePayloadBlock(uint32_t sharedMemory);
  // Tells each sender that every recipient took its entry: the EventSent messages go
  // into the queue together, and each sender is woken once.
  void SendEventSent(const TQvSEEventSentNotices& notices);
  std::vector<TQvSENewEntry> EventSentEntries(const TQvSEEventSentNotices& notices) const;
  // The recipients of the entries that were queued.
  static TQvSEHandleList QueuedRecipients(const std::vector<TQvSENewEntry>& entries);
  // Queues the pass's acknowledgments in the queue it holds; the senders to wake once the
  // callbacks ran, or nothing when they could not be queued (then they go the long way).
  // Each entry's EntryHandle tells whether it was queued.
  std::optional<TQvSEHandleList> QueueEventSentInPass(std::vector<TQvSENewEntry>& entries);
  // Wakes every subject that still has entries to take.
  void WakeWaitingListeners();
  // Wakes the senders that a pass or rescan queued acknowledgments for, or, when it
  // could not, sends them the long way.
  void WakeSenders(const TQvSEOwedWake& owed);

  // Hidden window and notification thread (QvSEManagerWindow.cpp).
  void CreateWindow();
  void StartNotificationThread();
  void StopNotificationThread();
  void WndProc(win32::TMessage& message);
  void PostToSelf(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);
  void PostValidityRescan() override;
  void ValidityRescan();
  // Runs the rescan when a recipient of an outstanding send is no longer registered or
  // no longer lives; first forgets the sends whose entries the queue lost.
  void CheckOutstandingRecipients();
  // Frees the payload blocks of outstanding sends whose entries the queue no longer holds.
  void ForgetLostSends(TQvSEEventQueueList& queue);
  // The wParam of a ValidityRescan that asks for that check only.
  static constexpr win32::WPARAM kCheckRecipients = 1;
  // Starts the watch that asks for it while sends are outstanding.
  void WatchRecipients();
  // Runs the rescan when a registered subject no longer lives: asked for at an interval
  // while OnSubjectUnregistered is assigned, so that a subject that dies in a quiet
  // namespace leaves the lists of those who show them.
  void CheckRegisteredSubjects();
  static constexpr win32::WPARAM kCheckSubjects = 2;
  // Starts or pauses that watch as the callback is assigned or cleared.
  void WatchSubjects();
  // Tells the subjects that asked for it of every subject that a purge of this manager
  // removed, as the subject's own unregistration would have.
  void AnnouncePurged();
  // Adds the subjects that queue entries still list but the registry no longer holds.
  [[nodiscard]] bool CollectUnregisteredListeners(TQvSEHandleList& subjects);
  // Adds the subjects that mappings still name but the registry no longer holds.
  [[nodiscard]] bool CollectUnregisteredMappers(TQvSEHandleList& subjects);
  // Takes the dead off the queue and queues the acknowledgments that this owes in the
  // same hold; toWake as QueueEventSentInPass gives it. False when not acquired.
  [[nodiscard]] bool RemoveFromQueue(const TQvSEHandleList& dead, TQvSEEventSentNotices& eventSent,
                                     std::optional<TQvSEHandleList>& toWake);

  // Receive path (QvSEManagerReceive.cpp), for the pass (QvSEReceivePass.h).
  // Reports a queue whose text does not parse through the application's exception
  // handler, once per change of the block.
  void ReportCorruptQueue();
  // Runs the event's callback; true when it deferred its take. A callback that raises a
  // std::exception is reported through the application's exception handler.
  [[nodiscard]] bool DeliverEvent(const TQvSEDelivery& delivery);
  void HandleInternalMessage(const TQvSEInternalMessage& message, TQvSEHandle sender);
  bool TakeListener(TQvSEEventQueueList& list, TQvSEHandle eventHandle, TQvSEHandle subjectHandle,
                    TQvSEHandle entryHandle, TQvSEHandle senderHandle, TQvSETokenProbe& senders) override;
  // Removes the entry in an acquisition of its own, retried through EventSent.
  void HandleEventSent(TQvSEHandle entry);
  // Frees the payload block of a removed entry, then fires OnEventSent.
  void CompleteSend(TQvSEHandle entry, TQvSEHandle event);

  TQvSharedEventManager& owner_;
  std::unique_ptr<TQvSECounters> emCounters;
  std::unique_ptr<TQvSEEventQueue> emEventQueue;
  std::unique_ptr<TQvSEEvents> emEvents;
  bool isProducer_;
  win32::HWND window_ = nullptr;
  TQvSEWindowMessages messages_;
  std::string namespace_;
  // False from the start of destruction: a pass whose callback destroyed the manager
  // stops before it touches the object again.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The queue's change count when its text was last reported as not parsing.
  std::optional<uint64_t> reportedCorruptQueue_;
  // The innermost receive pass that runs now, or null; and the entries delivered that
  // the last pass left to take, which the next one takes over.
  TQvSEReceivePass* pass_ = nullptr;
  std::set<TQvSEHandle> untaken_;
  // Entries whose callback deferred their take, and the delivery whose callback runs now.
  std::set<TQvSEHandle> deferred_;
  const TQvSEReceivedEntry* receiving_ = nullptr;
  bool deferRequested_ = false;
  bool copiesListeners_ = false;
  TQvOwnedHandle notificationEvent_;
  std::unique_ptr<TQvSharedEventManagerNotificationThread> notificationThread_;
  TQvSEManagerEventChangeNotify onEventIgnored_;
  TQvSEManagerEventChangeNotify onEventMonitored_;
  TQvSEManagerEventChangeNotify onEventPublished_;
  TQvSEManagerEventReceivedNotify onEventReceived_;
  TQvSEManagerEventSentNotify onEventSent_;
  TQvSEManagerEventChangeNotify onEventUnpublished_;
  TQvSEManagerSubjectNotify onSubjectRegistered_;
  TQvSEManagerSubjectNotify onSubjectUnregistered_;
  std::string subjectName_;
  std::unique_ptr<TQvSESEMappings> emSEMappings;
  TQvSEHandle subjectHandle_ = 0;
  std::unique_ptr<TQvSESubjects> emSubjects;
  std::unique_ptr<TQvToken> token_;
  // The blocks of long payloads this manager sent, kept open until their entries are
  // done; the key is the entry's SM value.
  std::map<uint32_t, std::unique_ptr<TQvSharedMemory>> payloadBlocks_;
  // The event sends not yet acknowledged and the internal messages with a block of their
  // own whose entries may still be queued, each with the key of its payload block (0:
  // none), and their number for the watch, which is started with the first of them. The
  // key is this manager's own: the queue's copy of it is another process's to scribble.
  std::map<TQvSEHandle, uint32_t> outstanding_;
  std::atomic<size_t> outstandingCount_ = 0;
  std::unique_ptr<TQvSEReminder> recipientWatch_;
  // 1 while OnSubjectUnregistered is assigned: the subject watch then runs.
  std::atomic<size_t> watchesSubjects_ = 0;
  std::unique_ptr<TQvSEReminder> subjectWatch_;
  // A rescan posted and not yet run; one that a subject destroyed meanwhile runs then.
  bool rescanPending_ = false;
  uint32_t lastPayloadKey_ = 0;
};

}  // namespace qv

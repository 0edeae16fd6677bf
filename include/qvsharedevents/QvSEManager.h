// TQvSharedEventManager: the object through which one subject takes part in one
// namespace. It registers the subject, publishes, monitors and sends events for it, and
// reports what happens in the namespace through callbacks, all on the thread that
// created it; that thread must dispatch its message queue (win32::PumpMessages or an
// event loop on win32::MessageQueueFd) for anything to arrive. A callback may destroy the
// manager that calls it; the deliveries of that pass after it are then dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qvsharedevents/QvManagedClass.h"
#include "qvsharedevents/QvOwnedHandle.h"
#include "qvsharedevents/QvSEHandles.h"
#include "qvsharedevents/QvSEManagerLink.h"
#include "qvsharedevents/QvSEManagerMessages.h"
#include "qvsharedevents/QvSEWindowMessages.h"
#include "qvsharedevents/Win32.h"

namespace rtl {
class TStrings;
}

namespace qv {

struct TQvSEDelivery;
struct TQvSENewEntry;
struct TQvSEOwedWake;

class TQvSECounters;
class TQvSEEventQueue;
class TQvSEEventQueueList;
class TQvSEEventQueueEntry;
class TQvSETokenProbe;
class TQvSEEvents;
class TQvSESEMappings;
class TQvSESubjects;
struct TQvSEInternalMessage;
class TQvSharedEventManager;
class TQvSharedEventManagerNotificationThread;
class TQvSEReceivePass;
class TQvSEReminder;
class TQvSharedMemory;
class TQvToken;

// OnEventIgnored, OnEventMonitored, OnEventPublished, OnEventUnpublished: the subject
// that changed its mapping, and the event.
using TQvSEManagerEventChangeNotify =
    std::function<void(TQvSharedEventManager& sender, TQvSEHandle subjectHandle, const std::string& subjectName,
                       TQvSEHandle eventHandle, const std::string& eventName)>;
// OnSubjectRegistered, OnSubjectUnregistered.
using TQvSEManagerSubjectNotify = std::function<void(TQvSharedEventManager& sender, TQvSEHandle subjectHandle,
                                                     const std::string& subjectName, bool isProducer)>;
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

class TQvSharedEventManager : public TQvManagedClass, private IQvSEManagerLink {
public:
  // Payloads longer than this travel in a shared memory block of their own.
  static constexpr uint32_t kMaxInlineData = 1024;

  // Opens the namespace and registers the subject. An empty namespace raises the
  // precondition exception; a refused registration does not raise: see IsActive and
  // the error state.
  TQvSharedEventManager(const std::string& nameSpace, bool isProducer, const std::string& subjectName);
  ~TQvSharedEventManager() override;
  std::string ClassName() const override { return "TQvSharedEventManager"; }

  bool IsActive() const { return subjectHandle_ != 0; }
  TQvSEHandle SubjectHandle() const { return subjectHandle_; }
  const std::string& Namespace() const { return namespace_; }
  const std::string& SubjectName() const { return subjectName_; }
  bool IsProducer() const { return isProducer_; }

  // All operations return true on success, false with the reason in the error state
  // (LastError, LastErrorMessage). sendHandle is the queue entry made for the send, or 0
  // when nobody was to receive it; then OnEventSent has already been called.
  // Every operation that takes an event name drops the blanks and control characters at
  // its ends and refuses (error 4) one with a control character inside; unpublishing or
  // ignoring a blank name, like any unknown one, succeeds.
  bool BroadcastEvent(const std::string& eventName, const std::string& eventData, TQvSEHandle& sendHandle);
  // Reaches the target even when it does not monitor the event; the event must exist.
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

  // The six notification callbacks decide which registry changes other processes send
  // this subject: setting one (or clearing it) rewrites the subject's interest.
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

  // The interest mask the assigned notification callbacks ask for.
  int32_t InterestMask() const;

  // Extension: a deferred take, for a subject that hands an event on and learns only
  // later that it arrived (a bridge to another machine). An entry is normally taken once
  // its OnEventReceived returns; DeferTake, called in that callback, leaves it listed for
  // this subject until TakeDeferred, so its sender's OnEventSent waits for that too. A
  // deferred entry is never delivered again, and is settled as for any recipient that
  // goes when this subject unregisters or its process dies.
  // The entry being delivered, during its OnEventReceived only; null otherwise.
  const TQvSEReceivedEntry* ReceivingEntry() const { return receiving_; }
  // Returns the entry's handle; raises EQvSharedEventManager outside OnEventReceived.
  TQvSEHandle DeferTake();
  // Takes a deferred entry in a pass posted now; an entry not deferred is ignored (a
  // purge or the sender may have settled it).
  void TakeDeferred(TQvSEHandle entry);
  size_t DeferredCount() const { return deferred_.size(); }
  // Whether ReceivingEntry lists the entry's listeners; off by default, which spares the copy.
  void SetCopiesEntryListeners(bool value) { copiesListeners_ = value; }

private:
  friend class TQvSEReceivePass;

  // Lifecycle (QvSEManager.cpp).
  void CreateSharedTables();
  void DestroySharedTables();
  void Teardown() noexcept;
  bool Register();
  bool Unregister();
  template <typename Notify>
  void SetNotification(Notify& field, Notify value);
  void ResetInterest();

  // Registry operations (QvSEManagerRegistry.cpp).
  bool AddEventMapping(const std::string& eventName, bool isProducer);
  bool RemoveEventMapping(const std::string& eventName, const char* change, int32_t interest);
  bool GetSubjectEventNames(rtl::TStrings& list, bool includePublished, bool includeMonitored);
  bool InvalidName(const std::string& eventName);
  // The name as the registry gives it back: without the blanks and control characters at
  // its ends, which every read of a stored name drops. False after error 4 (with the name
  // as passed) when nothing is left or a control character, a NUL included, remains
  // inside: such a name could not be stored and read back unchanged.
  bool RegistryEventName(const std::string& eventName, std::string& name);

  // Send path (QvSEManagerSend.cpp).
  bool DoSendEvent(const std::string* eventName, const std::string& data, TQvSEHandle exclude, TQvSEHandle target,
                   int32_t interest, TQvSEHandle& sendHandle);
  bool SendInternalMessage(const std::string& text, TQvSEHandle exclude, TQvSEHandle target, int32_t interest);
  // Registry changes go to the other subjects whose interest has the bit.
  void Announce(const std::string& message, TQvSEHandle handle, const std::string& line1, const std::string& line2,
                int32_t interest);
  bool CollectRecipients(TQvSEHandleList& recipients, const std::string* eventName, TQvSEHandle exclude,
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
  bool CollectUnregisteredListeners(TQvSEHandleList& subjects);
  // Adds the subjects that mappings still name but the registry no longer holds.
  bool CollectUnregisteredMappers(TQvSEHandleList& subjects);
  // Takes the dead off the queue and queues the acknowledgments that this owes in the
  // same hold; toWake as QueueEventSentInPass gives it. False when not acquired.
  bool RemoveFromQueue(const TQvSEHandleList& dead, TQvSEEventSentNotices& eventSent,
                       std::optional<TQvSEHandleList>& toWake);

  // Receive path (QvSEManagerReceive.cpp), for the pass (QvSEReceivePass.h).
  // Reports a queue whose text does not parse through the application's exception
  // handler, once per change of the block.
  void ReportCorruptQueue();
  // Runs the event's callback; true when it deferred its take. A callback that raises a
  // std::exception is reported through the application's exception handler.
  bool DeliverEvent(const TQvSEDelivery& delivery);
  void HandleInternalMessage(const TQvSEInternalMessage& message, TQvSEHandle sender);
  bool TakeListener(TQvSEEventQueueList& list, TQvSEHandle eventHandle, TQvSEHandle subjectHandle,
                    TQvSEHandle entryHandle, TQvSEHandle senderHandle, TQvSETokenProbe& senders) override;
  // Removes the entry in an acquisition of its own, retried through EventSent.
  void HandleEventSent(TQvSEHandle entry);
  // Frees the payload block of a removed entry, then fires OnEventSent.
  void CompleteSend(TQvSEHandle entry, TQvSEHandle event);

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

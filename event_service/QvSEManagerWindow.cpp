// The manager's hidden window, its notification thread, and the handlers of the
// messages it posts to itself.
#include <cstdint>
#include <optional>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSEInternalMessages.h"
#include "event_service/QvSEManagerImpl.h"
#include "event_service/QvSENotificationThread.h"
#include "event_service/QvSEReceivePass.h"
#include "event_service/QvSERegistryTables.h"
#include "event_service/QvSEReminder.h"
#include "event_service/QvSETokenProbe.h"
#include "platform/win32/Win32StopPoint.h"

namespace qv {

namespace {

// A recipient that died is found within about a second; a subject that died within a
// second too, its notice included, since the users of its notices show it.
constexpr win32::DWORD kRecipientWatchMs = 1000;
constexpr win32::DWORD kSubjectWatchMs = 250;

}  // namespace

void TQvSharedEventManager::TImpl::CreateWindow() {
  window_ = win32::AllocateHWnd([this](win32::TMessage& message) { WndProc(message); });
}

void TQvSharedEventManager::TImpl::StartNotificationThread() {
  notificationThread_ = std::make_unique<TQvSharedEventManagerNotificationThread>(
      notificationEvent_.get(), messages_.NewEventQueueEntry, window_);
}

void TQvSharedEventManager::TImpl::StopNotificationThread() {
  if (notificationThread_) notificationThread_->Stop();
  notificationThread_.reset();
}

void TQvSharedEventManager::TImpl::WndProc(win32::TMessage& message) {
  // Every message is taken here; none goes on to default processing.
  message.Result = 1;
  win32::StopPoint("Manager.Message");
  const win32::UINT id = message.Msg;
  if (id == messages_.NewEventQueueEntry || id == messages_.RemoveEventFromQueue) {
    TQvSEReceivePass(*this, message.WParam).Run();
  } else if (id == messages_.ResendEventSent) {
    SendEventSent({{static_cast<TQvSEHandle>(message.WParam), static_cast<TQvSEHandle>(message.LParam)}});
  } else if (id == messages_.EventSent) {
    HandleEventSent(static_cast<TQvSEHandle>(message.WParam));
  } else if (id == messages_.ValidityRescan) {
    if (message.WParam == kCheckRecipients) CheckOutstandingRecipients();
    else if (message.WParam == kCheckSubjects) CheckRegisteredSubjects();
    else ValidityRescan();
  } else if (id == messages_.ResetInterest) {
    ResetInterest();
  }
}

void TQvSharedEventManager::TImpl::PostToSelf(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
  win32::PostMessageA(window_, message, wParam, lParam);
}

void TQvSharedEventManager::TImpl::PostValidityRescan() {
  rescanPending_ = true;
  PostToSelf(messages_.ValidityRescan, 0, 0);
}

void TQvSharedEventManager::TImpl::WatchRecipients() {
  if (!recipientWatch_)
    recipientWatch_ = std::make_unique<TQvSEReminder>(window_, messages_.ValidityRescan, kCheckRecipients,
                                                      kRecipientWatchMs, outstandingCount_);
}

void TQvSharedEventManager::TImpl::WatchSubjects() {
  watchesSubjects_ = onSubjectUnregistered_ ? 1 : 0;
  if (watchesSubjects_ > 0 && !subjectWatch_)
    subjectWatch_ = std::make_unique<TQvSEReminder>(window_, messages_.ValidityRescan, kCheckSubjects, kSubjectWatchMs,
                                                    watchesSubjects_);
}

void TQvSharedEventManager::TImpl::CheckRegisteredSubjects() {
  // The living say so by a look at a word each while the subjects document is unchanged:
  // only a death found costs the rescan.
  if (IsActive() && emSubjects->AnySubjectDead()) ValidityRescan();
}

void TQvSharedEventManager::TImpl::AnnouncePurged() {
  // Taken first: a notice's own send may purge more, which the rescan it posts tells of.
  for (const TQvSEPurgedSubject& purged : emSubjects->TakePurged())
    // Silent failure: a notice that cannot be sent is not told of.
    (void)SendInternalMessage(
        EncodeMessage(kQvSEMsgSubjectUnregistered, purged.Handle, purged.Name, SubjectRoleLine(purged.IsProducer)), 0,
        0, qvseInterestSubjectUnregistered);
}

void TQvSharedEventManager::TImpl::CheckOutstandingRecipients() {
  if (outstanding_.empty()) return;
  TQvSEEventQueueList* queue = emEventQueue->CurrentList();
  if (!queue) return;
  ForgetLostSends(*queue);
  TQvSETokenProbe living;
  for (int32_t i = 0; i < queue->Count(); ++i) {
    TQvSEEventQueueEntry& entry = *queue->Items(i);
    if (!outstanding_.contains(entry.Handle())) continue;
    TQvSEEventQueueEntryListeners& listeners = entry.Listeners();
    for (int32_t j = 0; j < listeners.Count(); ++j) {
      TQvSEHandle listener = 0;
      if (!listeners.Items(j)->TryGetHandle(listener)) continue;
      const std::string token = emSubjects->GetSubjectToken(listener);
      if (token.empty() || !living.IsPublished(token)) return ValidityRescan();
    }
  }
}

void TQvSharedEventManager::TImpl::ForgetLostSends(TQvSEEventQueueList& queue) {
  // Only this manager deletes the entry of an event it sent while it lives, when it
  // takes the acknowledgment. One that is gone otherwise was dropped by a load that found
  // it malformed, or went with a queue that another process overwrote: nobody can take
  // it or acknowledge it any more, and its block would stay open for good, a mapping and
  // a mutex each. A send whose acknowledgment is taken but not yet delivered (a callback
  // of the same pass pumps messages) loses only its block early, which every recipient
  // took already; its OnEventSent still comes. The entry of an internal message goes
  // when its last recipient takes it, its text read, or with a purge of those left.
  std::erase_if(outstanding_, [&](const auto& sent) {
    if (queue.FindEntry(sent.first)) return false;
    FreePayloadBlock(sent.second);
    return true;
  });
  outstandingCount_ = outstanding_.size();
}

namespace {

// Every subject that some entry of the queue still waits for.
TQvSEHandleList QueuedListeners(TQvSEEventQueueList& queue) {
  TQvSEHandleList waiting;
  for (int32_t i = 0; i < queue.Count(); ++i) {
    TQvSEEventQueueEntryListeners& listeners = queue.Items(i)->Listeners();
    for (int32_t j = 0; j < listeners.Count(); ++j) {
      // One that is no handle names nobody; the next writer of the queue drops its entry.
      TQvSEHandle handle = 0;
      if (listeners.Items(j)->TryGetHandle(handle)) waiting.Add(handle);
    }
  }
  return waiting;
}

}  // namespace

bool TQvSharedEventManager::TImpl::CollectUnregisteredListeners(TQvSEHandleList& subjects) {
  // The queue is read before the subjects: a listener queued then must have been
  // registered then, and handles are never given out again.
  TQvSEEventQueueList* queue = emEventQueue->CurrentList();
  TQvSESubjectList* registered = queue ? emSubjects->CurrentList() : nullptr;
  if (!registered) return false;
  const TQvSEHandleList waiting = QueuedListeners(*queue);
  for (int32_t i = 0; i < waiting.Count(); ++i)
    if (registered->IndexOfHandle(waiting.Items(i)) < 0) subjects.Add(waiting.Items(i));
  return true;
}

bool TQvSharedEventManager::TImpl::CollectUnregisteredMappers(TQvSEHandleList& subjects) {
  // The mappings are read before the subjects, for the same reason as the queue above: a
  // subject is registered before it maps anything.
  TQvSESEMappingList* mappings = emSEMappings->CurrentList();
  TQvSESubjectList* registered = mappings ? emSubjects->CurrentList() : nullptr;
  if (!registered) return false;
  for (int32_t i = 0; i < mappings->Count(); ++i) {
    const TQvSEHandle subject = mappings->Items(i)->SubjectHandle();
    if (registered->IndexOfHandle(subject) < 0) subjects.Add(subject);
  }
  return true;
}

void TQvSharedEventManager::TImpl::WakeWaitingListeners() {
  TQvSEEventQueueList* queue = emEventQueue->CurrentList();
  if (!queue) return;
  const TQvSEHandleList waiting = QueuedListeners(*queue);
  // Silent failure: listeners not woken here are not told.
  if (waiting.Count() > 0) (void)emSubjects->NotifySubjects(waiting);
}

bool TQvSharedEventManager::TImpl::RemoveFromQueue(const TQvSEHandleList& dead, TQvSEEventSentNotices& eventSent,
                                                   std::optional<TQvSEHandleList>& toWake) {
  // One hold of the queue, as a pass takes: a process killed between emptying the
  // entries of the dead and queueing their acknowledgments would leave their senders
  // waiting for good.
  if (!emEventQueue->AcquireQueue()) return false;
  bool removed = false;
  try {
    removed = emEventQueue->RemoveSubjects(dead, eventSent);
    win32::StopPoint("Manager.Rescan.Emptied");
    std::vector<TQvSENewEntry> acknowledgments = EventSentEntries(eventSent);
    toWake = QueueEventSentInPass(acknowledgments);
  } catch (...) {
    emEventQueue->ReleaseQueue();
    throw;
  }
  emEventQueue->ReleaseQueue();
  win32::StopPoint("Manager.Rescan.Acknowledged");
  return removed;
}

void TQvSharedEventManager::TImpl::ValidityRescan() {
  rescanPending_ = false;
  TQvSEHandleList dead;
  // A dead subject that a send dropped from the registry is no longer found dead, but
  // may still be listed on the entries it had to take, or keep mappings that the send
  // could not remove.
  bool done =
      emSubjects->CollectDeadSubjects(dead) && CollectUnregisteredListeners(dead) && CollectUnregisteredMappers(dead);
  win32::StopPoint("Manager.Rescan.Collected");
  TQvSEOwedWake owed;
  if (done) {
    // The queue is cleared on every rescan, also of entries emptied before by others.
    done = (dead.Count() == 0 || emSEMappings->RemoveSubjects(dead)) &&
           RemoveFromQueue(dead, owed.EventSent, owed.ToWake) &&
           (dead.Count() == 0 || emSubjects->RemoveSubjects(dead));
  }
  // Events whose last recipients were the dead are done for their living senders; when
  // their acknowledgments could not be queued with the change, they go the long way.
  WakeSenders(owed);
  // A subject that died between queueing an entry and waking its recipients left them
  // asleep: everyone who still has something to take is woken.
  WakeWaitingListeners();
  // This subject, when it asked for them, is told with the others: its own lists are as
  // wrong as theirs.
  AnnouncePurged();
  // A block that does not parse would fail the same way at once: the next rescan that
  // somebody asks for tries again.
  if (!done && !emSubjects->Corrupted() && !emSEMappings->Corrupted() && !emEventQueue->Corrupted())
    PostValidityRescan();
}

}  // namespace qv

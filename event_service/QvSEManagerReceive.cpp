// The manager's side of the receive path: what a pass (QvSEReceivePass.h) calls back for,
// that is the callbacks it runs and the acknowledgments it queues. Here too is the removal
// of an entry acknowledged the long way, on an EventSent message.
//
// All of it runs on the manager's thread, from its window procedure.
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSEInternalMessages.h"
#include "event_service/QvSEManagerDelivery.h"
#include "event_service/QvSEManagerImpl.h"
#include "event_service/QvSEQueueCodec.h"
#include "event_service/QvSERegistryTables.h"
#include "event_service/QvSETokenProbe.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "qvsharedevents/SysUtils.h"
#include "sync/QvSync.h"

namespace qv {

void TQvSharedEventManager::TImpl::WakeSenders(const TQvSEOwedWake& owed) {
  if (!owed.ToWake) SendEventSent(owed.EventSent);
  // Silent failure: senders not woken here are not told.
  else if (owed.ToWake->Count() > 0) (void)emSubjects->NotifySubjects(*owed.ToWake);
}

void TQvSharedEventManager::TImpl::ReportCorruptQueue() {
  // A pass retried at once would find the same text: the next one comes with the next
  // wake-up, which follows a change of the queue. Each text is reported once.
  const uint64_t change = emEventQueue->SeenChange();
  if (reportedCorruptQueue_ == change) return;
  reportedCorruptQueue_ = change;
  win32::HandleApplicationException(EQvSharedEventManager(emEventQueue->NotAcquiredMessage()));
}

std::optional<TQvSEHandleList> TQvSharedEventManager::TImpl::QueueEventSentInPass(std::vector<TQvSENewEntry>& entries) {
  // An acknowledgment owed for a take must reach the queue with the take: a listener
  // killed before its callbacks end would otherwise leave an emptied entry that nobody
  // acknowledges, and its sender waiting for good. The pass asked already whether each
  // sender lives. The senders are woken only after the callbacks.
  if (entries.empty()) return TQvSEHandleList();
  // Within the pass's own hold of the queue only the counters can fail, and a queue that
  // is full stays full for a retry as well.
  const TQvSEEventQueue::TAdded added = emEventQueue->TryAddEntries(entries);
  if (added.Result == TQvSEEventQueue::TAdded::TResult::NoHandles) return std::nullopt;
  if (added.Result == TQvSEEventQueue::TAdded::TResult::Refused) {
    if (emEventQueue->LastError() != qvseErrQueueFull) return std::nullopt;
    ForwardError(*emEventQueue, false);
  }
  return QueuedRecipients(entries);
}

bool TQvSharedEventManager::TImpl::DeliverEvent(const TQvSEDelivery& delivery) {
  if (!onEventReceived_) return false;
  // A callback that pumps messages may run a nested pass, whose deliveries come and go
  // inside this one's.
  const TQvSEReceivedEntry received{delivery.Entry, delivery.Listeners};
  const TQvSEReceivedEntry* outer = std::exchange(receiving_, &received);
  const bool outerDefer = std::exchange(deferRequested_, false);
  const std::shared_ptr<bool> alive = alive_;
  bool deferred = false;
  const auto restore = [&] {
    if (!*alive) return;
    deferred = deferRequested_;
    receiving_ = outer;
    deferRequested_ = outerDefer;
  };
  // A callback that raises is reported here, as the pass reports any failing delivery:
  // a take it deferred before stays deferred.
  try {
    onEventReceived_(owner_, delivery.Producer, emSubjects->GetSubjectName(delivery.Producer), delivery.Event,
                     emEvents->GetEventName(delivery.Event), delivery.Data);
  } catch (const std::exception& error) {
    restore();
    win32::HandleApplicationException(error);
    return deferred;
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return deferred;
}

void TQvSharedEventManager::TImpl::HandleInternalMessage(const TQvSEInternalMessage& message, TQvSEHandle sender) {
  if (message.Name == kQvSEMsgSubjectRegistered || message.Name == kQvSEMsgSubjectUnregistered) {
    const TQvSEManagerSubjectNotify& notify =
        message.Name == kQvSEMsgSubjectRegistered ? onSubjectRegistered_ : onSubjectUnregistered_;
    if (notify) notify(owner_, message.Handle, message.Line1, rtl::StrToIntDef(message.Line2, 0) == 1);
    return;
  }
  if (message.Name != kQvSEMsgEventModified) return;
  const TQvSEManagerEventChangeNotify* notify = nullptr;
  if (message.Line2 == kQvSEChangeIgnored) notify = &onEventIgnored_;
  else if (message.Line2 == kQvSEChangeMonitored) notify = &onEventMonitored_;
  else if (message.Line2 == kQvSEChangePublished) notify = &onEventPublished_;
  else if (message.Line2 == kQvSEChangeUnpublished) notify = &onEventUnpublished_;
  if (notify && *notify) (*notify)(owner_, sender, emSubjects->GetSubjectName(sender), message.Handle, message.Line1);
}

bool TQvSharedEventManager::TImpl::TakeListener(TQvSEEventQueueList& list, TQvSEHandle eventHandle,
                                                TQvSEHandle subjectHandle, TQvSEHandle entryHandle,
                                                TQvSEHandle senderHandle, TQvSETokenProbe& senders) {
  bool entryEmpty = false;
  list.RemoveListener(entryHandle, subjectHandle, entryEmpty);
  if (!entryEmpty) return false;
  TQvSEHandle removedEvent = 0;
  uint32_t sharedMemory = 0;
  // Nobody acknowledges an internal message: whether its sender lives would only tell
  // whether to rescan, which a send to it or the next registration finds out as well.
  if (eventHandle == 0) {
    list.RemoveEntry(entryHandle, removedEvent, sharedMemory);
    return false;
  }
  const std::string token = emSubjects->GetSubjectToken(senderHandle);
  const bool senderGone = !token.empty() && !senders.IsPublished(token);
  // Only a living sender removes its entry (after EventSent); an unregistered sender is
  // told nothing.
  if (!token.empty() && !senderGone) return true;
  list.RemoveEntry(entryHandle, removedEvent, sharedMemory);
  if (senderGone) PostValidityRescan();
  return false;
}

void TQvSharedEventManager::TImpl::HandleEventSent(TQvSEHandle entry) {
  TQvSEHandle event = 0;
  uint32_t sharedMemory = 0;
  if (!emEventQueue->RemoveEntry(entry, event, sharedMemory)) {
    // A queue that does not parse would fail the same way at once.
    if (!emEventQueue->Corrupted()) PostToSelf(messages_.EventSent, entry, 0);
    return;
  }
  CompleteSend(entry, event);
}

void TQvSharedEventManager::TImpl::CompleteSend(TQvSEHandle entry, TQvSEHandle event) {
  // Freed whatever the callback does: the block is done with.
  if (const auto sent = outstanding_.find(entry); sent != outstanding_.end()) {
    FreePayloadBlock(sent->second);
    outstanding_.erase(sent);
    outstandingCount_ = outstanding_.size();
  }
  if (event != 0 && onEventSent_) onEventSent_(owner_, entry, event, emEvents->GetEventName(event));
}

}  // namespace qv

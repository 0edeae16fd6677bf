// The receive path. A pass copies every entry waiting for this subject while it holds the
// queue, and runs the callbacks only after it released the queue: a callback may then
// send, or pump messages, and a slow one keeps no other process waiting for the queue.
// An internal message is taken in that hold; an event only once its callback returned,
// in a later hold, so that its sender never learns "sent" while this subject is still
// in its callback, and a subject that dies in one is still listed, a dead recipient for
// the rescan. A pass runs in rounds: each hold takes what the round before delivered and
// copies what has come since, so that with sends in flight one hold serves both; a round
// with nothing to take copies its events from the queue read without any lock, and holds
// the queue only when that read fails or finds an internal message to take. That copy,
// and the holds, work on the queue's text while it is in the writer's form
// (QvSEManagerTextHold.cpp). Any other text goes through the document, and so does a
// hold with a case the text way leaves alone: a take that leaves an entry to a sender
// that is gone, an acknowledgment that finds no room, a message whose text is in a block
// of its own, an entry that one hold would both take and delete.
// The acknowledgments a take owes go into the queue with it, and their senders are woken
// once the hold is let go; an entry whose acknowledgment finds the queue full is not
// taken, and waits for a pass after the queue has room again. An EventSent that a pass
// takes deletes the entry it acknowledges in that same hold, and its OnEventSent fires
// with the other deliveries; a pass that so frees room in a queue that was nearly full
// wakes whoever still has entries to take.
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSEInternalMessages.h"
#include "event_service/QvSEManagerDelivery.h"
#include "event_service/QvSEQueueCodec.h"
#include "event_service/QvSERegistryTables.h"
#include "event_service/QvSETokenProbe.h"
#include "qvsharedevents/QvSEManager.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "qvsharedevents/SysUtils.h"
#include "sync/QvSync.h"

namespace qv {

namespace {

// Past this many rounds a pass leaves what came since to the pass that its wake-up
// brings, so that a steady stream of sends keeps no other message of the thread waiting.
constexpr int kMaxCopyingRounds = 8;

}  // namespace

void TQvSharedEventManager::ProcessEventQueue(win32::WPARAM wParam) {
  // A failing delivery is reported and costs only its own entry.
  const std::shared_ptr<bool> alive = alive_;
  bool freedNearlyFull = false;
  // A round that delivered no event leaves nothing to take: what came since comes with
  // a wake-up of its own.
  for (int round = 1; round == 1 || !delivered_.empty(); ++round) {
    std::vector<TQueueDelivery> deliveries;
    if (!RunRound(wParam, round <= kMaxCopyingRounds, deliveries, freedNearlyFull)) break;
    for (const TQueueDelivery& delivery : deliveries) {
      bool deferred = false;
      try {
        Deliver(delivery, deferred);
      } catch (const std::exception& error) {
        win32::HandleApplicationException(error);
      }
      if (!*alive) return;  // a callback destroyed this manager
      if (delivery.Event != 0) SettleDelivered(delivery.Entry, deferred);
    }
  }
  if (freedNearlyFull) WakeWaitingListeners();
}

bool TQvSharedEventManager::RunRound(win32::WPARAM wParam, bool copyNew, std::vector<TQueueDelivery>& deliveries,
                                     bool& freedNearlyFull) {
  if (delivered_.empty() && !copyNew) return true;
  // A broadcast's recipients all copy it first: reading without the lock, they keep no
  // other recipient's take waiting, as a read lock (tried) would. While sends keep
  // coming, the takes wait for a round that finds nothing new, so that one hold takes
  // them all; not once the queue is nearly full, which they make room in.
  if (copyNew && CopyWithoutHolding(deliveries) &&
      (delivered_.empty() || (!deliveries.empty() && !emEventQueue->NearlyFull())))
    return true;
  // The hold is a text edit of the queue when nothing has to go the document way: its
  // lock is held for a fraction of a parse and a serialisation.
  {
    TOwedWake owed;
    switch (HoldAsText(copyNew, deliveries, owed, freedNearlyFull)) {
      case TTextTake::Done: WakeSenders(owed); return true;
      case TTextTake::QueueBusy: PostToSelf(messages_.RemoveEventFromQueue, wParam, 0); return false;
      case TTextTake::Declined: break;
    }
  }
  TQvSEEventQueueList* list = emEventQueue->AcquireQueue();
  if (!list) {
    if (emEventQueue->Corrupted()) ReportCorruptQueue();
    // Busy queue: the rest of the pass, delivery included, runs again later.
    else PostToSelf(messages_.RemoveEventFromQueue, wParam, 0);
    return false;
  }
  TOwedWake owed;
  const bool wasNearlyFull = emEventQueue->NearlyFull();
  bool freedRoom = false, took = false;
  try {
    TQvSETokenProbe senders;
    took = TakeDelivered(*list, senders, owed);
    if (copyNew) freedRoom = CopyNewEntries(*list, senders, deliveries);
  } catch (...) {
    emEventQueue->ReleaseQueue();
    throw;
  }
  // Copying events changes nothing; an internal message is taken as it is copied.
  took = took || std::ranges::any_of(deliveries, [](const TQueueDelivery& delivery) { return delivery.Event == 0; });
  // A round that only copied events, as the first round after a send does, has nothing
  // to write.
  if (took) emEventQueue->ReleaseQueue();
  else emEventQueue->ReleaseQueueUnchanged();
  // Whatever this hold took had its callback run already: its senders may know at once.
  WakeSenders(owed);
  freedNearlyFull = freedNearlyFull || (wasNearlyFull && freedRoom);
  return true;
}

TQvSEHandleList TQvSharedEventManager::NewEntries(TQvSEEventQueueList& list) const {
  // Not those whose callback runs now or has returned: they were copied before.
  TQvSEHandleList listed;
  list.EntriesForListener(subjectHandle_, listed);
  TQvSEHandleList entries;
  for (int32_t i = 0; i < listed.Count(); ++i)
    if (!Copied(listed.Items(i))) entries.Add(listed.Items(i));
  return entries;
}

bool TQvSharedEventManager::CopyWithoutHolding(std::vector<TQueueDelivery>& deliveries) {
  bool copied = false;
  if (const TQvSEQueueCodec* text = emEventQueue->ReadTextWithoutLock(copied)) return CopyFromText(*text, deliveries);
  if (!copied) return false;
  TQvSEEventQueueList* list = emEventQueue->ReadQueueWithoutLock();
  if (!list) return false;
  const TQvSEHandleList entries = NewEntries(*list);
  std::vector<TQvSEEventQueueEntry*> events;
  for (int32_t i = 0; i < entries.Count(); ++i) {
    TQvSEEventQueueEntry* entry = list->FindEntry(entries.Items(i));
    if (!entry || entry->EventHandle() == 0) return false;
    events.push_back(entry);
  }
  for (TQvSEEventQueueEntry* entry : events)
    CopyEntry({.Entry = entry->Handle(),
               .Event = entry->EventHandle(),
               .Producer = entry->ProducerHandle(),
               .Listeners = CopiedListeners(*entry)},
              entry->Data(), entry->DataSize(), entry->SharedMemory(), deliveries);
  return true;
}

bool TQvSharedEventManager::CopyNewEntries(TQvSEEventQueueList& list, TQvSETokenProbe& senders,
                                           std::vector<TQueueDelivery>& deliveries) {
  bool freedRoom = false;
  const TQvSEHandleList entries = NewEntries(list);
  for (int32_t i = 0; i < entries.Count(); ++i) {
    TQvSEEventQueueEntry* entry = list.FindEntry(entries.Items(i));
    // An EventSent earlier in this hold may have deleted an entry listed here.
    if (!entry) continue;
    TQueueDelivery& delivery = CopyEntry({.Entry = entry->Handle(),
                                          .Event = entry->EventHandle(),
                                          .Producer = entry->ProducerHandle(),
                                          .Listeners = CopiedListeners(*entry)},
                                         entry->Data(), entry->DataSize(), entry->SharedMemory(), deliveries);
    if (delivery.Event != 0) continue;
    TakeListener(list, 0, subjectHandle_, delivery.Entry, delivery.Producer, senders);
    if (!delivery.Failure) freedRoom = TakeAcknowledgment(list, delivery) || freedRoom;
  }
  return freedRoom;
}

TQvSharedEventManager::TQueueDelivery& TQvSharedEventManager::CopyEntry(TQueueDelivery copied, const std::string& data,
                                                                        uint32_t dataSize, uint32_t sharedMemory,
                                                                        std::vector<TQueueDelivery>& deliveries) {
  TQueueDelivery& delivery = deliveries.emplace_back(std::move(copied));
  try {
    delivery.Data = ReadEventData(data, dataSize, sharedMemory);
    if (delivery.Event == 0) delivery.Message = DecodeMessage(delivery.Data);
  } catch (...) {
    delivery.Failure = std::current_exception();
  }
  if (delivery.Event != 0) delivering_.insert(delivery.Entry);
  return delivery;
}

bool TQvSharedEventManager::TakeDelivered(TQvSEEventQueueList& list, TQvSETokenProbe& senders, TOwedWake& owed) {
  // An entry that is gone, or no longer lists this subject, was settled by somebody else.
  TQvSEHandleList entries;
  for (const TQvSEHandle handle : delivered_) {
    TQvSEEventQueueEntry* entry = list.FindEntry(handle);
    if (entry && entry->Listeners().IndexOfHandle(subjectHandle_) >= 0) entries.Add(handle);
  }
  delivered_.clear();
  const TQvSEHandleList untaken = QueueAcknowledgmentsOfTakes(list, entries, senders, owed);
  for (int32_t i = 0; i < entries.Count(); ++i) {
    const TQvSEHandle handle = entries.Items(i);
    if (untaken.Contains(handle)) {
      delivered_.insert(handle);
      continue;
    }
    TQvSEEventQueueEntry* entry = list.FindEntry(handle);
    // Whether this owes an acknowledgment was settled, and it queued, above.
    TakeListener(list, entry->EventHandle(), subjectHandle_, handle, entry->ProducerHandle(), senders);
  }
  return entries.Count() > 0;
}

bool TQvSharedEventManager::AcknowledgmentOwed(TQvSEEventQueueEntry& entry, TQvSETokenProbe& senders) {
  // As TakeListener decides it: this subject is the entry's last listener, and the
  // entry is an event of a sender that is registered and lives.
  if (entry.EventHandle() == 0 || entry.Listeners().Count() != 1) return false;
  const std::string token = emSubjects->GetSubjectToken(entry.ProducerHandle());
  return !token.empty() && senders.IsPublished(token);
}

TQvSEHandleList TQvSharedEventManager::QueueAcknowledgmentsOfTakes(TQvSEEventQueueList& list,
                                                                   const TQvSEHandleList& entries,
                                                                   TQvSETokenProbe& senders, TOwedWake& owed) {
  TQvSEHandleList untaken;
  for (int32_t i = 0; i < entries.Count(); ++i) {
    TQvSEEventQueueEntry* entry = list.FindEntry(entries.Items(i));
    if (entry && AcknowledgmentOwed(*entry, senders))
      owed.EventSent.push_back({entry->ProducerHandle(), entry->Handle()});
  }
  std::vector<TQvSENewEntry> acknowledgments = EventSentEntries(owed.EventSent);
  owed.ToWake = QueueEventSentInPass(acknowledgments);
  if (!owed.ToWake) return untaken;
  // The queue keeps the entries whose acknowledgment did not fit, to take them later.
  TQvSEEventSentNotices queued;
  for (size_t i = 0; i < acknowledgments.size(); ++i) {
    if (acknowledgments[i].EntryHandle != 0) queued.push_back(owed.EventSent[i]);
    else untaken.Add(owed.EventSent[i].EntryHandle);
  }
  owed.EventSent = std::move(queued);
  return untaken;
}

void TQvSharedEventManager::WakeSenders(const TOwedWake& owed) {
  if (!owed.ToWake) SendEventSent(owed.EventSent);
  else if (owed.ToWake->Count() > 0) emSubjects->NotifySubjects(*owed.ToWake);
}

void TQvSharedEventManager::ReportCorruptQueue() {
  // A pass retried at once would find the same text: the next one comes with the next
  // wake-up, which follows a change of the queue. Each text is reported once.
  const uint64_t change = emEventQueue->SeenChange();
  if (reportedCorruptQueue_ == change) return;
  reportedCorruptQueue_ = change;
  win32::HandleApplicationException(EQvSharedEventManager(emEventQueue->NotAcquiredMessage()));
}

std::optional<TQvSEHandleList> TQvSharedEventManager::QueueEventSentInPass(std::vector<TQvSENewEntry>& entries) {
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

std::string TQvSharedEventManager::ReadEventData(const std::string& data, uint32_t dataSize, uint32_t sharedMemory) {
  if (sharedMemory == 0) return data;
  TQvSharedMemory block(data, rtl::CheckedAdd(dataSize, 1), 0, false);
  // A block that had to be created here was gone: its sender ended or freed it, and
  // its name is no payload.
  if (block.WasCreated() || !block.Acquire(false, 0)) return std::string();
  std::string payload = block.AsString();
  block.Release();
  return payload;
}

bool TQvSharedEventManager::TakeAcknowledgment(TQvSEEventQueueList& list, TQueueDelivery& delivery) {
  if (delivery.Message.Name != kQvSEMsgEventSent) return false;
  // The entry goes with the list this pass writes back: no acquisition of its own.
  try {
    uint32_t sharedMemory = 0;
    list.RemoveEntry(delivery.Message.Handle, delivery.SentEvent, sharedMemory);
    return true;
  } catch (...) {
    delivery.Failure = std::current_exception();
    return false;
  }
}

void TQvSharedEventManager::Deliver(const TQueueDelivery& delivery, bool& deferred) {
  if (delivery.Failure) std::rethrow_exception(delivery.Failure);
  if (delivery.Event != 0) DeliverEvent(delivery, deferred);
  else if (delivery.Message.Name == kQvSEMsgEventSent) CompleteSend(delivery.Message.Handle, delivery.SentEvent);
  else HandleInternalMessage(delivery.Message, delivery.Producer);
}

void TQvSharedEventManager::DeliverEvent(const TQueueDelivery& delivery, bool& deferred) {
  if (!onEventReceived_) return;
  // A callback that pumps messages may run a nested pass, whose deliveries come and go
  // inside this one's.
  const TQvSEReceivedEntry received{delivery.Entry, delivery.Listeners};
  const TQvSEReceivedEntry* outer = std::exchange(receiving_, &received);
  const bool outerDefer = std::exchange(deferRequested_, false);
  const std::shared_ptr<bool> alive = alive_;
  const auto restore = [&] {
    if (!*alive) return;
    deferred = deferRequested_;
    receiving_ = outer;
    deferRequested_ = outerDefer;
  };
  try {
    onEventReceived_(*this, delivery.Producer, emSubjects->GetSubjectName(delivery.Producer), delivery.Event,
                     emEvents->GetEventName(delivery.Event), delivery.Data);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TQvSharedEventManager::HandleInternalMessage(const TQvSEInternalMessage& message, TQvSEHandle sender) {
  if (message.Name == kQvSEMsgSubjectRegistered || message.Name == kQvSEMsgSubjectUnregistered) {
    const TQvSEManagerSubjectNotify& notify =
        message.Name == kQvSEMsgSubjectRegistered ? onSubjectRegistered_ : onSubjectUnregistered_;
    if (notify) notify(*this, message.Handle, message.Line1, rtl::StrToIntDef(message.Line2, 0) == 1);
    return;
  }
  if (message.Name != kQvSEMsgEventModified) return;
  const TQvSEManagerEventChangeNotify* notify = nullptr;
  if (message.Line2 == kQvSEChangeIgnored) notify = &onEventIgnored_;
  else if (message.Line2 == kQvSEChangeMonitored) notify = &onEventMonitored_;
  else if (message.Line2 == kQvSEChangePublished) notify = &onEventPublished_;
  else if (message.Line2 == kQvSEChangeUnpublished) notify = &onEventUnpublished_;
  if (notify && *notify) (*notify)(*this, sender, emSubjects->GetSubjectName(sender), message.Handle, message.Line1);
}

bool TQvSharedEventManager::TakeListener(TQvSEEventQueueList& list, TQvSEHandle eventHandle, TQvSEHandle subjectHandle,
                                         TQvSEHandle entryHandle, TQvSEHandle senderHandle, TQvSETokenProbe& senders) {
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

void TQvSharedEventManager::HandleEventSent(TQvSEHandle entry) {
  TQvSEHandle event = 0;
  uint32_t sharedMemory = 0;
  if (!emEventQueue->RemoveEntry(entry, event, sharedMemory)) {
    // A queue that does not parse would fail the same way at once.
    if (!emEventQueue->Corrupted()) PostToSelf(messages_.EventSent, entry, 0);
    return;
  }
  CompleteSend(entry, event);
}

void TQvSharedEventManager::CompleteSend(TQvSEHandle entry, TQvSEHandle event) {
  // Freed whatever the callback does: the block is done with.
  if (const auto sent = outstanding_.find(entry); sent != outstanding_.end()) {
    FreePayloadBlock(sent->second);
    outstanding_.erase(sent);
    outstandingCount_ = outstanding_.size();
  }
  if (event != 0 && onEventSent_) onEventSent_(*this, entry, event, emEvents->GetEventName(event));
}

}  // namespace qv

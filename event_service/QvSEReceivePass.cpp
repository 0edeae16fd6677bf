// The receive pass's rounds and deliveries, and its holds on the queue's document.
//
// The text way is in QvSEReceivePassText.cpp, the contract in QvSEReceivePass.h. A pass
// runs on the manager's thread.
#include "event_service/QvSEReceivePass.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSEInternalMessages.h"
#include "event_service/QvSEManagerImpl.h"
#include "event_service/QvSERegistryTables.h"
#include "event_service/QvSETokenProbe.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

namespace {

// Past this many rounds a pass leaves what came since to the pass that its wake-up
// brings, so that a steady stream of sends keeps no other message of the thread waiting.
constexpr int kMaxCopyingRounds = 8;

std::string ReadEventData(const std::string& data, uint32_t dataSize, uint32_t sharedMemory) {
  if (sharedMemory == 0) return data;
  TQvSharedMemory block(data, rtl::CheckedAdd(dataSize, 1), 0, false);
  // A block that had to be created here was gone: its sender ended or freed it, and
  // its name is no payload.
  if (block.WasCreated() || !block.Acquire(false, 0)) return std::string();
  std::string payload = block.AsString();
  block.Release();
  return payload;
}

}  // namespace

TQvSEReceivePass::TQvSEReceivePass(TQvSharedEventManager::TImpl& manager, win32::WPARAM wParam)
    : manager_(manager), alive_(manager.alive_), wParam_(wParam), outer_(manager.pass_) {
  // What is delivered and still to be taken is the innermost pass's to take.
  delivered_ = std::exchange(outer_ ? outer_->delivered_ : manager_.untaken_, {});
  manager_.pass_ = this;
}

TQvSEReceivePass::~TQvSEReceivePass() {
  if (!*alive_) return;
  manager_.pass_ = outer_;
  (outer_ ? outer_->delivered_ : manager_.untaken_).merge(delivered_);
}

void TQvSEReceivePass::Run() {
  // A round that delivered no event leaves nothing to take: what came since comes with
  // a wake-up of its own.
  for (int round = 1; round == 1 || !delivered_.empty(); ++round) {
    copies_.clear();
    if (!Round(round <= kMaxCopyingRounds)) break;
    for (const TQvSEDelivery& delivery : std::exchange(copies_, {})) {
      bool deferred = false;
      try {
        deferred = Deliver(delivery);
      } catch (const std::exception& error) {
        win32::HandleApplicationException(error);
      }
      if (!*alive_) return;  // a callback destroyed the manager
      if (delivery.Event != 0) SettleDelivered(delivery.Entry, deferred);
    }
  }
  if (freedNearlyFull_) manager_.WakeWaitingListeners();
}

bool TQvSEReceivePass::Round(bool copyNew) {
  if (delivered_.empty() && !copyNew) return true;
  TQvSEEventQueue& queue = *manager_.emEventQueue;
  // A broadcast's recipients all copy it first: reading without the lock, they keep no
  // other recipient's take waiting, as a read lock (tried) would. While sends keep
  // coming, the takes wait for a round that finds nothing new, so that one hold takes
  // them all; not once the queue is nearly full, which they make room in.
  if (copyNew && CopyWithoutHolding() && (delivered_.empty() || (!copies_.empty() && !queue.NearlyFull()))) return true;
  // The hold is a text edit of the queue when nothing has to go the document way: its
  // lock is held for a fraction of a parse and a serialisation. The senders of what is
  // to be taken, as the queue was last read, are asked about before the hold, which is
  // the shorter for it: the answer may change as soon as it is given, under the lock as
  // well.
  TSendersAlive senders(*manager_.emSubjects);
  const TQvSEQueueCodec& last = queue.LastText();
  for (const TQvSEHandle handle : delivered_)
    if (const size_t index = last.IndexOf(handle); index != TQvSEQueueCodec::npos)
      senders.Lives(last.ProducerAt(index));
  TTextHold hold;
  bool byDocument = false;
  const TQvSEEventQueue::THeld held =
      queue.Hold([&](const TQvSEQueueCodec& text) { return HoldText(text, copyNew, senders, hold); },
                 [&](TQvSEEventQueueList& list) {
                   byDocument = true;
                   return HoldDocument(list, copyNew);
                 });
  switch (held) {
    case TQvSEEventQueue::THeld::Done: break;
    case TQvSEEventQueue::THeld::Corrupted: manager_.ReportCorruptQueue(); return false;
    // Busy queue: the rest of the pass, delivery included, runs again later.
    case TQvSEEventQueue::THeld::Busy:
      manager_.PostToSelf(manager_.messages_.RemoveEventFromQueue, wParam_, 0);
      return false;
  }
  if (!byDocument) ApplyTextHold(hold);
  // Whatever this hold took had its callback run already: its senders may know at once.
  manager_.WakeSenders(owed_);
  return true;
}

bool TQvSEReceivePass::HoldDocument(TQvSEEventQueueList& list, bool copyNew) {
  // Whatever the text way worked out was not done.
  owed_ = TQvSEOwedWake();
  const bool wasNearlyFull = manager_.emEventQueue->NearlyFull();
  TQvSETokenProbe senders;
  bool took = TakeDelivered(list, senders);
  const bool freedRoom = copyNew && CopyNewEntries(list, senders);
  // Copying events changes nothing; an internal message is taken as it is copied. A
  // round that only copied events, as the first round after a send does, has nothing to
  // write.
  took = took || std::ranges::any_of(copies_, [](const TQvSEDelivery& copy) { return copy.Event == 0; });
  freedNearlyFull_ = freedNearlyFull_ || (wasNearlyFull && freedRoom);
  return took;
}

bool TQvSEReceivePass::Copied(TQvSEHandle entry) const {
  for (const TQvSEReceivePass* pass = this; pass; pass = pass->outer_)
    if (pass->delivering_.contains(entry)) return true;
  return delivered_.contains(entry) || manager_.deferred_.contains(entry);
}

bool TQvSEReceivePass::Deliver(const TQvSEDelivery& delivery) {
  if (delivery.Failure) std::rethrow_exception(delivery.Failure);
  if (delivery.Event != 0) return manager_.DeliverEvent(delivery);
  if (delivery.Message.Name == kQvSEMsgEventSent) manager_.CompleteSend(delivery.Message.Handle, delivery.SentEvent);
  else manager_.HandleInternalMessage(delivery.Message, delivery.Producer);
  return false;
}

void TQvSEReceivePass::SettleDelivered(TQvSEHandle entry, bool deferred) {
  if (delivering_.erase(entry) == 0) return;
  (deferred ? manager_.deferred_ : delivered_).insert(entry);
}

bool TQvSEReceivePass::CopyWithoutHolding() {
  bool copied = false;
  TQvSEEventQueue& queue = *manager_.emEventQueue;
  if (const TQvSEQueueCodec* text = queue.ReadTextWithoutLock(copied)) return CopyFromText(*text);
  if (!copied) return false;
  TQvSEEventQueueList* list = queue.ReadQueueWithoutLock();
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
              entry->Data(), entry->DataSize(), entry->SharedMemory());
  return true;
}

TQvSEDelivery& TQvSEReceivePass::CopyEntry(TQvSEDelivery copied, const std::string& data, uint32_t dataSize,
                                           uint32_t sharedMemory) {
  TQvSEDelivery& delivery = copies_.emplace_back(std::move(copied));
  try {
    delivery.Data = ReadEventData(data, dataSize, sharedMemory);
    if (delivery.Event == 0) delivery.Message = DecodeMessage(delivery.Data);
  } catch (...) {
    delivery.Failure = std::current_exception();
  }
  if (delivery.Event != 0) delivering_.insert(delivery.Entry);
  return delivery;
}

TQvSEHandleList TQvSEReceivePass::NewEntries(TQvSEEventQueueList& list) const {
  // Not those whose callback runs now or has returned: they were copied before.
  TQvSEHandleList listed;
  list.EntriesForListener(manager_.subjectHandle_, listed);
  TQvSEHandleList entries;
  for (int32_t i = 0; i < listed.Count(); ++i)
    if (!Copied(listed.Items(i))) entries.Add(listed.Items(i));
  return entries;
}

bool TQvSEReceivePass::CopyNewEntries(TQvSEEventQueueList& list, TQvSETokenProbe& senders) {
  bool freedRoom = false;
  const TQvSEHandleList entries = NewEntries(list);
  for (int32_t i = 0; i < entries.Count(); ++i) {
    TQvSEEventQueueEntry* entry = list.FindEntry(entries.Items(i));
    // An EventSent earlier in this hold may have deleted an entry listed here.
    if (!entry) continue;
    TQvSEDelivery& delivery = CopyEntry({.Entry = entry->Handle(),
                                         .Event = entry->EventHandle(),
                                         .Producer = entry->ProducerHandle(),
                                         .Listeners = CopiedListeners(*entry)},
                                        entry->Data(), entry->DataSize(), entry->SharedMemory());
    if (delivery.Event != 0) continue;
    manager_.TakeListener(list, 0, manager_.subjectHandle_, delivery.Entry, delivery.Producer, senders);
    if (!delivery.Failure) freedRoom = TakeAcknowledgment(list, delivery) || freedRoom;
  }
  return freedRoom;
}

std::vector<TQvSEHandle> TQvSEReceivePass::CopiedListeners(TQvSEEventQueueEntry& entry) const {
  std::vector<TQvSEHandle> listeners;
  if (!manager_.copiesListeners_) return listeners;
  const TQvSEEventQueueEntryListeners& list = entry.Listeners();
  for (int32_t i = 0; i < list.Count(); ++i)
    if (TQvSEHandle handle = 0; list.Items(i)->TryGetHandle(handle)) listeners.push_back(handle);
  return listeners;
}

bool TQvSEReceivePass::TakeAcknowledgment(TQvSEEventQueueList& list, TQvSEDelivery& delivery) {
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

bool TQvSEReceivePass::TakeDelivered(TQvSEEventQueueList& list, TQvSETokenProbe& senders) {
  // An entry that is gone, or no longer lists this subject, was settled by somebody else.
  const TQvSEHandle subject = manager_.subjectHandle_;
  TQvSEHandleList entries;
  for (const TQvSEHandle handle : delivered_) {
    TQvSEEventQueueEntry* entry = list.FindEntry(handle);
    if (entry && entry->Listeners().IndexOfHandle(subject) >= 0) entries.Add(handle);
  }
  delivered_.clear();
  const TQvSEHandleList untaken = QueueAcknowledgmentsOfTakes(list, entries, senders);
  for (int32_t i = 0; i < entries.Count(); ++i) {
    const TQvSEHandle handle = entries.Items(i);
    if (untaken.Contains(handle)) {
      delivered_.insert(handle);
      continue;
    }
    TQvSEEventQueueEntry* entry = list.FindEntry(handle);
    // Whether this owes an acknowledgment was settled, and it queued, above.
    manager_.TakeListener(list, entry->EventHandle(), subject, handle, entry->ProducerHandle(), senders);
  }
  return entries.Count() > 0;
}

bool TQvSEReceivePass::AcknowledgmentOwed(TQvSEEventQueueEntry& entry, TQvSETokenProbe& senders) {
  // As TakeListener decides it: this subject is the entry's last listener, and the
  // entry is an event of a sender that is registered and lives.
  if (entry.EventHandle() == 0 || entry.Listeners().Count() != 1) return false;
  const std::string token = manager_.emSubjects->GetSubjectToken(entry.ProducerHandle());
  return !token.empty() && senders.IsPublished(token);
}

TQvSEHandleList TQvSEReceivePass::QueueAcknowledgmentsOfTakes(TQvSEEventQueueList& list, const TQvSEHandleList& entries,
                                                              TQvSETokenProbe& senders) {
  TQvSEHandleList untaken;
  for (int32_t i = 0; i < entries.Count(); ++i) {
    TQvSEEventQueueEntry* entry = list.FindEntry(entries.Items(i));
    if (entry && AcknowledgmentOwed(*entry, senders))
      owed_.EventSent.push_back({entry->ProducerHandle(), entry->Handle()});
  }
  std::vector<TQvSENewEntry> acknowledgments = manager_.EventSentEntries(owed_.EventSent);
  owed_.ToWake = manager_.QueueEventSentInPass(acknowledgments);
  if (!owed_.ToWake) return untaken;
  // The queue keeps the entries whose acknowledgment did not fit, to take them later.
  TQvSEEventSentNotices queued;
  for (size_t i = 0; i < acknowledgments.size(); ++i) {
    if (acknowledgments[i].EntryHandle != 0) queued.push_back(owed_.EventSent[i]);
    else untaken.Add(owed_.EventSent[i].EntryHandle);
  }
  owed_.EventSent = std::move(queued);
  return untaken;
}

}  // namespace qv

// The receive pass on the queue's text (see QvSEReceivePass.h).
//
// While the text is in the writer's form, a pass's copy without the lock and its holds
// work on the text itself, without a parse and a serialisation. Every other case goes to
// the document way (QvSEReceivePass.cpp). This runs on the manager's thread, as the whole
// pass does.
#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSEInternalMessages.h"
#include "event_service/QvSEManagerImpl.h"
#include "event_service/QvSEQueueCodec.h"
#include "event_service/QvSEReceivePass.h"
#include "event_service/QvSERegistryTables.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

bool TQvSEReceivePass::TSendersAlive::Lives(TQvSEHandle sender) {
  auto [known, added] = lives_.try_emplace(sender, false);
  if (added) {
    const std::string token = subjects_.GetSubjectToken(sender);
    known->second = !token.empty() && probe_.IsPublished(token);
  }
  return known->second;
}

bool TQvSEReceivePass::IsNewInText(const TQvSEQueueCodec& queue, size_t index) const {
  return queue.Lists(index, manager_.subjectHandle_) && !Copied(queue.HandleAt(index));
}

std::vector<TQvSEHandle> TQvSEReceivePass::CopiedListeners(const TQvSEQueueCodec& queue, size_t index) const {
  if (!manager_.copiesListeners_) return {};
  const std::span<const uint32_t> listeners = queue.ListenersAt(index);
  return {listeners.begin(), listeners.end()};
}

bool TQvSEReceivePass::CopyFromText(const TQvSEQueueCodec& queue) {
  std::vector<size_t> events;
  for (size_t i = 0; i < queue.Count(); ++i) {
    if (!IsNewInText(queue, i)) continue;
    if (queue.EntryAt(i).EventHandle == 0) return false;
    events.push_back(i);
  }
  for (const size_t index : events) {
    const TQvSEQueueTextEntry entry = queue.EntryAt(index);
    CopyEntry({.Entry = entry.Handle,
               .Event = entry.EventHandle,
               .Producer = entry.ProducerHandle,
               .Listeners = CopiedListeners(queue, index)},
              entry.Data(), entry.DataSize, entry.SharedMemory);
  }
  return true;
}

TQvSEEventQueue::TTextWork TQvSEReceivePass::HoldText(const TQvSEQueueCodec& queue, bool copyNew,
                                                      TSendersAlive& senders, TTextHold& hold) {
  using enum TQvSEEventQueue::TTextWork::TKind;
  hold = TTextHold();
  owed_ = TQvSEOwedWake();
  const TQvSEHandle subject = manager_.subjectHandle_;
  TQvSEEventQueue& table = *manager_.emEventQueue;
  std::vector<size_t> takenFrom, deleted;
  for (const TQvSEHandle handle : delivered_) {
    // An entry that is gone, or no longer lists this subject, was settled by somebody else.
    const size_t index = queue.IndexOf(handle);
    if (index == TQvSEQueueCodec::npos || !queue.Lists(index, subject)) continue;
    takenFrom.push_back(index);
    if (queue.ListenersAt(index).size() > 1) continue;
    // The last listener's take acknowledges to a sender that lives; an entry left to
    // nobody goes the document way, which deletes it.
    const TQvSEHandle sender = queue.ProducerAt(index);
    if (!senders.Lives(sender)) return {ToDocument};
    owed_.EventSent.push_back({sender, handle});
  }
  bool freedRoom = false;
  std::vector<size_t> copiedEvents;
  for (size_t index = 0; copyNew && index < queue.Count(); ++index) {
    if (!IsNewInText(queue, index)) continue;
    const TQvSEQueueTextEntry entry = queue.EntryAt(index);
    TQvSEDelivery& delivery =
        hold.Copies
            .emplace_back(TTextHold::TCopy{
                {.Entry = entry.Handle,
                 .Event = entry.EventHandle,
                 .Producer = entry.ProducerHandle,
                 .Listeners = entry.EventHandle != 0 ? CopiedListeners(queue, index) : std::vector<TQvSEHandle>(),
                 .Data = entry.Data()},
                entry.DataSize,
                entry.SharedMemory})
            .Delivery;
    if (delivery.Event != 0) {
      copiedEvents.push_back(index);
      continue;
    }
    // An internal message is taken as it is copied; one whose text is in a block of its
    // own goes the document way, which reads it while the queue still lists it.
    if (entry.SharedMemory != 0) return {ToDocument};
    (queue.ListenersAt(index).size() == 1 ? deleted : takenFrom).push_back(index);
    try {
      delivery.Message = DecodeMessage(delivery.Data);
    } catch (...) {
      delivery.Failure = std::current_exception();
      continue;
    }
    if (delivery.Message.Name != kQvSEMsgEventSent) continue;
    // The acknowledged entry goes in the same write.
    const size_t acknowledged = queue.IndexOf(delivery.Message.Handle);
    if (acknowledged == TQvSEQueueCodec::npos) {
      delivery.Failure =
          std::make_exception_ptr(EQvSharedEventManager(rtl::Format(kQvSEUnexistingEntry, delivery.Message.Handle)));
      continue;
    }
    const TQvSEQueueTextEntry sent = queue.EntryAt(acknowledged);
    delivery.SentEvent = sent.EventHandle;
    deleted.push_back(acknowledged);
    freedRoom = true;
  }
  std::sort(takenFrom.begin(), takenFrom.end());
  std::sort(deleted.begin(), deleted.end());
  // An entry deleted that is also taken from or copied, or deleted twice, is left to the
  // document way, whose order of work decides it.
  const auto meets = [&deleted](const std::vector<size_t>& others) {
    return std::ranges::any_of(deleted, [&others](size_t index) { return std::ranges::binary_search(others, index); });
  };
  if (meets(takenFrom) || meets(copiedEvents) || std::adjacent_find(deleted.begin(), deleted.end()) != deleted.end())
    return {ToDocument};
  if (takenFrom.empty() && deleted.empty()) return {Unchanged};
  hold.FreedNearlyFull = freedRoom && queue.Text().size() + TQvSEEventQueue::kNearlyFullRoom > table.MaxSize();
  hold.Acknowledgments = manager_.EventSentEntries(owed_.EventSent);
  if (hold.Acknowledgments.empty()) return {Store, queue.Taken(queue.Text(), subject, takenFrom, deleted)};
  if (!std::ranges::all_of(hold.Acknowledgments, TQvSEQueueCodec::Writable)) return {ToDocument};
  // Counters that give no handles leave the acknowledgments to the document way, which
  // sends them the long way then.
  const TQvSEHandle first = table.NextTextHandles(static_cast<uint32_t>(hold.Acknowledgments.size())).First;
  if (first == 0) return {ToDocument};
  // The acknowledgments go in before the takes, as the document way adds them: one that
  // finds no room leaves its entry for later, which the document way does.
  size_t added = 0;
  const std::string appended = queue.WithEntries(hold.Acknowledgments, first, table.MaxSize(), added);
  if (added != hold.Acknowledgments.size()) return {ToDocument};
  for (size_t i = 0; i < added; ++i) hold.Acknowledgments[i].EntryHandle = first + static_cast<TQvSEHandle>(i);
  return {Store, queue.Taken(appended, subject, takenFrom, deleted)};
}

void TQvSEReceivePass::ApplyTextHold(TTextHold& hold) {
  delivered_.clear();
  for (TTextHold::TCopy& copy : hold.Copies) {
    if (copy.Delivery.Event == 0) copies_.push_back(std::move(copy.Delivery));
    else CopyEntry(copy.Delivery, copy.Delivery.Data, copy.DataSize, copy.SharedMemory);
  }
  owed_.ToWake = TQvSharedEventManager::TImpl::QueuedRecipients(hold.Acknowledgments);
  freedNearlyFull_ = freedNearlyFull_ || hold.FreedNearlyFull;
}

}  // namespace qv

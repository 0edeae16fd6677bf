// The receive path on the queue's text (see QvSEManagerReceive.cpp): a copy without the
// lock and the holds of a pass work on the text while it is in the writer's form, without
// a parse and a serialisation, and leave every other case to the document way.
#include <algorithm>
#include <exception>
#include <map>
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
#include "qvsharedevents/SysUtils.h"

namespace qv {

bool TQvSharedEventManager::IsNewInText(const TQvSEQueueCodec& queue, size_t index) const {
  const TQvSEHandle handle = queue.HandleAt(index);
  return queue.Lists(index, subjectHandle_) && !Copied(handle);
}

bool TQvSharedEventManager::CopyFromText(const TQvSEQueueCodec& queue, std::vector<TQueueDelivery>& deliveries) {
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
              entry.Data(), entry.DataSize, entry.SharedMemory, deliveries);
  }
  return true;
}

// What a hold on the text does, worked out under the lock and carried out once it is let go.
struct TQvSharedEventManager::TTextHold {
  // An entry copied, with its data as the entry holds it; an internal message complete
  // with its take.
  struct TCopy {
    TQueueDelivery Delivery;
    uint32_t DataSize;
    uint32_t SharedMemory;
  };
  std::vector<TCopy> Copies;
  std::vector<TQvSENewEntry> Acknowledgments;
  bool NothingToWrite = false;
  bool FreedNearlyFull = false;
};

// Whether the senders of the entries to be taken live, asked once each.
class TQvSharedEventManager::TSendersAlive {
public:
  explicit TSendersAlive(TQvSESubjects& subjects) : subjects_(subjects) {}
  bool Lives(TQvSEHandle sender) {
    auto [known, added] = lives_.try_emplace(sender, false);
    if (added) {
      const std::string token = subjects_.GetSubjectToken(sender);
      known->second = !token.empty() && probe_.IsPublished(token);
    }
    return known->second;
  }

private:
  TQvSESubjects& subjects_;
  TQvSETokenProbe probe_;
  std::map<TQvSEHandle, bool> lives_;
};

std::optional<std::string> TQvSharedEventManager::HeldText(const TQvSEQueueCodec& queue, bool copyNew,
                                                           TSendersAlive& senders, TOwedWake& owed, TTextHold& hold) {
  hold = TTextHold();
  owed.EventSent.clear();
  std::vector<size_t> takenFrom, deleted;
  for (const TQvSEHandle handle : delivered_) {
    // An entry that is gone, or no longer lists this subject, was settled by somebody else.
    const size_t index = queue.IndexOf(handle);
    if (index == TQvSEQueueCodec::npos || !queue.Lists(index, subjectHandle_)) continue;
    takenFrom.push_back(index);
    if (queue.ListenersAt(index).size() > 1) continue;
    // The last listener's take acknowledges to a sender that lives; an entry left to
    // nobody goes the document way, which deletes it.
    const TQvSEHandle sender = queue.ProducerAt(index);
    if (!senders.Lives(sender)) return std::nullopt;
    owed.EventSent.push_back({sender, handle});
  }
  bool freedRoom = false;
  std::vector<size_t> copiedEvents;
  for (size_t index = 0; copyNew && index < queue.Count(); ++index) {
    if (!IsNewInText(queue, index)) continue;
    const TQvSEQueueTextEntry entry = queue.EntryAt(index);
    TQueueDelivery& delivery =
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
    if (entry.SharedMemory != 0) return std::nullopt;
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
    return std::nullopt;
  hold.NothingToWrite = takenFrom.empty() && deleted.empty();
  if (hold.NothingToWrite) return std::nullopt;
  hold.FreedNearlyFull = freedRoom && queue.Text().size() + TQvSEEventQueue::kNearlyFullRoom > emEventQueue->MaxSize();
  hold.Acknowledgments = EventSentEntries(owed.EventSent);
  if (hold.Acknowledgments.empty()) return queue.Taken(queue.Text(), subjectHandle_, takenFrom, deleted);
  if (!std::ranges::all_of(hold.Acknowledgments, TQvSEQueueCodec::Writable)) return std::nullopt;
  // Counters that give no handles leave the acknowledgments to the document way, which
  // sends them the long way then.
  const TQvSEHandle first = emEventQueue->NextTextHandles(static_cast<uint32_t>(hold.Acknowledgments.size())).First;
  if (first == 0) return std::nullopt;
  // The acknowledgments go in before the takes, as the document way adds them: one that
  // finds no room leaves its entry for later, which the document way does.
  size_t added = 0;
  const std::string appended = queue.WithEntries(hold.Acknowledgments, first, emEventQueue->MaxSize(), added);
  if (added != hold.Acknowledgments.size()) return std::nullopt;
  for (size_t i = 0; i < added; ++i) hold.Acknowledgments[i].EntryHandle = first + static_cast<TQvSEHandle>(i);
  return queue.Taken(appended, subjectHandle_, takenFrom, deleted);
}

TQvSharedEventManager::TTextTake TQvSharedEventManager::HoldAsText(bool copyNew,
                                                                   std::vector<TQueueDelivery>& deliveries,
                                                                   TOwedWake& owed, bool& freedNearlyFull) {
  // The senders of what is to be taken, as the queue was last read, are asked about
  // before the hold, which is the shorter for it: the answer may change as soon as it is
  // given, under the lock as well.
  TSendersAlive senders(*emSubjects);
  const TQvSEQueueCodec& last = emEventQueue->LastText();
  for (const TQvSEHandle handle : delivered_)
    if (const size_t index = last.IndexOf(handle); index != TQvSEQueueCodec::npos)
      senders.Lives(last.ProducerAt(index));
  TTextHold hold;
  const TQvSharedXML::TTextEdit edit =
      emEventQueue->EditQueueText([&](const TQvSEQueueCodec& queue) -> std::optional<std::string> {
        return HeldText(queue, copyNew, senders, owed, hold);
      });
  if (edit == TQvSharedXML::TTextEdit::NotAcquired) return TTextTake::QueueBusy;
  if (edit == TQvSharedXML::TTextEdit::Declined && !hold.NothingToWrite) return TTextTake::Declined;
  delivered_.clear();
  for (TTextHold::TCopy& copy : hold.Copies) {
    if (copy.Delivery.Event == 0) deliveries.push_back(std::move(copy.Delivery));
    else CopyEntry(copy.Delivery, copy.Delivery.Data, copy.DataSize, copy.SharedMemory, deliveries);
  }
  owed.ToWake = QueuedRecipients(hold.Acknowledgments);
  freedNearlyFull = freedNearlyFull || hold.FreedNearlyFull;
  return TTextTake::Done;
}

}  // namespace qv

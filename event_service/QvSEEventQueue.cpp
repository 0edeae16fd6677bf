#include "event_service/QvSEEventQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <ranges>
#include <string>

#include "event_service/QvSEQueueCodec.h"
#include "event_service/QvSETokenProbe.h"
#include "platform/xml/XmlDom.h"
#include "qvsharedevents/SysUtils.h"
#include "qvsharedevents/Win32.h"

namespace qv {

TQvSEEventQueue::TQvSEEventQueue(const std::string& nameSpace, TQvSECounters& counters, TQvSESubjects& subjects,
                                 IQvSEManagerLink& manager, uint32_t timeout)
    : TQvSETable(nameSpace, "EventQueue", kMaxSize, timeout),
      counters_(counters),
      manager_(manager),
      subjects_(subjects) {}

bool TQvSEEventQueue::AddEntry(TQvSEHandle eventHandle, TQvSEHandle senderHandle, std::string_view data,
                               uint32_t dataSize, const TQvSEHandleList& recipients, uint32_t sharedMemory,
                               TQvSEHandle& entryHandle) {
  entryHandle = 0;  // also when the counters raise
  std::vector<TQvSENewEntry> entries{
      {eventHandle, senderHandle, std::string(data), dataSize, recipients, sharedMemory}};
  const bool added = AddEntries(entries);
  entryHandle = entries.front().EntryHandle;
  return added;
}

bool TQvSEEventQueue::AddEntries(std::vector<TQvSENewEntry>& entries) {
  const TAdded added = TryAddEntries(entries);
  counters_.RaiseFor(added.Handles);
  return added.Result == TAdded::TResult::Queued;
}

TQvSEEventQueue::TAdded TQvSEEventQueue::TryAddEntries(std::vector<TQvSENewEntry>& entries) {
  using enum TAdded::TResult;
  for (TQvSENewEntry& added : entries) added.EntryHandle = 0;
  TAppended appended;
  switch (AddEntriesAsText(entries, appended)) {
    case TQvSharedXML::TTextEdit::Stored: break;
    case TQvSharedXML::TTextEdit::NotAcquired: NotAcquired(); return {Refused};
    case TQvSharedXML::TTextEdit::Declined:
      if (appended.Handles != TQvSECounters::TRefusal::None) break;
      if (!TryWriteAccess([&](TQvSEEventQueueList& list) { appended = AddEntriesTo(list, entries); })) {
        NotAcquired();
        return {Refused};
      }
  }
  if (appended.Handles != TQvSECounters::TRefusal::None) return {NoHandles, appended.Handles};
  if (!appended.Fits) {
    SetErrorFmt(qvseErrQueueFull, kQvSEQueueFull, {BlockName()});
    return {Refused};
  }
  ClearError();
  return {Queued};
}

TQvSEEventQueue::TAppended TQvSEEventQueue::AddEntriesTo(TQvSEEventQueueList& list,
                                                         std::vector<TQvSENewEntry>& entries) {
  const TQvSECounters::TTaken taken = counters_.TryNextValues("EQ", static_cast<uint32_t>(entries.size()));
  if (taken.Refusal != TQvSECounters::TRefusal::None) return {.Handles = taken.Refusal};
  TQvSEHandle handle = taken.First;
  uint64_t size = StoredSize();
  for (TQvSENewEntry& added : entries) {
    TQvSEEventQueueEntry* entry = list.AddNewEntry(added, handle);
    // A document that outgrew the block could not be written back; the handles taken
    // stay unused, which the counter allows.
    size = SizeWithNewEntry(list, *entry, size);
    if (size > MaxSize()) {
      list.Delete(entry);
      return {.Fits = false};
    }
    added.EntryHandle = handle++;
  }
  return {};
}

TQvSharedXML::TTextEdit TQvSEEventQueue::AddEntriesAsText(std::vector<TQvSENewEntry>& entries, TAppended& appended) {
  // Every send appends to a queue that its listeners wrote last: in the writer's own form
  // the entries are written into the text, which spares the parse of the whole queue and
  // its serialisation, with the same entries queued, handles taken and text left.
  if (entries.empty() || !std::all_of(entries.begin(), entries.end(), TQvSEQueueCodec::Writable))
    return TQvSharedXML::TTextEdit::Declined;
  TQvSEHandle first = 0;
  size_t added = 0;
  const TQvSharedXML::TTextEdit edit = EditQueueText([&](const TQvSEQueueCodec& queue) -> std::optional<std::string> {
    const TQvSECounters::TTaken handles = NextTextHandles(static_cast<uint32_t>(entries.size()));
    appended.Handles = handles.Refusal;
    first = handles.First;
    if (first == 0) return std::nullopt;
    return queue.WithEntries(entries, first, MaxSize(), added);
  });
  if (edit != TQvSharedXML::TTextEdit::Stored) return edit;
  for (size_t i = 0; i < added; ++i) entries[i].EntryHandle = first + static_cast<TQvSEHandle>(i);
  appended.Fits = added == entries.size();
  return edit;
}

TQvSECounters::TTaken TQvSEEventQueue::NextTextHandles(uint32_t count) {
  const TQvSECounters::TTaken taken = counters_.TryNextValues("EQ", count);
  // Handles past this are written as negative numbers, which the document way does.
  if (taken.Refusal == TQvSECounters::TRefusal::None &&
      uint64_t(taken.First) + count - 1 > uint64_t(std::numeric_limits<int32_t>::max()))
    return {};
  return taken;
}

const TQvSEQueueCodec* TQvSEEventQueue::ReadTextWithoutLock(bool& copied) {
  // A copy waits out a write-back under way, and is refused when another one ended while
  // it copied: then it is taken again at once, since the document way, or a hold, would
  // parse the whole queue instead. A write-back that stays unfinished, its writer killed,
  // refuses every copy until the next hold finishes it, so the attempts have a time limit.
  constexpr int kCopyAttempts = 64;
  constexpr std::chrono::microseconds kCopyTime{100};
  const auto until = std::chrono::steady_clock::now() + kCopyTime;
  for (int attempt = 1; !(copied = CopyTextWithoutLock(copy_)) && attempt < kCopyAttempts; ++attempt)
    if (std::chrono::steady_clock::now() >= until) break;
  if (!copied || codec_.Take(copy_) == TQvSETextRead::NotInWritersForm) return nullptr;
  return &codec_;
}

bool TQvSEEventQueue::Mend(TQvXMLDocList& document, int32_t mended) {
  bool listenerDropped = false;
  const std::vector<TQvSEEventQueueList::TDroppedEntry> entries =
      static_cast<TQvSEEventQueueList&>(document).DropMalformedEntries(mended, &listenerDropped);
  for (const TQvSEEventQueueList::TDroppedEntry& dropped : entries)
    dropReports_.push_back(
        rtl::Format(dropped.DuplicateHandle ? kQvSEDuplicateEntryDropped : kQvSEMalformedEntryDropped, BlockName(),
                    dropped.Handle));
  return listenerDropped || !entries.empty();
}

void TQvSEEventQueue::Released() {
  // A handler may run a message loop: the queue is free by now.
  std::vector<std::string> reports = std::move(dropReports_);
  dropReports_.clear();
  for (const std::string& report : reports) win32::HandleApplicationException(EQvSharedEventManager(report));
}

uint64_t TQvSEEventQueue::SizeWithNewEntry(TQvSEEventQueueList& list, TQvSEEventQueueEntry& entry, uint64_t size) {
  // With entries before it, the block's text grows by exactly the entry's own text;
  // a list element that was empty changes its form, so that case is measured whole.
  if (list.Count() > 1) return size + entry.Node().xml(xml::ofRaw).size();
  return list.AsString().size();
}

bool TQvSEEventQueue::RemoveEntry(TQvSEHandle entryHandle, TQvSEHandle& eventHandle, uint32_t& sharedMemory) {
  return WriteAccess([&](TQvSEEventQueueList& list) { list.RemoveEntry(entryHandle, eventHandle, sharedMemory); });
}

bool TQvSEEventQueue::RemoveSubjects(const TQvSEHandleList& subjects, TQvSEEventSentNotices& eventSent) {
  return WriteAccess([&](TQvSEEventQueueList& list) {
    list.RemoveSubjects(subjects, eventSent);
    // An emptied entry whose sender has left or died is acknowledged to nobody: it goes
    // now, or it would stay in the queue for good. A sender found dead still has its
    // record, which a rescan takes.
    TQvSETokenProbe senders;
    bool senderDied = false;
    std::erase_if(eventSent, [&](const TQvSEEventSentNotice& notice) {
      const std::string token = subjects_.GetSubjectToken(notice.SenderHandle);
      if (!token.empty() && senders.IsPublished(token)) return false;
      senderDied = senderDied || !token.empty();
      TQvSEHandle event = 0;
      uint32_t sharedMemory = 0;
      list.RemoveEntry(notice.EntryHandle, event, sharedMemory);
      return true;
    });
    if (senderDied) manager_.PostValidityRescan();
    DeleteEntriesOfUnregisteredSenders(list);
  });
}

void TQvSEEventQueue::DeleteEntriesOfUnregisteredSenders(TQvSEEventQueueList& list) {
  // Entries emptied earlier, whose sender left or was removed before it took its
  // acknowledgment, are never emptied again.
  if (std::ranges::none_of(std::views::iota(0, list.Count()),
                           [&](int32_t i) { return list.Items(i)->Listeners().Count() == 0; }))
    return;
  TQvSESubjectList* registered = subjects_.CurrentList();
  if (!registered) return;  // nothing is known of the senders now; a later rescan sees
  list.DeleteWhere([registered](TQvSEEventQueueEntry& entry) {
    return entry.Listeners().Count() == 0 && registered->IndexOfHandle(entry.ProducerHandle()) < 0;
  });
}

bool TQvSEEventQueue::WithdrawListener(TQvSEHandle subjectHandle, TQvSEEventSentNotices& eventSent) {
  eventSent.clear();
  return WriteAccess([&](TQvSEEventQueueList& list) {
    TQvSEHandleList entries;
    list.EntriesForListener(subjectHandle, entries);
    TQvSETokenProbe senders;
    for (int32_t i = 0; i < entries.Count(); ++i) {
      TQvSEEventQueueEntry* entry = list.FindEntry(entries.Items(i));
      Check("WithdrawListener", entry != nullptr, "assigned(entry)");
      const TQvSEHandle eventHandle = entry->EventHandle();
      const TQvSEHandle entryHandle = entry->Handle();
      const TQvSEHandle senderHandle = entry->ProducerHandle();
      if (manager_.TakeListener(list, eventHandle, subjectHandle, entryHandle, senderHandle, senders)) {
        eventSent.push_back({senderHandle, entryHandle});
        continue;
      }
      // Nobody would ever delete an internal message that nobody has still to take.
      TQvSEEventQueueEntry* left = eventHandle == 0 ? list.FindEntry(entryHandle) : nullptr;
      if (left && left->Listeners().Count() == 0) list.Delete(left);
    }
    // The acknowledgments just withdrawn were this subject's only way to delete the
    // entries they acknowledge.
    DeleteEntriesOfUnregisteredSenders(list);
  });
}

}  // namespace qv

#include "event_service/QvSEEventQueue.h"

#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlDom.h"

namespace qv {

TQvSEEventQueue::TQvSEEventQueue(const std::string& nameSpace, TQvSECounters& counters,
                                 TQvSESubjects& subjects, IQvSEManagerLink& manager, uint32_t timeout)
    : TQvSETable(nameSpace, "EventQueue", kMaxSize, timeout),
      counters_(counters),
      manager_(manager),
      subjects_(subjects) {}

bool TQvSEEventQueue::AddEntry(TQvSEHandle eventHandle, TQvSEHandle senderHandle,
                               std::string_view data, uint32_t dataSize,
                               const TQvSEHandleList& recipients, uint32_t sharedMemory,
                               TQvSEHandle& entryHandle) {
  entryHandle = 0;
  bool fits = true;
  bool acquired = TryWriteAccess([&](TQvSEEventQueueList& list) {
    TQvSEHandle handle = counters_.NextValue("EQ");
    TQvSEEventQueueEntry* entry = list.Add();
    entry->SetHandle(handle);
    entry->SetEventHandle(eventHandle);
    entry->SetProducerHandle(senderHandle);
    entry->SetData(data);
    entry->SetDataSize(dataSize);
    entry->SetSharedMemory(sharedMemory);
    for (int32_t i = 0; i < recipients.Count(); ++i) entry->Listeners().Add()->SetHandle(recipients.Items(i));
    // A document that outgrew the block could not be written back; the handle taken
    // stays unused, which the counter allows.
    fits = SizeWithNewEntry(list, *entry) <= MaxSize();
    if (fits) entryHandle = handle;
    else list.Delete(entry);
  });
  if (!acquired) return NotAcquired();
  if (!fits) return SetErrorFmt(qvseErrQueueFull, kQvSEQueueFull, {BlockName()});
  return ClearError();
}

uint32_t TQvSEEventQueue::SizeWithNewEntry(TQvSEEventQueueList& list, TQvSEEventQueueEntry& entry) const {
  // With entries before it, the block's text grows by exactly the entry's own text;
  // a list element that was empty changes its form, so that case is measured whole.
  const std::string text = list.Count() > 1 ? entry.Node().xml(xml::ofRaw) : list.AsString();
  const uint64_t size = list.Count() > 1 ? uint64_t{StoredSize()} + text.size() : text.size();
  return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

bool TQvSEEventQueue::RemoveEntry(TQvSEHandle entryHandle, TQvSEHandle& eventHandle, uint32_t& sharedMemory) {
  return WriteAccess([&](TQvSEEventQueueList& list) { list.RemoveEntry(entryHandle, eventHandle, sharedMemory); });
}

bool TQvSEEventQueue::RemoveSubjects(const TQvSEHandleList& subjects) {
  return WriteAccess([&subjects](TQvSEEventQueueList& list) { list.RemoveSubjects(subjects); });
}

bool TQvSEEventQueue::WithdrawListener(TQvSEHandle subjectHandle, TQvSEEventSentNotices& eventSent) {
  eventSent.clear();
  return WriteAccess([&](TQvSEEventQueueList& list) {
    TQvSEHandleList entries;
    list.EntriesForListener(subjectHandle, entries);
    for (int32_t i = 0; i < entries.Count(); ++i) {
      TQvSEEventQueueEntry* entry = list.FindEntry(entries.Items(i));
      Check("WithdrawListener", entry != nullptr, "assigned(entry)");
      const TQvSEHandle eventHandle = entry->EventHandle();
      const TQvSEHandle entryHandle = entry->Handle();
      const TQvSEHandle senderHandle = entry->ProducerHandle();
      if (manager_.TakeListener(list, eventHandle, subjectHandle, entryHandle, senderHandle)) {
        eventSent.push_back({senderHandle, entryHandle});
        continue;
      }
      // Nobody would ever delete an internal message that nobody has still to take.
      TQvSEEventQueueEntry* left = eventHandle == 0 ? list.FindEntry(entryHandle) : nullptr;
      if (left && left->Listeners().Count() == 0) list.Delete(left);
    }
  });
}

}  // namespace qv

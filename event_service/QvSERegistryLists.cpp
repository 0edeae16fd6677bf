#include "event_service/QvSERegistryLists.h"

#include "event_service/QvSEMessages.h"
#include "platform/rtl/SysUtils.h"
#include "sync/QvSync.h"

namespace qv {

TQvSECounterList::TQvSECounterList() : TQvSEList("CountersTable", "Counters", "Counter") {}

TQvSESubjectList::TQvSESubjectList() : TQvSEList("SubjectsTable", "Subjects", "Subject") {}

int32_t TQvSESubjectList::IndexOfHandle(TQvSEHandle handle) const {
  return IndexWhere([handle](TQvSESubject& subject) { return subject.Handle() == handle; });
}

std::string TQvSESubjectList::GetName(TQvSEHandle handle) const {
  int32_t index = IndexOfHandle(handle);
  return index < 0 ? std::string() : Items(index)->Name();
}

std::string TQvSESubjectList::GetToken(TQvSEHandle handle) const {
  int32_t index = IndexOfHandle(handle);
  return index < 0 ? std::string() : Items(index)->Token();
}

void TQvSESubjectList::CollectDeadSubjects(TQvSEHandleList& handles) const {
  handles.Clear();
  for (int32_t i = 0; i < Count(); ++i) {
    TQvSESubject* subject = Items(i);
    if (!TQvToken::IsTokenPublished(subject->Token())) handles.Add(subject->Handle());
  }
}

void TQvSESubjectList::RemoveSubjects(const TQvSEHandleList& handles) {
  DeleteWhere([&handles](TQvSESubject& subject) { return handles.Contains(subject.Handle()); });
}

TQvSEEventList::TQvSEEventList() : TQvSEList("EventsTable", "Events", "Event") {}

int32_t TQvSEEventList::IndexOfName(std::string_view name) const {
  return IndexWhere([name](TQvSEEvent& event) { return rtl::SameText(event.Name(), name); });
}

TQvSEHandle TQvSEEventList::HandleOf(std::string_view name) const {
  int32_t index = IndexOfName(name);
  return index < 0 ? 0 : Items(index)->Handle();
}

int32_t TQvSEEventList::IndexOfHandle(TQvSEHandle handle) const {
  return IndexWhere([handle](TQvSEEvent& event) { return event.Handle() == handle; });
}

std::string TQvSEEventList::GetName(TQvSEHandle handle) const {
  int32_t index = IndexOfHandle(handle);
  return index < 0 ? std::string() : Items(index)->Name();
}

TQvSESEMappingList::TQvSESEMappingList() : TQvSEList("SEMapTable", "SEMappings", "SEMapping") {}

int32_t TQvSESEMappingList::IndexOfMapping(TQvSEHandle subject, TQvSEHandle event) const {
  return IndexWhere([subject, event](TQvSESEMapping& mapping) {
    return mapping.SubjectHandle() == subject && mapping.EventHandle() == event;
  });
}

void TQvSESEMappingList::RemoveSubjects(const TQvSEHandleList& handles) {
  DeleteWhere([&handles](TQvSESEMapping& mapping) { return handles.Contains(mapping.SubjectHandle()); });
}

TQvSEEventQueueList::TQvSEEventQueueList() : TQvSEList("EQT", "EQ", "EQE") {}

int32_t TQvSEEventQueueList::IndexOfHandle(TQvSEHandle entry) const {
  return IndexWhere([entry](TQvSEEventQueueEntry& item) { return item.Handle() == entry; });
}

TQvSEEventQueueEntry* TQvSEEventQueueList::FindEntry(TQvSEHandle entry) const {
  int32_t index = IndexOfHandle(entry);
  return index < 0 ? nullptr : Items(index);
}

void TQvSEEventQueueList::EntriesForListener(TQvSEHandle subject, TQvSEHandleList& entries) const {
  entries.Clear();
  for (int32_t i = 0; i < Count(); ++i) {
    TQvSEEventQueueEntry* entry = Items(i);
    if (entry->Listeners().IndexOfHandle(subject) >= 0) entries.Add(entry->Handle());
  }
}

void TQvSEEventQueueList::RemoveEntry(TQvSEHandle entry, TQvSEHandle& eventHandle, uint32_t& sharedMemory) {
  TQvSEEventQueueEntry* item = FindEntry(entry);
  if (!item) throw EQvSharedEventManager(rtl::Format(kQvSEUnexistingEntry, entry));
  eventHandle = item->EventHandle();
  sharedMemory = item->SharedMemory();
  Delete(item);
}

void TQvSEEventQueueList::RemoveListener(TQvSEHandle entry, TQvSEHandle subject, bool& entryEmpty) {
  TQvSEEventQueueEntry* item = FindEntry(entry);
  if (!item) throw EQvSharedEventManager(kQvSEListenerOfUnexistingEntry);
  TQvSEEventQueueEntryListeners& listeners = item->Listeners();
  int32_t index = listeners.IndexOfHandle(subject);
  if (index < 0) throw EQvSharedEventManager(kQvSEUnexistingListener);
  listeners.Delete(listeners.Items(index));
  entryEmpty = listeners.Count() == 0;
}

namespace {

// Whether every listener of the entry is a subject handle; a listener repeated after
// its first appearance is deleted on the way.
bool ListenersWellFormed(TQvSEEventQueueEntry& entry) {
  TQvSEEventQueueEntryListeners& listeners = entry.Listeners();
  TQvSEHandleList seen;
  int32_t i = 0;
  while (i < listeners.Count()) {
    TQvSEHandle handle = 0;
    if (!listeners.Items(i)->TryGetHandle(handle)) return false;
    if (seen.Contains(handle)) {
      listeners.Delete(listeners.Items(i));
      continue;
    }
    seen.Add(handle);
    ++i;
  }
  return true;
}

}  // namespace

std::vector<TQvSEEventQueueList::TDroppedEntry> TQvSEEventQueueList::DropMalformedEntries() {
  std::vector<TDroppedEntry> dropped;
  TQvSEHandleList handles;
  DeleteWhere([&](TQvSEEventQueueEntry& entry) {
    const TQvSEHandle handle = entry.Handle();
    const bool duplicate = handles.Contains(handle);
    if (!duplicate && ListenersWellFormed(entry)) {
      handles.Add(handle);
      return false;
    }
    dropped.push_back({handle, duplicate});
    return true;
  });
  return dropped;
}

void TQvSEEventQueueList::RemoveSubjects(const TQvSEHandleList& handles, TQvSEEventSentNotices& eventSent) {
  eventSent.clear();
  TQvSEHandleList emptied;
  for (int32_t i = 0; i < Count(); ++i) {
    TQvSEEventQueueEntry& entry = *Items(i);
    TQvSEEventQueueEntryListeners& listeners = entry.Listeners();
    const bool waiting = listeners.Count() > 0;
    for (int32_t h = 0; h < handles.Count(); ++h) {
      int32_t index = listeners.IndexOfHandle(handles.Items(h));
      if (index >= 0) listeners.Delete(listeners.Items(index));
    }
    if (waiting && listeners.Count() == 0) emptied.Add(entry.Handle());
  }
  DeleteWhere([&](TQvSEEventQueueEntry& entry) {
    if (entry.Listeners().Count() != 0) return false;
    if (handles.Contains(entry.ProducerHandle())) return true;
    if (!emptied.Contains(entry.Handle())) return false;
    if (entry.EventHandle() == 0) return true;
    eventSent.push_back({entry.ProducerHandle(), entry.Handle()});
    return false;
  });
}

}  // namespace qv

/*
 * Looks up, collects and removes records of the registry lists, mostly for the event queue. An
 * entry is appended with its recipients and loses them as they take it or are removed as dead;
 * taking off the last listener and deleting the entry are separate steps, since RemoveListener
 * only reports that none is left. Reading walks can go over the bare elements, while deletions go
 * through the list objects, which keeps their items and remembered handles in step with the
 * document. DropMalformedEntries relies on sorted handle vectors, kept in order by two local
 * helpers.
 */
#include "event_service/QvSERegistryLists.h"

#include <algorithm>

#include "event_service/QvSEMessages.h"
#include "qvsharedevents/SysUtils.h"
#include "sync/QvSync.h"

namespace qv {

TQvSECounterList::TQvSECounterList() : TQvSEList("CountersTable", "Counters", "Counter") {}

TQvSESubjectList::TQvSESubjectList() : TQvSEHandleKeyedList("SubjectsTable", "Subjects", "Subject") {}

std::string TQvSESubjectList::GetName(TQvSEHandle handle) const {
  int32_t index = IndexOfHandle(handle);
  return index < 0 ? std::string() : Items(index)->Name();
}

std::string TQvSESubjectList::GetToken(TQvSEHandle handle) const {
  int32_t index = IndexOfHandle(handle);
  return index < 0 ? std::string() : Items(index)->Token();
}

void TQvSESubjectList::CollectDeadSubjects(TQvSEHandleList& handles) const {
  // The set is only filled here; the records stay until it is passed to RemoveSubjects.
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
  // Walks the records on every call: unlike subjects and queue entries, events have no remembered
  // handles.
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

TQvSEEventQueueList::TQvSEEventQueueList() : TQvSEHandleKeyedList("EQT", "EQ", "EQE") {}

TQvSEEventQueueEntry* TQvSEEventQueueList::FindEntry(TQvSEHandle entry) const {
  int32_t index = IndexOfHandle(entry);
  return index < 0 ? nullptr : Items(index);
}

void TQvSEEventQueueList::EntriesForListener(TQvSEHandle subject, TQvSEHandleList& entries) const {
  entries.Clear();
  for (int32_t i = 0; i < Count(); ++i) {
    const xml::Node entry = List().ItemNode(i);
    if (TQvSEEventQueueEntryListeners::ListsHandle(entry, subject)) entries.Add(TQvSEEventQueueEntry::HandleOf(entry));
  }
}

void TQvSEEventQueueList::RemoveEntry(TQvSEHandle entry, TQvSEHandle& eventHandle, uint32_t& sharedMemory) {
  TQvSEEventQueueEntry* item = FindEntry(entry);
  if (!item) throw EQvSharedEventManager(rtl::Format(kQvSEUnexistingEntry, entry));
  // Both values are copied out before Delete, after which item must not be used. When the entry is
  // missing, the throw leaves the caller's variables untouched.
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
  // The entry itself stays, even when empty, and entryEmpty is set only when nothing was raised.
  entryEmpty = listeners.Count() == 0;
}

namespace {

// Sorted handles. Handles are handed out ascending, so an insert is mostly an append.
bool Contains(const std::vector<TQvSEHandle>& set, TQvSEHandle handle) {
  return std::binary_search(set.begin(), set.end(), handle);
}

void Insert(std::vector<TQvSEHandle>& set, TQvSEHandle handle) {
  // Keeps the order that binary_search needs: 7 put into {3, 5, 9} lands before 9.
  set.insert(std::upper_bound(set.begin(), set.end(), handle), handle);
}

}  // namespace

// Runs after every load of the queue for writing, so it reads the elements; it deletes
// through the objects (made then, or taken earlier) so that none holds a removed element.
bool TQvSEEventQueueList::ListenersWellFormed(int32_t index, std::vector<TQvSEHandle>& seen, bool& listenerDropped) {
  seen.clear();
  const xml::Node listElement = TQvSEEventQueueEntryListeners::ListElementOf(List().ItemNode(index));
  int32_t position = 0;
  for (xml::Node node = listElement.firstChild(); node;) {
    // Taken now because the node may be deleted below.
    const xml::Node next = node.nextSibling();
    if (TQvSEEventQueueEntryListeners::IsItem(node)) {
      TQvSEHandle handle = 0;
      // False makes the caller delete the whole entry, so the listeners after this one need no
      // check.
      if (!TQvSEEventQueueEntryListener::TryReadHandle(node, handle)) return false;
      if (Contains(seen, handle)) {
        TQvSEEventQueueEntryListeners& listeners = Items(index)->Listeners();
        // position counts the items kept so far, so it is the index of the current one. With
        // listeners 5, 7, 5, 8 the second 5 is met at position 2 and deleted; position stays 2,
        // which is then the index of 8.
        listeners.Delete(listeners.Items(position));
        listenerDropped = true;
      } else {
        Insert(seen, handle);
        ++position;
      }
    }
    node = next;
  }
  return true;
}

TQvSEEventQueueEntry* TQvSEEventQueueList::AddNewEntry(const TQvSENewEntry& added, TQvSEHandle handle) {
  TQvSEEventQueueEntry* entry = Add();
  // Missing children are appended, so the order of these calls fixes the element order: Ls from
  // the constructor, then H, EH, PH, D, DS, SM.
  entry->SetHandle(handle);
  entry->SetEventHandle(added.EventHandle);
  entry->SetProducerHandle(added.SenderHandle);
  entry->SetData(added.Data);
  entry->SetDataSize(added.DataSize);
  entry->SetSharedMemory(added.SharedMemory);
  for (int32_t i = 0; i < added.Recipients.Count(); ++i) entry->Listeners().Add()->SetHandle(added.Recipients.Items(i));
  return entry;
}

std::vector<TQvSEEventQueueList::TDroppedEntry> TQvSEEventQueueList::DropMalformedEntries(int32_t from,
                                                                                          bool* listenerDropped) {
  bool repeatedListener = false;
  std::vector<TDroppedEntry> dropped;
  std::vector<TQvSEHandle> handles, listeners;
  handles.reserve(static_cast<size_t>(Count()));
  int32_t i = std::clamp(from, 0, Count());
  for (int32_t kept = 0; kept < i; ++kept) handles.push_back(TQvSEEventQueueEntry::HandleOf(List().ItemNode(kept)));
  // The handles were read in queue order, and Contains needs them sorted.
  std::sort(handles.begin(), handles.end());
  while (i < Count()) {
    const TQvSEHandle handle = TQvSEEventQueueEntry::HandleOf(List().ItemNode(i));
    const bool duplicate = Contains(handles, handle);
    // A handle is remembered only when its entry stays. If three entries have handle 4 and the
    // first has an unreadable listener, the first goes with duplicate false, the second stays if
    // its listeners are readable, and the third then goes with duplicate true.
    if (!duplicate && ListenersWellFormed(i, listeners, repeatedListener)) {
      Insert(handles, handle);
      ++i;
      continue;
    }
    dropped.push_back({handle, duplicate});
    // The next entry moves to index i, so i does not advance.
    Delete(Items(i));
  }
  if (listenerDropped) *listenerDropped = repeatedListener;
  return dropped;
}

void TQvSEEventQueueList::RemoveSubjects(const TQvSEHandleList& handles, TQvSEEventSentNotices& eventSent) {
  eventSent.clear();
  TQvSEHandleList emptied;
  for (int32_t i = 0; i < Count(); ++i) {
    TQvSEEventQueueEntry& entry = *Items(i);
    TQvSEEventQueueEntryListeners& listeners = entry.Listeners();
    // An entry that had no listener before this call does not count as emptied, so its sender gets
    // no notice for it now.
    const bool waiting = listeners.Count() > 0;
    // Every occurrence: a queue that another process wrote may list a listener twice, and
    // the rescan that removes it may hold the queue before a load's check drops the second.
    for (int32_t h = 0; h < handles.Count(); ++h)
      for (int32_t index; (index = listeners.IndexOfHandle(handles.Items(h))) >= 0;)
        listeners.Delete(listeners.Items(index));
    if (waiting && listeners.Count() == 0) emptied.Add(entry.Handle());
  }
  // DeleteWhere asks once per entry, so an emptied one yields at most one notice. With handles
  // {7}, entry 12 of event 3 from sender 4, waiting only for 7, stays and adds {4, 12} to
  // eventSent. With event handle 0 it would be deleted, and with sender 7 it would be deleted
  // without a notice.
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

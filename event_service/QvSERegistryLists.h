// The five registry documents: a root element holding one list element holding one
// item element per record, with the searches and removals the tables run on them while
// they hold the document.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "event_service/QvSEManagerLink.h"
#include "event_service/QvSERecords.h"
#include "qvsharedevents/QvSEHandles.h"
#include "xml_data/QvXMLDocList.h"

namespace qv {

// One entry to be queued by AddEntries, and the handle it got (0 when it was not queued).
struct TQvSENewEntry {
  TQvSEHandle EventHandle;
  TQvSEHandle SenderHandle;
  std::string Data;
  uint32_t DataSize;
  TQvSEHandleList Recipients;
  uint32_t SharedMemory;
  TQvSEHandle EntryHandle = 0;
};

template <std::derived_from<TQvXMLData> T>
class TQvSEList : public TQvXMLDocListOf<T> {
public:
  using TQvXMLDocListOf<T>::TQvXMLDocListOf;
  using TQvXMLDocListOf<T>::Count;
  using TQvXMLDocListOf<T>::Items;

  // Index of the first record that match accepts, or -1.
  template <typename Match>
  int32_t IndexWhere(Match match) const {
    for (int32_t i = 0; i < Count(); ++i)
      if (match(*Items(i))) return i;
    return -1;
  }
  // Deletes every record that match accepts; the index advances only past a record that
  // stays, and the count is read again on every step.
  template <typename Match>
  void DeleteWhere(Match match) {
    int32_t i = 0;
    while (i < Count()) {
      T* item = Items(i);
      if (match(*item)) this->Delete(item);
      else ++i;
    }
  }
};

// A list whose records are looked up by handle many times while it is held: it keeps each
// record's handle, in list order, as read from the elements (T::HandleOf), since reading
// a handle walks the record's element. Only a hint: a handle found there is checked
// against its element, so a list changed some other way is read again.
template <std::derived_from<TQvXMLData> T>
class TQvSEHandleKeyedList : public TQvSEList<T> {
public:
  using TQvSEList<T>::TQvSEList;

  void DocumentLoaded() override {
    TQvSEList<T>::DocumentLoaded();
    // What a load of appended records kept is as it was.
    handles_.resize(std::min(handles_.size(), static_cast<size_t>(this->ItemsKeptByLastLoad())));
  }
  void Delete(TQvXMLData* item) override {
    const int32_t index = this->List().IndexOf(item);
    if (index >= 0 && static_cast<size_t>(index) < handles_.size()) handles_.erase(handles_.begin() + index);
    TQvSEList<T>::Delete(item);
  }

  // The first record with the handle, or -1.
  int32_t IndexOfHandle(TQvSEHandle handle) const {
    const auto find = [this, handle] {
      const auto found = std::find(handles_.begin(), handles_.end(), handle);
      return found == handles_.end() ? -1 : static_cast<int32_t>(found - handles_.begin());
    };
    // Handles read just now need no second look.
    const bool allRead = ReadHandles();
    const int32_t hinted = find();
    if (allRead || (hinted >= 0 && T::HandleOf(this->List().ItemNode(hinted)) == handle)) return hinted;
    // The list changed in a way the handles kept did not follow: every one is read again.
    handles_.clear();
    ReadHandles();
    return find();
  }

private:
  // Reads the handles of the records from the first one not known yet on; true when it
  // read them all.
  bool ReadHandles() const {
    const size_t count = static_cast<size_t>(this->Count());
    if (handles_.size() > count) handles_.clear();
    const bool allRead = handles_.empty();
    for (size_t i = handles_.size(); i < count; ++i)
      handles_.push_back(T::HandleOf(this->List().ItemNode(static_cast<int32_t>(i))));
    return allRead;
  }

  mutable std::vector<TQvSEHandle> handles_;
};

// CountersTable / Counters / Counter. The counters table scans it itself.
class TQvSECounterList : public TQvSEList<TQvSECounter> {
public:
  TQvSECounterList();
};

// SubjectsTable / Subjects / Subject.
class TQvSESubjectList : public TQvSEHandleKeyedList<TQvSESubject> {
public:
  TQvSESubjectList();

  // "" when no subject has the handle.
  std::string GetName(TQvSEHandle handle) const;
  std::string GetToken(TQvSEHandle handle) const;
  // Clears the set, then adds every subject whose token no process holds.
  void CollectDeadSubjects(TQvSEHandleList& handles) const;
  void RemoveSubjects(const TQvSEHandleList& handles);
};

// EventsTable / Events / Event.
class TQvSEEventList : public TQvSEList<TQvSEEvent> {
public:
  TQvSEEventList();

  // The stored (trimmed) name compared ignoring case with the name exactly as passed.
  int32_t IndexOfName(std::string_view name) const;
  // 0 when no event has the name.
  TQvSEHandle HandleOf(std::string_view name) const;
  int32_t IndexOfHandle(TQvSEHandle handle) const;
  std::string GetName(TQvSEHandle handle) const;
};

// SEMapTable / SEMappings / SEMapping.
class TQvSESEMappingList : public TQvSEList<TQvSESEMapping> {
public:
  TQvSESEMappingList();

  // Either kind of mapping of the pair, or -1.
  int32_t IndexOfMapping(TQvSEHandle subject, TQvSEHandle event) const;
  void RemoveSubjects(const TQvSEHandleList& handles);
};

// EQT / EQ / EQE.
class TQvSEEventQueueList : public TQvSEHandleKeyedList<TQvSEEventQueueEntry> {
public:
  TQvSEEventQueueList();

  // Null when no entry has the handle.
  TQvSEEventQueueEntry* FindEntry(TQvSEHandle entry) const;
  // Appends the entry under the handle, its fields and then its listeners set in the
  // order that gives the writer's form.
  TQvSEEventQueueEntry* AddNewEntry(const TQvSENewEntry& added, TQvSEHandle handle);
  // Clears the set, then adds every entry that lists the subject.
  void EntriesForListener(TQvSEHandle subject, TQvSEHandleList& entries) const;
  // Deletes the entry and returns its EH and SM; raises EQvSharedEventManager when it is gone.
  void RemoveEntry(TQvSEHandle entry, TQvSEHandle& eventHandle, uint32_t& sharedMemory);
  // Deletes the subject's L; entryEmpty tells whether no listener is left. Raises
  // EQvSharedEventManager when the entry or the listener is gone.
  void RemoveListener(TQvSEHandle entry, TQvSEHandle subject, bool& entryEmpty);
  // Takes dead subjects off every entry, then deletes the entries of dead senders that
  // nobody has still to take. An entry that this emptied while its sender is not in the
  // set is done: an internal message is deleted (nobody acknowledges it), an event's
  // sender lands in eventSent, to be told like after a delivery.
  void RemoveSubjects(const TQvSEHandleList& handles, TQvSEEventSentNotices& eventSent);

  // What another process may have written that the queue cannot work with. An entry is
  // named by its handle (its sender waits for that handle's EventSent), and its
  // listeners must be subject handles: an entry with a listener that is no number, or
  // with the handle of an entry before it, is deleted. A listener listed twice in an
  // entry stays there once. The deleted entries, in queue order, with the reason.
  struct TDroppedEntry {
    TQvSEHandle Handle;
    bool DuplicateHandle;
  };
  // The entries before `from` are known well formed: only their handles are looked at.
  // listenerDropped, when given, tells whether a listener listed twice was taken out.
  std::vector<TDroppedEntry> DropMalformedEntries(int32_t from = 0, bool* listenerDropped = nullptr);

private:
  // Whether every listener of the entry at index is a subject handle; a listener
  // repeated after its first appearance is deleted on the way. seen is scratch space.
  bool ListenersWellFormed(int32_t index, std::vector<TQvSEHandle>& seen, bool& listenerDropped);
};

}  // namespace qv

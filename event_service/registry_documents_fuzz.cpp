// Arbitrary bytes as the text of one of the five registry documents, as another process
// may leave it in the document's block: the first byte picks the document, the rest is
// its block's text. The tables of a private namespace then run their reads and writes
// over it. Bad input may only raise an rtl::Exception. A text that a table wrote back
// must load and write back unchanged, so that no rewrite ever changes a record again. A
// queue text that the producer's append takes as the writer's must be one: it loads,
// passes the check after a load untouched, writes back as it is, and the append gives
// what adding the entry to the document gives. Taken as elements written in at the end
// of a written queue, the text must give the document that the whole text loads to, or
// be refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "event_service/QvSEQueueCodec.h"
#include "event_service/RegistryTestSupport.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/StringLists.h"
#include "tests/support/QvTestProcess.h"

namespace {

using qv::TQvSEHandle;
using qv::TQvSEHandleList;

// Whether the codec took the text as the writer's.
bool Taken(qv::TQvSETextRead read) { return read == qv::TQvSETextRead::Taken; }

// Short time-outs: nobody else holds these blocks, and a time-out here is a finding too.
constexpr uint32_t kTimeout = 1000;

struct Namespace {
  std::string name = qvtest::UniqueName("Qv/Fuzz/Registry/");
  qvtest::Registry registry{name, {kTimeout, kTimeout}};
  TQvSEHandle self = registry.Register("Fuzz", true);
};

Namespace& TheNamespace() {
  static Namespace* space = new Namespace;  // lives to the end: libFuzzer may exit at any input
  return *space;
}

struct Document {
  const char* table;
  uint32_t maxSize;
  std::unique_ptr<qv::TQvXMLDocList> (*make)();
  void (*work)(Namespace& space);
};

template <typename TList>
std::unique_ptr<qv::TQvXMLDocList> Make() {
  return std::make_unique<TList>();
}

void CountersWork(Namespace& space) {
  space.registry.counters.NextValue("Fuzz");
  space.registry.counters.NextValues("EQ", 2);
}

// The tables' results are dropped here: on a hostile text any of them may fail; only a
// crash, an unexpected exception or a text written back changed is a finding.
void SubjectsWork(Namespace& space) {
  qvtest::Registry& r = space.registry;
  rtl::TStringList names;
  (void)r.subjects.GetSubjectNames(names, true, true);
  TQvSEHandleList subjects;
  (void)r.subjects.GetSubjectsByInterest(0, subjects);
  (void)r.subjects.NotifySubjects(subjects);
  for (int32_t i = 0; i < subjects.Count(); ++i) {
    r.subjects.GetSubjectName(subjects.Items(i));
    r.subjects.GetSubjectToken(subjects.Items(i));
  }
  TQvSEHandleList dead;
  if (r.subjects.CollectDeadSubjects(dead)) (void)r.subjects.RemoveSubjects(dead);
  r.subjects.RegisterSubject("Fuzz", r.token.Token(), true, 0);
}

void EventsWork(Namespace& space) {
  qvtest::Registry& r = space.registry;
  rtl::TStringList names;
  (void)r.events.GetEventNames(names);
  r.events.FindOrCreateEvent("Fuzz");
  for (int32_t i = 0; i < names.Count(); ++i) r.events.GetEventHandle(names.Strings(i));
  r.events.GetEventName(1);
}

void MappingsWork(Namespace& space) {
  qvtest::Registry& r = space.registry;
  TQvSEHandleList events;
  (void)r.mappings.GetSubjectEvents(space.self, events, true, true, false);
  TQvSEHandleList listeners;
  (void)r.mappings.GetEventListeners(1, listeners);
  bool exists = false;
  (void)r.mappings.MappingExists(space.self, 1, exists, false);
  (void)r.mappings.AddMapping(space.self, 2, true);
  (void)r.mappings.RemoveSubjects(qvtest::Handles({listeners.Count() > 0 ? listeners.Items(0) : 7}));
}

void QueueWork(Namespace& space) {
  qvtest::Registry& r = space.registry;
  qv::TQvSEEventSentNotices eventSent;
  (void)r.queue.WithdrawListener(2, eventSent);
  TQvSEHandle entry = 0;
  (void)r.queue.AddEntry(1, space.self, "payload", 0, qvtest::Handles({2, 3}), 0, entry);
  if (qv::TQvSEEventQueueList* list = r.queue.CurrentList()) {
    TQvSEHandleList entries;
    list->EntriesForListener(3, entries);
  }
  (void)r.queue.RemoveSubjects(qvtest::Handles({3}), eventSent);
}

const Document kDocuments[] = {
    {"Counters", qv::TQvSECounters::kMaxSize, Make<qv::TQvSECounterList>, CountersWork},
    {"Subjects", qv::TQvSESubjects::kMaxSize, Make<qv::TQvSESubjectList>, SubjectsWork},
    {"Events", qv::TQvSEEvents::kMaxSize, Make<qv::TQvSEEventList>, EventsWork},
    {"SEMappings", qv::TQvSESEMappings::kMaxSize, Make<qv::TQvSESEMappingList>, MappingsWork},
    {"EventQueue", qv::TQvSEEventQueue::kMaxSize, Make<qv::TQvSEEventQueueList>, QueueWork},
};

const std::string kQueueWithOneEntry =
    "<EQT><EQ><EQE><Ls><L>2</L></Ls><H>1</H><EH>1</EH><PH>1</PH><D>x</D><DS>1</DS><SM>0</SM></EQE></EQ></EQT>";

// What a read learnt, passing over entries it read before, is what a whole read learns.
void CheckSameAsWholeRead(const qv::TQvSEQueueCodec& passed) {
  qv::TQvSEQueueCodec whole;
  if (!Taken(whole.Read(passed.Text())) || whole.Count() != passed.Count()) std::abort();
  for (size_t i = 0; i < whole.Count(); ++i) {
    const std::span<const uint32_t> a = whole.ListenersAt(i), b = passed.ListenersAt(i);
    const qv::TQvSEQueueTextEntry x = whole.EntryAt(i), y = passed.EntryAt(i);
    if (whole.HandleAt(i) != passed.HandleAt(i) || !std::equal(a.begin(), a.end(), b.begin(), b.end()) ||
        x.Handle != y.Handle || x.WrittenData != y.WrittenData || x.SharedMemory != y.SharedMemory)
      std::abort();
  }
}

void CheckQueueText(const std::string& text) {
  qv::TQvSEQueueCodec read;
  const bool taken = Taken(read.Read(text));
  // A read that passes over the entries the text shares with one read before.
  qv::TQvSEQueueCodec passed;
  if (!Taken(passed.Read(kQueueWithOneEntry))) std::abort();
  if (Taken(passed.Read(text)) != taken) std::abort();
  if (!taken) return;
  CheckSameAsWholeRead(passed);
  const qv::TQvSENewEntry added{1, 2, "a&b<c>", 6, qvtest::Handles({3, 2}), 0};
  size_t count = 0;
  const std::string appended = read.WithEntries({added}, 99, SIZE_MAX, count);
  if (passed.WithEntries({added}, 99, SIZE_MAX, count) != appended) std::abort();
  qv::TQvSEEventQueueList list;
  if (!list.LoadFromString(text) || !list.DropMalformedEntries().empty() || list.AsString() != text) std::abort();
  // What the text tells of each entry is what the document holds.
  for (size_t i = 0; i < read.Count(); ++i) {
    qv::TQvSEEventQueueEntry& entry = *list.Items(static_cast<int32_t>(i));
    const qv::TQvSEQueueTextEntry fields = read.EntryAt(i);
    if (fields.Handle != entry.Handle() || fields.EventHandle != entry.EventHandle() ||
        fields.ProducerHandle != entry.ProducerHandle() || fields.Data() != entry.Data() ||
        fields.DataSize != entry.DataSize() || fields.SharedMemory != entry.SharedMemory() ||
        read.ListenersAt(i).size() != static_cast<size_t>(entry.Listeners().Count()))
      std::abort();
  }
  // The first listener of the first entry taken off, as a listener takes an entry, and
  // the last entry deleted, as a take of an acknowledgment deletes it.
  if (read.Count() > 1 && !read.ListenersAt(0).empty()) {
    const uint32_t subject = read.ListenersAt(0)[0];
    const std::string takenOff = read.Taken(read.Text(), subject, {0}, {read.Count() - 1});
    qv::TQvSEEventQueueList taking;
    bool empty = false;
    if (!taking.LoadFromString(text)) std::abort();
    taking.RemoveListener(read.HandleAt(0), subject, empty);
    qv::TQvSEHandle event = 0;
    uint32_t sharedMemory = 0;
    taking.RemoveEntry(read.HandleAt(read.Count() - 1), event, sharedMemory);
    if (takenOff != taking.AsString() || !Taken(read.Read(takenOff))) std::abort();
    CheckSameAsWholeRead(read);
    // And back: the entries changed and deleted are read again, the others passed over.
    if (!Taken(read.Read(text))) std::abort();
    CheckSameAsWholeRead(read);
  }
  list.AddNewEntry(added, 99);
  if (count != 1 || list.AsString() != appended) std::abort();
}

void CheckAppendedLoad(const std::string& added) {
  const std::string& before = kQueueWithOneEntry;
  const std::string after = before.substr(0, before.size() - 11) + added + "</EQ></EQT>";
  qv::TQvSEEventQueueList list;
  if (!list.LoadFromString(before)) std::abort();
  if (!list.LoadAppended(before, after)) {
    if (list.AsString() != before) std::abort();
    return;
  }
  qv::TQvSEEventQueueList whole;
  if (!whole.LoadFromString(after) || whole.AsString() != list.AsString() || whole.Count() != list.Count())
    std::abort();
}

void WriteBlock(const std::string& name, uint32_t maxSize, const std::string& text) {
  qv::TQvSharedMemory block(name, 0, maxSize, true);
  if (!block.Acquire(true, kTimeout)) std::abort();
  block.SetAsString(text);
  block.Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Namespace& space = TheNamespace();
  const Document& document = kDocuments[data[0] % std::size(kDocuments)];
  const std::string blockName = space.name + "/" + document.table;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text = text.substr(0, text.find('\0'));  // the block's text ends at its first zero byte
  if (text.size() >= document.maxSize) return 0;
  if (std::string_view(document.table) == "EventQueue") {
    CheckQueueText(text);
    CheckAppendedLoad(text);
  }
  WriteBlock(blockName, document.maxSize, text);
  try {
    document.work(space);
  } catch (const rtl::Exception&) {
  }
  // Not caught: what a table wrote back must read as it is.
  const std::string written = qvtest::BlockText(blockName, document.maxSize);
  if (written == text) return 0;
  std::unique_ptr<qv::TQvXMLDocList> reread = document.make();
  std::string again;
  if (!reread->LoadFromString(written) || !reread->SaveToString(again, xml::ofRaw) || again != written) std::abort();
  return 0;
}

// Registry operations next to the bare parser's parse and serialization of the same
// document in the same run. Two table sets on one namespace stand for two processes:
// the other one changes the document between the measured calls (outside the timing),
// so each measured call parses the block again, as it does in a busy namespace.
// Their results go unchecked: nothing else holds the namespace, so each call succeeds.
#include <benchmark/benchmark.h>

#include <string>

#include "event_service/RegistryTestSupport.h"
#include "platform/xml/XmlBaseline.h"
#include "tests/support/QvTestProcess.h"

namespace {

using namespace qv;
using qvtest::Handles;
using qvtest::Registry;

std::string NewNamespace() { return qvtest::UniqueName("Qv/Bench/Registry/"); }

void RawParseSerialize(benchmark::State& state, const std::string& text) {
  xml::TRawParser parser;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parser.Parse(text));
    benchmark::DoNotOptimize(parser.Serialize());
  }
  state.counters["KB"] = static_cast<double>(text.size()) / 1024;
}

void RawParse(benchmark::State& state, const std::string& text) {
  xml::TRawParser parser;
  for (auto _ : state) benchmark::DoNotOptimize(parser.Parse(text));
  state.counters["KB"] = static_cast<double>(text.size()) / 1024;
}

// Subjects: ten registered, and the eleventh registered and unregistered again.
void FillSubjects(Registry& r) {
  for (int i = 0; i < 10; ++i) r.Register("Listener " + std::to_string(i));
}

void BM_RegisterSubject(benchmark::State& state) {
  const std::string nameSpace = NewNamespace();
  Registry measured(nameSpace), other(nameSpace);
  FillSubjects(other);
  for (auto _ : state) {
    TQvSEHandle handle = measured.Register("Producer");
    state.PauseTiming();
    (void)other.subjects.UnregisterSubject(handle);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RegisterSubject);

void BM_RegisterSubject_Baseline(benchmark::State& state) {
  Registry r(NewNamespace());
  FillSubjects(r);
  r.Register("Producer");
  RawParseSerialize(state, qvtest::BlockText(r.subjects.BlockName(), TQvSESubjects::kMaxSize));
}
BENCHMARK(BM_RegisterSubject_Baseline);

// Mappings: twenty subjects each publishing one event and monitoring another.
void FillMappings(Registry& r) {
  for (TQvSEHandle subject = 1; subject <= 20; ++subject) {
    (void)r.mappings.AddMapping(subject, 1, false);
    (void)r.mappings.AddMapping(subject, 2 + subject, true);
  }
}

void BM_GetEventListeners_Unchanged(benchmark::State& state) {
  const std::string nameSpace = NewNamespace();
  Registry measured(nameSpace), other(nameSpace);
  FillMappings(other);
  TQvSEHandleList listeners;
  for (auto _ : state) {
    listeners.Clear();
    benchmark::DoNotOptimize(measured.mappings.GetEventListeners(1, listeners));
  }
}
BENCHMARK(BM_GetEventListeners_Unchanged);

void BM_GetEventListeners_Changed(benchmark::State& state) {
  const std::string nameSpace = NewNamespace();
  Registry measured(nameSpace), other(nameSpace);
  FillMappings(other);
  TQvSEHandleList listeners;
  bool exists = false;
  for (auto _ : state) {
    state.PauseTiming();
    if (exists) (void)other.mappings.RemoveMapping(99, 1);
    else (void)other.mappings.AddMapping(99, 1, true);
    exists = !exists;
    listeners.Clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(measured.mappings.GetEventListeners(1, listeners));
  }
}
BENCHMARK(BM_GetEventListeners_Changed);

void BM_GetEventListeners_BaselineParse(benchmark::State& state) {
  Registry r(NewNamespace());
  FillMappings(r);
  RawParse(state, qvtest::BlockText(r.mappings.BlockName(), TQvSESEMappings::kMaxSize));
}
BENCHMARK(BM_GetEventListeners_BaselineParse);

void BM_GetEventListeners_Baseline(benchmark::State& state) {
  Registry r(NewNamespace());
  FillMappings(r);
  RawParseSerialize(state, qvtest::BlockText(r.mappings.BlockName(), TQvSESEMappings::kMaxSize));
}
BENCHMARK(BM_GetEventListeners_Baseline);

// Queue: state.range(0) entries with a short payload and three listeners each, and one
// more added and removed again.
const std::string kPayload = "A payload of some thirty chars";

void FillQueue(Registry& r, int64_t entries) {
  TQvSEHandle entry = 0;
  for (int64_t i = 0; i < entries; ++i)
    (void)r.queue.AddEntry(1, 1, kPayload, static_cast<uint32_t>(kPayload.size()), Handles({2, 3, 4}), 0, entry);
}

void BM_AddEntry(benchmark::State& state) {
  const std::string nameSpace = NewNamespace();
  Registry measured(nameSpace), other(nameSpace);
  FillQueue(other, state.range(0));
  const TQvSEHandleList recipients = Handles({2, 3, 4});
  for (auto _ : state) {
    TQvSEHandle entry = 0;
    (void)measured.queue.AddEntry(1, 1, kPayload, static_cast<uint32_t>(kPayload.size()), recipients, 0, entry);
    state.PauseTiming();
    TQvSEHandle event = 0;
    uint32_t sharedMemory = 0;
    (void)other.queue.RemoveEntry(entry, event, sharedMemory);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddEntry)->Arg(10)->Arg(100);

void BM_AddEntry_Baseline(benchmark::State& state) {
  Registry r(NewNamespace());
  FillQueue(r, state.range(0) + 1);
  RawParseSerialize(state, qvtest::BlockText(r.queue.BlockName(), TQvSEEventQueue::kMaxSize));
}
BENCHMARK(BM_AddEntry_Baseline)->Arg(10)->Arg(100);

// A listener's pass: state.range(0) entries waiting for others and one for the listener,
// which it takes (searching the queue for its entries, then removing itself from one).
// The other process queues that entry again in between.
void BM_WithdrawListener(benchmark::State& state) {
  const std::string nameSpace = NewNamespace();
  Registry measured(nameSpace), other(nameSpace);
  FillQueue(other, state.range(0));
  const TQvSEHandleList recipients = Handles({2, 5});
  TQvSEHandle entry = 0;
  (void)other.queue.AddEntry(1, 1, kPayload, static_cast<uint32_t>(kPayload.size()), recipients, 0, entry);
  TQvSEEventSentNotices eventSent;
  for (auto _ : state) {
    (void)measured.queue.WithdrawListener(5, eventSent);
    state.PauseTiming();
    TQvSEHandle event = 0;
    uint32_t sharedMemory = 0;
    (void)other.queue.RemoveEntry(entry, event, sharedMemory);
    (void)other.queue.AddEntry(1, 1, kPayload, static_cast<uint32_t>(kPayload.size()), recipients, 0, entry);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WithdrawListener)->Arg(10)->Arg(100);

// What a listener's hold mostly meets: state.range(0) entries waiting for others, and
// one that the other process appended since this object last wrote the queue, which
// this object then deletes.
void BM_RemoveAppendedEntry(benchmark::State& state) {
  const std::string nameSpace = NewNamespace();
  Registry measured(nameSpace), other(nameSpace);
  FillQueue(other, state.range(0));
  const TQvSEHandleList recipients = Handles({5});
  TQvSEHandle entry = 0, event = 0;
  uint32_t sharedMemory = 0;
  (void)other.queue.AddEntry(1, 1, kPayload, static_cast<uint32_t>(kPayload.size()), recipients, 0, entry);
  (void)measured.queue.RemoveEntry(entry, event, sharedMemory);
  for (auto _ : state) {
    state.PauseTiming();
    (void)other.queue.AddEntry(1, 1, kPayload, static_cast<uint32_t>(kPayload.size()), recipients, 0, entry);
    state.ResumeTiming();
    (void)measured.queue.RemoveEntry(entry, event, sharedMemory);
  }
}
BENCHMARK(BM_RemoveAppendedEntry)->Arg(10)->Arg(100);

}  // namespace

// Counters: the entry counter taken in turn with another process, as every send and
// every acknowledgment does.
void BM_NextValue(benchmark::State& state) {
  const std::string nameSpace = NewNamespace();
  Registry measured(nameSpace), other(nameSpace);
  other.counters.NextValue("EQ");
  for (auto _ : state) {
    benchmark::DoNotOptimize(measured.counters.NextValue("EQ"));
    state.PauseTiming();
    other.counters.NextValue("EQ");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_NextValue);

BENCHMARK_MAIN();

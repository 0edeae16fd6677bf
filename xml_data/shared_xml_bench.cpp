// Costs of shared XML documents against their parts, measured in the same run: a raw
// robust process-shared mutex lock/unlock (the floor of any lock), a raw pugixml parse
// and parse + serialize of the same text (the floor of a reload and a rewrite), and a
// write of the text as text (the floor of a write without either).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/mman.h>

#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/QvTestProcess.h"
#include "xml_data/QvSharedXML.h"

namespace {

using namespace qv;

constexpr uint32_t kMaxSize = 655360;

class Record : public TQvXMLData {
public:
  explicit Record(xml::Node node) : TQvXMLData(node) { InitChildNodes({"Name", "Handle", "Token"}, {"", 0, ""}); }
};

using RecordList = TQvXMLDocListOf<Record>;

std::unique_ptr<RecordList> NewList(int64_t records) {
  auto list = std::make_unique<RecordList>("Table", "Records", "Record");
  for (int64_t i = 0; i < records; ++i) {
    Record* record = list->Add();
    record->SetChildString(0, "Subject " + std::to_string(i));
    record->SetChildInt(1, static_cast<int32_t>(i + 1));
    record->SetChildString(2, "Qv/QvToken/{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  }
  return list;
}

std::string TextOf(int64_t records) {
  std::string text;
  (void)NewList(records)->SaveToString(text, xml::ofRaw);  // a document in memory always saves
  return text;
}

// A shared document that holds `records` records, stored once.
std::unique_ptr<TQvSharedXMLList> NewShared(const std::string& name, int64_t records) {
  auto shared = std::make_unique<TQvSharedXMLList>(name, NewList(records), kMaxSize);
  if (!shared->AcquireForWriting(1000)) throw std::runtime_error("not acquired");
  shared->Release();
  return shared;
}

void BM_RobustMutexLockUnlock(benchmark::State& state) {
  void* memory = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  auto* mutex = static_cast<pthread_mutex_t*>(memory);
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attributes);
  for (auto _ : state) {
    pthread_mutex_lock(mutex);
    pthread_mutex_unlock(mutex);
  }
  pthread_mutex_destroy(mutex);
  munmap(memory, sizeof(pthread_mutex_t));
}
BENCHMARK(BM_RobustMutexLockUnlock);

void BM_PugixmlParse(benchmark::State& state) {
  const std::string text = TextOf(state.range(0));
  for (auto _ : state) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(text.data(), text.size()));
  }
  state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_PugixmlParse)->Arg(10)->Arg(100);

void BM_PugixmlParseSerialize(benchmark::State& state) {
  const std::string text = TextOf(state.range(0));
  for (auto _ : state) {
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size());
    std::ostringstream out;
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    benchmark::DoNotOptimize(out.str());
  }
}
BENCHMARK(BM_PugixmlParseSerialize)->Arg(10)->Arg(100);

// Uncontended write cycle of the only writer: lock, serialize into the block, unlock; the
// document stays current, so nothing is parsed.
void BM_SharedXMLWriteCycle(benchmark::State& state) {
  auto shared = NewShared(qvtest::UniqueName("QvSharedXMLBench/"), state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(shared->AcquireForWriting(1000));
    shared->Release();
  }
}
BENCHMARK(BM_SharedXMLWriteCycle)->Arg(10)->Arg(100);

// Two writers taking turns: every acquisition finds the other's write and parses it.
void BM_SharedXMLWriteCycleAfterOtherWriter(benchmark::State& state) {
  const std::string name = qvtest::UniqueName("QvSharedXMLBench/");
  auto first = NewShared(name, state.range(0));
  TQvSharedXMLList second(name, std::make_unique<RecordList>("Table", "Records", "Record"), kMaxSize);
  TQvSharedXMLList* writers[2] = {first.get(), &second};
  int turn = 0;
  for (auto _ : state) {
    TQvSharedXMLList* writer = writers[turn ^= 1];
    benchmark::DoNotOptimize(writer->AcquireForWriting(1000));
    writer->Release();
  }
}
BENCHMARK(BM_SharedXMLWriteCycleAfterOtherWriter)->Arg(10)->Arg(100);

// Two writers taking turns, each storing a changed text as text: a write that needs no
// parse and no serialisation, down to the lock and the write-back with its write-ahead
// copy.
void BM_SharedXMLTextEditAfterOtherWriter(benchmark::State& state) {
  const std::string name = qvtest::UniqueName("QvSharedXMLBench/");
  auto first = NewShared(name, state.range(0));
  TQvSharedXMLList second(name, std::make_unique<RecordList>("Table", "Records", "Record"), kMaxSize);
  TQvSharedXMLList* writers[2] = {first.get(), &second};
  const size_t digit = TextOf(state.range(0)).find("<Handle>") + std::string_view("<Handle>").size();
  int turn = 0;
  for (auto _ : state) {
    TQvSharedXMLList* writer = writers[turn ^= 1];
    const auto edit = writer->EditText(1000, [digit](std::string_view text) {
      std::string edited(text);
      edited[digit] = edited[digit] == '1' ? '2' : '1';
      return std::optional<std::string>(std::move(edited));
    });
    if (edit != TQvSharedXML::TTextEdit::Stored) state.SkipWithError("the text was not stored");
  }
  if (first->ParseCount() + second.ParseCount() != 0) state.SkipWithError("a text edit parsed");
}
BENCHMARK(BM_SharedXMLTextEditAfterOtherWriter)->Arg(10)->Arg(100);

// A read that finds no change: lock for reading, compare the count, unlock.
void BM_SharedXMLReadUnchanged(benchmark::State& state) {
  auto shared = NewShared(qvtest::UniqueName("QvSharedXMLBench/"), state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(shared->Read(1000));
  if (shared->ParseCount() != 0) state.SkipWithError("an unchanged read parsed");
}
BENCHMARK(BM_SharedXMLReadUnchanged)->Arg(10)->Arg(100);

}  // namespace

BENCHMARK_MAIN();

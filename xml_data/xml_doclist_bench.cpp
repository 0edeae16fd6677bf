// Load and save of a document list shaped like the subjects table (six children per
// record), next to the bare parser's parse and serialization of the same text in the
// same run: the DOM, the item objects and the filters should cost little on top.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/xml/XmlBaseline.h"
#include "qvsharedevents/Streams.h"
#include "xml_data/QvXMLDocList.h"

namespace {

using namespace qv;

// One record of the benchmark table. The position of a name in the child table is the index that
// SubjectsText writes to.
class Subject : public TQvXMLData {
public:
  explicit Subject(xml::Node node) : TQvXMLData(node) {
    // Built once, on the first construction, and shared by all records, so that loading a thousand
    // of them does not build the table a thousand times. Names and defaults pair up by position,
    // and a default's type matters too: 0u and 0 are different kinds of number.
    static const TQvXMLChildNodesPtr childNodes = std::make_shared<TQvXMLChildNodes>(
        std::vector<std::string>{"Handle", "Name", "Token", "CommID", "Interest", "IsProducer"},
        std::vector<TQvXMLDefault>{0u, "", "", 0u, 0, false});
    InitChildNodes(childNodes);
  }
};

class SubjectList : public TQvXMLDocListOf<Subject> {
public:
  SubjectList() : TQvXMLDocListOf("SubjectsTable", "Subjects", "Subject") {}
};

// Builds the input through the list itself, so the text is in the form a raw save produces and
// BM_DocListSaveToString can demand an exact match. Record 0, for example, gets Handle 1, Name
// "Listener 0", CommID 1000 and IsProducer true.
std::string SubjectsText(int64_t records) {
  SubjectList list;
  for (int64_t i = 0; i < records; ++i) {
    Subject* subject = list.Add();
    subject->SetChildCardinal(0, static_cast<uint32_t>(i + 1));
    subject->SetChildString(1, "Listener " + std::to_string(i));
    subject->SetChildString(2,
                            "Qv/QvToken/04DC5A63-86AA-4439-8E9D-BC75C276968E/"
                            "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    subject->SetChildDWORD(3, static_cast<uint32_t>(1000 + i));
    subject->SetChildInt(4, 63);
    subject->SetChildBool(5, i % 2 == 0);
  }
  std::string text;
  // A document in memory always writes.
  (void)list.SaveToString(text, xml::ofRaw);
  return text;
}

// Call it after the timing loop, when iterations() is the number actually run. The rate counts the
// text once per iteration; KB is the size of one text in units of 1024 bytes.
void Bytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["KB"] = static_cast<double>(text.size()) / 1024;
}

void BM_RawParse(benchmark::State& state) {
  const std::string text = SubjectsText(state.range(0));
  // Made outside the loop and reused, so its construction is not timed, just as the list is reused
  // in the benchmarks below.
  xml::TRawParser parser;
  for (auto _ : state) benchmark::DoNotOptimize(parser.Parse(text));
  Bytes(state, text);
}

void BM_DocListLoadFromString(benchmark::State& state) {
  const std::string text = SubjectsText(state.range(0));
  SubjectList list;
  for (auto _ : state) benchmark::DoNotOptimize(list.LoadFromString(text));
  // Every load must replace the items of the one before: with 10 records the count is 10 after any
  // number of iterations. The check stands outside the loop so that it is not timed.
  if (list.Count() != state.range(0)) state.SkipWithError("wrong item count");
  Bytes(state, text);
}

void BM_DocListLoadFromStream(benchmark::State& state) {
  rtl::TStringStream stream(SubjectsText(state.range(0)));
  SubjectList list;
  for (auto _ : state) {
    // Each load has to read from the start of the document, while the one before has moved the
    // position on. The rewind is part of the measured time.
    stream.SetPosition(0);
    benchmark::DoNotOptimize(list.LoadFromStream(stream));
  }
  if (list.Count() != state.range(0)) state.SkipWithError("wrong item count");
  Bytes(state, stream.DataString());
}

void BM_RawSerialize(benchmark::State& state) {
  const std::string text = SubjectsText(state.range(0));
  xml::TRawParser parser;
  (void)parser.Parse(text);  // SubjectsText wrote it
  // Only writing is timed, since the text was parsed once before the loop.
  for (auto _ : state) benchmark::DoNotOptimize(parser.Serialize());
  Bytes(state, text);
}

void BM_DocListSaveToString(benchmark::State& state) {
  const std::string text = SubjectsText(state.range(0));
  SubjectList list;
  (void)list.LoadFromString(text);  // SubjectsText wrote it
  std::string saved;
  for (auto _ : state) benchmark::DoNotOptimize(list.SaveToString(saved, xml::ofRaw));
  // A fast save with wrong output would be worthless, so the last result is compared with the
  // input. They can match because the generated root carries no filter attributes.
  if (saved != text) state.SkipWithError("saved text differs");
  Bytes(state, text);
}

void BM_DocListSaveToStream(benchmark::State& state) {
  const std::string text = SubjectsText(state.range(0));
  SubjectList list;
  (void)list.LoadFromString(text);  // SubjectsText wrote it
  // One stream takes the saves of all iterations.
  rtl::TMemoryStream stream;
  for (auto _ : state) benchmark::DoNotOptimize(list.SaveToStream(stream, xml::ofRaw));
  Bytes(state, text);
}

// Ours and the parser's alternately in every iteration, so that both see the same machine
// load; the time reported is ours, the counter vs_raw the ratio of the sums.
template <typename Ours, typename Raw>
void Alternate(benchmark::State& state, Ours ours, Raw raw) {
  using Clock = std::chrono::steady_clock;
  // The braces start both sums at zero; without them the durations would be uninitialized.
  std::chrono::duration<double> oursTotal{}, rawTotal{};
  for (auto _ : state) {
    const auto start = Clock::now();
    ours();
    // One reading ends our part and starts the parser's, so nothing falls between the two.
    const auto middle = Clock::now();
    raw();
    const auto end = Clock::now();
    // Reports our part alone. The library uses this value only for benchmarks registered with
    // UseManualTime.
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    oursTotal += middle - start;
    rawTotal += end - middle;
  }
  // Sums of 3 ms for ours and 2 ms for the parser give 1.5. Dividing the sums keeps a single
  // disturbed short iteration from weighing as much as it would in a mean of ratios.
  state.counters["vs_raw"] = oursTotal / rawTotal;
}

void BM_LoadFromStringVsRawParse(benchmark::State& state) {
  const std::string text = SubjectsText(state.range(0));
  SubjectList list;
  xml::TRawParser parser;
  Alternate(
      state, [&] { benchmark::DoNotOptimize(list.LoadFromString(text)); },
      [&] { benchmark::DoNotOptimize(parser.Parse(text)); });
  // The rate covers our loads only, because neither the parser's time nor its bytes are counted.
  Bytes(state, text);
}

void BM_SaveToStringVsRawSerialize(benchmark::State& state) {
  const std::string text = SubjectsText(state.range(0));
  SubjectList list;
  (void)list.LoadFromString(text);  // SubjectsText wrote it
  // The parser needs a document of its own from the same text, so that both sides serialize equal
  // content.
  xml::TRawParser parser;
  (void)parser.Parse(text);  // SubjectsText wrote it
  std::string saved;
  Alternate(
      state, [&] { benchmark::DoNotOptimize(list.SaveToString(saved, xml::ofRaw)); },
      [&] { benchmark::DoNotOptimize(parser.Serialize()); });
  Bytes(state, text);
}

// The arguments are record counts. Alternate sets the iteration time itself, so dropping
// UseManualTime from these two would report both parts together.
BENCHMARK(BM_LoadFromStringVsRawParse)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime();
BENCHMARK(BM_SaveToStringVsRawSerialize)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime();
// These run one side at a time on the library's own clock, and so show the absolute cost of each
// operation.
BENCHMARK(BM_RawParse)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_DocListLoadFromString)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_DocListLoadFromStream)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_RawSerialize)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_DocListSaveToString)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_DocListSaveToStream)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

// Supplies main, which runs the benchmarks registered above during static initialization.
BENCHMARK_MAIN();

// Big payloads in the tester: a received event shows its data cut to a readable length
// with its size, keeps the whole text at hand, and leaves the tester as quick as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "qvsharedevents/StdCtrls.h"
#include "tester/TesterTestSupport.h"

namespace testertest {
namespace {

// A file of `size` bytes of text in the test's folder, removed with the object.
class DataFile {
public:
  explicit DataFile(size_t size) : path_("/tmp/" + qvtest::UniqueName("tester-payload-")) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) text += "word" + std::to_string(i) + " ";
    text.resize(size);
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~DataFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

// The round trips, in ms, that qvse printed of its sends.
std::vector<double> RoundTrips(const std::vector<std::string>& lines) {
  std::vector<double> times;
  for (const std::string& line : lines) {
    const size_t at = line.find(" round-trip ");
    double ms = 0;
    if (line.starts_with("acknowledged send ") && at != std::string::npos &&
        std::sscanf(line.c_str() + at, " round-trip %lf ms", &ms) == 1)
      times.push_back(ms);
  }
  return times;
}

// The median round trip, in ms, of sends of the event to the listener, as qvse measures them.
double MedianRoundTrip(const std::string& listener, const std::string& event, int count) {
  Program qvse("qvse", {"send", "--count", std::to_string(count), kNamespace, listener, event, "x"});
  std::vector<double> times;
  EXPECT_TRUE(WaitUntil([&] { return (times = RoundTrips(qvse.Lines())).size() == static_cast<size_t>(count); }))
      << testing::PrintToString(qvse.Lines());
  EXPECT_TRUE(qvse.WaitForExit());
  EXPECT_EQ(qvse.ExitCode(), 0);
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

TEST(TesterPayload, BigDataIsShownCutWithItsSizeAndSlowsNothingAfterIt) {
  RegistrationWatch watch;
  Program fresh = StartTester();
  ASSERT_TRUE(watch.WaitForTester(1));
  TesterWindow loaded;
  ASSERT_EQ(loaded.Caption(), "Shared Events tester #2");
  for (size_t size : {size_t{2} << 20, size_t{16} << 20}) {
    DataFile data(size);
    Program qvse("qvse", {"send", "--data-file", data.Path(), kNamespace, "Listener 2", "Event 2"});
    ASSERT_TRUE(WaitUntil([&] { return !qvse.Running(); }));
    ASSERT_EQ(qvse.ExitCode(), 0);
  }
  const auto& list = dynamic_cast<const forms::TListBox&>(loaded.Component("lbReceivedEvents"));
  const int32_t count = list.Items().Count();
  ASSERT_GE(count, 2);
  for (int32_t index : {count - 2, count - 1}) {
    const std::string line = list.Items().Strings(index);
    const auto fields =
        MatchWhole(R"(Event 2 \(data = word0 word1 .*\.\.\. \((2|16)\.0 MB\)\) from (qvse-send-\d+))", line);
    ASSERT_TRUE(fields && line.size() < 200) << line.substr(0, 200);
    const size_t size = std::stoul((*fields)[0]) << 20;
    // The whole text is at hand, for the tooltip and the window a double-click opens.
    const std::string whole = list.WholeText(index);
    EXPECT_EQ(whole.size(), size + std::string("Event 2 (data = ) from ").size() + (*fields)[1].size());
    EXPECT_EQ(whole.rfind("Event 2 (data = word0 word1 ", 0), 0u);
  }

  // The two testers take turns, so that both see the machine as it is at the time.
  std::vector<double> ratios;
  for (int turn = 0; turn < 3; ++turn) {
    const double loadedMs = MedianRoundTrip("Listener 2", "Event 2", 20);
    const double freshMs = MedianRoundTrip("Listener 1", "Event 1", 20);
    ratios.push_back(loadedMs / std::max(freshMs, 0.001));
  }
  std::sort(ratios.begin(), ratios.end());
  // Before the data was cut, every later round trip took some hundred times as long.
  EXPECT_LT(ratios[1], 3.0) << "loaded / fresh round trip";
}

struct ShownCase {
  const char* name;
  std::string data;
  std::string shown;
};

class TesterShownData : public testing::TestWithParam<ShownCase> {};

TEST_P(TesterShownData, IsOneShortLine) { EXPECT_EQ(tester::ShownData(GetParam().data), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Data, TesterShownData,
    testing::Values(ShownCase{"Short", "Random number 7", "Random number 7"}, ShownCase{"Empty", "", ""},
                    ShownCase{"LineBreaks", "one\ntwo", "one two... (7 bytes)"},
                    ShownCase{"Long", std::string(3000, 'x'), std::string(40, 'x') + "... (2.9 KB)"},
                    ShownCase{"Megabytes", std::string(size_t{2} << 20, 'y'), std::string(40, 'y') + "... (2.0 MB)"},
                    // A two-byte character that the cut would split goes whole to the next line.
                    ShownCase{"Utf8", std::string(39, 'z') + "\xc3\xbc" + std::string(10, 'z'),
                              std::string(39, 'z') + "... (51 bytes)"}),
    [](const testing::TestParamInfo<ShownCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace testertest

// What testers see of each other: greetings to every listener that joins, events created
// elsewhere, broadcasts with their completion times, and sends that reach nobody.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <set>

#include "qvsharedevents/SysUtils.h"
#include "tester/TesterTestSupport.h"
#include "tester/testQvSharedEvents1.h"

namespace testertest {
namespace {

size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

size_t CountMatching(const std::vector<std::string>& lines, const std::string& pattern) {
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& line) { return MatchWhole(pattern, line).has_value(); }));
}

const char kAllSent[] = R"(All sent\. Total time = \d+\.\d s)";
const char kBroadcastedEvent1[] = R"(Broadcasted Event 1 \(data = Random number \d+\))";

// Broadcasts Hello once from `window` and waits until every tester has taken it: what was
// delivered before has been handled by then.
void RoundTrip(const TesterWindow& window) {
  size_t before = CountMatching(window.Lines("lbBroadcastedEvents"), kAllSent);
  window.Select("lbPublishedEvents", "Hello");
  window.Click("btnBroadcastEvent");
  ASSERT_TRUE(WaitUntil([&] { return CountMatching(window.Lines("lbBroadcastedEvents"), kAllSent) == before + 1; }))
      << testing::PrintToString(window.Lines("lbBroadcastedEvents"));
}

TEST(TesterGreeting, NewTesterIsGreetedOnceByEveryTesterAlreadyRunning) {
  RegistrationWatch watch;
  std::list<Program> testers;
  for (int number = 1; number <= 2; ++number) {
    testers.emplace_back("testQvSharedEvents");
    ASSERT_TRUE(watch.WaitForTester(number));
  }
  TesterWindow newcomer;
  ASSERT_EQ(newcomer.Caption(), "Shared Events tester #3");
  ASSERT_TRUE(newcomer.WaitForLine("lbReceivedEvents", "Greetings from Producer 1"));
  ASSERT_TRUE(newcomer.WaitForLine("lbReceivedEvents", "Greetings from Producer 2"));
  RoundTrip(newcomer);
  std::vector<std::string> received = newcomer.Lines("lbReceivedEvents");
  EXPECT_EQ(CountOf(received, "Greetings from Producer 1"), 1u) << testing::PrintToString(received);
  EXPECT_EQ(CountOf(received, "Greetings from Producer 2"), 1u) << testing::PrintToString(received);
  // Its own listener is not greeted by its own producer; the round trip's Hello is its own
  // broadcast, received as a greeting from itself.
  EXPECT_EQ(CountOf(received, "Greetings from Producer 3"), 1u) << testing::PrintToString(received);
}

TEST(TesterGreeting, WindowGreetsTheListenersThatJoinAfterIt) {
  TesterWindow first;
  ASSERT_TRUE(first.WaitForLine("lbListeners", "Listener 1"));
  TesterWindow second;
  ASSERT_TRUE(second.WaitForLine("lbReceivedEvents", "Greetings from Producer 1"));
  ASSERT_TRUE(first.WaitForLine("lbListeners", "Listener 2"));
  EXPECT_EQ(first.Lines("lbReceivedEvents"), std::vector<std::string>{}) << "nobody was there to greet it";
}

TEST(TesterNewEvent, NewEventReachesTheOthersEventListsOnly) {
  TesterWindow creator;
  TesterWindow other;
  ASSERT_TRUE(creator.WaitForLine("lbEvents", "Event 2"));
  creator.Click("btnNewEvent");
  EXPECT_TRUE(creator.HasLine("lbEvents", "Event 3"));
  EXPECT_TRUE(creator.HasLine("lbPublishedEvents", "Event 3"));
  EXPECT_TRUE(creator.HasLine("lbMonitoredEvents", "Event 3"));
  ASSERT_TRUE(other.WaitForLine("lbEvents", "Event 3"));
  RoundTrip(other);
  EXPECT_EQ(other.Lines("lbPublishedEvents"), (std::vector<std::string>{"Event 2", "Hello", "Shutdown"}));
  EXPECT_EQ(other.Lines("lbMonitoredEvents"), (std::vector<std::string>{"Event 2", "Hello", "Shutdown"}));
}

struct BroadcastCase {
  const char* button;
  size_t count;
};

void PrintTo(const BroadcastCase& c, std::ostream* out) { *out << c.button << " x" << c.count; }

class TesterBroadcast : public testing::TestWithParam<BroadcastCase> {};

// Hello reaches every tester, the one beside this window included: each completion waits
// for its listener in the other process.
TEST_P(TesterBroadcast, EveryBroadcastIsLoggedWithItsDataAndCompletesOnce) {
  const BroadcastCase& c = GetParam();
  RegistrationWatch watch;
  Program beside = StartTester();
  ASSERT_TRUE(watch.WaitForTester(1));
  TesterWindow window;
  ASSERT_TRUE(window.WaitForLine("lbListeners", "Listener 2"));

  window.Select("lbPublishedEvents", "Hello");
  window.Click(c.button);
  std::vector<std::string> lines = window.Lines("lbBroadcastedEvents");
  const char broadcasted[] = R"(Broadcasted Hello \(data = Random number (\d+)\))";
  ASSERT_GE(lines.size(), c.count);
  std::set<int> numbers;
  for (size_t i = 0; i < c.count; ++i) {
    auto match = MatchWhole(broadcasted, lines[i]);
    ASSERT_TRUE(match) << lines[i];
    int number = std::stoi(match->at(0));
    EXPECT_GE(number, 0);
    EXPECT_LE(number, 999);
    numbers.insert(number);
  }
  if (c.count > 1) {
    EXPECT_GT(numbers.size(), 1u) << "ten broadcasts with one random number";
  }

  ASSERT_TRUE(WaitUntil([&] { return CountMatching(window.Lines("lbBroadcastedEvents"), kAllSent) == c.count; }))
      << testing::PrintToString(window.Lines("lbBroadcastedEvents"));
  RoundTrip(window);
  lines = window.Lines("lbBroadcastedEvents");
  EXPECT_EQ(CountMatching(lines, kAllSent), c.count + 1) << testing::PrintToString(lines);
  EXPECT_EQ(CountOf(window.Lines("lbReceivedEvents"), "Greetings from Producer 2"), c.count + 1);
  auto* list = dynamic_cast<forms::TListBox*>(&window.Component("lbBroadcastedEvents"));
  EXPECT_EQ(list->ItemIndex(), list->Items().Count() - 1);
}

INSTANTIATE_TEST_SUITE_P(Buttons, TesterBroadcast,
                         testing::Values(BroadcastCase{"btnBroadcastEvent", 1}, BroadcastCase{"btnBroadcastMany", 10}),
                         [](const testing::TestParamInfo<BroadcastCase>& row) {
                           return std::string(row.param.button).substr(3);
                         });

// A send that queued nothing reports handle 0 before its line is recorded; it must not be
// taken for an earlier send of handle 0 and timed from there, and it says that nobody
// monitors the event instead, so that every click shows something.
TEST(TesterSendHandleZero, BroadcastNobodyMonitorsSaysSoAndAddsNoCompletionLine) {
  TesterWindow window;
  window.Select("lbMonitoredEvents", "Event 1");
  window.Click("btnIgnoreEvent");
  ASSERT_FALSE(window.HasLine("lbMonitoredEvents", "Event 1"));
  for (int i = 0; i < 2; ++i) {
    window.Select("lbPublishedEvents", "Event 1");
    window.Click("btnBroadcastEvent");
  }
  RoundTrip(window);
  std::vector<std::string> lines = window.Lines("lbBroadcastedEvents");
  ASSERT_EQ(lines.size(), 6u) << testing::PrintToString(lines);
  for (int i : {0, 2}) {
    EXPECT_TRUE(MatchWhole(kBroadcastedEvent1, lines[i])) << lines[i];
    EXPECT_EQ(lines[i + 1], "Nobody monitors Event 1");
  }
  EXPECT_TRUE(MatchWhole(R"(Broadcasted Hello \(data = Random number \d+\))", lines[4]));
  EXPECT_TRUE(MatchWhole(kAllSent, lines[5]));
}

TEST(TesterSendHandleZero, GreetingOfAListenerThatLeftAddsNoLine) {
  TesterWindow window;
  {
    TesterWindow passing;
    ASSERT_TRUE(window.WaitForLine("lbListeners", "Listener 2"));
  }
  ASSERT_TRUE(WaitUntil([&] { return !window.HasLine("lbListeners", "Listener 2"); }));
  RoundTrip(window);
  std::vector<std::string> lines = window.Lines("lbBroadcastedEvents");
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  EXPECT_TRUE(MatchWhole(kAllSent, lines[1])) << testing::PrintToString(lines);
}

// BroadcastTimes keeps each moment as "%g" text of its day count (15 significant digits):
// read back, it must still time an acknowledgment to the tenth of a second, far from today.
TEST(TesterBroadcastTimes, MomentStoredAsTextTimesATenthOfASecond) {
  for (rtl::TDateTime sent : {rtl::Now(), rtl::EncodeDate(9999, 12, 31) + rtl::EncodeTime(23, 59, 59, 0)}) {
    std::string stored = rtl::Format("%g", sent);
    EXPECT_NEAR(rtl::StrToFloat(stored), sent, 0.001 / rtl::SecsPerDay) << stored;
    EXPECT_EQ(tester::AllSentLine(stored, sent + 0.3 / rtl::SecsPerDay), "All sent. Total time = 0.3 s") << stored;
  }
}

// The clock counts milliseconds, so a quick round trip is acknowledged in the millisecond
// of its send, and the text kept of that moment can lie a little after it.
TEST(TesterBroadcastTimes, AcknowledgmentInTheMillisecondOfTheSendTakesNoTime) {
  const rtl::TDateTime start = rtl::EncodeDate(2026, 12, 23) + rtl::EncodeTime(10, 0, 0, 0);
  for (int32_t ms = 0; ms < 200; ++ms) {
    const rtl::TDateTime sent = start + ms / (1000.0 * rtl::SecsPerDay);
    EXPECT_EQ(tester::AllSentLine(rtl::Format("%g", sent), sent), "All sent. Total time = 0.0 s") << ms;
  }
}

}  // namespace
}  // namespace testertest

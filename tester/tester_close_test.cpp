// Closing testers through the event Shutdown: "Close all testers", a tester that ignores
// Shutdown, a tester that no longer publishes it, and qvse as the other side.
#include <gtest/gtest.h>

#include <list>

#include "tester/TesterTestSupport.h"

namespace testertest {
namespace {

// Testers 1 and 2 as processes, then tester 3 in this process.
class TesterCloseAll : public testing::Test {
protected:
  void SetUp() override {
    for (int number = 1; number <= 2; ++number) {
      testers_.emplace_back("testQvSharedEvents");
      ASSERT_TRUE(watch_.WaitForTester(number));
    }
    window_ = std::make_unique<TesterWindow>();
    ASSERT_EQ(window_->Caption(), "Shared Events tester #3");
  }

  bool AllProcessesExitedCleanly() {
    for (Program& tester : testers_) {
      if (!tester.WaitForExit()) return false;
      EXPECT_EQ(tester.ExitCode(), 0);
    }
    return true;
  }

  RegistrationWatch watch_;
  std::list<Program> testers_;
  std::unique_ptr<TesterWindow> window_;
};

// The window closes from inside its listener's delivery; its components go once that has
// returned (run under AddressSanitizer, a destruction inside would be a use after free).
TEST_F(TesterCloseAll, ClosesEveryTesterThisOneIncluded) {
  window_->Click("btnCloseAll");
  EXPECT_TRUE(AllProcessesExitedCleanly());
  EXPECT_TRUE(WaitUntil([&] { return window_->Gone(); }));
}

TEST_F(TesterCloseAll, TesterThatIgnoresShutdownSurvives) {
  TesterWindow survivor;
  ASSERT_EQ(survivor.Caption(), "Shared Events tester #4");
  survivor.Select("lbMonitoredEvents", "Shutdown");
  survivor.Click("btnIgnoreEvent");
  ASSERT_FALSE(survivor.HasLine("lbMonitoredEvents", "Shutdown"));

  window_->Click("btnCloseAll");
  EXPECT_TRUE(AllProcessesExitedCleanly());
  EXPECT_TRUE(WaitUntil([&] { return window_->Gone(); }));
  EXPECT_TRUE(WaitUntil([&] { return survivor.Lines("lbProducers") == std::vector<std::string>{"Producer 4"}; }))
      << testing::PrintToString(survivor.Lines("lbProducers"));
  EXPECT_FALSE(survivor.Gone());
}

TEST_F(TesterCloseAll, WithShutdownUnpublishedTheErrorIsLoggedAndNothingCloses) {
  window_->Select("lbPublishedEvents", "Shutdown");
  window_->Click("btnUnpublishEvent");
  ASSERT_FALSE(window_->HasLine("lbPublishedEvents", "Shutdown"));
  window_->Click("btnCloseAll");

  // The watch saw the first tester publish Shutdown, with the event's handle.
  std::string published;
  for (const std::string& line : watch_.Watch().Lines())
    if (line.rfind("published event ", 0) == 0 && line.find("\"Shutdown\"") != std::string::npos) published = line;
  auto handle = MatchWhole(R"(published event (\d+) .*)", published);
  ASSERT_TRUE(handle) << published;
  EXPECT_EQ(window_->Lines("lbErrorLog"),
            std::vector<std::string>{"Producer 3: Subject doesn't publish event Shutdown (" + handle->at(0) + ")"});

  // Hello still goes round and comes back acknowledged: the testers are alive and no
  // Shutdown was queued before it.
  window_->Select("lbPublishedEvents", "Hello");
  window_->Click("btnBroadcastEvent");
  ASSERT_TRUE(WaitUntil([&] { return window_->Lines("lbBroadcastedEvents").size() == 2; }));
  for (Program& tester : testers_) EXPECT_TRUE(tester.Running());
  EXPECT_FALSE(window_->Gone());
}

TEST_F(TesterCloseAll, QvseBroadcastOfShutdownClosesTheTesters) {
  Program qvse("qvse", {"broadcast", kNamespace, "Shutdown", ""});
  ASSERT_TRUE(qvse.WaitForExit());
  EXPECT_EQ(qvse.ExitCode(), 0);
  EXPECT_TRUE(AllProcessesExitedCleanly());
  EXPECT_TRUE(WaitUntil([&] { return window_->Gone(); }));
}

TEST(TesterWithQvse, QvseListenReceivesTheTestersBroadcastsWithTheirData) {
  TesterWindow window;
  Program listen("qvse", {"listen", kNamespace, "Event 1"});
  ASSERT_FALSE(listen.WaitForLineStartingWith("ready ").empty());

  window.Select("lbPublishedEvents", "Event 1");
  window.Click("btnBroadcastMany");
  std::vector<std::string> broadcasted = window.Lines("lbBroadcastedEvents");
  ASSERT_EQ(broadcasted.size(), 10u);
  // The listener is greeted first: it receives Hello too.
  auto eventLines = [&] {
    std::vector<std::string> lines;
    for (const std::string& line : listen.Lines())
      if (line.find(" event ") != std::string::npos && line.find("\"Event 1\"") != std::string::npos)
        lines.push_back(line);
    return lines;
  };
  ASSERT_TRUE(WaitUntil([&] { return eventLines().size() == 10; })) << testing::PrintToString(listen.Lines());
  const char sent[] = R"(Broadcasted Event 1 \(data = (Random number \d+)\))";
  const char received[] = R"re(received producer \d+ "Producer 1" event \d+ "Event 1" data "(.*)")re";
  std::vector<std::string> receivedLines = eventLines();
  for (size_t i = 0; i < broadcasted.size(); ++i) {
    auto data = MatchWhole(sent, broadcasted[i]);
    auto got = MatchWhole(received, receivedLines[i]);
    ASSERT_TRUE(data) << broadcasted[i];
    ASSERT_TRUE(got) << receivedLines[i];
    EXPECT_EQ(*got, *data);
  }
  // Every send completes once both listeners, this window's and qvse's, have taken it.
  EXPECT_TRUE(WaitUntil([&] { return window.Lines("lbBroadcastedEvents").size() == 20; }));
}

}  // namespace
}  // namespace testertest

// Every tester numbers itself through the counter block that the running testers share:
// its caption, its subjects' names and its first event carry the number, and the
// numbering starts again once every tester has closed.
#include <gtest/gtest.h>

#include <list>

#include "qvsharedevents/QvSharedMemoryComp.h"
#include "tester/TesterTestSupport.h"

namespace testertest {
namespace {

const char kCounterBlock[] = "Qv/QvSharedEvents/Test/InstanceNumber";

// The counter document as the testers store it, read under the block's lock.
std::string CounterText() {
  qv::TQvSharedMemoryComp block;
  block.SetMaxSize(1024);
  block.SetSharedMemoryName(kCounterBlock);
  block.SetTimeout(5000);
  block.SetAccess(qv::accRead);
  block.SetActive(true);
  return block.AsString();
}

TEST(TesterNumbering, FirstTesterOfAFreshNamespaceIsNumberOne) {
  TesterWindow window;
  EXPECT_EQ(window.Caption(), "Shared Events tester #1");
  EXPECT_EQ(window.Lines("lbProducers"), std::vector<std::string>{"Producer 1"});
  EXPECT_EQ(window.Lines("lbEvents"), (std::vector<std::string>{"Event 1", "Hello", "Shutdown"}));
  EXPECT_EQ(window.Lines("lbPublishedEvents"), (std::vector<std::string>{"Event 1", "Hello", "Shutdown"}));
  EXPECT_EQ(window.Lines("lbMonitoredEvents"), (std::vector<std::string>{"Event 1", "Hello", "Shutdown"}));
  // The listener's registration under its number arrives as a notification.
  EXPECT_TRUE(WaitUntil([&] { return window.Lines("lbListeners") == std::vector<std::string>{"Listener 1"}; }))
      << testing::PrintToString(window.Lines("lbListeners"));
  EXPECT_EQ(CounterText(), "<Counters><Instance>1</Instance><CustomEvent>1</CustomEvent></Counters>");
}

TEST(TesterNumbering, TesterStartedBesideAnotherTakesTheNextNumbers) {
  RegistrationWatch watch;
  Program first = StartTester();
  ASSERT_TRUE(watch.WaitForTester(1));

  TesterWindow second;
  EXPECT_EQ(second.Caption(), "Shared Events tester #2");
  EXPECT_TRUE(second.HasLine("lbProducers", "Producer 1"));
  EXPECT_TRUE(second.HasLine("lbProducers", "Producer 2"));
  EXPECT_TRUE(second.HasLine("lbEvents", "Event 1"));
  EXPECT_TRUE(second.HasLine("lbEvents", "Event 2"));
  EXPECT_EQ(second.Lines("lbPublishedEvents"), (std::vector<std::string>{"Event 2", "Hello", "Shutdown"}));
  EXPECT_EQ(CounterText(), "<Counters><Instance>2</Instance><CustomEvent>2</CustomEvent></Counters>");
}

TEST(TesterNumbering, NumberingStartsAgainOnceEveryTesterHasClosed) {
  {
    RegistrationWatch watch;
    std::list<Program> testers;
    testers.emplace_back("testQvSharedEvents");
    ASSERT_TRUE(watch.WaitForTester(1));
    testers.emplace_back("testQvSharedEvents");
    ASSERT_TRUE(watch.WaitForTester(2));
    TesterWindow third;
    ASSERT_EQ(third.Caption(), "Shared Events tester #3");
    third.Click("btnCloseAll");
    for (Program& tester : testers) ASSERT_TRUE(tester.WaitForExit());
    ASSERT_TRUE(WaitUntil([&] { return third.Gone(); }));
  }
  TesterWindow again;
  EXPECT_EQ(again.Caption(), "Shared Events tester #1");
  EXPECT_EQ(again.Lines("lbEvents"), (std::vector<std::string>{"Event 1", "Hello", "Shutdown"}));
}

}  // namespace
}  // namespace testertest

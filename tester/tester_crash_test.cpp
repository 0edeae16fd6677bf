// A tester that crashes: the testers beside it drop its producer and listener from their
// lists by themselves, though nobody sends anything after it died.
#include <gtest/gtest.h>

#include "tester/TesterTestSupport.h"

namespace testertest {
namespace {

// How many of the tester's producer and listener the window lists.
int Shown(const TesterWindow& window, int number) {
  return int(window.HasLine("lbProducers", "Producer " + std::to_string(number))) +
         int(window.HasLine("lbListeners", "Listener " + std::to_string(number)));
}

TEST(TesterCrash, AKilledTesterLeavesTheListsOfTheOthers) {
  RegistrationWatch watch;
  Program victim = StartTester();
  ASSERT_TRUE(watch.WaitForTester(1));
  TesterWindow second;
  TesterWindow third;
  for (const TesterWindow* window : {&second, &third})
    ASSERT_TRUE(WaitUntil([&] { return window->HasLine("lbListeners", "Listener 3"); }));
  ASSERT_TRUE(Shown(second, 1) == 2 && Shown(third, 1) == 2);
  victim.Kill();
  EXPECT_TRUE(WaitUntil([&] { return Shown(second, 1) == 0 && Shown(third, 1) == 0; }))
      << testing::PrintToString(second.Lines("lbProducers")) << testing::PrintToString(third.Lines("lbListeners"));
  for (const TesterWindow* window : {&second, &third})
    EXPECT_TRUE(Shown(*window, 2) == 2 && Shown(*window, 3) == 2)
        << testing::PrintToString(window->Lines("lbProducers"));
}

}  // namespace
}  // namespace testertest

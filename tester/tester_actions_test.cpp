// The six actions follow the selections of the three event lists, and their speed
// buttons follow the actions.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "qvsharedevents/ActnList.h"
#include "tester/TesterTestSupport.h"

namespace testertest {
namespace {

struct SelectionCase {
  const char* name;
  const char* events;     // selected item of lbEvents, "" for none
  const char* published;  // of lbPublishedEvents
  const char* monitored;  // of lbMonitoredEvents
  // publish, unpublish, monitor, ignore, broadcast, broadcast many
  std::array<bool, 6> enabled;
};

void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }

const char* const kActions[] = {"actPublishEvent", "actUnpublishEvent", "actMonitorEvent",
                                "actIgnoreEvent",  "actBroadcastEvent", "actBroadcastMany"};
const char* const kButtons[] = {"btnPublishEvent", "btnUnpublishEvent", "btnMonitorEvent",
                                "btnIgnoreEvent",  "btnBroadcastEvent", "btnBroadcastMany"};

// "Event 2" is the other window's event: in this window's events list only.
const SelectionCase kSelections[] = {
    {"NothingSelected", "", "", "", {false, false, false, false, false, false}},
    {"EventNeitherPublishedNorMonitored", "Event 2", "", "", {true, false, true, false, false, false}},
    {"EventPublishedAndMonitored", "Event 1", "", "", {false, false, false, false, false, false}},
    {"PublishedEvent", "", "Hello", "", {false, true, false, false, true, true}},
    {"MonitoredEvent", "", "", "Shutdown", {false, false, false, true, false, false}},
    {"EverythingSelected", "Event 2", "Event 1", "Hello", {true, true, true, true, true, true}},
    {"AlreadyPublishedWhileOthersSelected", "Hello", "Event 1", "Hello", {false, true, false, true, true, true}},
};

class TesterActions : public testing::TestWithParam<SelectionCase> {};

TEST_P(TesterActions, EnabledStateFollowsTheSelections) {
  const SelectionCase& c = GetParam();
  TesterWindow window;
  TesterWindow other;
  ASSERT_TRUE(window.WaitForLine("lbEvents", "Event 2"));

  const std::pair<const char*, const char*> selections[] = {
      {"lbEvents", c.events}, {"lbPublishedEvents", c.published}, {"lbMonitoredEvents", c.monitored}};
  for (const auto& [list, item] : selections)
    if (item[0] != '\0') window.Select(list, item);

  auto matches = [&] {
    for (size_t i = 0; i < 6; ++i) {
      auto& action = dynamic_cast<forms::TAction&>(window.Component(kActions[i]));
      if (action.Enabled() != c.enabled[i] || window.Widget(kButtons[i])->isEnabled() != c.enabled[i]) return false;
    }
    return true;
  };
  // The actions update when the loop goes idle.
  EXPECT_TRUE(WaitUntil(matches));
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(window.Widget(kButtons[i])->isEnabled(), c.enabled[i]) << kButtons[i];
}

INSTANTIATE_TEST_SUITE_P(Selections, TesterActions, testing::ValuesIn(kSelections),
                         [](const testing::TestParamInfo<SelectionCase>& row) { return row.param.name; });

// Each action does what its button says and the lists show it at once.
TEST(TesterActionExecution, PublishMonitorUnpublishIgnoreChangeTheOwnListsOnly) {
  TesterWindow window;
  TesterWindow other;
  ASSERT_TRUE(window.WaitForLine("lbEvents", "Event 2"));

  window.Select("lbEvents", "Event 2");
  window.Click("btnPublishEvent");
  EXPECT_EQ(window.Lines("lbPublishedEvents"), (std::vector<std::string>{"Event 1", "Event 2", "Hello", "Shutdown"}));
  window.Select("lbEvents", "Event 2");
  window.Click("btnMonitorEvent");
  EXPECT_EQ(window.Lines("lbMonitoredEvents"), (std::vector<std::string>{"Event 1", "Event 2", "Hello", "Shutdown"}));
  window.Select("lbPublishedEvents", "Event 1");
  window.Click("btnUnpublishEvent");
  EXPECT_EQ(window.Lines("lbPublishedEvents"), (std::vector<std::string>{"Event 2", "Hello", "Shutdown"}));
  window.Select("lbMonitoredEvents", "Hello");
  window.Click("btnIgnoreEvent");
  EXPECT_EQ(window.Lines("lbMonitoredEvents"), (std::vector<std::string>{"Event 1", "Event 2", "Shutdown"}));
  EXPECT_EQ(window.Lines("lbErrorLog"), std::vector<std::string>{});
  // Nothing of it shows in the other window's own lists.
  EXPECT_EQ(other.Lines("lbPublishedEvents"), (std::vector<std::string>{"Event 2", "Hello", "Shutdown"}));
  EXPECT_EQ(other.Lines("lbMonitoredEvents"), (std::vector<std::string>{"Event 2", "Hello", "Shutdown"}));
}

}  // namespace
}  // namespace testertest

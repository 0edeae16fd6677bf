// Testers at two sites joined by their bridges over a real broker: this process's object
// namespace is site A, a tester process in another one is site B. Greetings cross both
// ways, and Close all testers at A closes the tester at B.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tester/TesterTestSupport.h"
#include "tests/support/QvTestBroker.h"

namespace testertest {
namespace {

class TesterAcrossSites : public testing::Test {
protected:
  TesterAcrossSites() { std::filesystem::create_directories(siteB_); }
  ~TesterAcrossSites() override {
    std::error_code ignored;
    std::filesystem::remove_all(siteB_, ignored);
  }

  std::vector<std::string> SiteB() const { return {"QV_WIN32_OBJECT_DIR=" + siteB_}; }
  std::unique_ptr<Program> Bridge(const std::string& site, const std::vector<std::string>& environment) {
    auto bridge = std::make_unique<Program>(
        "qvse", std::vector<std::string>{"bridge", kNamespace, "--broker", broker_.Url(), "--site", site, "--json"},
        environment);
    EXPECT_NE(bridge->WaitForLineStartingWith("{\"text\":\"announced site"), "") << "bridge of site " << site;
    return bridge;
  }

  qvtest::TestBroker broker_;
  const std::string siteB_ = qvtest::UniqueName("/dev/shm/qv-tester-site-b-");
};

TEST_F(TesterAcrossSites, GreetingsCrossAndCloseAllClosesTheTestersOfTheOtherSite) {
  const std::unique_ptr<Program> bridgeA = Bridge("A", {});
  const std::unique_ptr<Program> bridgeB = Bridge("B", SiteB());
  Program testerB("testQvSharedEvents", {}, SiteB());
  ASSERT_NE(bridgeA->WaitForLineStartingWith("{\"text\":\"proxy Listener 1@B registered"), "");
  TesterWindow window;
  // The tester at B greets this one's listener, which it sees as Listener N@A.
  EXPECT_TRUE(window.WaitForLine("lbReceivedEvents", "Greetings from Producer 1@B"));
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<std::string> listeners = window.Lines("lbListeners");
    return std::find(listeners.begin(), listeners.end(), "Listener 1@B") != listeners.end();
  })) << testing::PrintToString(window.Lines("lbListeners"));
  window.Click("btnCloseAll");
  EXPECT_TRUE(testerB.WaitForExit());
  EXPECT_EQ(testerB.ExitCode(), 0);
  EXPECT_TRUE(WaitUntil([&] { return window.Gone(); }));
}

}  // namespace
}  // namespace testertest

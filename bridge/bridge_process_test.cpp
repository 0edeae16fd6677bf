// Two sites on one machine, each with its own object namespace and bridge, over a real
// mosquitto broker on loopback: subjects appear at the other site as NAME@SITE, events
// and sends cross with their payload, and the producer learns "sent" only once the
// recipients at the other site took the event.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge/BridgeTestSupport.h"
#include "tests/support/QvTestBroker.h"

namespace qvbridge {
namespace {

using qvtest::ManagerPeer;
using qvtest::SplitFields;
using qvtest::TestSite;

class BridgeTwoSitesTest : public testing::Test {
protected:
  void SetUp() override {
    a_.StartBridge(broker_.Url());
    b_.StartBridge(broker_.Url());
  }
  // A subject at the site, and the registration of its proxy seen by a watcher elsewhere.
  static std::string Registered(const ManagerPeer& peer, const TestSite& site, bool producer) {
    return "|" + peer.Name() + "@" + site.Name() + "|" + (producer ? "1" : "0");
  }
  // The handle of a proxy from its registration notice, as seen by the watcher.
  static uint32_t ProxyHandle(ManagerPeer& watcher, const std::string& suffix) {
    const std::optional<std::string> line = watcher.NextWhere(
        [&](const std::string& l) { return l.rfind("registered|", 0) == 0 && l.ends_with(suffix); }, 10000);
    return line ? static_cast<uint32_t>(std::stoul(SplitFields(*line)[1])) : 0;
  }

  const std::string ns_ = qvtest::UniqueName("Qv/Test/Bridge/");
  qvtest::TestBroker broker_;
  TestSite a_{"A", ns_};
  TestSite b_{"B", ns_};
};

struct PayloadCase {
  const char* name;
  size_t size;
};

class BridgePayloadTest : public BridgeTwoSitesTest, public testing::WithParamInterface<PayloadCase> {};

TEST_P(BridgePayloadTest, ABroadcastReachesTheOtherSiteIntactAndIsAcknowledgedAfterItsCallback) {
  std::unique_ptr<ManagerPeer> listener = b_.Subject(false, "Listener");
  ASSERT_EQ(listener->Command("monitor Ev"), "ok");
  ASSERT_EQ(listener->Command("set registered on"), "ok");
  std::unique_ptr<ManagerPeer> producer = a_.Subject(true, "Producer");
  ASSERT_EQ(producer->Command("publish Ev"), "ok");
  // Each side sees the other's subject as its proxy.
  EXPECT_TRUE(ProxyHandle(*listener, Registered(*producer, a_, true)));
  ASSERT_TRUE(TestSite::WaitUntilMonitors(*producer, "Listener@B", "Ev"));
  std::string data(GetParam().size, 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(listener->Command("set received hold"), "ok");
  const uint32_t handle = producer->Sent("broadcast Ev " + data);
  const std::optional<std::string> received = listener->Next("received|", 10000);
  ASSERT_TRUE(received);
  EXPECT_EQ(SplitFields(*received)[2], "Producer@A");
  EXPECT_EQ(SplitFields(*received)[5], data);
  EXPECT_FALSE(producer->Next("eventsent|", 300)) << "sent while the remote callback still runs";
  listener->Send("go");
  EXPECT_EQ(producer->Next("eventsent|"), "eventsent|" + std::to_string(handle) + "|1|Ev");
  const std::optional<std::string> report = a_.BridgeLine("\"type\":\"report\"");
  ASSERT_TRUE(report);
  EXPECT_NE(report->find("\"site\":\"B\""), std::string::npos) << *report;
}

INSTANTIATE_TEST_SUITE_P(Sizes, BridgePayloadTest,
                         testing::Values(PayloadCase{"OneByte", 1}, PayloadCase{"OneKilobyte", 1024},
                                         PayloadCase{"OneMegabyte", 1 << 20}),
                         [](const testing::TestParamInfo<PayloadCase>& row) { return std::string(row.param.name); });

TEST_F(BridgeTwoSitesTest, ASendReachesOnlyItsTargetAtTheOtherSite) {
  std::unique_ptr<ManagerPeer> target = b_.Subject(false, "Target");
  std::unique_ptr<ManagerPeer> bystander = b_.Subject(false, "Bystander");
  ASSERT_EQ(target->Command("monitor Hello"), "ok");
  ASSERT_EQ(bystander->Command("monitor Hello"), "ok");
  std::unique_ptr<ManagerPeer> producer = a_.Subject(true, "Greeter");
  ASSERT_EQ(producer->Command("publish Hello"), "ok");
  const uint32_t proxy = a_.HandleOf("Target@B");
  ASSERT_NE(proxy, 0u);
  ASSERT_NE(a_.HandleOf("Bystander@B"), 0u);
  const uint32_t handle = producer->Sent("send " + std::to_string(proxy) + " Hello only for you");
  const std::optional<std::string> received = target->Next("received|");
  ASSERT_TRUE(received);
  EXPECT_EQ(SplitFields(*received)[2], "Greeter@A");
  EXPECT_EQ(SplitFields(*received)[5], "only for you");
  EXPECT_EQ(producer->Next("eventsent|"), "eventsent|" + std::to_string(handle) + "|1|Hello");
  EXPECT_FALSE(bystander->Next("received|", 300)) << "a send reached a subject it was not for";
}

TEST_F(BridgeTwoSitesTest, RegistrationsAtOneSiteRaiseTheUsualNoticesAtTheOther) {
  std::unique_ptr<ManagerPeer> watcher = b_.Subject(false, "Watcher");
  ASSERT_EQ(watcher->Command("set registered on"), "ok");
  ASSERT_EQ(watcher->Command("set unregistered on"), "ok");
  std::unique_ptr<ManagerPeer> visitor = a_.Subject(true, "Visitor");
  const auto seen = watcher->Next("registered|", 1000);
  ASSERT_TRUE(seen) << "no proxy registered within a second";
  EXPECT_TRUE(seen->ends_with("|Visitor@A|1")) << *seen;
  EXPECT_EQ(visitor->Command("quit"), "bye");
  const auto gone = watcher->Next("unregistered|", 2000);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->ends_with("|Visitor@A|1")) << *gone;
}

TEST_F(BridgeTwoSitesTest, AKilledBridgeTakesItsProxiesAwayAndBringsThemBackWhenItReturns) {
  std::unique_ptr<ManagerPeer> listener = b_.Subject(false, "Listener");
  ASSERT_EQ(listener->Command("monitor Ev"), "ok");
  std::unique_ptr<ManagerPeer> watcher = a_.Subject(true, "Watcher");
  ASSERT_EQ(watcher->Command("publish Ev"), "ok");
  ASSERT_EQ(watcher->Command("set registered on"), "ok");
  ASSERT_EQ(watcher->Command("set unregistered on"), "ok");
  ASSERT_TRUE(TestSite::WaitUntilMonitors(*watcher, "Listener@B", "Ev"));
  b_.KillBridge();
  // The proxy's own unregistration, whatever else comes and goes.
  EXPECT_TRUE(watcher->NextWhere(
      [](const std::string& line) { return line.starts_with("unregistered|") && line.ends_with("|Listener@B|0"); },
      20000))
      << "the proxies of a killed bridge stayed";
  b_.StartBridge(broker_.Url());
  ASSERT_TRUE(ProxyHandle(*watcher, Registered(*listener, b_, false)));
  ASSERT_TRUE(TestSite::WaitUntilMonitors(*watcher, "Listener@B", "Ev"));
  // The new proxy carries events, once.
  const uint32_t handle = watcher->Sent("broadcast Ev after the restart");
  EXPECT_TRUE(listener->Next("received|"));
  EXPECT_EQ(watcher->Next("eventsent|"), "eventsent|" + std::to_string(handle) + "|1|Ev");
  EXPECT_FALSE(listener->Next("received|", 300)) << "delivered twice";
}

// A broker that takes small packets only: a bigger event is an error in the log of the
// bridge that would carry it, and its producer is not kept waiting for it.
TEST(BridgeBrokerLimit, AnEventLargerThanTheBrokerTakesIsAnErrorAndCountsAsNotReached) {
  const std::string ns = qvtest::UniqueName("Qv/Test/Bridge/");
  qvtest::TestBroker::Options options;
  options.ExtraConfig = "max_packet_size 8192";
  qvtest::TestBroker broker(options);
  TestSite a("A", ns), b("B", ns);
  a.StartBridge(broker.Url());
  b.StartBridge(broker.Url());
  std::unique_ptr<ManagerPeer> listener = b.Subject(false, "Listener");
  ASSERT_EQ(listener->Command("monitor Ev"), "ok");
  std::unique_ptr<ManagerPeer> producer = a.Subject(true, "Producer");
  ASSERT_EQ(producer->Command("publish Ev"), "ok");
  ASSERT_TRUE(TestSite::WaitUntilMonitors(*producer, "Listener@B", "Ev"));
  const uint32_t big = producer->Sent("broadcast Ev " + std::string(16384, 'x'));
  EXPECT_EQ(producer->Next("eventsent|"), "eventsent|" + std::to_string(big) + "|1|Ev");
  const std::optional<std::string> error = a.BridgeLine("more than the broker takes");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("\"type\":\"error\""), std::string::npos) << *error;
  // What fits still crosses, and the big one never came.
  const uint32_t small = producer->Sent("broadcast Ev small");
  EXPECT_EQ(producer->Next("eventsent|"), "eventsent|" + std::to_string(small) + "|1|Ev");
  const std::optional<std::string> received = listener->Next("received|");
  ASSERT_TRUE(received);
  EXPECT_EQ(SplitFields(*received)[5], "small");
}

}  // namespace
}  // namespace qvbridge

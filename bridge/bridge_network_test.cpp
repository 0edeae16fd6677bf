// The bridge across networks, with real processes: sites and their broker each in a
// network namespace of their own (over loopback where namespaces cannot be made),
// partitions made with nftables, a broker killed and restarted, two brokers joined by a
// bridge connection, hostile messages on the topic tree, and events that race records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bridge/NetworkTestSupport.h"
#include "bridge/QvBridgeTopics.h"
#include "bridge/QvBridgeWire.h"

namespace qvbridge {
namespace {

using qvtest::ManagerPeer;
using qvtest::NetBroker;
using qvtest::NetSite;
using qvtest::SiteNetwork;
using qvtest::SplitFields;

template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& row) {
  return row.param.Name;
}

// How a proxy's registration reads at a watcher: "|NAME@SITE|1" for a producer.
std::string ProxySuffix(const ManagerPeer& peer, const NetSite& site, bool producer) {
  return "|" + peer.Name() + "@" + site.Name() + "|" + (producer ? "1" : "0");
}

// The next notice of the kind ("registered|", "unregistered|") for the proxy.
std::optional<std::string> ProxyNotice(ManagerPeer& watcher, const std::string& kind, const std::string& suffix,
                                       int timeoutMs = 10000) {
  return watcher.NextWhere([&](const std::string& l) { return l.rfind(kind, 0) == 0 && l.ends_with(suffix); },
                           timeoutMs);
}

// A watcher with "set monitored on" sees a proxy monitor the event a moment after it
// registered; only from then on does a broadcast of the event reach it.
bool Monitors(ManagerPeer& watcher, const std::string& proxy, const std::string& event, int timeoutMs = 10000) {
  return watcher
      .NextWhere(
          [&](const std::string& l) {
            const std::vector<std::string> fields = SplitFields(l);
            return fields[0] == "monitored" && fields.size() == 5 && fields[2] == proxy && fields[4] == event;
          },
          timeoutMs)
      .has_value();
}

uint32_t ProxyHandle(ManagerPeer& watcher, const std::string& suffix) {
  const std::optional<std::string> line = ProxyNotice(watcher, "registered|", suffix);
  return line ? static_cast<uint32_t>(std::stoul(SplitFields(*line)[1])) : 0;
}

// How many lines next finds, each within quietMs of the one before.
int CountLines(const std::function<std::optional<std::string>(int)>& next, int quietMs) {
  int count = 0;
  while (next(quietMs)) ++count;
  return count;
}

int Received(ManagerPeer& listener, int quietMs) {
  return CountLines([&](int ms) { return listener.Next("received|", ms); }, quietMs);
}

int BridgeLines(NetSite& site, const std::string& text, int quietMs) {
  return CountLines([&](int ms) { return site.BridgeLine(text, ms); }, quietMs);
}

// An event sent while a link was down: its producer hears it sent, after it arrived once
// or when the origin's bridge gave it up at the report time-out. Never twice.
void ExpectOnceOrGivenUp(ManagerPeer& producer, uint32_t handle, ManagerPeer& listener, NetSite& origin,
                         int timeoutMs) {
  EXPECT_TRUE(producer.Next("eventsent|" + std::to_string(handle) + "|", timeoutMs))
      << "the producer never heard its event sent";
  const int arrived = Received(listener, 500);
  EXPECT_LE(arrived, 1) << "arrived twice";
  if (arrived == 0) {
    EXPECT_TRUE(origin.BridgeLine("count as gone", 1000)) << "neither arrived nor given up";
  }
}

// After a failure, what the bridges said.
void PrintTranscripts(const std::vector<NetSite*>& sites) {
  if (!testing::Test::HasFailure()) return;
  for (NetSite* site : sites) std::cout << "bridge of " << site->Name() << ":\n" << site->Transcript();
}

// A namespace of its own for each test, on a network of three sites.
class BridgeNetworkTest : public testing::Test {
protected:
  const std::string ns_ = qvtest::UniqueName("Qv/Test/Net/");
  const TTopics topics_{ns_};
  SiteNetwork network_{3};
};

// Two sites on one broker: a listener at B of A's producer, watching A's proxies come and go.
class BridgeTwoSitesNetworkTest : public BridgeNetworkTest {
protected:
  void StartSites(const std::vector<std::string>& options, qvtest::TestBroker::Options broker = {}) {
    broker_ = std::make_unique<NetBroker>(network_, std::move(broker));
    listener_ = b_.Subject(false, "Listener");
    ASSERT_EQ(listener_->Command("monitor Ev"), "ok");
    ASSERT_EQ(listener_->Command("set registered on"), "ok");
    ASSERT_EQ(listener_->Command("set monitored on"), "ok");
    ASSERT_EQ(listener_->Command("set unregistered on"), "ok");
    producer_ = a_.Subject(true, "Producer");
    ASSERT_EQ(producer_->Command("publish Ev"), "ok");
    ASSERT_EQ(producer_->Command("set registered on"), "ok");
    ASSERT_EQ(producer_->Command("set monitored on"), "ok");
    ASSERT_EQ(producer_->Command("set unregistered on"), "ok");
    ASSERT_NO_FATAL_FAILURE(a_.StartBridge(*broker_, options));
    ASSERT_NO_FATAL_FAILURE(b_.StartBridge(*broker_, options));
    ASSERT_TRUE(ProxyHandle(*producer_, ListenerProxy()));
    ASSERT_TRUE(Monitors(*producer_, "Listener@B", "Ev"));
    ASSERT_TRUE(ProxyHandle(*listener_, ProducerProxy()));
  }
  void TearDown() override { PrintTranscripts({&a_, &b_}); }
  std::string ListenerProxy() const { return ProxySuffix(*listener_, b_, false); }
  std::string ProducerProxy() const { return ProxySuffix(*producer_, a_, true); }
  // A broadcast from A that B's listener receives once.
  void ExpectCrossesOnce(const std::string& data) {
    const uint32_t handle = producer_->Sent("broadcast Ev " + data);
    const std::optional<std::string> received = listener_->Next("received|");
    ASSERT_TRUE(received) << data << " did not cross";
    EXPECT_EQ(SplitFields(*received)[2], "Producer@A");
    EXPECT_EQ(SplitFields(*received)[5], data);
    EXPECT_TRUE(producer_->Next("eventsent|" + std::to_string(handle) + "|")) << data << " was never sent";
    EXPECT_EQ(Received(*listener_, 300), 0) << data << " arrived twice";
  }

  std::unique_ptr<NetBroker> broker_;
  NetSite a_{network_, 0, "A", ns_};
  NetSite b_{network_, 1, "B", ns_};
  std::unique_ptr<ManagerPeer> listener_, producer_;
};

// ---------------------------------------------------------------------------------------
// Sites in network namespaces of their own, on one broker or on two joined by a bridge

struct TopologyCase {
  const char* Name;
  bool TwoBrokers;  // A on the hub; B and C on a broker bridged to it
};

class BridgeTopologyTest : public BridgeNetworkTest, public testing::WithParamInterface<TopologyCase> {};

TEST_P(BridgeTopologyTest, ABroadcastFromEachSiteReachesEveryOtherSiteOnce) {
  NetBroker hub(network_);
  std::unique_ptr<NetBroker> spoke;
  if (GetParam().TwoBrokers) {
    qvtest::TestBroker::Options bridged;
    bridged.ExtraConfig = "connection hub\naddress 127.0.0.1:" + std::to_string(hub.Port()) +
                          "\ntopic qv/# both 1\nbridge_protocol_version mqttv50\nset_tcp_nodelay true\n";
    spoke = std::make_unique<NetBroker>(network_, bridged, 1884);
    // The bridge connection is up once a message published at the spoke reaches the hub.
    const std::string probe = "qv/probe/" + qvtest::UniqueName("");
    const std::unique_ptr<qvtest::ChildProcess> heard = hub.Subscribe(probe);
    ASSERT_TRUE(NetBroker::Heard(*spoke, probe, *heard)) << "the brokers' bridge connection did not come up";
  }
  std::vector<std::unique_ptr<NetSite>> sites;
  std::vector<std::unique_ptr<ManagerPeer>> producers, listeners;
  for (int i = 0; i < 3; ++i) {
    NetSite& site = *sites.emplace_back(std::make_unique<NetSite>(network_, i, std::string(1, "ABC"[i]), ns_));
    listeners.push_back(site.Subject(false, "Listener"));
    ASSERT_EQ(listeners.back()->Command("monitor Ev"), "ok");
    producers.push_back(site.Subject(true, "Producer"));
    ASSERT_EQ(producers.back()->Command("publish Ev"), "ok");
    ASSERT_EQ(producers.back()->Command("set registered on"), "ok");
    ASSERT_EQ(producers.back()->Command("set monitored on"), "ok");
    ASSERT_NO_FATAL_FAILURE(site.StartBridge(i > 0 && spoke ? *spoke : hub, {"--keepalive", "5"}));
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == j) continue;
      EXPECT_TRUE(ProxyHandle(*producers[i], ProxySuffix(*listeners[j], *sites[j], false)) &&
                  Monitors(*producers[i], "Listener@" + sites[j]->Name(), "Ev"))
          << sites[i]->Name() << " has no proxy of the listener at " << sites[j]->Name();
    }
  for (int i = 0; i < 3; ++i) {
    const uint32_t handle = producers[i]->Sent("broadcast Ev from " + sites[i]->Name());
    // Sent once the listeners of all three sites took it.
    const std::optional<std::string> sent = producers[i]->Next("eventsent|");
    ASSERT_TRUE(sent) << "the broadcast of " << sites[i]->Name() << " was never sent";
    EXPECT_EQ(SplitFields(*sent)[1], std::to_string(handle));
  }
  for (int j = 0; j < 3; ++j) {
    std::vector<std::string> got, expected;
    while (const std::optional<std::string> line = listeners[j]->Next("received|", 500))
      got.push_back(SplitFields(*line)[2] + ": " + SplitFields(*line)[5]);
    for (int i = 0; i < 3; ++i)
      expected.push_back((i == j ? "Producer" : "Producer@" + sites[i]->Name()) + ": from " + sites[i]->Name());
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << "at site " << sites[j]->Name();
  }
  PrintTranscripts({sites[0].get(), sites[1].get(), sites[2].get()});
}

INSTANTIATE_TEST_SUITE_P(Brokers, BridgeTopologyTest,
                         testing::Values(TopologyCase{"OneBroker", false}, TopologyCase{"TwoBridgedBrokers", true}),
                         CaseName<TopologyCase>);

TEST_F(BridgeNetworkTest, PlainTextToABrokerOffThisMachineNeedsAllowPlaintext) {
  if (!network_.Isolated()) GTEST_SKIP() << "needs network namespaces: " << network_.WhyNotIsolated();
  NetBroker broker(network_);
  NetSite site(network_, 0, "A", ns_);
  std::vector<std::string> command = site.BridgeCommand(broker, {});
  std::erase(command, "--allow-plaintext");
  const qvtest::CommandResult refused = qvtest::RunCommand(command, 10000, site.Environment());
  EXPECT_EQ(refused.Code, 2) << refused.Output;
  EXPECT_NE(refused.Output.find("plain text (mqtt://) to '10.213.1.1', which is not this machine"), std::string::npos)
      << refused.Output;
}

// ---------------------------------------------------------------------------------------
// Partitions between a site and the broker, made in the site's namespace

// Keep-alive 5 s (libmosquitto's least) and a lease of 9 s: the broker gives a site up
// 1.5 keep-alives (7.5 s) after it last heard from it, and the site renews its records
// every 3 s (a third of its lease), so a cut goes unnoticed while it is shorter than
// 7.5 - 3 = 4.5 s, and shorter than the lease, at both ends. The short cut lasts 1 s; the
// long one lasts until A has dropped B.
class BridgePartitionTest : public BridgeTwoSitesNetworkTest {
protected:
  void SetUp() override {
    if (!network_.Isolated()) GTEST_SKIP() << "needs network namespaces: " << network_.WhyNotIsolated();
    ASSERT_NO_FATAL_FAILURE(StartSites({"--keepalive", "5", "--lease", "9", "--report-timeout", "3000"}));
    // And the other way: B's producer to A's listener.
    backListener_ = a_.Subject(false, "BackListener");
    ASSERT_EQ(backListener_->Command("monitor Back"), "ok");
    backProducer_ = b_.Subject(true, "BackProducer");
    ASSERT_EQ(backProducer_->Command("publish Back"), "ok");
    ASSERT_TRUE(ProxyHandle(*listener_, ProxySuffix(*backListener_, a_, false)));
    ASSERT_TRUE(Monitors(*listener_, "BackListener@A", "Back"));
    ASSERT_TRUE(ProxyHandle(*producer_, ProxySuffix(*backProducer_, b_, true)));
  }
  std::unique_ptr<ManagerPeer> backListener_, backProducer_;
};

TEST_F(BridgePartitionTest, AShortCutGoesUnnoticedAndWhatWasSentDuringItArrivesAtMostOnce) {
  b_.Cut();
  const uint32_t there = producer_->Sent("broadcast Ev during the cut");
  const uint32_t back = backProducer_->Sent("broadcast Back during the cut");
  EXPECT_FALSE(listener_->Next("received|", 1000)) << "an event crossed the cut";
  b_.Heal();
  ExpectOnceOrGivenUp(*producer_, there, *listener_, a_, 8000);
  ExpectOnceOrGivenUp(*backProducer_, back, *backListener_, b_, 8000);
  // Neither site saw the other go.
  EXPECT_FALSE(ProxyNotice(*producer_, "unregistered|", "@B|0", 200));
  EXPECT_FALSE(ProxyNotice(*listener_, "unregistered|", "@A|1", 200));
  EXPECT_FALSE(a_.BridgeLine("is down", 200));
  EXPECT_FALSE(b_.BridgeLine("is down", 200));
  ExpectCrossesOnce("after the cut");
}

TEST_F(BridgePartitionTest, ALongCutTakesTheSitesProxiesAwayElsewhereUntilItHeals) {
  b_.Cut();
  // Past the keep-alive the broker gives B up and sends its will.
  ASSERT_TRUE(ProxyNotice(*producer_, "unregistered|", ListenerProxy(), 15000)) << "B's proxies stayed at A";
  EXPECT_TRUE(a_.BridgeLine("site B is down"));
  // With B's proxies gone there is nobody to carry it to B.
  EXPECT_EQ(producer_->Command("broadcast Ev while B is away").rfind("sent|", 0), 0u);
  b_.Heal();
  ASSERT_TRUE(ProxyNotice(*producer_, "registered|", ListenerProxy(), 20000)) << "B's proxies did not come back";
  ASSERT_TRUE(Monitors(*producer_, "Listener@B", "Ev"));
  EXPECT_EQ(Received(*listener_, 300), 0) << "what was sent while B was away arrived";
  ExpectCrossesOnce("after the heal");
  const uint32_t back = backProducer_->Sent("broadcast Back after the heal");
  EXPECT_TRUE(backListener_->Next("received|"));
  EXPECT_TRUE(backProducer_->Next("eventsent|" + std::to_string(back) + "|"));
  EXPECT_EQ(Received(*backListener_, 300), 0);
}

// ---------------------------------------------------------------------------------------
// The broker killed (SIGKILL) and started again

struct OutageCase {
  const char* Name;
  bool Persistence;   // the broker keeps its retained records over the restart
  bool PastTheLease;  // it stays away longer than the sites' lease of 3 s
};

const std::vector<std::string> kOutageTiming{"--keepalive", "5", "--lease", "3", "--report-timeout", "5000"};

class BrokerOutageTest : public BridgeTwoSitesNetworkTest, public testing::WithParamInterface<OutageCase> {};

TEST_P(BrokerOutageTest, TheBridgesComeBackAnnounceAgainAndDeliverOnce) {
  qvtest::TestBroker::Options persistence;
  persistence.Persistence = GetParam().Persistence;
  ASSERT_NO_FATAL_FAILURE(StartSites(kOutageTiming, persistence));
  broker_->Kill();
  EXPECT_TRUE(a_.BridgeLine("lost the broker"));
  EXPECT_TRUE(b_.BridgeLine("lost the broker"));
  // What is broadcast while the broker is away waits for it, until the report time-out.
  const uint32_t during = producer_->Sent("broadcast Ev while the broker is away");
  if (GetParam().PastTheLease) {
    ASSERT_TRUE(ProxyNotice(*producer_, "unregistered|", ListenerProxy(), 8000)) << "B's proxies outlived the lease";
    EXPECT_TRUE(a_.BridgeLine("site B is down: the broker has been unreachable"));
  }
  broker_->Restart();
  ASSERT_TRUE(a_.BridgeLine("announced site", 15000)) << "A did not come back";
  ASSERT_TRUE(b_.BridgeLine("announced site", 15000)) << "B did not come back";
  if (GetParam().PastTheLease) {
    EXPECT_TRUE(ProxyNotice(*producer_, "registered|", ListenerProxy()) && Monitors(*producer_, "Listener@B", "Ev"))
        << "B's proxies were not rebuilt";
  } else {
    EXPECT_FALSE(ProxyNotice(*producer_, "unregistered|", ListenerProxy(), 200)) << "B's proxies went";
  }
  // The broker has every record again, kept or announced anew.
  EXPECT_TRUE(broker_->Retained(topics_.SiteRecord("B")));
  EXPECT_TRUE(broker_->Retained(topics_.SubjectRecord("B", "Listener")));
  ExpectOnceOrGivenUp(*producer_, during, *listener_, a_, 10000);
  ExpectCrossesOnce("after the restart");
}

INSTANTIATE_TEST_SUITE_P(Restarts, BrokerOutageTest,
                         testing::Values(OutageCase{"Short", false, false}, OutageCase{"ShortPersistent", true, false},
                                         OutageCase{"PastTheLease", false, true}),
                         CaseName<OutageCase>);

TEST_F(BridgeTwoSitesNetworkTest, ASiteKilledWhileThePersistentBrokerWasDownLeavesNoGhostProxies) {
  qvtest::TestBroker::Options persistence;
  persistence.Persistence = true;
  ASSERT_NO_FATAL_FAILURE(StartSites(kOutageTiming, persistence));
  broker_->Kill();
  b_.KillBridge();
  // The broker brings back B's records, but nobody sent B's will and nobody renews them.
  broker_->Restart();
  ASSERT_TRUE(a_.BridgeLine("announced site", 15000));
  ASSERT_TRUE(ProxyNotice(*producer_, "unregistered|", ListenerProxy(), 8000)) << "a ghost of B stayed at A";
  EXPECT_TRUE(a_.BridgeLine("site B is down: its lease of 3 s ran out"));
  // A site that comes later finds A and no trace of B.
  NetSite c(network_, 2, "C", ns_);
  const std::unique_ptr<ManagerPeer> watcher = c.Subject(false, "Watcher");
  ASSERT_EQ(watcher->Command("set registered on"), "ok");
  ASSERT_NO_FATAL_FAILURE(c.StartBridge(*broker_, kOutageTiming));
  EXPECT_TRUE(ProxyHandle(*watcher, ProducerProxy()));
  EXPECT_FALSE(ProxyNotice(*watcher, "registered|", "@B|0", 1500)) << "a ghost of B came to C";
}

// ---------------------------------------------------------------------------------------
// Hostile messages on the topic tree

struct HostileCase {
  const char* Name;
  // Where it goes: B's inbox, or the tree below the namespace's root.
  const char* Topic;  // relative to the root; "" for B's inbox
  const char* Payload;
  int Count;           // how often it is published (above 100: as lines of one pipe)
  const char* Reason;  // a part of B's warning
};

std::string OversizedHeader() {
  return R"({"v":1,"kind":"report","pad":")" + std::string(kMaxHeaderBytes, 'x') + R"("})";
}

class BridgeHostileTest : public BridgeTwoSitesNetworkTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(BridgeHostileTest, IsDroppedAndToldOnceAndTheBridgeGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartSites({"--keepalive", "5"}));
  const HostileCase& hostile = GetParam();
  const std::string topic = *hostile.Topic ? topics_.Root() + "/" + hostile.Topic : topics_.Inbox(b_.Name());
  const std::string payload = *hostile.Payload ? hostile.Payload : OversizedHeader();
  if (hostile.Count > 100) {
    const qvtest::CommandResult flood = broker_->PublishLines(topic, payload, hostile.Count);
    ASSERT_EQ(flood.Code, 0) << flood.Output;
  } else {
    for (int i = 0; i < hostile.Count; ++i) {
      const qvtest::CommandResult published = broker_->Publish(topic, payload);
      ASSERT_EQ(published.Code, 0) << published.Output;
    }
  }
  // What came before the event from A was handled before it.
  ExpectCrossesOnce("after the hostile messages");
  const std::optional<std::string> told = b_.BridgeLine("dropped a");
  ASSERT_TRUE(told) << "B did not tell of what it dropped";
  EXPECT_NE(told->find(hostile.Reason), std::string::npos) << *told;
  EXPECT_EQ(BridgeLines(b_, "dropped a", 300), 0) << "told more than once";
  EXPECT_FALSE(ProxyNotice(*listener_, "registered|", "|Ghost@A|1", 200)) << "a proxy of a hostile record";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BridgeHostileTest,
    testing::Values(HostileCase{"MalformedJson", "", R"({"v":1,"kind":"event","origin":)", 3, "not valid JSON"},
                    HostileCase{"WrongVersion", "", R"({"v":2,"kind":"report"})", 3, "wire version 2 not supported"},
                    HostileCase{"OversizedHeader", "", "", 2, "longer than 1048576 bytes"},
                    HostileCase{"ControlCharacterInAName", "site/A/subject/Gh%01ost",
                                R"({"v":1,"kind":"subject","site":"A","inc":"0123456789abcdef0123456789abcdef",)"
                                R"("name":"Gh\u0001ost","producer":true,"published":[],"monitored":[]})",
                                3, "has a control character"},
                    HostileCase{"SubjectRecordOnAnotherSitesTopic", "site/A/subject/Ghost",
                                R"({"v":1,"kind":"subject","site":"Mallory","inc":"0123456789abcdef0123456789abcdef",)"
                                R"("name":"Ghost","producer":true,"published":[],"monitored":[]})",
                                3, "on the topic of Ghost@A"},
                    HostileCase{"BadEscapeInATopic", "site/A%zz", R"({"v":1,"kind":"site"})", 3, "unknown topic"},
                    HostileCase{"Flood", "", "{not json", 3000, "not valid JSON"}),
    CaseName<HostileCase>);

// ---------------------------------------------------------------------------------------
// An event that comes before the record of its producer: a forged site F

struct EarlyEventCase {
  const char* Name;
  bool RecordInTime;  // the producer's record comes before B's report time-out
  const char* ReportTimeoutMs;
};

class BridgeEarlyEventTest : public BridgeTwoSitesNetworkTest, public testing::WithParamInterface<EarlyEventCase> {
protected:
  void PublishRecords() {
    const TSiteRecord site{.Site = "F", .Incarnation = inc_, .Host = "forge", .StartedMs = 1, .LeaseSeconds = 30};
    ASSERT_EQ(broker_->Publish(topics_.SiteRecord("F"), Encode(site), {"-r"}).Code, 0);
    const TSubjectRecord forger{
        .Site = "F", .Incarnation = inc_, .Name = "Forger", .Producer = true, .Published = {"Ev"}, .Monitored = {}};
    ASSERT_EQ(broker_->Publish(topics_.SubjectRecord("F", "Forger"), Encode(forger), {"-r"}).Code, 0);
  }
  const std::string inc_ = NewIncarnation();
};

TEST_P(BridgeEarlyEventTest, WaitsForTheRecordOrIsReportedGoneAndNeverArrivesTwice) {
  ASSERT_NO_FATAL_FAILURE(StartSites({"--keepalive", "5", "--report-timeout", GetParam().ReportTimeoutMs}));
  const std::unique_ptr<qvtest::ChildProcess> reports = broker_->Subscribe(topics_.Inbox("F"));
  const TEventMessage event{.Origin = "F",
                            .Incarnation = inc_,
                            .Seq = 1,
                            .Producer = "Forger",
                            .Event = "Ev",
                            .Broadcast = true,
                            .To = {"Listener"},
                            .SentMs = 1,
                            .Data = "before its record"};
  // Twice, as QoS 1 may bring it.
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(broker_
                  ->Publish(topics_.Inbox("B"), Encode(event),
                            {"-D", "publish", "response-topic", topics_.Inbox("F"), "-D", "publish", "correlation-data",
                             CorrelationOf(inc_, 1)})
                  .Code,
              0);
  EXPECT_FALSE(listener_->Next("received|", 300)) << "delivered without a producer";
  if (!GetParam().RecordInTime) {
    EXPECT_TRUE(b_.BridgeLine("came without a record of its producer"));
  }
  ASSERT_NO_FATAL_FAILURE(PublishRecords());
  ASSERT_TRUE(ProxyHandle(*listener_, "|Forger@F|1"));
  const int received = Received(*listener_, 1000);
  EXPECT_EQ(received, GetParam().RecordInTime ? 1 : 0);
  // F hears of its event once: taken, or its recipient gone.
  const std::optional<std::string> line =
      reports->NextWhere([](const std::string& l) { return l.find(R"("kind":"report")") != std::string::npos; });
  ASSERT_TRUE(line) << "no report to F";
  std::string why;
  const std::optional<TInboxMessage> decoded = DecodeInboxMessage(*line, why);
  ASSERT_TRUE(decoded) << why;
  const TReportMessage& report = std::get<TReportMessage>(*decoded);
  EXPECT_EQ(report.ForIncarnation, inc_);
  EXPECT_EQ(report.ForSeq, 1u);
  EXPECT_EQ(report.Taken, GetParam().RecordInTime ? 1u : 0u);
  EXPECT_EQ(report.Gone, GetParam().RecordInTime ? std::vector<std::string>{} : std::vector<std::string>{"Listener"});
  EXPECT_FALSE(
      reports->NextWhere([](const std::string& l) { return l.find(R"("kind":"report")") != std::string::npos; }, 300))
      << "reported twice";
}

INSTANTIATE_TEST_SUITE_P(Records, BridgeEarlyEventTest,
                         testing::Values(EarlyEventCase{"RecordInTime", true, "5000"},
                                         EarlyEventCase{"RecordTooLate", false, "1000"}),
                         CaseName<EarlyEventCase>);

// ---------------------------------------------------------------------------------------
// A send to a remote subject that goes while the send is on its way

struct VanishCase {
  const char* Name;
  bool Killed;  // SIGKILL rather than a clean unregistration
};

class BridgeVanishingTargetTest : public BridgeTwoSitesNetworkTest, public testing::WithParamInterface<VanishCase> {};

TEST_P(BridgeVanishingTargetTest, TheSendStillCompletesAtTheProducer) {
  ASSERT_NO_FATAL_FAILURE(StartSites({"--keepalive", "5", "--report-timeout", "3000"}));
  std::unique_ptr<ManagerPeer> target = b_.Subject(false, "Target");
  ASSERT_EQ(target->Command("monitor Ev"), "ok");
  const uint32_t proxy = ProxyHandle(*producer_, ProxySuffix(*target, b_, false));
  ASSERT_NE(proxy, 0u);
  ASSERT_TRUE(Monitors(*producer_, "Target@B", "Ev"));
  // B's bridge holds still while the send crosses and the target goes.
  b_.Bridge().Kill(SIGSTOP);
  ASSERT_TRUE(b_.Bridge().WaitUntilStopped());
  const uint32_t handle = producer_->Sent("send " + std::to_string(proxy) + " Ev are you there");
  if (GetParam().Killed) target->Kill();
  else EXPECT_EQ(target->Command("quit"), "bye");
  b_.Bridge().Kill(SIGCONT);
  const std::optional<std::string> sent = producer_->Next("eventsent|", 8000);
  ASSERT_TRUE(sent) << "the send hangs";
  EXPECT_EQ(SplitFields(*sent)[1], std::to_string(handle));
  EXPECT_TRUE(ProxyNotice(*producer_, "unregistered|", "|Target@B|0"));
  EXPECT_FALSE(producer_->Next("eventsent|", 300)) << "sent twice";
  ExpectCrossesOnce("after the target went");
}

INSTANTIATE_TEST_SUITE_P(Ways, BridgeVanishingTargetTest,
                         testing::Values(VanishCase{"Quits", false}, VanishCase{"IsKilled", true}),
                         CaseName<VanishCase>);

// ---------------------------------------------------------------------------------------
// A second bridge of a site that has one

struct SecondBridgeCase {
  const char* Name;
  // In a UTS namespace of its own, as on another machine. On this machine's host name it
  // may be a restart of the first after a crash, so it takes over until it hears the first.
  bool OtherHostName;
};

class BridgeSecondBridgeTest : public BridgeTwoSitesNetworkTest,
                               public testing::WithParamInterface<SecondBridgeCase> {};

TEST_P(BridgeSecondBridgeTest, IsRefusedAndTheFirstKeepsTheSite) {
  if (GetParam().OtherHostName && geteuid() != 0) GTEST_SKIP() << "a host name of its own needs root";
  // A lease of 6 s: the first bridge renews its records every 2 s.
  const std::vector<std::string> options{"--keepalive", "5", "--lease", "6"};
  ASSERT_NO_FATAL_FAILURE(StartSites(options));
  // A large retained record keeps the broker writing to the second bridge while it is
  // turned away: its leaving must not cut the broker short (and so send its will).
  ASSERT_EQ(broker_->Publish(topics_.SubjectRecord("Z", "Large"), std::string(32 << 20, 'x'), {"-r"}).Code, 0);
  // Another object namespace, as on another machine, with the same --site.
  NetSite second(network_, 2, "A", ns_);
  const std::vector<std::string> otherHost{
      "/usr/bin/unshare", "--uts", "/bin/sh", "-c", "hostname elsewhere && exec \"$@\"", "sh"};
  const std::unique_ptr<qvtest::ChildProcess> bridge = qvtest::Spawn(
      second.BridgeCommand(*broker_, options, GetParam().OtherHostName ? otherHost : std::vector<std::string>{}),
      second.Environment());
  const std::optional<std::string> refused = bridge->NextWhere(
      [](const std::string& line) { return line.find(R"("type":"error")") != std::string::npos; }, 10000);
  ASSERT_TRUE(refused) << "the second bridge of A was not refused";
  EXPECT_NE(refused->find("site A of namespace " + ns_ + " has a bridge already"), std::string::npos) << *refused;
  ASSERT_TRUE(qvtest::Eventually([&] { return bridge->Ended(); }, 5000)) << "the refused bridge goes on";
  EXPECT_EQ(bridge->Wait(), 1);
  // The refused one leaves without the will that would withdraw the site. From another
  // host it never announced itself, so nothing at B saw A go; on this host B saw the
  // second one for a moment and gets A's subjects back with the first one's renewal.
  if (ProxyNotice(*listener_, "unregistered|", ProducerProxy(), 1000)) {
    EXPECT_FALSE(GetParam().OtherHostName) << "the refusal took A away";
    EXPECT_TRUE(ProxyNotice(*listener_, "registered|", ProducerProxy(), 5000)) << "A's subjects did not come back";
  }
  EXPECT_FALSE(a_.BridgeLine(R"("type":"error")", 200)) << "the first bridge failed";
  ExpectCrossesOnce("after the refusal");
}

INSTANTIATE_TEST_SUITE_P(Hosts, BridgeSecondBridgeTest,
                         testing::Values(SecondBridgeCase{"SameHostName", false},
                                         SecondBridgeCase{"OtherHostName", true}),
                         CaseName<SecondBridgeCase>);

}  // namespace
}  // namespace qvbridge

// The MQTT client and its broker options, against real mosquitto processes on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/QvBridgeBroker.h"
#include "bridge/QvBridgeMqtt.h"
#include "platform/win32/Win32Api.h"
#include "tests/support/QvPumpUntil.h"
#include "tests/support/QvTestBroker.h"
#include "tests/support/QvTestProcess.h"

namespace qvbridge {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Serves any case struct with a Name. GoogleTest accepts only letters, digits and underscores
// there and wants each name once per suite.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& row) {
  return row.param.Name;
}

// Sets the address alone, so all other options stay at their defaults, which most of the client
// tests run with.
TBrokerOptions Options(std::string url) {
  TBrokerOptions options;
  options.Url = std::move(url);
  return options;
}

// extra is added to the broker's configuration. prepare gets the broker's folder and creates the
// files there that those lines name, such as "passwords" or "ca.crt".
qvtest::TestBroker::Options BrokerConfig(std::string extra, std::function<void(const std::string&)> prepare = {}) {
  qvtest::TestBroker::Options options;
  options.ExtraConfig = std::move(extra);
  options.Prepare = std::move(prepare);
  return options;
}

// ---------------------------------------------------------------------------------------
// Broker addresses and options

struct UrlCase {
  const char* Name;
  const char* Url;
  TBrokerAddress Expected;  // when Error is empty
  const char* Error;        // a part of the message
};

class BrokerUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(BrokerUrl, ParsesOrSaysWhatIsWrong) {
  const UrlCase& c = GetParam();
  // An empty Error marks a row that must parse. In the other rows Expected is left at {} and not
  // read.
  if (*c.Error == '\0') {
    const TBrokerAddress address = ParseBrokerUrl(c.Url);
    EXPECT_EQ(address.Tls, c.Expected.Tls);
    EXPECT_EQ(address.Host, c.Expected.Host);
    EXPECT_EQ(address.Port, c.Expected.Port);
    return;
  }
  try {
    ParseBrokerUrl(c.Url);
    // Reached when no exception came. ADD_FAILURE records the failure and goes on, so the catch
    // below does not mistake it for the expected refusal.
    ADD_FAILURE() << c.Url << " was taken";
  } catch (const EBridgeUsage& error) {
    EXPECT_NE(std::string(error.what()).find(c.Error), std::string::npos) << error.what();
  }
}

// The scheme gives the default port, 1883 or 8883, and is read in any case; brackets come off an
// IPv6 host. The port's bounds are tested on both sides: 1 and 65535 pass, 0 and 65536 do not.
// "+80" is there because many number parsers would take the sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokerUrl,
    testing::Values(UrlCase{"PlainDefaultPort", "mqtt://127.0.0.1", {false, "127.0.0.1", 1883}, ""},
                    UrlCase{"TlsDefaultPort", "mqtts://broker.example", {true, "broker.example", 8883}, ""},
                    UrlCase{"GivenPort", "mqtt://localhost:1884", {false, "localhost", 1884}, ""},
                    UrlCase{"HighestPort", "mqtt://h:65535", {false, "h", 65535}, ""},
                    UrlCase{"Ipv6WithPort", "mqtts://[::1]:8884", {true, "::1", 8884}, ""},
                    UrlCase{"Ipv6DefaultPort", "mqtt://[fe80::1]", {false, "fe80::1", 1883}, ""},
                    UrlCase{"SchemeInCapitals", "MQTTS://h:1", {true, "h", 1}, ""},
                    UrlCase{"OtherScheme", "tcp://127.0.0.1:1883", {}, "must start with mqtt:// or mqtts://"},
                    UrlCase{"NoScheme", "127.0.0.1:1883", {}, "must start with mqtt:// or mqtts://"},
                    UrlCase{"NoHost", "mqtt://", {}, "has no host"},
                    UrlCase{"PortWithoutHost", "mqtt://:1883", {}, "has no host"},
                    UrlCase{"EmptyPort", "mqtt://h:", {}, "port must be a number from 1 to 65535"},
                    UrlCase{"PortZero", "mqtt://h:0", {}, "port must be a number from 1 to 65535"},
                    UrlCase{"PortTooHigh", "mqtt://h:65536", {}, "port must be a number from 1 to 65535"},
                    UrlCase{"PortByName", "mqtt://h:mqtt", {}, "port must be a number from 1 to 65535"},
                    UrlCase{"SignedPort", "mqtt://h:+80", {}, "port must be a number from 1 to 65535"},
                    UrlCase{"Path", "mqtt://h:1883/qv", {}, "has a path"},
                    UrlCase{"User", "mqtt://site@h", {}, "names a user"},
                    UrlCase{"Ipv6WithoutBrackets", "mqtt://::1", {}, "in brackets"},
                    UrlCase{"UnclosedBracket", "mqtt://[::1", {}, "no ']'"},
                    UrlCase{"NameInBrackets", "mqtt://[localhost]", {}, "is not an IPv6 address"},
                    UrlCase{"JunkAfterBracket", "mqtt://[::1]1883", {}, "other than :PORT"},
                    UrlCase{"BlankInHost", "mqtt://my host", {}, "is not a host name or address"}),
    CaseName<UrlCase>);

// A folder with the files that options name: a CA file, password files of several modes.
class BrokerOptionsFiles {
public:
  BrokerOptionsFiles() {
    // Not a certificate at all: rows that name it and are accepted show that the options check
    // does not look into the file.
    Write("ca.pem", "not checked here\n", 0644);
    // The CR LF and the second line are for the BrokerPassword test, which must get "secret"
    // without either.
    Write("private", "secret\r\nsecond line\n", 0600);
    Write("group-readable", "secret\n", 0640);
    Write("world-readable", "secret\n", 0644);
  }
  // Each test has a fixture of its own, so the folder goes with the test and no file is shared
  // between tests.
  ~BrokerOptionsFiles() { std::filesystem::remove_all(folder_); }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

private:
  void Write(const std::string& name, const std::string& text, mode_t mode) const {
    // The temporary stream is closed at the end of this statement, so the text is written before
    // the mode changes.
    std::ofstream(Path(name)) << text;
    // Set explicitly because the mode of a new file depends on the umask, which might take away
    // the very group or world bit that a row needs.
    chmod(Path(name).c_str(), mode);
  }
  // Filled before the constructor's body runs, as Write needs it there. mkdtemp replaces the X's
  // inside the string and creates the folder; if it fails, the throw leaves nothing to remove.
  std::string folder_ = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-options-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
  }();
};

struct OptionsCase {
  const char* Name;
  std::function<void(TBrokerOptions&, const BrokerOptionsFiles&)> Set;
  const char* Error;  // a part of the message; empty: accepted
};

class BrokerOptions : public testing::TestWithParam<OptionsCase> {
protected:
  BrokerOptionsFiles files_;
};

TEST_P(BrokerOptions, AreCheckedAsAWhole) {
  TBrokerOptions options;
  // An address that is accepted by itself, so each row states only what differs from it.
  options.Url = "mqtt://127.0.0.1";
  GetParam().Set(options, files_);
  const std::string expected = GetParam().Error;
  try {
    CheckBrokerOptions(options);
    EXPECT_TRUE(expected.empty()) << "taken, though it should fail with: " << expected;
  } catch (const EBridgeUsage& error) {
    EXPECT_FALSE(expected.empty()) << error.what();
    EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
  }
}

using O = TBrokerOptions;
using F = BrokerOptionsFiles;
const char* const kPlainRefused = "plain text (mqtt://)";

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokerOptions,
    testing::Values(
        OptionsCase{"Loopback", [](O&, const F&) {}, ""},
        OptionsCase{"Localhost", [](O& o, const F&) { o.Url = "mqtt://localhost:1884"; }, ""},
        OptionsCase{"OtherLoopbackAddress", [](O& o, const F&) { o.Url = "mqtt://127.3.4.5"; }, ""},
        OptionsCase{"Ipv6Loopback", [](O& o, const F&) { o.Url = "mqtt://[::1]"; }, ""},
        OptionsCase{"MappedLoopback", [](O& o, const F&) { o.Url = "mqtt://[::ffff:127.0.0.1]"; }, ""},
        OptionsCase{"PlainToRemoteIpv4", [](O& o, const F&) { o.Url = "mqtt://192.0.2.1"; }, kPlainRefused},
        OptionsCase{"PlainToRemoteIpv6", [](O& o, const F&) { o.Url = "mqtt://[2001:db8::1]:1883"; }, kPlainRefused},
        OptionsCase{"PlainToMappedRemote", [](O& o, const F&) { o.Url = "mqtt://[::ffff:192.0.2.1]"; }, kPlainRefused},
        OptionsCase{"PlainToRemoteAllowed",
                    [](O& o, const F&) {
                      o.Url = "mqtt://192.0.2.1";
                      o.AllowPlaintext = true;
                    },
                    ""},
        OptionsCase{"TlsToRemote",
                    [](O& o, const F& f) {
                      o.Url = "mqtts://192.0.2.1";
                      o.CaFile = f.Path("ca.pem");
                    },
                    ""},
        OptionsCase{"TlsWithCertificate",
                    [](O& o, const F& f) {
                      o.Url = "mqtts://192.0.2.1";
                      // One file stands for all three, which is enough because only its presence
                      // and kind matter here.
                      o.CaFile = o.CertFile = o.KeyFile = f.Path("ca.pem");
                    },
                    ""},
        OptionsCase{"TlsWithoutCa", [](O& o, const F&) { o.Url = "mqtts://192.0.2.1"; }, "needs a CA file"},
        OptionsCase{"TlsFileWithPlain", [](O& o, const F& f) { o.CaFile = f.Path("ca.pem"); },
                    "for an mqtts:// broker address only"},
        OptionsCase{"CertificateWithoutKey",
                    [](O& o, const F& f) {
                      o.Url = "mqtts://127.0.0.1";
                      o.CaFile = o.CertFile = f.Path("ca.pem");
                    },
                    "needs its key file"},
        OptionsCase{"MissingCa",
                    [](O& o, const F& f) {
                      o.Url = "mqtts://127.0.0.1";
                      o.CaFile = f.Path("absent.pem");
                    },
                    "cannot read the CA file"},
        OptionsCase{"FolderAsKey",
                    [](O& o, const F& f) {
                      o.Url = "mqtts://127.0.0.1";
                      o.CaFile = o.CertFile = f.Path("ca.pem");
                      // Path("") is the folder itself. A folder can be opened for reading on
                      // Linux, so it takes a check of the file's kind to refuse it.
                      o.KeyFile = f.Path("");
                    },
                    "is not a regular file"},
        OptionsCase{"PrivatePassword",
                    [](O& o, const F& f) {
                      o.Username = "A";
                      o.PasswordFile = f.Path("private");
                    },
                    ""},
        OptionsCase{"UserWithoutPassword", [](O& o, const F&) { o.Username = "A"; }, ""},
        OptionsCase{"PasswordWithoutUser", [](O& o, const F& f) { o.PasswordFile = f.Path("private"); },
                    "needs a user name"},
        OptionsCase{"GroupReadablePassword",
                    [](O& o, const F& f) {
                      o.Username = "A";
                      o.PasswordFile = f.Path("group-readable");
                    },
                    "may be read by other accounts"},
        OptionsCase{"WorldReadablePassword",
                    [](O& o, const F& f) {
                      o.Username = "A";
                      o.PasswordFile = f.Path("world-readable");
                    },
                    "may be read by other accounts"},
        OptionsCase{"MissingPassword",
                    [](O& o, const F& f) {
                      o.Username = "A";
                      o.PasswordFile = f.Path("absent");
                    },
                    "cannot read the password file"},
        OptionsCase{"ShortKeepAlive", [](O& o, const F&) { o.KeepAliveSeconds = 4; }, "keep-alive"},
        OptionsCase{"LongKeepAlive", [](O& o, const F&) { o.KeepAliveSeconds = 65536; }, "keep-alive"},
        OptionsCase{"NoConnectTimeout", [](O& o, const F&) { o.ConnectTimeoutMs = 0; }, "connect time-out"},
        OptionsCase{"BadUrl", [](O& o, const F&) { o.Url = "http://127.0.0.1"; }, "must start with"}),
    CaseName<OptionsCase>);

TEST(BrokerPassword, IsTheFirstLineWithoutItsEnd) {
  const BrokerOptionsFiles files;
  // The file holds "secret\r\nsecond line\n". A carriage return left at the end would go to the
  // broker as part of the password.
  EXPECT_EQ(ReadBrokerPassword(files.Path("private")), "secret");
  EXPECT_THROW(ReadBrokerPassword(files.Path("absent")), EBridgeUsage);
}

// ---------------------------------------------------------------------------------------
// Clients against real brokers

using qvtest::PumpUntil;

// The other fields keep their defaults. The tests count on the default Qos being 1: they expect it
// on arrival and wait for the broker's answer to a publication.
TMqttMessage Message(std::string topic, std::string payload, bool retain = false) {
  TMqttMessage message;
  message.Topic = std::move(topic);
  message.Payload = std::move(payload);
  message.Retain = retain;
  return message;
}

// What a client's handlers were told, in order.
struct Record {
  int Connects = 0;
  std::vector<std::string> Disconnects;
  std::vector<TMqttMessage> Messages;
  std::vector<std::string> Refusals;  // "topic: why"

  // The handlers hold this, so a Record must stay where it is and outlive the client that got
  // them. Its members have no lock, so the handlers have to run on the thread that pumps and reads
  // them.
  TMqttClient::THandlers Handlers() {
    return {[this] { ++Connects; }, [this](const std::string& why) { Disconnects.push_back(why); },
            [this](TMqttMessage&& message) { Messages.push_back(std::move(message)); },
            [this](const std::string& topic, const std::string& why) { Refusals.push_back(topic + ": " + why); }};
  }
  // The first message with exactly this topic and payload, or null. The pointer is good until
  // Messages next changes, so it must not be kept across a pump.
  const TMqttMessage* Find(const std::string& topic, const std::string& payload) const {
    for (const TMqttMessage& message : Messages)
      if (message.Topic == topic && message.Payload == payload) return &message;
    return nullptr;
  }
};

// Record is a base and Client a member, so the record is built before the client and destroyed
// after it. Handlers that run while the client is being destroyed still find it alive.
class TestClient : public Record {
public:
  TestClient(TBrokerOptions options, const std::string& id) : Client(std::move(options), id, Handlers()) {}
  TestClient(const std::string& url, const std::string& id) : TestClient(Options(url), id) {}

  // Starts and waits for the first connection (its subscriptions are sent by then).
  bool Connect() {
    Client.Start();
    // False when the wait runs out, which callers turn into a failed test.
    return PumpUntil([this] { return Connects > 0; });
  }
  // Connects and hears a message of its own on the topic: its subscriptions are in force
  // at the broker then, whatever other clients publish next.
  bool ConnectAndHear(const std::string& topic) {
    // The client must have subscribed to a filter that covers the topic beforehand, or its own
    // message cannot come back and the wait fails.
    if (!Connect()) return false;
    Publish(Message(topic, "ready"));
    if (!WaitFor(topic, "ready")) return false;
    // Drops "ready" and whatever came before it, so that a test can count messages from zero.
    Messages.clear();
    return true;
  }
  bool WaitFor(const std::string& topic, const std::string& payload) {
    // A message that came before the call counts too, so there is no race between publishing and
    // starting to wait.
    return PumpUntil([&] { return Find(topic, payload) != nullptr; });
  }
  void Publish(const TMqttMessage& message) {
    std::string why;
    // True means that the client took the message, not that it was delivered. Tests wait for the
    // arrival separately.
    EXPECT_TRUE(Client.Publish(message, why)) << why;
  }

  TMqttClient Client;
};

TEST(MqttClient, PropertiesAndBinaryPayloadsArrive) {
  qvtest::TestBroker broker;
  TestClient receiver(broker.Url(), "receiver");
  TestClient sender(broker.Url(), "sender");
  receiver.Client.Subscribe("qv/1/ns/inbox/#", 1);
  sender.Client.Subscribe("qv/1/ns/inbox/#", 1);  // no-local is off: it hears itself
  ASSERT_TRUE(receiver.ConnectAndHear("qv/1/ns/inbox/R"));
  ASSERT_TRUE(sender.ConnectAndHear("qv/1/ns/inbox/S"));
  // The receiver hears the sender's "ready" as well. Without this wait it could come after the
  // clear below and spoil the count of two.
  ASSERT_TRUE(receiver.WaitFor("qv/1/ns/inbox/S", "ready"));
  receiver.Messages.clear();

  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end: 1 + 5 for "event" + 1 + 1 + 5 for " data" makes 13.
  TMqttMessage event = Message("qv/1/ns/inbox/B", std::string("\0event\xff\n data", 13));
  event.ExpirySeconds = 30;
  event.ResponseTopic = "qv/1/ns/inbox/A";
  event.CorrelationData = std::string("\0seq\x01\xff", 6);
  sender.Publish(event);
  TMqttMessage bare = Message("qv/1/ns/inbox/B", "");
  // The opposite extreme to the first message: no payload, no properties and QoS 0, to show that
  // nothing of the first one carries over.
  bare.Qos = 0;
  sender.Publish(bare);

  // Both clients subscribe to inbox/#, so each gets both messages, the sender its own.
  ASSERT_TRUE(PumpUntil([&] { return receiver.Messages.size() == 2 && sender.Messages.size() == 2; }));
  const TMqttMessage& got = receiver.Messages[0];
  EXPECT_EQ(got.Topic, event.Topic);
  EXPECT_EQ(got.Payload, event.Payload);
  EXPECT_EQ(got.Qos, 1);
  EXPECT_FALSE(got.Retain);
  // The broker lowers the expiry by the whole seconds that a message waited with it, so 29 is
  // allowed for a slow moment.
  EXPECT_GE(got.ExpirySeconds, 29u);  // what is left of it
  EXPECT_LE(got.ExpirySeconds, 30u);
  EXPECT_EQ(got.ResponseTopic, event.ResponseTopic);
  EXPECT_EQ(got.CorrelationData, event.CorrelationData);
  const TMqttMessage& plain = receiver.Messages[1];
  EXPECT_EQ(plain.Payload, "");
  EXPECT_EQ(plain.Qos, 0);
  EXPECT_EQ(plain.ExpirySeconds, 0u);
  EXPECT_EQ(plain.ResponseTopic, "");
  EXPECT_EQ(plain.CorrelationData, "");
  EXPECT_EQ(sender.Messages[0].CorrelationData, event.CorrelationData);
}

TEST(MqttClient, PublishRefusesWhatMqttCannotCarry) {
  qvtest::TestBroker broker;
  TestClient client(broker.Url(), "client");
  ASSERT_TRUE(client.Connect());
  TMqttMessage correlated = Message("qv/1/ns/inbox/B", "x");
  // One byte more than MQTT's two-byte length can express.
  correlated.CorrelationData = std::string(65536, 'c');
  // The byte 0xff occurs nowhere in valid UTF-8.
  TMqttMessage notUtf8 = Message("qv/1/ns/\xff", "x");
  for (const auto& [message, reason] :
       {std::pair{Message("qv/1/+/inbox", "x"), "wildcard"}, std::pair{Message("", "x"), "empty"},
        std::pair{notUtf8, "not UTF-8"}, std::pair{correlated, "65535"}}) {
    std::string why;
    EXPECT_FALSE(client.Client.Publish(message, why));
    EXPECT_NE(why.find(reason), std::string::npos) << why;
  }
  // A refused message costs the caller that message, not the connection.
  EXPECT_TRUE(client.Client.Connected());
}

TEST(MqttClient, PublishOverTheBrokersMaximumPacketSizeIsRefused) {
  qvtest::TestBroker broker(BrokerConfig("max_packet_size 1024"));
  TestClient receiver(broker.Url(), "receiver");
  receiver.Client.Subscribe("qv/1/ns/big", 1);
  TestClient sender(broker.Url(), "sender");
  ASSERT_TRUE(receiver.ConnectAndHear("qv/1/ns/big"));
  ASSERT_TRUE(sender.Connect());
  // The broker announces its limit in the CONNACK, so the value is known once connected.
  EXPECT_EQ(sender.Client.MaximumPacketSize(), 1024u);

  // Besides the payload a QoS 1 PUBLISH to this topic takes 19 bytes: fixed header 3,
  // topic 2 + 11, packet id 2, properties length 1. A broker that gets a packet over its
  // limit drops the connection, so the one of exactly 1024 bytes must arrive.
  sender.Publish(Message("qv/1/ns/big", std::string(1005, 'x')));
  std::string why;
  // One byte more than the message before: 1006 + 19 = 1025. The reason must give both that size
  // and the limit.
  EXPECT_FALSE(sender.Client.Publish(Message("qv/1/ns/big", std::string(1006, 'y')), why));
  EXPECT_NE(why.find("1025 bytes"), std::string::npos) << why;
  EXPECT_NE(why.find("maximum packet size of 1024 bytes"), std::string::npos) << why;
  // Goes out on the same connection after the refused one, so its arrival bounds the test: had the
  // large packet been sent, it would have cost the connection.
  sender.Publish(Message("qv/1/ns/big", "after"));

  ASSERT_TRUE(receiver.WaitFor("qv/1/ns/big", "after"));
  // The 1005 bytes and "after", with nothing in between.
  ASSERT_EQ(receiver.Messages.size(), 2u);
  EXPECT_EQ(receiver.Messages[0].Payload.size(), 1005u);
  EXPECT_TRUE(sender.Disconnects.empty());
}

TEST(MqttClient, ReconnectsByItselfAfterTheBrokerRestarts) {
  qvtest::TestBroker broker;
  TestClient client(broker.Url(), "client");
  TestClient other(broker.Url(), "other");
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(other.Connect());
  // Retained, so that each arrives whichever of the subscription and the publication the
  // broker takes first.
  other.Publish(Message("qv/1/ns/site/B", "before", true));
  // The new connection later has to repeat this subscription although the test does not ask for it
  // again.
  client.Client.Subscribe("qv/1/ns/site/+", 1);  // while connected: it goes at once
  ASSERT_TRUE(client.WaitFor("qv/1/ns/site/B", "before"));

  broker.Kill();
  ASSERT_TRUE(PumpUntil([&] { return !client.Disconnects.empty(); }));
  EXPECT_FALSE(client.Client.Connected());
  std::string why;
  // Nothing is queued while the broker is away: the call fails at once and the message is the
  // caller's to send again.
  EXPECT_FALSE(client.Client.Publish(Message("qv/1/ns/site/A", "lost"), why));
  EXPECT_EQ(why, "not connected to the broker");

  broker.Restart();
  // Two counts the first connection and the one after the restart. Both clients are waited for,
  // because a publication by other would be refused before it is back.
  ASSERT_TRUE(PumpUntil([&] { return client.Connects == 2 && other.Connects == 2; }));
  EXPECT_TRUE(client.Client.Connected());
  other.Publish(Message("qv/1/ns/site/B", "after", true));
  EXPECT_TRUE(client.WaitFor("qv/1/ns/site/B", "after"));  // subscribed again on the new connection
}

TEST(MqttClient, StartsBeforeTheBrokerAndConnectsOnceItComes) {
  qvtest::TestBroker broker;
  // The broker was started to get an address and is stopped again, so the client meets a port
  // where nothing listens.
  broker.Kill();
  TestClient client(broker.Url(), "client");
  client.Client.Subscribe("qv/1/ns/site/+", 1);
  client.Client.Start();  // returns while nothing listens
  EXPECT_FALSE(client.Client.Connected());
  std::string why;
  EXPECT_FALSE(client.Client.Publish(Message("qv/1/ns/site/A", "early"), why));
  EXPECT_EQ(why, "not connected to the broker");
  // Two failed attempts show that the client goes on trying after the first.
  ASSERT_TRUE(PumpUntil([&] { return client.Disconnects.size() >= 2; }));
  EXPECT_EQ(client.Disconnects[0], "connection refused");

  broker.Restart();
  // Failed attempts do not count as connections, so this is exactly 1.
  ASSERT_TRUE(PumpUntil([&] { return client.Connects == 1; }));
  client.Publish(Message("qv/1/ns/site/A", "hello"));
  // The subscription was made before Start, so hearing its own message shows that the client kept
  // it until there was a connection.
  EXPECT_TRUE(client.WaitFor("qv/1/ns/site/A", "hello"));
}

// A loopback port where a connect gets no CONNACK: its TCP handshake is never answered
// (the listener's accept queue is full, so the kernel drops the SYN), or the handshake
// completes but nobody reads the CONNECT.
class SilentListener {
public:
  explicit SilentListener(bool answerHandshake) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 here, which lets the kernel choose a free one. getsockname then writes
    // the chosen port into the same struct, which the fillers use to connect.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, answerHandshake ? 16 : 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no silent listener");
    port_ = ntohs(address.sin_port);
    if (answerHandshake) return;
    // Even with a backlog of 0 Linux queues a completed connection. The fillers take up that room,
    // and as nobody calls accept, it stays taken.
    for (int& filler : fillers_) {
      // Non-blocking, because a blocking connect would hang here once the kernel drops its SYN.
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      (void)connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);  // non-blocking: in progress
    }
  }
  ~SilentListener() {
    // When the handshake is answered the fillers are still -1; close then fails without effect.
    for (const int filler : fillers_) close(filler);
    close(listener_);
  }
  std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

private:
  // A failed socket call leaves -1, which bind refuses, so the constructor throws.
  int listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int fillers_[2] = {-1, -1};
  uint16_t port_ = 0;
};

class ConnectTimeout : public testing::TestWithParam<bool> {};

TEST_P(ConnectTimeout, AbandonsEachAttemptAfterItsOwnTimeout) {
  const SilentListener listener(GetParam());
  constexpr uint32_t kTimeoutMs = 300;
  TBrokerOptions options = Options(listener.Url());
  options.ConnectTimeoutMs = kTimeoutMs;
  TestClient client(options, "client");
  std::vector<TClock::time_point> ends;
  const TClock::time_point start = TClock::now();
  client.Client.Start();
  // Two attempts, since one would not show that the time-out starts afresh. Their ends must lie at
  // least 100 + 300 - 20 = 380 ms apart: the retry delay, the second time-out and the allowance.
  for (size_t attempt = 1; attempt <= 2; ++attempt) {
    ASSERT_TRUE(PumpUntil([&] { return client.Disconnects.size() == attempt; }));
    ends.push_back(TClock::now());
    EXPECT_EQ(client.Disconnects.back(), "connect timed out");
  }
  // The first attempt may not end early, and must end by 1800 ms; the 1500 ms of slack are for a
  // busy machine.
  EXPECT_GE(ends[0] - start, std::chrono::milliseconds(kTimeoutMs));
  EXPECT_LT(ends[0] - start, std::chrono::milliseconds(kTimeoutMs) + 1500ms);
  // The second attempt came after the first retry delay and had a time-out of its own
  // (less what the two wake-ups of this thread may differ by).
  EXPECT_GE(ends[1] - ends[0], std::chrono::milliseconds(100 + kTimeoutMs) - 20ms);
  EXPECT_EQ(client.Connects, 0);
}

// A bool has no Name for CaseName to read, so the two rows are named here.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectTimeout, testing::Bool(), [](const testing::TestParamInfo<bool>& row) {
  return row.param ? "ConnackNeverComes" : "HandshakeNeverAnswered";
});

// A broker that wants a user name and password; site "A" has the password "right".
qvtest::TestBroker::Options PasswordBrokerOptions() {
  return BrokerConfig("allow_anonymous false\npassword_file passwords", [](const std::string& folder) {
    // -c creates the file and -b takes the password from the command line, so that no prompt waits
    // for input. The path matches the password_file line, which is relative to the broker's
    // folder.
    qvtest::ChildProcess passwd("/usr/bin/mosquitto_passwd", {"-c", "-b", folder + "/passwords", "A", "right"});
    if (passwd.Wait() != 0) throw std::runtime_error("mosquitto_passwd failed");
  });
}

struct LoginCase {
  const char* Name;
  const char* Password;
  const char* Refusal;  // empty: admitted
};

class PasswordLogin : public testing::TestWithParam<LoginCase> {};

TEST_P(PasswordLogin, SendsThePasswordFilesFirstLine) {
  qvtest::TestBroker broker(PasswordBrokerOptions());
  const std::string file = broker.Folder() + "/typed";
  // The second line would spoil the right password if more than the first were sent.
  std::ofstream(file) << GetParam().Password << "\nnot this line\n";
  // The client refuses a password file that other accounts may read, and the umask alone might
  // leave this one readable.
  chmod(file.c_str(), 0600);
  TBrokerOptions options = Options(broker.Url());
  options.Username = "A";
  options.PasswordFile = file;
  TestClient client(options, "A");
  client.Client.Start();
  // Waits for either outcome, so that the wrong one fails at the checks below at once and not
  // after the full wait.
  ASSERT_TRUE(PumpUntil([&] { return client.Connects > 0 || !client.Disconnects.empty(); }));
  const std::string refusal = GetParam().Refusal;
  if (refusal.empty()) {
    EXPECT_EQ(client.Connects, 1);
  } else {
    ASSERT_FALSE(client.Disconnects.empty());
    // The first disconnect is compared whole, since the client may have tried again by now and
    // added more.
    EXPECT_EQ(client.Disconnects[0], refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PasswordLogin,
                         testing::Values(LoginCase{"Right", "right", ""},
                                         LoginCase{"Wrong", "wrong",
                                                   "the broker refused the connection: not authorized"}),
                         CaseName<LoginCase>);

struct EndingCase {
  const char* Name;
  const char* Ending;  // how the peer's client ends: kill, stopwithwill, exit
  bool WillPublished;
};

class PeerEnding : public testing::TestWithParam<EndingCase> {};

// The peer keeps a retained record whose will, also retained, replaces it when the peer
// is gone; the observer sees the peer's will, if any, before the will of a marker client
// that stops after the peer ended.
TEST_P(PeerEnding, PublishesTheWillOnlyWhenItShould) {
  qvtest::TestBroker broker;
  TestClient observer(broker.Url(), "observer");
  observer.Client.Subscribe("qv/1/ns/site/+", 1);
  ASSERT_TRUE(observer.ConnectAndHear("qv/1/ns/site/O"));
  TestClient marker(broker.Url(), "marker");
  // A will travels in the CONNECT packet, so it has to be set before the client starts.
  marker.Client.SetWill(Message("qv/1/ns/site/M", "marker gone"));
  ASSERT_TRUE(marker.Connect());

  // A process of its own, because SIGKILL cannot end one client inside this process. It takes its
  // commands as lines and answers with the words waited for below.
  qvtest::ChildProcess peer("mqtt_peer", {broker.Url(), "peer"});
  // Topic, payload and expiry in seconds; the late client checks those 60 seconds at the end.
  peer.Send("will qv/1/ns/site/P gone 60");
  peer.Send("start");
  ASSERT_TRUE(peer.WaitFor("connected"));
  peer.Send("publish qv/1/ns/site/P alive");
  ASSERT_TRUE(peer.WaitFor("published"));
  // The record must be at the broker before the peer ends, or the last check could find nothing
  // retained.
  ASSERT_TRUE(observer.WaitFor("qv/1/ns/site/P", "alive"));

  const std::string ending = GetParam().Ending;
  if (ending == "kill") {
    peer.Kill(SIGKILL);
    // Waiting for the process makes sure that it is gone before the marker stops.
    peer.Wait();
  } else if (ending == "stopwithwill") {
    peer.Send("stopwithwill");
    ASSERT_TRUE(peer.WaitFor("stopped"));
  } else {
    peer.Send("exit");
    // The peer's client is destroyed in the normal way and disconnects cleanly, upon which an MQTT
    // broker discards the will.
    EXPECT_EQ(peer.Wait(), 0);
  }
  // That a will is missing cannot be waited for. The marker's own will gives the test an event
  // after which the peer's would have been seen.
  marker.Client.StopWithWill();
  ASSERT_TRUE(observer.WaitFor("qv/1/ns/site/M", "marker gone"));
  EXPECT_EQ(observer.Find("qv/1/ns/site/P", "gone") != nullptr, GetParam().WillPublished);

  // What a site that comes later finds retained.
  TestClient late(broker.Url(), "late");
  // This filter names the one topic, so the first message is the peer's record and not the
  // marker's.
  late.Client.Subscribe("qv/1/ns/site/P", 1);
  ASSERT_TRUE(late.Connect());
  ASSERT_TRUE(PumpUntil([&] { return !late.Messages.empty(); }));
  const TMqttMessage& record = late.Messages[0];
  // The flag is set on what a new subscription finds stored, which tells it from a message
  // published just now.
  EXPECT_TRUE(record.Retain);
  EXPECT_EQ(record.Payload, GetParam().WillPublished ? "gone" : "alive");
  if (GetParam().WillPublished) {
    // The will's 60 seconds run down while the broker keeps it; 0 would mean that it had no
    // expiry.
    EXPECT_GT(record.ExpirySeconds, 0u);
    EXPECT_LE(record.ExpirySeconds, 60u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PeerEnding,
                         testing::Values(EndingCase{"Killed", "kill", true},
                                         EndingCase{"StoppedWithWill", "stopwithwill", true},
                                         EndingCase{"DestroyedCleanly", "exit", false}),
                         CaseName<EndingCase>);

// ---------------------------------------------------------------------------------------
// TLS with client certificates, and the example ACL

// A CA, a broker certificate for 127.0.0.1 and client certificates of sites A and B, all
// signed by it, and a second CA that signed none of them.
void MakeCertificates(const std::string& folder) {
  const std::string script = R"(set -e
cd "$1"
exec 2>openssl.log
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $ec -keyout ca.key -out ca.crt -days 1 -subj /CN=qv-test-ca
openssl req -x509 $ec -keyout other-ca.key -out other-ca.crt -days 1 -subj /CN=qv-other-ca
echo subjectAltName=IP:127.0.0.1 > broker.ext
sign() {
  openssl req $ec -keyout "$1.key" -out "$1.csr" -subj "/CN=$2"
  openssl x509 -req -in "$1.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 -out "$1.crt" $3
}
sign broker 127.0.0.1 "-extfile broker.ext"
sign site-A A
sign site-B B
)";
  // After -c and the script, "sh" becomes $0 and folder $1. The folder is thus passed as an
  // argument and not pasted into the script.
  qvtest::ChildProcess shell("/bin/sh", {"-c", script, "sh", folder});
  if (shell.Wait() != 0) throw std::runtime_error("openssl failed; see " + folder + "/openssl.log");
}

std::string ExampleFile(const std::string& name) {
  // Found beside this source file, so the source tree must still be in place when the test runs.
  return (std::filesystem::path(__FILE__).parent_path() / "examples" / name).string();
}

class TlsBroker : public testing::Test {
protected:
  // The options of one site, told apart by certificate alone. No user name is set, as the broker
  // takes it from the certificate.
  TBrokerOptions Site(const std::string& site) const {
    const std::string folder = broker_.Folder() + "/";
    // The address and not "localhost", because the broker's certificate is made out for 127.0.0.1.
    TBrokerOptions options = Options("mqtts://127.0.0.1:" + std::to_string(broker_.Port()));
    options.CaFile = folder + "ca.crt";
    options.CertFile = folder + "site-" + site + ".crt";
    options.KeyFile = folder + "site-" + site + ".key";
    return options;
  }

  // A new broker with new certificates for each test. With use_identity_as_username a client's
  // common name becomes its user name, so the ACL can tell A from B. The ACL file has a full path,
  // while the certificate files are relative to the broker's folder.
  qvtest::TestBroker broker_{
      BrokerConfig("cafile ca.crt\ncertfile broker.crt\nkeyfile broker.key\nrequire_certificate true\n"
                   "use_identity_as_username true\nacl_file " +
                       ExampleFile("acl.conf"),
                   MakeCertificates)};
};

TEST_F(TlsBroker, EachSiteWritesOnlyItsOwnSubtreeAndTheInboxes) {
  TestClient a(Site("A"), "site-A");
  TestClient b(Site("B"), "site-B");
  // B listens to everything under qv/1, so whatever the broker lets A write shows up there.
  b.Client.Subscribe("qv/1/#", 1);
  ASSERT_TRUE(a.Connect());
  ASSERT_TRUE(b.ConnectAndHear("qv/1/ns/inbox/B"));
  // One connection: the broker takes them in this order, so what it drops would have
  // arrived before the last one.
  for (const char* topic : {"qv/1/ns/site/B", "qv/1/ns/site/A", "qv/1/ns/site/B/subject/x", "qv/1/ns/site/A/subject/x",
                            "qv/1/other/site/B", "qv/1/ns/inbox/B", "qv/1/other/inbox/A"})
    a.Publish(Message(topic, "from A"));
  // Sent after the others on A's connection: once B has it, nothing that A sent earlier is still
  // to come.
  a.Publish(Message("qv/1/ns/inbox/B", "last"));
  ASSERT_TRUE(b.WaitFor("qv/1/ns/inbox/B", "last"));
  std::vector<std::string> topics;
  for (const TMqttMessage& message : b.Messages) topics.push_back(message.Topic);
  // Five of the eight publications: A's own record and subject, the two inboxes, and "last". The
  // three under site/B are missing, in either namespace.
  EXPECT_EQ(topics, (std::vector<std::string>{"qv/1/ns/site/A", "qv/1/ns/site/A/subject/x", "qv/1/ns/inbox/B",
                                              "qv/1/other/inbox/A", "qv/1/ns/inbox/B"}));
  // The sender hears of each refusal from its PUBACK, and of nothing else.
  const std::string notAuthorized = ": the broker refused it: not authorized";
  // The refusals reach A by another way than the messages reach B, so they need a wait of their
  // own. A PUBACK exists at QoS 1 but not at QoS 0, so this relies on Message's default.
  ASSERT_TRUE(PumpUntil([&] { return a.Refusals.size() >= 3; })) << a.Refusals.size();
  EXPECT_EQ(a.Refusals,
            (std::vector<std::string>{"qv/1/ns/site/B" + notAuthorized, "qv/1/ns/site/B/subject/x" + notAuthorized,
                                      "qv/1/other/site/B" + notAuthorized}));
  EXPECT_TRUE(b.Refusals.empty());
  // A refused publication must not cost the sender its connection.
  EXPECT_TRUE(a.Disconnects.empty());
}

struct TlsRefusalCase {
  const char* Name;
  std::function<void(TBrokerOptions&, const std::string& folder)> Change;
  const char* Reason;  // a part of it
};

// TlsBroker already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class TlsRefusal : public TlsBroker, public testing::WithParamInterface<TlsRefusalCase> {};

TEST_P(TlsRefusal, EndsTheAttemptWithTheTlsError) {
  TBrokerOptions options = Site("A");
  // Starts from options that are good for site A, so the one change is what the attempt fails on.
  // The folder is passed with its slash at the end.
  GetParam().Change(options, broker_.Folder() + "/");
  TestClient client(options, "site-A");
  client.Client.Start();
  ASSERT_TRUE(PumpUntil([&] { return !client.Disconnects.empty(); }));
  EXPECT_NE(client.Disconnects[0].find(GetParam().Reason), std::string::npos) << client.Disconnects[0];
  // A refusal by TLS must not be preceded by a report of a connection.
  EXPECT_EQ(client.Connects, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TlsRefusal,
                         testing::Values(TlsRefusalCase{"NoClientCertificate",
                                                        [](TBrokerOptions& o, const std::string&) {
                                                          // Both are cleared, as a certificate without its key
                                                          // would fail the options check before any attempt.
                                                          // The broker demands a certificate and ends the
                                                          // attempt.
                                                          o.CertFile = o.KeyFile = "";
                                                        },
                                                        "certificate required"},
                                         TlsRefusalCase{"BrokerOfAnotherCa",
                                                        [](TBrokerOptions& o, const std::string& folder) {
                                                          // Here it is the client that refuses: this CA did
                                                          // not sign the broker's certificate.
                                                          o.CaFile = folder + "other-ca.crt";
                                                        },
                                                        "certificate verify failed"}),
                         CaseName<TlsRefusalCase>);

}  // namespace
}  // namespace qvbridge

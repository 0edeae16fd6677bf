#include "bench/bridge/BridgeBenchMqtt.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "bench/e2e/E2EStats.h"
#include "bridge/QvBridgeTopics.h"
#include "bridge/QvBridgeWire.h"

namespace qvbench {

namespace {

// The bridge's messages expire after its report time-out, 10 s by default.
constexpr uint32_t kExpirySeconds = 10;
constexpr int kKeepAliveSeconds = 5;
constexpr int kSetUpTimeoutMs = 5000;
constexpr int kResponseTimeoutMs = 10000;

void Check(int rc, const std::string& what) {
  if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error("raw MQTT client: " + what + ": " + mosquitto_strerror(rc));
}

struct Properties {
  Properties() = default;
  ~Properties() { mosquitto_property_free_all(&list); }
  Properties(const Properties&) = delete;
  Properties& operator=(const Properties&) = delete;
  mosquitto_property* list = nullptr;
};

int64_t UnixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TRawExchange BridgeSizedExchange(const std::string& nameSpace, const std::string& producer,
                                 const std::string& listener) {
  const qvbridge::TTopics topics(nameSpace);
  const std::string origin = qvbridge::NewIncarnation(), answerer = qvbridge::NewIncarnation();
  // A seq and a time stamp as long as those of a bridge that has run for a while.
  const uint64_t seq = 123456;
  const qvbridge::TEventMessage event{.Origin = "A",
                                      .Incarnation = origin,
                                      .Seq = seq,
                                      .Producer = producer,
                                      .Event = "Tick",
                                      .Broadcast = false,
                                      .To = {listener},
                                      .SentMs = UnixMs(),
                                      .Data = std::to_string(MonotonicNs())};
  const qvbridge::TReportMessage report{.Origin = "B",
                                        .Incarnation = answerer,
                                        .Seq = seq,
                                        .ForIncarnation = origin,
                                        .ForSeq = seq,
                                        .Taken = 1,
                                        .Gone = {}};
  return {.RequestTopic = topics.Inbox("B"),
          .ResponseTopic = topics.Inbox("A"),
          .Request = qvbridge::Encode(event),
          .Response = qvbridge::Encode(report),
          .Correlation = qvbridge::CorrelationOf(origin, seq)};
}

struct TRawMqttClient::TImpl {
  mosquitto* client = nullptr;
  TOnMessage onMessage;
  bool connected = false;
  int connectRc = -1;
  bool subscribed = false;

  static void OnConnect(mosquitto*, void* self, int rc, int, const mosquitto_property*) {
    auto* impl = static_cast<TImpl*>(self);
    impl->connectRc = rc;
    impl->connected = rc == 0;
  }
  static void OnSubscribe(mosquitto*, void* self, int, int, const int*, const mosquitto_property*) {
    static_cast<TImpl*>(self)->subscribed = true;
  }
  static void OnMessage(mosquitto*, void* self, const mosquitto_message*, const mosquitto_property* properties) {
    std::string responseTopic, correlation;
    char* topic = nullptr;
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &topic, false)) {
      responseTopic = topic;
      std::free(topic);
    }
    void* data = nullptr;
    uint16_t length = 0;
    if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &data, &length, false)) {
      correlation.assign(static_cast<const char*>(data), length);
      std::free(data);
    }
    static_cast<TImpl*>(self)->onMessage(responseTopic, correlation);
  }
};

TRawMqttClient::TRawMqttClient(const std::string& host, uint16_t port, TOnMessage onMessage)
    : impl_(std::make_unique<TImpl>()) {
  mosquitto_lib_init();
  impl_->onMessage = std::move(onMessage);
  impl_->client = mosquitto_new(nullptr, true, impl_.get());
  if (!impl_->client) throw std::runtime_error("raw MQTT client: mosquitto_new failed");
  mosquitto* client = impl_->client;
  Check(mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5), "MQTT 5");
  Check(mosquitto_int_option(client, MOSQ_OPT_TCP_NODELAY, 1), "TCP_NODELAY");
  mosquitto_connect_v5_callback_set(client, &TImpl::OnConnect);
  mosquitto_subscribe_v5_callback_set(client, &TImpl::OnSubscribe);
  mosquitto_message_v5_callback_set(client, &TImpl::OnMessage);
  Check(mosquitto_connect_bind_v5(client, host.c_str(), port, kKeepAliveSeconds, nullptr, nullptr), "connect");
  if (!RunUntil([this] { return impl_->connectRc >= 0; }, kSetUpTimeoutMs) || !impl_->connected)
    throw std::runtime_error("raw MQTT client: the broker did not accept the connection");
}

TRawMqttClient::~TRawMqttClient() {
  mosquitto_disconnect_v5(impl_->client, 0, nullptr);
  mosquitto_destroy(impl_->client);
}

void TRawMqttClient::Subscribe(const std::string& filter) {
  impl_->subscribed = false;
  Check(mosquitto_subscribe_v5(impl_->client, nullptr, filter.c_str(), 1, 0, nullptr), "subscribe");
  if (!RunUntil([this] { return impl_->subscribed; }, kSetUpTimeoutMs))
    throw std::runtime_error("raw MQTT client: no SUBACK for " + filter);
}

void TRawMqttClient::Publish(const std::string& topic, const std::string& payload, const std::string& responseTopic,
                             const std::string& correlation) {
  Properties properties;
  Check(mosquitto_property_add_int32(&properties.list, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, kExpirySeconds), "expiry");
  if (!responseTopic.empty())
    Check(mosquitto_property_add_string(&properties.list, MQTT_PROP_RESPONSE_TOPIC, responseTopic.c_str()),
          "response topic");
  if (!correlation.empty())
    Check(mosquitto_property_add_binary(&properties.list, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                        static_cast<uint16_t>(correlation.size())),
          "correlation data");
  // Outside a callback and without a thread of libmosquitto's, the packet is written here.
  Check(mosquitto_publish_v5(impl_->client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                             false, properties.list),
        "publish");
}

bool TRawMqttClient::RunUntil(const std::function<bool()>& done, int timeoutMs) {
  mosquitto* client = impl_->client;
  const int64_t deadline = MonotonicNs() + int64_t(timeoutMs) * 1000000;
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      const int64_t left = deadline - MonotonicNs();
      if (left <= 0) return false;
      wait = int(left / 1000000) + 1;
    }
    pollfd fd{mosquitto_socket(client), short(POLLIN | (mosquitto_want_write(client) ? POLLOUT : 0)), 0};
    if (poll(&fd, 1, wait) < 0) continue;
    if (fd.revents & (POLLIN | POLLERR | POLLHUP)) Check(mosquitto_loop_read(client, 1), "read");
    // What the callbacks of the read queued (acknowledgments, answers) goes out at once.
    if (mosquitto_want_write(client)) Check(mosquitto_loop_write(client, 1), "write");
    Check(mosquitto_loop_misc(client), "keep-alive");
    if (done()) return true;
  }
}

TRawRequester::TRawRequester(const std::string& host, uint16_t port, TRawExchange exchange)
    : exchange_(std::move(exchange)),
      client_(host, port, [this](const std::string&, const std::string&) { ++responses_; }) {
  client_.Subscribe(exchange_.ResponseTopic);
}

double TRawRequester::RoundTrip() {
  const int64_t start = MonotonicNs();
  const uint64_t awaited = responses_ + 1;
  client_.Publish(exchange_.RequestTopic, exchange_.Request, exchange_.ResponseTopic, exchange_.Correlation);
  if (!client_.RunUntil([&] { return responses_ >= awaited; }, kResponseTimeoutMs))
    throw std::runtime_error("no raw MQTT response within 10 s");
  return double(MonotonicNs() - start);
}

void TRawRequester::KeepInFlight(size_t inFlight, int64_t ns, double& answered, double& took) {
  const uint64_t first = responses_;
  uint64_t sent = 0;
  const int64_t from = MonotonicNs(), until = from + ns;
  while (MonotonicNs() < until) {
    while (sent - (responses_ - first) < inFlight) {
      client_.Publish(exchange_.RequestTopic, exchange_.Request, exchange_.ResponseTopic, exchange_.Correlation);
      ++sent;
    }
    const uint64_t seen = responses_;
    if (!client_.RunUntil([&] { return responses_ > seen; }, kResponseTimeoutMs))
      throw std::runtime_error("raw MQTT responses stopped");
  }
  answered += double(responses_ - first);
  took += double(MonotonicNs() - from);
  if (!client_.RunUntil([&] { return responses_ - first >= sent; }, kResponseTimeoutMs))
    throw std::runtime_error("raw MQTT responses stopped");
}

int RunRawResponder(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "bridge_bench --mqtt-responder: PORT NAMESPACE PRODUCER LISTENER\n");
    return 2;
  }
  try {
    const TRawExchange exchange = BridgeSizedExchange(argv[3], argv[4], argv[5]);
    std::unique_ptr<TRawMqttClient> client;
    client = std::make_unique<TRawMqttClient>("127.0.0.1", static_cast<uint16_t>(std::stoi(argv[2])),
                                              [&](const std::string& responseTopic, const std::string& correlation) {
                                                client->Publish(responseTopic, exchange.Response, "", correlation);
                                              });
    client->Subscribe(exchange.RequestTopic);
    std::printf("ready\n");
    std::fflush(stdout);
    client->RunUntil([] { return false; }, -1);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bridge_bench --mqtt-responder: %s\n", error.what());
  }
  return 1;
}

}  // namespace qvbench

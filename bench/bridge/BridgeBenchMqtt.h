// The raw MQTT baseline of the bridge benchmark: two plain libmosquitto clients over the
// same broker (QoS 1, TCP_NODELAY, MQTT 5), one asking and one answering, with messages
// as large as the bridge's event and report and the same MQTT 5 properties. Each client
// serves its socket on the calling thread alone, with no thread to hand over to: the
// least that a request and its response can cost on that broker. This file and its .cpp
// are the benchmark's only users of libmosquitto.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvbench {

// What the bridge would put on the broker for one event with one recipient and its report.
struct TRawExchange {
  std::string RequestTopic, ResponseTopic;
  std::string Request, Response;  // payloads: an encoded event and an encoded report
  std::string Correlation;
};
// Topics under a namespace of their own, which no bridge subscribes to.
TRawExchange BridgeSizedExchange(const std::string& nameSpace, const std::string& producer,
                                 const std::string& listener);

class TRawMqttClient {
public:
  // A received message's MQTT 5 response topic and correlation data ("" when absent).
  using TOnMessage = std::function<void(const std::string& responseTopic, const std::string& correlation)>;

  // Connects (clean start) and returns once the broker has acknowledged; raises when it
  // does not within 5 s.
  TRawMqttClient(const std::string& host, uint16_t port, TOnMessage onMessage);
  ~TRawMqttClient();
  TRawMqttClient(const TRawMqttClient&) = delete;
  TRawMqttClient& operator=(const TRawMqttClient&) = delete;

  // QoS 1; returns once the broker has acknowledged it. Raises on failure.
  void Subscribe(const std::string& filter);
  // QoS 1, with a message expiry of 10 s, and the response topic and correlation data
  // when not empty. Raises on failure.
  void Publish(const std::string& topic, const std::string& payload, const std::string& responseTopic,
               const std::string& correlation);
  // Serves the socket until done() holds after a read; false when it does not hold by
  // the time-out (a negative one: never). Raises when the connection is lost.
  bool RunUntil(const std::function<bool()>& done, int timeoutMs);

private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// The asking side, in the benchmark's own process.
class TRawRequester {
public:
  TRawRequester(const std::string& host, uint16_t port, TRawExchange exchange);

  // Publishes the request and waits for its response; the time it took, in ns. Raises
  // when no response comes within 10 s.
  double RoundTrip();
  // Keeps `inFlight` requests unanswered for `ns`; adds the responses that came in that
  // time and the time it took to `answered` and `took`, then waits for the rest.
  void KeepInFlight(size_t inFlight, int64_t ns, double& answered, double& took);

private:
  TRawExchange exchange_;
  uint64_t responses_ = 0;
  TRawMqttClient client_;
};

// The answering side, as a role of the benchmark program:
//   --mqtt-responder PORT NAMESPACE PRODUCER LISTENER
// answers every request of BridgeSizedExchange(NAMESPACE, ...) on 127.0.0.1:PORT with its
// response, to the request's response topic with its correlation data; prints "ready"
// once subscribed and runs until killed. Returns the exit code.
int RunRawResponder(int argc, char** argv);

}  // namespace qvbench

// The bridge's one connection to its MQTT 5 broker, over libmosquitto.
//
// The client does all of the socket's work on the thread that made it, from that
// thread's message loop (a descriptor watch, platform/win32/Win32DescriptorWatch.h): it
// connects, keeps the connection alive, reads and writes whenever that thread runs
// win32::PumpMessages or win32::TSignalPump::Run, and its handlers run there. Publish,
// on that thread too, writes at once. A host name is resolved on that thread as well,
// when each connection attempt begins.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bridge/QvBridgeBroker.h"

namespace qvbridge {

struct TMqttMessage {
  std::string Topic, Payload;
  int Qos = 1;
  // On a received message: it came from the broker's store of retained messages when the
  // subscription was made, not as a live publication.
  bool Retain = false;
  uint32_t ExpirySeconds = 0;                  // MQTT 5 message expiry; 0: none. Received: what is left of it
  std::string ResponseTopic, CorrelationData;  // MQTT 5 properties; empty: none
};

class TMqttClient {
public:
  struct THandlers {
    // After CONNACK success, once the subscriptions were sent.
    std::function<void()> Connected;
    // Once per lost, refused or abandoned connection attempt or connection, with the
    // reason: the broker's reason code text, "connect timed out", "connection refused",
    // the TLS error, ... Not after a stop that this client asked for.
    std::function<void(const std::string& why)> Disconnected;
    std::function<void(TMqttMessage&&)> Message;
    // After a PUBACK that refuses a QoS 1 message (an ACL that does not let this client
    // write the topic, a quota), with the message's topic and the broker's reason.
    std::function<void(const std::string& topic, const std::string& why)> Refused;
  };

  // Checks the options (CheckBrokerOptions) and reads the password file; raises
  // EBridgeUsage. Nothing goes on the network before Start. The handlers must not destroy
  // the client.
  TMqttClient(TBrokerOptions options, std::string clientId, THandlers handlers);
  // A clean disconnect (the broker discards the will).
  ~TMqttClient();
  TMqttClient(const TMqttClient&) = delete;
  TMqttClient& operator=(const TMqttClient&) = delete;

  // Before Start: the MQTT 5 will, retained or not, with its expiry, response topic and
  // correlation data.
  void SetWill(TMqttMessage will);
  // Remembered and sent on every connect (no-local off: the client receives what it
  // publishes itself); sent at once too while connected. Raises std::invalid_argument for
  // a filter that MQTT does not allow or a QoS other than 0, 1 or 2.
  void Subscribe(std::string filter, int qos);
  // Returns once the attempt has begun; the connection is made from the message loop, and
  // after a lost or failed connection
  // tries again after 100 ms, then after twice as long each time, up to 5 s. Each attempt
  // that has no CONNACK within ConnectTimeoutMs is abandoned.
  void Start();
  // True from CONNACK until the client finds the connection lost; the handlers of both
  // follow from the message loop.
  bool Connected() const;
  // Hands the message to libmosquitto, which keeps a QoS 1 message until the broker's
  // PUBACK, sending it again over the next connection if this one ends first. False with
  // the reason in why when not connected, when the message is larger than the broker's
  // maximum packet size, or when MQTT cannot carry it (a topic with wildcards, text that
  // is not UTF-8, a correlation of more than 65535 bytes).
  bool Publish(const TMqttMessage& message, std::string& why);
  // The largest packet the broker takes, from its CONNACK; 268435455 (MQTT's limit) when it
  // names none or before the first CONNACK.
  uint32_t MaximumPacketSize() const;
  // Disconnects so that the broker still publishes the will (MQTT 5 reason 0x04), waiting
  // up to a second for what was published to go out first, and stops: for a clean exit
  // that the other sites must hear of. The handlers are not called after it.
  void StopWithWill();

private:
  class TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace qvbridge

// What the bridge keeps of the other sites and of the events on their way, shared by the
// files that make up TBridge.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/QvBridge.h"

namespace qvbridge {

// A message for the broker: QoS 1, with the rest as given.
TMqttMessage MqttMessage(std::string topic, std::string payload, bool retain = false, uint32_t expirySeconds = 0,
                         std::string responseTopic = {}, std::string correlation = {});

// The time of day as the other sites' clocks take it, in Unix ms.
int64_t UnixMs();

// This machine's name: the site's name by default, and the host in its record.
std::string HostName();

struct TBridge::TRemoteSite {
  std::string Name{};
  // Empty until its site record came; the subject records of another incarnation wait.
  std::string Incarnation{};
  TClock::time_point Renewed{};
  std::map<std::string, TSubjectRecord> Records{};
  std::map<std::string, std::unique_ptr<TProxy>> Proxies{};
};

// A local event sent to one site: the proxies of that site that took it defer their
// take until the site reports.
struct TBridge::TOutbound {
  std::string Site{};
  qv::TQvSEHandle Entry = 0;
  std::string Producer{}, Event{};
  TClock::time_point Sent{};
  // The proxies (by remote name) whose take waits, and all the recipients there.
  std::vector<std::string> Deferred{};
  std::vector<std::string> To{};
  // The message, while the broker is away.
  std::unique_ptr<TMqttMessage> Unsent{};
  // Reported or given up: proxies that copy the entry only now take it at once.
  bool Done = false;
};

// A remote event that a proxy broadcast or sent here, until its OnEventSent.
struct TBridge::TInbound {
  std::string Origin{}, ForIncarnation{}, ResponseTopic{}, Correlation{};
  uint64_t ForSeq = 0;
  uint32_t Taken = 0;
  std::vector<std::string> Gone{};
};

struct TBridge::TPending {
  TEventMessage Event{};
  std::string ResponseTopic{}, Correlation{};
  TClock::time_point Arrived{};
};

}  // namespace qvbridge

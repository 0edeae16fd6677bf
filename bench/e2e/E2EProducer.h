// The producer side of the end-to-end benchmark: one subject in this process that
// broadcasts time-stamped events and pumps its thread until they are acknowledged.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "event_service/QvSEManager.h"

namespace qvbench {

class TE2EProducer {
public:
  // Registers and publishes the events; raises when either fails.
  TE2EProducer(const std::string& nameSpace, const std::vector<std::string>& events);

  // Broadcasts once with the send time as data and leaves the send pending until its
  // OnEventSent. Returns the time the BroadcastEvent call itself took, in ns.
  double Broadcast(const std::string& event);
  // Dispatches messages until at most `count` sends are pending; false after `timeoutMs`.
  bool WaitPendingAtMost(size_t count, int timeoutMs = 10000);
  // Broadcast and wait: the round trip to the last OnEventSent, in ns; raises on time-out.
  double RoundTrip(const std::string& event);
  size_t Pending() const { return pending_.size(); }

private:
  qv::TQvSharedEventManager manager_;
  std::set<qv::TQvSEHandle> pending_;
};

}  // namespace qvbench

// The producer side of the end-to-end benchmark: one subject in this process that
// broadcasts time-stamped events and pumps its thread until they are acknowledged.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qvsharedevents/QvSEManager.h"

namespace qvbench {

// When one send went through the producer, in ns on the machine-wide monotonic clock.
struct TSendTimes {
  int64_t Start = 0;   // BroadcastEvent was called; the send's data
  int64_t Called = 0;  // BroadcastEvent returned
  int64_t Woke = 0;    // the event loop last returned from its wait before OnEventSent
  int64_t Sent = 0;    // OnEventSent ran
};

class TE2EProducer {
public:
  // Registers and publishes the events; raises when either fails.
  TE2EProducer(const std::string& nameSpace, const std::vector<std::string>& events);

  // Data of exactly `bytes` from now on: the time stamp with leading zeros, a blank, then
  // filler. The buffer is made once, and each broadcast writes only its stamp into it.
  void SetPayloadSize(size_t bytes);

  // Broadcasts once with the send time as data and leaves the send pending until its
  // OnEventSent. Returns the time the BroadcastEvent call itself took, in ns.
  double Broadcast(const std::string& event);
  // Dispatches messages until at most `count` sends are pending; false after `timeoutMs`.
  bool WaitPendingAtMost(size_t count, int timeoutMs = 10000);
  // Broadcast and wait: the round trip to the last OnEventSent, in ns; raises on time-out.
  double RoundTrip(const std::string& event);
  // Keeps `inFlight` broadcasts unacknowledged for `ns`; adds what was acknowledged and the
  // time it took to `acked` and `took`, then waits for the rest. Raises when
  // acknowledgments stop.
  void KeepInFlight(const std::string& event, size_t inFlight, int64_t ns, double& acked, double& took);
  size_t Pending() const { return pending_.size(); }

  // While on, the times of every acknowledged send are kept until taken.
  void KeepTimes(bool on) { keepTimes_ = on; }
  std::vector<TSendTimes> TakeTimes();

private:
  static constexpr size_t kMaxStampWidth = 19;  // the digits of any int64_t time stamp
  // Raises when the stamp has more digits than the payload has room for.
  void WriteStamp(int64_t stamp);

  qv::TQvSharedEventManager manager_;
  std::string payload_;  // empty: the stamp alone
  size_t stampWidth_ = 0;
  std::map<qv::TQvSEHandle, TSendTimes> pending_;
  int64_t woke_ = 0;
  bool keepTimes_ = false;
  std::vector<TSendTimes> done_;
};

}  // namespace qvbench

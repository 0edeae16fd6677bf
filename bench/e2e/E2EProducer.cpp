/*
 * Sends time-stamped events and tracks each one by its handle until the acknowledgment callback
 * removes it. Broadcast adds to the pending map, and the callback runs while WaitPendingAtMost
 * dispatches messages, so nothing is acknowledged unless the caller waits. RoundTrip and
 * KeepInFlight are built from these two.
 */
#include "bench/e2e/E2EProducer.h"

#include <poll.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "bench/e2e/E2EStats.h"
#include "qvsharedevents/Win32.h"

namespace qvbench {

TE2EProducer::TE2EProducer(const std::string& nameSpace, const std::vector<std::string>& events)
    : manager_(nameSpace, true, "bench-producer") {
  if (!manager_.IsActive()) throw std::runtime_error(manager_.LastErrorMessage());
  manager_.SetOnEventSent(
      [this](qv::TQvSharedEventManager&, qv::TQvSEHandle handle, qv::TQvSEHandle, const std::string&) {
        auto found = pending_.find(handle);
        if (found == pending_.end()) return;
        if (keepTimes_) {
          TSendTimes& times = found->second;
          times.Sent = MonotonicNs();
          // An acknowledgment may already be queued at the first dispatch, with no poll since the
          // send. woke_ is then older than the send: with woke_ 100 and Called 250, Woke becomes
          // 250.
          times.Woke = std::max(woke_, times.Called);
          done_.push_back(times);
        }
        pending_.erase(found);
      });
  for (const std::string& event : events)
    if (!manager_.PublishEvent(event)) throw std::runtime_error(manager_.LastErrorMessage());
}

void TE2EProducer::SetPayloadSize(size_t bytes) {
  stampWidth_ = std::min(bytes, kMaxStampWidth);
  payload_ = std::string(stampWidth_, '0');
  // The blank ends the number for the listener's parse. 64 bytes give 19 digits, the blank and 44
  // filler characters.
  if (bytes > stampWidth_) payload_ += ' ' + std::string(bytes - stampWidth_ - 1, 'x');
}

// The stamp fills its field with leading zeros, which the listener's number parse skips.
void TE2EProducer::WriteStamp(int64_t stamp) {
  char digits[kMaxStampWidth + 1];
  // snprintf returns the full length it needed, and a width never cuts a number: 12345 in a field
  // of 4 returns 5 and raises.
  if (std::snprintf(digits, sizeof digits, "%0*" PRId64, int(stampWidth_), stamp) != int(stampWidth_))
    throw std::runtime_error("the payload is too short for a time stamp");
  payload_.replace(0, stampWidth_, digits, stampWidth_);
}

double TE2EProducer::Broadcast(const std::string& event) {
  const int64_t start = MonotonicNs();
  qv::TQvSEHandle handle = 0;
  if (!payload_.empty()) WriteStamp(start);
  if (!manager_.BroadcastEvent(event, payload_.empty() ? std::to_string(start) : payload_, handle))
    throw std::runtime_error(manager_.LastErrorMessage());
  const int64_t end = MonotonicNs();
  if (handle == 0) throw std::runtime_error("nobody monitors " + event);
  pending_[handle] = {.Start = start, .Called = end};
  return double(end - start);
}

bool TE2EProducer::WaitPendingAtMost(size_t count, int timeoutMs) {
  const int64_t deadline = MonotonicNs() + int64_t(timeoutMs) * 1000000;
  for (;;) {
    // Dispatching comes before the deadline check, so acknowledgments that are already queued
    // count even when the time is up.
    win32::DispatchMessages();
    if (pending_.size() <= count) return true;
    const int64_t left = deadline - MonotonicNs();
    if (left <= 0) return false;
    pollfd fd{win32::MessageQueueFd(), POLLIN, 0};
    // Rounded up to whole milliseconds, so 2.5 ms left waits 3. A remainder below 1 ms would
    // otherwise become a zero timeout and spin.
    poll(&fd, 1, int(left / 1000000) + 1);
    woke_ = MonotonicNs();
  }
}

double TE2EProducer::RoundTrip(const std::string& event) {
  const int64_t start = MonotonicNs();
  Broadcast(event);
  if (!WaitPendingAtMost(0)) throw std::runtime_error("no acknowledgment within 10 s");
  return double(MonotonicNs() - start);
}

// Start with nothing pending, since acked is computed as sent minus pending: 100 sent with 3 still
// out counts 97.
void TE2EProducer::KeepInFlight(const std::string& event, size_t inFlight, int64_t ns, double& acked, double& took) {
  uint64_t sent = 0;
  const int64_t from = MonotonicNs(), until = from + ns;
  while (MonotonicNs() < until) {
    while (pending_.size() < inFlight) {
      Broadcast(event);
      ++sent;
    }
    if (!WaitPendingAtMost(inFlight - 1)) throw std::runtime_error("acknowledgments stopped");
  }
  acked += double(sent - pending_.size());
  // The clock is read before the final drain, so the drain adds to neither figure.
  took += double(MonotonicNs() - from);
  if (!WaitPendingAtMost(0)) throw std::runtime_error("acknowledgments stopped");
}

std::vector<TSendTimes> TE2EProducer::TakeTimes() { return std::exchange(done_, {}); }

}  // namespace qvbench

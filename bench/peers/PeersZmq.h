// ZeroMQ REQ/REP over an ipc socket: the requester sends the payload, the replier answers
// each request with an empty message, as our listener's acknowledgment carries nothing.
#pragma once

#include <memory>
#include <string>

namespace qvbench {

// The replier, this program re-executed: binds `endpoint`, prints "ready" and answers
// until it is killed. Returns 1 when the socket cannot be set up.
int RunZmqReplier(const std::string& endpoint);

class TZmqRequester {
public:
  // Connects to a replier's endpoint; raises when the socket cannot be made.
  explicit TZmqRequester(const std::string& endpoint);
  ~TZmqRequester();
  TZmqRequester(const TZmqRequester&) = delete;
  TZmqRequester& operator=(const TZmqRequester&) = delete;

  // Sends the payload and waits for the answer; raises when either fails.
  void RoundTrip(const std::string& payload);

private:
  void* context_ = nullptr;
  void* socket_ = nullptr;
};

}  // namespace qvbench

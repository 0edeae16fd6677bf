// The roles the end-to-end benchmark re-executes itself in, and how it starts them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/QvTestProcess.h"

namespace qvbench {

// argv[1] names the role:
//   --listener NAMESPACE[,NAMESPACE...] EVENT...
//                                  monitors the events, in each namespace; on the line "report" prints
//                                  "oneway COUNT MEDIAN_NS P99_NS" of the one-way times
//                                  since the last report (the data is a send time stamp);
//                                  on the line "trace" prints "trace COUNT" and a line
//                                  "STAMP WOKE RECEIVED PASSED" per event since the last
//                                  report or trace (TListenerTimes); both forget them
//   --idle NAMESPACE COUNT         registers COUNT listener subjects that never pump
//   --futex-listener PATH          the listener of TFutexBroadcast (QvBenchFutex.h)
//   --round-trips COUNT            a producer with a listener of its own (which inherits
//                                  the environment) in a fresh namespace: prints
//                                  "roundtrips PATH MEDIAN_NS P99_NS" of COUNT round trips,
//                                  PATH "ring" when the kernel wakes a manager's thread
//                                  itself (win32::WatchEvent), else "thread"
// The first three print "ready" when set up, and "failed MESSAGE" when they cannot be; the
// first two end at stdin EOF, the third when killed, the last when done.
// False when argv names no role.
// When one event reached a listener, in ns on the machine-wide monotonic clock.
struct TListenerTimes {
  int64_t Stamp;     // the send time the producer put in the data
  int64_t Woke;      // the listener's event loop returned from its wait
  int64_t Received;  // OnEventReceived ran
  int64_t Passed;    // the message pass that delivered it ended (the sender is woken by then)
};
// Asks a listener for its times ("trace") and reads them; raises when they do not come.
std::vector<TListenerTimes> ReadListenerTimes(qvtest::ChildProcess& listener);

bool IsPeerRole(int argc, char** argv);
int RunPeerRole(int argc, char** argv);

// Starts this program in a role and waits for its "ready"; raises when it does not come.
std::unique_ptr<qvtest::ChildProcess> StartPeer(const std::vector<std::string>& args, int readyTimeoutMs = 60000);

}  // namespace qvbench

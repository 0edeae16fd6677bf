// The roles the end-to-end benchmark re-executes itself in, and how it starts them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/QvTestProcess.h"

namespace qvbench {

// argv[1] names the role:
//   --listener NAMESPACE EVENT...  monitors the events; on the line "report" prints
//                                  "oneway COUNT MEDIAN_NS P99_NS" of the one-way times
//                                  since the last report (the data is a send time stamp)
//   --idle NAMESPACE COUNT         registers COUNT listener subjects that never pump
// Both print "ready" when set up and end at stdin EOF. False when argv names no role.
bool IsPeerRole(int argc, char** argv);
int RunPeerRole(int argc, char** argv);

// Starts this program in a role and waits for its "ready"; raises when it does not come.
std::unique_ptr<qvtest::ChildProcess> StartPeer(const std::vector<std::string>& args, int readyTimeoutMs = 60000);

}  // namespace qvbench

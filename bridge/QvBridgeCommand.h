// qvse bridge: runs the bridge of this machine's site for one namespace until SIGINT or
// SIGTERM, printing its log and its delivery reports.
#pragma once

#include <string>
#include <vector>

#include "bridge/QvBridge.h"

namespace qvbridge {

struct TBridgeCommandLine {
  TBridgeSettings Settings;
  bool Json = false;
  bool Help = false;
};

// The arguments after "bridge". Raises EBridgeUsage with what is wrong.
TBridgeCommandLine ParseBridgeArguments(const std::vector<std::string>& args);
const char* BridgeHelpText();
// The exit code: 0 when stopped by a signal, 1 when the bridge could not go on, 2 for a
// bad command line.
int RunBridgeCommand(const std::vector<std::string>& args);

}  // namespace qvbridge

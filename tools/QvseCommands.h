// The qvse commands. Each runs one subject on the calling thread and returns the exit
// code; a failure that ends the command raises EQvseFailure.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/win32/Win32SignalPump.h"
#include "qvsharedevents/QvSEManager.h"
#include "tools/QvseOptions.h"
#include "tools/QvseOutput.h"
#include "tools/QvseReport.h"

namespace qvse {

class EQvseFailure : public std::runtime_error {
public:
  EQvseFailure(TExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  TExitCode Code() const { return code_; }

private:
  TExitCode code_;
};

int RunListen(const TOptions& options, win32::TSignalPump& loop, const TQvseReport& report);
// Broadcast and send.
int RunSend(const TOptions& options, win32::TSignalPump& loop, const TQvseReport& report);
int RunList(const TOptions& options, win32::TSignalPump& loop, const TQvseReport& report);
int RunWatch(const TOptions& options, win32::TSignalPump& loop, const TQvseReport& report);

// The registered subject of the command: --name, or qvse-COMMAND-PID. Raises
// EQvseFailure (kExitNotRegistered) with the manager's message when it is not active.
std::unique_ptr<qv::TQvSharedEventManager> OpenSubject(const TOptions& options, bool isProducer);
// Raises EQvseFailure (kExitFailed) with the manager's last error message, after what.
void Require(bool ok, const qv::TQvSharedEventManager& manager, const std::string& what);

}  // namespace qvse

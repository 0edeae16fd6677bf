// qvse: a command-line subject of a shared event namespace, for people and for tests.
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qvsharedevents/Win32.h"
#include "tools/QvseCommands.h"
#ifdef QVSE_BRIDGE
#include "bridge/QvBridgeCommand.h"
#endif

using namespace qvse;

namespace {

int Dispatch(const TOptions& options) {
  // Before the manager exists: its notification thread must inherit the blocked signals.
  win32::TSignalPump loop;
  const std::unique_ptr<TQvseReport> report = options.json ? MakeJsonReport() : MakeTextReport();
  switch (options.command) {
    case TCommand::Listen: return RunListen(options, loop, *report);
    case TCommand::Broadcast:
    case TCommand::Send: return RunSend(options, loop, *report);
    case TCommand::List: return RunList(options, loop, *report);
    case TCommand::Watch: return RunWatch(options, loop, *report);
    case TCommand::None: break;
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // The bridge is a program of its own behind the same name: its options are its own.
  if (argc > 1 && std::string_view(argv[1]) == "bridge") {
#ifdef QVSE_BRIDGE
    return qvbridge::RunBridgeCommand(std::vector<std::string>(argv + 2, argv + argc));
#else
    PrintError("qvse bridge is not part of this build: the bridge is built for Linux only");
    return kExitUsage;
#endif
  }
  TOptions options;
  try {
    options = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EUsage& error) {
    PrintError(error.what());
    const char* command = CommandName(error.Command());
    PrintError(std::string("see 'qvse ") + command + (*command ? " " : "") + "--help'");
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(HelpText(options.command).c_str(), stdout);
    return kExitOk;
  }
  // A callback that raises is reported and the command goes on, as in any message loop.
  win32::SetApplicationExceptionHandler([](const std::exception& error) { PrintError(error.what()); });
  try {
    return Dispatch(options);
  } catch (const EQvseFailure& failure) {
    PrintError(failure.what());
    return failure.Code();
  } catch (const std::exception& error) {
    PrintError(error.what());
    return kExitFailed;
  }
}

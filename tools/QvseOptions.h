// The command line of qvse: its commands, options, help texts and exit codes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvse {

enum class TCommand { None, Listen, Broadcast, Send, List, Watch };

// Every exit code qvse uses; the help text lists them.
enum TExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,         // a manager operation failed, or an unexpected error
  kExitUsage = 2,          // bad command line
  kExitNotRegistered = 3,  // the subject could not register in the namespace
  kExitTimeout = 4,        // acknowledgments missing when the time-out passed
  kExitStopped = 5,        // SIGINT or SIGTERM before the work was done
};

struct TOptions {
  TCommand command = TCommand::None;
  bool help = false;  // --help: print the help of the command (or the overview) and exit 0
  std::string nameSpace;
  std::vector<std::string> events;  // listen: one or more; broadcast, send: exactly one
  std::string subject;              // send: target subject name or handle
  std::string data;
  // broadcast, send: --data-file, the file whose bytes are the data, "-" for standard
  // input; the DATA operand is then left out. Read by the command, not by the parser.
  std::string dataFile;
  std::string name;   // --name; empty means a default made from the command and process id
  bool json = false;  // --json: one JSON object per output line instead of text
  // broadcast, send: sends to make. listen: events after which to exit; 0 for no end.
  uint32_t count = 1;
  uint32_t intervalMs = 0;
  uint32_t timeoutMs = 10000;
};

class EUsage : public std::runtime_error {
public:
  EUsage(TCommand command, const std::string& message) : std::runtime_error(message), command_(command) {}
  // The command whose help fits the mistake; None for the overview.
  TCommand Command() const { return command_; }

private:
  TCommand command_;
};

// The arguments after the program name. Raises EUsage.
TOptions ParseArguments(const std::vector<std::string>& args);

// None gives the overview with every command and the exit codes.
std::string HelpText(TCommand command);

const char* CommandName(TCommand command);

}  // namespace qvse

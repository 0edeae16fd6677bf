#include "tools/QvseOptions.h"

#include <charconv>
#include <string_view>

namespace qvse {
namespace {

struct TCommandInfo {
  TCommand command;
  const char* name;
  const char* operands;  // for the usage line
  size_t minOperands;
  size_t maxOperands;  // 0: no limit
  bool sends;          // takes --count, --interval and --timeout
  const char* help;
};

constexpr TCommandInfo kCommands[] = {
    {TCommand::Listen, "listen", "NAMESPACE EVENT...", 2, 0, false,
     "Registers a listener, monitors the events and prints one line per received event:\n"
     "  received producer HANDLE \"NAME\" event HANDLE \"NAME\" data \"DATA\"\n"
     "after a first line \"ready subject HANDLE \"NAME\"\". Runs until SIGINT or SIGTERM\n"
     "(exit 0); stdin is not read.\n"},
    {TCommand::Broadcast, "broadcast", "NAMESPACE EVENT DATA", 3, 3, true,
     "Registers a producer, publishes EVENT and broadcasts it with DATA --count times,\n"
     "at most 64 unacknowledged at once. Prints one line per acknowledgment:\n"
     "  acknowledged send HANDLE event \"NAME\" round-trip MS ms\n"
     "(send handle 0: nobody monitors the event). Exit 0 once every send is acknowledged.\n"},
    {TCommand::Send, "send", "NAMESPACE SUBJECT EVENT DATA", 4, 4, true,
     "As broadcast, but sends only to SUBJECT: a subject handle (decimal) or the name of\n"
     "exactly one registered subject (compared ignoring case).\n"},
    {TCommand::List, "list", "NAMESPACE", 1, 1, false,
     "Prints the producers and the listeners (handle and name; not qvse's own subject)\n"
     "and the names of all events of the namespace.\n"},
    {TCommand::Watch, "watch", "NAMESPACE", 1, 1, false,
     "Prints registry changes as they happen, after a first line \"ready subject ...\":\n"
     "  registered|unregistered subject HANDLE \"NAME\" producer|listener\n"
     "  published|unpublished|monitored|ignored event HANDLE \"NAME\" by subject HANDLE \"NAME\"\n"
     "Runs until SIGINT or SIGTERM (exit 0).\n"},
};

constexpr char kOverview[] =
    "qvse: a command-line subject of a shared event namespace.\n"
    "\n"
    "usage: qvse COMMAND [OPTIONS] OPERANDS...\n"
    "       qvse --help | qvse COMMAND --help\n"
    "\n"
    "commands:\n";

constexpr char kCommonOptions[] =
    "  --name NAME      subject name (default: qvse-COMMAND-PID)\n";

constexpr char kSendOptions[] =
    "  --count N        sends to make, 1..1000000 (default 1)\n"
    "  --interval MS    pause between sends, pumping messages meanwhile (default 0)\n"
    "  --timeout MS     give up when no acknowledgment arrives for MS ms (default 10000)\n";

constexpr char kExitCodes[] =
    "exit codes:\n"
    "  0  success\n"
    "  1  a manager operation failed (its message is on stderr), or an unexpected error\n"
    "  2  bad command line\n"
    "  3  the subject could not register in the namespace\n"
    "  4  acknowledgments still missing when the time-out passed\n"
    "  5  stopped by SIGINT or SIGTERM before every send was acknowledged\n"
    "\n"
    "Text in quotes is printed with \\\\, \\\", \\n, \\r, \\t and \\xHH escapes.\n";

const TCommandInfo* FindCommand(std::string_view name) {
  for (const TCommandInfo& info : kCommands)
    if (name == info.name) return &info;
  return nullptr;
}

const TCommandInfo& InfoOf(TCommand command) {
  for (const TCommandInfo& info : kCommands)
    if (info.command == command) return info;
  throw std::logic_error("qvse: no such command");
}

uint32_t ParseNumber(TCommand command, std::string_view option, std::string_view text,
                     uint32_t low, uint32_t high) {
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high)
    throw EUsage(command, std::string(option) + " needs a whole number from " +
                              std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
                              std::string(text) + "\"");
  return value;
}

// An option of the command with its value, given as "--opt VALUE" or "--opt=VALUE".
void ParseOption(const TCommandInfo& info, std::string_view arg, const std::vector<std::string>& args,
                 size_t& i, TOptions& options) {
  std::string_view key = arg;
  std::string value;
  bool inlineValue = false;
  if (size_t eq = arg.find('='); eq != std::string_view::npos) {
    key = arg.substr(0, eq);
    value = std::string(arg.substr(eq + 1));
    inlineValue = true;
  }
  const bool known = key == "--name" || (info.sends && (key == "--count" || key == "--interval" ||
                                                        key == "--timeout"));
  if (!known)
    throw EUsage(info.command, "unknown option " + std::string(key) + " for " + info.name);
  if (!inlineValue) {
    if (i + 1 >= args.size()) throw EUsage(info.command, std::string(key) + " needs a value");
    value = args[++i];
  }
  constexpr uint32_t kMaxMs = 86400000;
  if (key == "--name") {
    if (value.empty()) throw EUsage(info.command, "--name needs a non-empty name");
    options.name = value;
  } else if (key == "--count") {
    options.count = ParseNumber(info.command, key, value, 1, 1000000);
  } else if (key == "--interval") {
    options.intervalMs = ParseNumber(info.command, key, value, 0, kMaxMs);
  } else {
    options.timeoutMs = ParseNumber(info.command, key, value, 1, kMaxMs);
  }
}

void AssignOperands(const TCommandInfo& info, std::vector<std::string>& operands, TOptions& options) {
  const size_t n = operands.size();
  if (n < info.minOperands || (info.maxOperands != 0 && n > info.maxOperands))
    throw EUsage(info.command, std::string(n < info.minOperands ? "missing operands" : "too many operands") +
                                   "; usage: qvse " + info.name + " " + info.operands);
  options.nameSpace = operands[0];
  if (options.nameSpace.empty()) throw EUsage(info.command, "NAMESPACE must not be empty");
  switch (info.command) {
    case TCommand::Listen:
      options.events.assign(operands.begin() + 1, operands.end());
      break;
    case TCommand::Broadcast:
      options.events = {operands[1]};
      options.data = operands[2];
      break;
    case TCommand::Send:
      options.subject = operands[1];
      options.events = {operands[2]};
      options.data = operands[3];
      if (options.subject.empty()) throw EUsage(info.command, "SUBJECT must not be empty");
      break;
    default:
      break;
  }
}

}  // namespace

const char* CommandName(TCommand command) {
  return command == TCommand::None ? "" : InfoOf(command).name;
}

TOptions ParseArguments(const std::vector<std::string>& args) {
  TOptions options;
  if (args.empty()) throw EUsage(TCommand::None, "no command given");
  if (args[0] == "--help" || args[0] == "-h") {
    options.help = true;
    return options;
  }
  const TCommandInfo* info = FindCommand(args[0]);
  if (!info) throw EUsage(TCommand::None, "unknown command \"" + args[0] + "\"");
  options.command = info->command;

  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      operands.push_back(args[i]);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else {
      ParseOption(*info, arg, args, i, options);
    }
  }
  if (!options.help) AssignOperands(*info, operands, options);
  return options;
}

std::string HelpText(TCommand command) {
  if (command == TCommand::None) {
    std::string text = kOverview;
    for (const TCommandInfo& info : kCommands)
      text += std::string("  ") + info.name + " " + info.operands + "\n";
    text += "\noptions:\n";
    text += kCommonOptions;
    text += kSendOptions;
    text += "  (--count, --interval and --timeout for broadcast and send only; \"--\" ends options)\n\n";
    return text + kExitCodes;
  }
  const TCommandInfo& info = InfoOf(command);
  std::string text = std::string("usage: qvse ") + info.name + " [OPTIONS] " + info.operands + "\n\n" +
                     info.help + "\noptions:\n" + kCommonOptions;
  if (info.sends) text += kSendOptions;
  return text + "\n" + kExitCodes;
}

}  // namespace qvse

/*
 * Turns the argument list into a TOptions and builds the help texts, both driven by one table with
 * a row per command. ParseArguments finds the row first, because it decides which options are
 * known, how many operands are right and what count starts as. Options are stored as they are met,
 * while operands are assigned only after the last argument, since a --data-file anywhere changes
 * how many are needed. A mistake in the arguments raises EUsage.
 */
#include "tools/QvseOptions.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "event_service/QvSEMessages.h"

namespace qvse {
namespace {

// One row of the table that parsing, operand checks and help share. ParseOption accepts --count on
// counts alone, so a row with sends set needs counts set too. The operand limits include DATA
// where the command carries it.
struct CommandInfo {
  TCommand command;
  const char* name;
  const char* operands;  // for the usage line
  size_t minOperands;
  size_t maxOperands;  // 0: no limit
  bool sends;          // takes --count, --interval and --timeout
  bool counts;         // takes --count
  bool carriesData;    // takes --data-file instead of its last operand, DATA
  const char* help;
};

// Rows are found by name or command, so their order shows only in the overview. Each minOperands
// is at least 1, which AssignOperands relies on when it reads operand 0.
constexpr CommandInfo kCommands[] = {
    {TCommand::Listen, "listen", "NAMESPACE EVENT...", 2, 0, false, true, false,
     "Registers a listener, monitors the events and prints one line per received event:\n"
     "  received producer HANDLE \"NAME\" event HANDLE \"NAME\" data \"DATA\"\n"
     "after a first line \"ready subject HANDLE \"NAME\"\". Runs until SIGINT or SIGTERM\n"
     "(exit 0), or with --count until that many of the named events have arrived; stdin\n"
     "is not read. A send of another event addressed to this subject is printed too, but\n"
     "not counted.\n"},
    {TCommand::Broadcast, "broadcast", "NAMESPACE EVENT DATA", 3, 3, true, true, true,
     "Registers a producer, publishes EVENT and broadcasts it with DATA --count times,\n"
     "at most 64 unacknowledged at once. Prints one line per acknowledgment:\n"
     "  acknowledged send HANDLE event \"NAME\" round-trip MS ms\n"
     "(send handle 0: nobody monitors the event). Exit 0 once every send is acknowledged.\n"
     "With --data-file the data is the file's bytes and DATA is left out.\n"},
    {TCommand::Send, "send", "NAMESPACE SUBJECT EVENT DATA", 4, 4, true, true, true,
     "As broadcast, but sends only to SUBJECT: the handle (decimal) or the name (compared\n"
     "ignoring case) of exactly one registered subject.\n"},
    {TCommand::List, "list", "NAMESPACE", 1, 1, false, false, false,
     "Prints the producers and the listeners (handle and name; not qvse's own subject)\n"
     "and the names of all events of the namespace.\n"},
    {TCommand::Watch, "watch", "NAMESPACE", 1, 1, false, false, false,
     "Prints registry changes as they happen, after a first line \"ready subject ...\":\n"
     "  registered|unregistered subject HANDLE \"NAME\" producer|listener\n"
     "  published|unpublished|monitored|ignored event HANDLE \"NAME\" by subject HANDLE \"NAME\"\n"
     "Runs until SIGINT or SIGTERM (exit 0).\n"},
};

constexpr char kOverview[] =
    "qvse: a command-line subject of a shared event namespace.\n"
    "\n"
    "usage: qvse [--json] COMMAND [OPTIONS] OPERANDS...\n"
    "       qvse --help | qvse COMMAND --help\n"
    "\n"
    "commands:\n";

constexpr char kCommonOptions[] =
    "  --name NAME      subject name (default: qvse-COMMAND-PID)\n"
    "  --json           one JSON object per line instead of text (see qvse --help)\n";

constexpr char kListenOptions[] =
    "  --count N        exit after N of the named events, 1..1000000 (default: run until\n"
    "                   stopped)\n";

// Ranges and defaults are written out by hand: ParseOption enforces the ranges and TOptions holds
// the defaults, so a change there needs one here.
constexpr char kSendOptions[] =
    "  --count N        sends to make, 1..1000000 (default 1)\n"
    "  --interval MS    pause between sends, pumping messages meanwhile (default 0)\n"
    "  --timeout MS     give up when no acknowledgment arrives for MS ms (default 10000)\n"
    "  --data-file FILE the data: the bytes of FILE, or of standard input for -\n";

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

// The member names and type values repeat what the JSON report writes, so both have to change
// together.
constexpr char kJsonOutput[] =
    "JSON output (--json, before or after the command): every line on stdout is one JSON\n"
    "object; its \"type\" says which:\n"
    "  ready           \"subject\": SUBJECT\n"
    "  received        \"producer\": SUBJECT, \"event\": EVENT, \"data\": TEXT\n"
    "  acknowledged    \"send\": HANDLE, \"event\": EVENT, \"round_trip_ms\": NUMBER\n"
    "  registered, unregistered\n"
    "                  \"subject\": SUBJECT, \"role\": \"producer\" or \"listener\"\n"
    "  published, unpublished, monitored, ignored\n"
    "                  \"event\": EVENT, \"subject\": SUBJECT\n"
    "  list            \"producers\": [SUBJECT...], \"listeners\": [SUBJECT...], \"events\": [TEXT...]\n"
    "where SUBJECT and EVENT are {\"handle\": HANDLE, \"name\": TEXT}. Names and data are\n"
    "UTF-8 strings: each byte that is not part of valid UTF-8 is replaced by U+FFFD, and\n"
    "data that is not valid UTF-8 comes whole in \"data_base64\" as well.\n"
    "Messages on stderr stay text.\n";

const CommandInfo* FindCommand(std::string_view name) {
  for (const CommandInfo& info : kCommands)
    if (name == info.name) return &info;
  return nullptr;
}

// For commands that have a row. None has no row and would end in the logic_error, so callers
// handle it first.
const CommandInfo& InfoOf(TCommand command) {
  for (const CommandInfo& info : kCommands)
    if (info.command == command) return info;
  throw std::logic_error("qvse: no such command");
}

// Takes digits only: from_chars skips no blanks and accepts no plus sign, nor a minus for an
// unsigned type. With "10ms" it stops after 10, short of the end, so the text is refused;
// 4294967296 does not fit and comes back as an error, not wrapped.
uint32_t ParseNumber(TCommand command, std::string_view option, std::string_view text, uint32_t low, uint32_t high) {
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    throw EUsage(command, std::string(option) + " needs a whole number from " + std::to_string(low) + " to " +
                              std::to_string(high) + ", not \"" + std::string(text) + "\"");
  return value;
}

// An option of the command with its value, given as "--opt VALUE" or "--opt=VALUE".
void ParseOption(const CommandInfo& info, std::string_view arg, const std::vector<std::string>& args, size_t& i,
                 TOptions& options) {
  std::string_view key = arg;
  std::string value;
  bool inlineValue = false;
  // Splits at the first = only, so --name=a=b gives the value a=b. inlineValue keeps --name= apart
  // from --name: the first has an empty value and must not take the next argument.
  if (size_t eq = arg.find('='); eq != std::string_view::npos) {
    key = arg.substr(0, eq);
    value = std::string(arg.substr(eq + 1));
    inlineValue = true;
  }
  // Checked before a value is taken, so an option the command lacks is reported as unknown, not as
  // missing its value. For listen, --count passes and --interval does not.
  const bool known = key == "--name" || key == "--json" || (info.counts && key == "--count") ||
                     (info.sends && (key == "--interval" || key == "--timeout")) ||
                     (info.carriesData && key == "--data-file");
  if (!known) throw EUsage(info.command, "unknown option \"" + std::string(key) + "\" for " + info.name);
  if (key == "--json") {
    if (inlineValue) throw EUsage(info.command, "--json takes no value");
    options.json = true;
    return;
  }
  if (!inlineValue) {
    if (i + 1 >= args.size()) throw EUsage(info.command, std::string(key) + " needs a value");
    // i is the caller's loop index, so moving it keeps the value from being read again as an
    // operand. The value is taken whatever it looks like, which lets a lone - follow --data-file.
    value = args[++i];
  }
  constexpr uint32_t kMaxMs = 86400000;
  if (key == "--name") {
    if (value.empty()) throw EUsage(info.command, "--name needs a non-empty name");
    options.name = value;
  } else if (key == "--data-file") {
    if (value.empty()) throw EUsage(info.command, "--data-file needs a file name, or - for standard input");
    options.dataFile = value;
  } else if (key == "--count") {
    options.count = ParseNumber(info.command, key, value, 1, 1000000);
  } else if (key == "--interval") {
    options.intervalMs = ParseNumber(info.command, key, value, 0, kMaxMs);
  } else {
    // Just --timeout is left here, as the known test let nothing else through. Zero is refused,
    // unlike for --interval.
    options.timeoutMs = ParseNumber(info.command, key, value, 1, kMaxMs);
  }
}

// What the manager refuses as an event name: one that is blank, or that holds a control
// character once the blanks at its ends are gone. Told here, as the mistake of the command
// line it is.
void CheckEventName(TCommand command, const std::string& event) {
  // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as less than a space where char is
  // signed.
  auto blank = [](unsigned char c) { return c <= ' ' || c == 0x7F; };
  auto begin = std::find_if_not(event.begin(), event.end(), blank);
  // base() of the reverse search points just past the last non-blank byte. With nothing but
  // blanks, begin stands at the end of the string and end at its start; for an empty name the two
  // are equal.
  auto end = std::find_if_not(event.rbegin(), event.rend(), blank).base();
  if (begin >= end) throw EUsage(command, "EVENT must not be empty or blank");
  // Looks only between the ends: a name with a space inside or a line feed at its end passes, and
  // is kept unchanged in options.events, while a tab in the middle is refused.
  if (std::any_of(begin, end, [](unsigned char c) { return c < ' ' || c == 0x7F; }))
    throw EUsage(command, "EVENT must not hold control characters, as \"" + event + "\" does");
}

void AssignOperands(const CommandInfo& info, std::vector<std::string>& operands, TOptions& options) {
  // With --data-file the data comes from there, not from the last operand.
  const size_t fromFile = options.dataFile.empty() ? 0 : 1;
  // The file counts as the DATA operand. Send with --data-file and three operands gives n = 4 and
  // passes; with DATA as well n is 5, too many.
  const size_t n = operands.size() + fromFile;
  if (n < info.minOperands || (info.maxOperands != 0 && n > info.maxOperands))
    throw EUsage(info.command, std::string(n < info.minOperands ? "missing operands" : "too many operands") +
                                   "; usage: qvse " + info.name + " " + info.operands +
                                   (info.carriesData ? " (or --data-file FILE without DATA)" : ""));
  // Fills the place of DATA with an empty string, so that operands[2] or operands[3] exists below;
  // the command reads dataFile instead.
  if (fromFile) operands.emplace_back();
  options.nameSpace = operands[0];
  if (options.nameSpace.empty()) throw EUsage(info.command, "NAMESPACE must not be empty");
  if (options.nameSpace.size() > qv::kQvSEMaxNamespaceLength)
    throw EUsage(info.command, "NAMESPACE is too long: " + std::to_string(options.nameSpace.size()) +
                                   " bytes (at most " + std::to_string(qv::kQvSEMaxNamespaceLength) + ")");
  switch (info.command) {
    case TCommand::Listen: options.events.assign(operands.begin() + 1, operands.end()); break;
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
    default: break;
  }
  for (const std::string& event : options.events) CheckEventName(info.command, event);
}

}  // namespace

const char* CommandName(TCommand command) { return command == TCommand::None ? "" : InfoOf(command).name; }

TOptions ParseArguments(const std::vector<std::string>& args) {
  TOptions options;
  size_t first = 0;  // the command, after the options that come before it
  for (; first < args.size() && args[first] == "--json"; ++first) options.json = true;
  if (first == args.size()) throw EUsage(TCommand::None, "no command given");
  // Help before a command returns at once with the command still None, which selects the overview;
  // later arguments are not looked at.
  if (args[first] == "--help" || args[first] == "-h") {
    options.help = true;
    return options;
  }
  const CommandInfo* info = FindCommand(args[first]);
  if (!info && args[first].starts_with("-"))
    throw EUsage(TCommand::None,
                 "unknown option \"" + args[first] + "\" (only --json and --help may come before the command)");
  if (!info) throw EUsage(TCommand::None, "unknown command \"" + args[first] + "\"");
  options.command = info->command;
  // The default of 1 suits sends; listen needs 0 to run without end. Set before the options are
  // read, so that --count still overrides it.
  if (!info->sends) options.count = 0;

  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (size_t i = first + 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone - is an operand. Other text that starts with a dash, such as the data -5, is taken as
    // an option unless -- comes before it.
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      operands.push_back(args[i]);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      // Parsing goes on, so a bad option after --help still raises EUsage.
      options.help = true;
    } else {
      ParseOption(*info, arg, args, i, options);
    }
  }
  // Skipped for help, so that qvse send --help works without operands.
  if (!options.help) AssignOperands(*info, operands, options);
  return options;
}

std::string HelpText(TCommand command) {
  if (command == TCommand::None) {
    std::string text = kOverview;
    for (const CommandInfo& info : kCommands) text += std::string("  ") + info.name + " " + info.operands + "\n";
    // A program of its own behind the same name, with options of its own.
    text +=
        "\nqvse bridge carries a namespace to other machines over an MQTT broker: see\n"
        "qvse bridge --help and the manual's BRIDGE section.\n";
    text += "\noptions:\n";
    text += kCommonOptions;
    text += kSendOptions;
    text +=
        "  (--interval, --timeout and --data-file for broadcast and send only; for listen,\n"
        "  --count is the number of the named events after which it exits; \"--\" ends\n"
        "  options)\n\n";
    return text + kExitCodes + "\n" + kJsonOutput;
  }
  const CommandInfo& info = InfoOf(command);
  std::string text = std::string("usage: qvse ") + info.name + " [OPTIONS] " + info.operands + "\n\n" + info.help +
                     "\noptions:\n" + kCommonOptions;
  // sends is tested first because those rows have counts set as well, and would otherwise get
  // listen's meaning of --count.
  if (info.sends) text += kSendOptions;
  else if (info.counts) text += kListenOptions;
  return text + "\n" + kExitCodes;
}

}  // namespace qvse

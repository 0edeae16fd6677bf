/*
 * Runs the bridge as a command: arguments become settings, then a loop alternates between the
 * bridge's timers and the signal pump until a stop signal or a failure. The bridge speaks only
 * through the notify callback, which renders each notice as one line of text or JSON. Bad usage is
 * told apart from a bridge that cannot go on by exception type, and that decides the exit code.
 */
#include "bridge/QvBridgeCommand.h"

#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "platform/win32/Win32SignalPump.h"
#include "qvsharedevents/Win32.h"

namespace qvbridge {

namespace {

// The ranges and defaults here are plain text: a change to the Number calls in
// ParseBridgeArguments, or to the initial values in TBridgeSettings and TBrokerOptions, has to be
// repeated here.
constexpr char kHelp[] =
    "usage: qvse bridge NAMESPACE --broker mqtt://HOST[:PORT]|mqtts://HOST[:PORT] [OPTIONS]\n"
    "\n"
    "Carries the namespace to the other sites of the broker: each of their subjects\n"
    "appears here as NAME@SITE, and events, sends and their acknowledgments cross.\n"
    "One bridge per namespace and machine. Runs until SIGINT or SIGTERM.\n"
    "\n"
    "options:\n"
    "  --site NAME            this site's name (default: the host name)\n"
    "  --json                 one JSON object per line: log lines and delivery reports\n"
    "  --cafile FILE          CA certificates for mqtts://\n"
    "  --cert FILE --key FILE this site's client certificate and key, for mqtts://\n"
    "  --username NAME        user name for the broker\n"
    "  --password-file FILE   the password, on the file's first line\n"
    "  --keepalive SECONDS    MQTT keepalive, 5..3600 (default 5)\n"
    "  --lease SECONDS        site lease, 3..3600 (default 15): a site not heard from\n"
    "                         this long is dropped\n"
    "  --report-timeout MS    a site that has not reported an event by then counts\n"
    "                         as gone for it, 100..600000 (default 10000)\n"
    "  --allow-plaintext      allow mqtt:// to a broker that is not on this machine\n"
    "\n"
    "exit codes: 0 stopped by a signal, 1 the bridge could not go on, 2 bad command line\n";

// Both limits are included. The whole text must be consumed: "12x" stops after 2 of 3 characters
// and is refused.
uint32_t Number(const std::string& option, const std::string& text, uint32_t low, uint32_t high) {
  size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // An empty text needs its own test, since used and size are then both 0. So does the minus sign,
  // because stoul accepts "-1" and wraps it to a huge value.
  if (used != text.size() || text.empty() || text[0] == '-' || value < low || value > high)
    throw EBridgeUsage(option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) +
                       ", not \"" + text + "\"");
  return static_cast<uint32_t>(value);
}

void Print(FILE* to, const std::string& line) {
  // The flush makes a line reach a reader at once when the output is a pipe, which stdio would
  // otherwise buffer in blocks.
  std::fputs((line + "\n").c_str(), to);
  std::fflush(to);
}

const char* KindName(TBridgeNotice::TKind kind) {
  switch (kind) {
    case TBridgeNotice::TKind::Info: return "info";
    case TBridgeNotice::TKind::Warning: return "warning";
    case TBridgeNotice::TKind::Error: return "error";
    case TBridgeNotice::TKind::Report: return "report";
  }
  return "info";
}

std::string JsonLine(const TBridgeNotice& notice) {
  nlohmann::json line{{"type", KindName(notice.Kind)}};
  if (notice.Kind == TBridgeNotice::TKind::Report) {
    line["site"] = notice.Site;
    line["event"] = notice.Event;
    line["producer"] = notice.Producer;
    line["taken"] = notice.Taken;
    line["gone"] = notice.Gone;
    line["ms"] = notice.Milliseconds;
  } else {
    line["text"] = notice.Text;
  }
  // An indent of -1 keeps the object on one line, and line breaks within strings are escaped.
  // Names that are not valid UTF-8 get replacement characters; the default handler would throw
  // instead.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A report reads, for example, "report site b event Save of editor: 2 took it in 12.346 ms, viewer
// gone".
std::string TextLine(const TBridgeNotice& notice) {
  if (notice.Kind != TBridgeNotice::TKind::Report) return notice.Text;
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.3f", notice.Milliseconds);
  std::string line = "report site " + notice.Site + " event " + notice.Event + " of " + notice.Producer + ": " +
                     std::to_string(notice.Taken) + " took it in " + ms + " ms";
  for (const std::string& gone : notice.Gone) line += ", " + gone + " gone";
  return line;
}

}  // namespace

const char* BridgeHelpText() { return kHelp; }

TBridgeCommandLine ParseBridgeArguments(const std::vector<std::string>& args) {
  TBridgeCommandLine line;
  std::vector<std::string> operands;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Steps i onto the value, so the loop does not read it again as an option. arg still refers to
    // the option's own element, which keeps its name right in messages. The next argument is taken
    // whatever it looks like: "--site --json" names the site "--json".
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw EBridgeUsage(arg + " needs a value");
      return args[++i];
    };
    TBrokerOptions& broker = line.Settings.Broker;
    // A repeated option overwrites the earlier value. A lone "-" is not an option and lands among
    // the operands.
    if (arg == "--help" || arg == "-h") line.Help = true;
    else if (arg == "--json") line.Json = true;
    else if (arg == "--broker") broker.Url = value();
    else if (arg == "--site") line.Settings.Site = value();
    else if (arg == "--cafile") broker.CaFile = value();
    else if (arg == "--cert") broker.CertFile = value();
    else if (arg == "--key") broker.KeyFile = value();
    else if (arg == "--username") broker.Username = value();
    else if (arg == "--password-file") broker.PasswordFile = value();
    else if (arg == "--allow-plaintext") broker.AllowPlaintext = true;
    else if (arg == "--keepalive") broker.KeepAliveSeconds = Number(arg, value(), 5, 3600);
    else if (arg == "--lease") line.Settings.LeaseSeconds = Number(arg, value(), 3, 3600);
    else if (arg == "--report-timeout") line.Settings.ReportTimeoutMs = Number(arg, value(), 100, 600000);
    else if (arg.size() > 1 && arg[0] == '-') throw EBridgeUsage("unknown option " + arg);
    else operands.push_back(arg);
  }
  // Help needs no namespace or broker, so it returns before those checks; the settings may be
  // incomplete then. An unknown option beside --help has already thrown.
  if (line.Help) return line;
  if (operands.size() != 1) throw EBridgeUsage("give one NAMESPACE");
  if (operands[0].empty()) throw EBridgeUsage("the namespace is empty");
  if (line.Settings.Broker.Url.empty()) throw EBridgeUsage("--broker is required");
  line.Settings.NameSpace = operands[0];
  return line;
}

int RunBridgeCommand(const std::vector<std::string>& args) {
  TBridgeCommandLine line;
  try {
    line = ParseBridgeArguments(args);
  } catch (const EBridgeUsage& error) {
    Print(stderr, std::string("qvse bridge: ") + error.what());
    Print(stderr, "see 'qvse bridge --help'");
    return 2;
  }
  if (line.Help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // Before the bridge's threads start: they inherit the blocked stop signals.
  win32::TSignalPump loop;
  const bool json = line.Json;
  const auto notify = [json](const TBridgeNotice& notice) {
    // Reports go to stdout in text mode too, apart from the log lines on stderr; with --json both
    // share stdout.
    FILE* to = notice.Kind == TBridgeNotice::TKind::Report || json ? stdout : stderr;
    Print(to, json ? JsonLine(notice) : TextLine(notice));
  };
  // The handler holds its own copy of notify, which captures just a bool by value and so refers to
  // no local of this function.
  win32::SetApplicationExceptionHandler(
      [notify](const std::exception& error) { notify({.Kind = TBridgeNotice::TKind::Error, .Text = error.what()}); });
  // EBridgeUsage is an invalid_argument and ends in exit code 2; EBridgeRefused is a runtime_error
  // and ends in 1. The invalid_argument handler has to stay first, as the general one would catch
  // both.
  try {
    TBridge bridge(line.Settings, notify);
    bridge.Start();
    while (bridge.Failed().empty()) {
      // Tick runs before the first wait, and it clears the flag behind TickDue by resyncing; were
      // the flag left set, Run's condition would hold at once on each pass.
      const auto next = bridge.Tick();
      if (loop.Run([&] { return bridge.TickDue() || !bridge.Failed().empty(); }, next) ==
          win32::TSignalPump::TResult::Stopped)
        break;
    }
    // Reached after a signal and after a failure alike; Stop itself tells them apart and leaves
    // the site's record alone when another bridge has taken the site.
    bridge.Stop();
    if (!bridge.Failed().empty()) {
      notify({.Kind = TBridgeNotice::TKind::Error, .Text = bridge.Failed()});
      return 1;
    }
    return 0;
  } catch (const std::invalid_argument& error) {
    // A site or namespace that the topics cannot hold, or unusable broker options.
    Print(stderr, std::string("qvse bridge: ") + error.what());
    return 2;
  } catch (const std::exception& error) {
    Print(stderr, std::string("qvse bridge: ") + error.what());
    return 1;
  }
}

}  // namespace qvbridge

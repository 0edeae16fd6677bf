// qvse listen: monitors events and prints what arrives until told to stop, or until
// --count of the named events have arrived.
#include <algorithm>

#include "qvsharedevents/SysUtils.h"
#include "tools/QvseCommands.h"
#include "tools/QvseText.h"

namespace qvse {

int RunListen(const TOptions& options, win32::TSignalPump& loop, const TQvseReport& report) {
  auto manager = OpenSubject(options, false);
  // A send reaches its target whatever the target monitors: a tester greets every
  // listener with Hello. Such events are shown, but only the named ones end the wait.
  auto named = [&options](const std::string& eventName) {
    return std::any_of(options.events.begin(), options.events.end(),
                       [&](const std::string& event) { return rtl::SameText(rtl::Trim(event), eventName); });
  };
  uint32_t received = 0;
  manager->SetOnEventReceived([&](qv::TQvSharedEventManager&, qv::TQvSEHandle producer, const std::string& producerName,
                                  qv::TQvSEHandle event, const std::string& eventName, const std::string& data) {
    // Events that one dispatch delivers after the last counted one are not printed.
    if (options.count != 0 && received == options.count) return;
    if (named(eventName)) ++received;
    PrintLine(report.Received(producer, producerName, event, eventName, data));
  });
  for (const std::string& event : options.events)
    Require(manager->MonitorEvent(event), *manager, "cannot monitor " + Quote(event));
  PrintLine(report.Ready(manager->SubjectHandle(), manager->SubjectName()));
  loop.Run([&] { return options.count != 0 && received == options.count; });
  return kExitOk;
}

}  // namespace qvse

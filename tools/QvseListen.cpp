// qvse listen: monitors events and prints what arrives until told to stop, or until
// --count events have arrived.
#include "tools/QvseCommands.h"
#include "tools/QvseText.h"

namespace qvse {

int RunListen(const TOptions& options, win32::TSignalPump& loop, const TQvseReport& report) {
  auto manager = OpenSubject(options, false);
  uint32_t received = 0;
  manager->SetOnEventReceived([&](qv::TQvSharedEventManager&, qv::TQvSEHandle producer, const std::string& producerName,
                                  qv::TQvSEHandle event, const std::string& eventName, const std::string& data) {
    // Events that one dispatch delivers after the last counted one are not printed.
    if (options.count != 0 && received == options.count) return;
    ++received;
    PrintLine(report.Received(producer, producerName, event, eventName, data));
  });
  for (const std::string& event : options.events)
    Require(manager->MonitorEvent(event), *manager, "cannot monitor " + Quote(event));
  PrintLine(report.Ready(manager->SubjectHandle(), manager->SubjectName()));
  loop.Run([&] { return options.count != 0 && received == options.count; });
  return kExitOk;
}

}  // namespace qvse

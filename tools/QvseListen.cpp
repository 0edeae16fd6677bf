// qvse listen: monitors events and prints what arrives until told to stop.
#include "tools/QvseCommands.h"
#include "tools/QvseText.h"

namespace qvse {

int RunListen(const TOptions& options, TQvseLoop& loop) {
  auto manager = OpenSubject(options, false);
  manager->SetOnEventReceived([](qv::TQvSharedEventManager&, qv::TQvSEHandle producer,
                                 const std::string& producerName, qv::TQvSEHandle event,
                                 const std::string& eventName, const std::string& data) {
    PrintLine("received producer " + std::to_string(producer) + " " + Quote(producerName) +
              " event " + std::to_string(event) + " " + Quote(eventName) + " data " + Quote(data));
  });
  for (const std::string& event : options.events)
    Require(manager->MonitorEvent(event), *manager, "cannot monitor " + Quote(event));
  PrintLine("ready " + SubjectText(manager->SubjectHandle(), manager->SubjectName()));
  loop.Run([] { return false; });
  return kExitOk;
}

}  // namespace qvse

// qvse watch: prints registrations and event changes of the namespace as they happen.
#include "tools/QvseCommands.h"

namespace qvse {

int RunWatch(const TOptions& options, win32::TSignalPump& loop, const TQvseReport& report) {
  auto manager = OpenSubject(options, false);
  // Makes one handler per kind of change. The handler copies change, because the parameter is gone
  // once this factory returns; report is held by reference and must outlive the handlers.
  auto printSubject = [&report](const std::string& change) -> qv::TQvSEManagerSubjectNotify {
    return [&report, change](qv::TQvSharedEventManager&, qv::TQvSEHandle subject, const std::string& name,
                             bool isProducer) { PrintLine(report.SubjectChanged(change, subject, name, isProducer)); };
  };
  auto printChange = [&report](const std::string& change) -> qv::TQvSEManagerEventChangeNotify {
    return [&report, change](qv::TQvSharedEventManager&, qv::TQvSEHandle subject, const std::string& subjectName,
                             qv::TQvSEHandle event, const std::string& eventName) {
      PrintLine(report.EventChanged(change, event, eventName, subject, subjectName));
    };
  };
  // The handlers are set before the ready line is printed, so whoever acts on that line finds them
  // in place.
  manager->SetOnSubjectRegistered(printSubject("registered"));
  manager->SetOnSubjectUnregistered(printSubject("unregistered"));
  manager->SetOnEventPublished(printChange("published"));
  manager->SetOnEventUnpublished(printChange("unpublished"));
  manager->SetOnEventMonitored(printChange("monitored"));
  manager->SetOnEventIgnored(printChange("ignored"));
  PrintLine(report.Ready(manager->SubjectHandle(), manager->SubjectName()));
  // Watch has no count to reach: the condition is never true, and the loop ends only when Run
  // itself stops.
  loop.Run([] { return false; });
  return kExitOk;
}

}  // namespace qvse

// qvse watch: prints registrations and event changes of the namespace as they happen.
#include "tools/QvseCommands.h"
#include "tools/QvseText.h"

namespace qvse {
namespace {

qv::TQvSEManagerSubjectNotify PrintSubject(const std::string& verb) {
  return [verb](qv::TQvSharedEventManager&, qv::TQvSEHandle subject, const std::string& name,
                bool isProducer) {
    PrintLine(verb + " " + SubjectText(subject, name) + (isProducer ? " producer" : " listener"));
  };
}

qv::TQvSEManagerEventChangeNotify PrintChange(const std::string& verb) {
  return [verb](qv::TQvSharedEventManager&, qv::TQvSEHandle subject, const std::string& subjectName,
                qv::TQvSEHandle event, const std::string& eventName) {
    PrintLine(verb + " event " + std::to_string(event) + " " + Quote(eventName) + " by " +
              SubjectText(subject, subjectName));
  };
}

}  // namespace

int RunWatch(const TOptions& options, TQvseLoop& loop) {
  auto manager = OpenSubject(options, false);
  manager->SetOnSubjectRegistered(PrintSubject("registered"));
  manager->SetOnSubjectUnregistered(PrintSubject("unregistered"));
  manager->SetOnEventPublished(PrintChange("published"));
  manager->SetOnEventUnpublished(PrintChange("unpublished"));
  manager->SetOnEventMonitored(PrintChange("monitored"));
  manager->SetOnEventIgnored(PrintChange("ignored"));
  PrintLine("ready " + SubjectText(manager->SubjectHandle(), manager->SubjectName()));
  loop.Run([] { return false; });
  return kExitOk;
}

}  // namespace qvse

// qvse list: the producers, listeners and events of the namespace.
#include "qvsharedevents/StringLists.h"
#include "tools/QvseCommands.h"
#include "tools/QvseDirectory.h"

namespace qvse {

int RunList(const TOptions& options, win32::TSignalPump&, const TQvseReport& report) {
  auto manager = OpenSubject(options, false);
  rtl::TStringList eventList;
  // A failure raises here, before anything is printed, so stdout never holds half a listing.
  Require(manager->GetEvents(eventList), *manager, "cannot read the events");
  std::vector<TQvseSubjectInfo> subjects = TQvseDirectory(options.nameSpace).Subjects();
  // OpenSubject has registered the command's own subject, so it is dropped here, by handle,
  // because another subject may have the same name.
  std::erase_if(subjects, [&](const TQvseSubjectInfo& subject) { return subject.handle == manager->SubjectHandle(); });
  std::vector<std::string> events;
  for (int32_t i = 0; i < eventList.Count(); ++i) events.push_back(eventList.Strings(i));
  PrintLine(report.Listing(subjects, events));
  return kExitOk;
}

}  // namespace qvse

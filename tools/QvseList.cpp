// qvse list: the producers, listeners and events of the namespace.
#include "platform/rtl/StringLists.h"
#include "tools/QvseCommands.h"
#include "tools/QvseDirectory.h"
#include "tools/QvseText.h"

namespace qvse {

int RunList(const TOptions& options, TQvseLoop&) {
  auto manager = OpenSubject(options, false);
  rtl::TStringList events;
  Require(manager->GetEvents(events), *manager, "cannot read the events");
  std::vector<TQvseSubjectInfo> subjects = TQvseDirectory(options.nameSpace).Subjects();

  for (bool producers : {true, false}) {
    PrintLine(producers ? "producers:" : "listeners:");
    for (const TQvseSubjectInfo& subject : subjects)
      if (subject.isProducer == producers && subject.handle != manager->SubjectHandle())
        PrintLine("  " + std::to_string(subject.handle) + " " + Quote(subject.name));
  }
  PrintLine("events:");
  for (int32_t i = 0; i < events.Count(); ++i) PrintLine("  " + Quote(events.Strings(i)));
  return kExitOk;
}

}  // namespace qvse

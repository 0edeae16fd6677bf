/*
 * Builds the tables of one namespace, with the object itself as their manager link, and copies the
 * subject entries into plain structs.
 */
#include "tools/QvseDirectory.h"

#include "tools/QvseCommands.h"

namespace qvse {

// subjects_ is handed counters_ and mappings_, so both must stay declared before it.
TQvseDirectory::TQvseDirectory(const std::string& nameSpace)
    : counters_(nameSpace), mappings_(nameSpace), subjects_(nameSpace, counters_, mappings_, *this) {}

std::vector<TQvseSubjectInfo> TQvseDirectory::Subjects() {
  qv::TQvSESubjectList* list = subjects_.CurrentList();
  if (!list) throw EQvseFailure(kExitFailed, "cannot read the subjects of the namespace in time");
  std::vector<TQvseSubjectInfo> subjects;
  for (int32_t i = 0; i < list->Count(); ++i) {
    qv::TQvSESubject* subject = list->Items(i);
    subjects.push_back({subject->Handle(), subject->Name(), subject->IsProducer()});
  }
  return subjects;
}

}  // namespace qvse

/*
 * Turns the namespace's subjects table into plain records that hold their own copies of the names.
 */
#include "tools/QvseDirectory.h"

#include "tools/QvseCommands.h"

namespace qvse {

std::vector<TQvseSubjectInfo> TQvseDirectory::Subjects() {
  qv::TQvSESubjectList* list = tables_.Subjects().CurrentList();
  // Null means a failed read; a list without items gives an empty vector.
  if (!list) throw EQvseFailure(kExitFailed, "cannot read the subjects of the namespace in time");
  std::vector<TQvseSubjectInfo> subjects;
  for (int32_t i = 0; i < list->Count(); ++i) {
    qv::TQvSESubject* subject = list->Items(i);
    subjects.push_back({subject->Handle(), subject->Name(), subject->IsProducer()});
  }
  return subjects;
}

}  // namespace qvse

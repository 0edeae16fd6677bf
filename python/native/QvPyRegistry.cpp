/*
 * Copies a namespace's subjects and events out of its registry tables. The GIL is released and
 * signals are blocked only around the table access; results are built and errors raised after that
 * block, because raising a Python exception needs the GIL.
 */
#include "python/native/QvPyRegistry.h"

#include <pybind11/pybind11.h>

#include "event_service/QvSEMessages.h"
#include "python/native/QvPyErrors.h"
#include "python/native/QvPyPump.h"
#include "qvsharedevents/StringLists.h"

namespace py = pybind11;

namespace qvpy {

TPyRegistry::TPyRegistry(const std::string& nameSpace) : nameSpace_(nameSpace), tables_(nameSpace) {}

std::vector<std::tuple<qv::TQvSEHandle, std::string, bool>> TPyRegistry::Subjects() {
  std::vector<std::tuple<qv::TQvSEHandle, std::string, bool>> subjects;
  qv::TQvSESubjectList* list;
  {
    TServiceSignalMask masked;
    py::gil_scoped_release released;
    list = tables_.Subjects().CurrentList();
  }
  if (!list) RaiseServiceError(qv::qvseErrAcquire, "Cannot read the subjects of namespace " + nameSpace_ + " in time.");
  // This method does not free the list, and it copies each entry's values, so the result holds no
  // pointers into the tables.
  for (int32_t i = 0; i < list->Count(); ++i) {
    qv::TQvSESubject* subject = list->Items(i);
    subjects.emplace_back(subject->Handle(), subject->Name(), subject->IsProducer());
  }
  return subjects;
}

std::vector<std::string> TPyRegistry::Events() {
  rtl::TStringList names;
  bool read;
  {
    TServiceSignalMask masked;
    py::gil_scoped_release released;
    read = tables_.Events().GetEventNames(names);
  }
  if (!read) RaiseServiceError(tables_.Events().LastError(), tables_.Events().LastErrorMessage());
  std::vector<std::string> events;
  for (int32_t i = 0; i < names.Count(); ++i) events.push_back(names.Strings(i));
  return events;
}

}  // namespace qvpy

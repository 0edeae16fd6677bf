#include "bridge/QvBridgeRegistry.h"

#include <map>

#include "event_service/QvSETokenProbe.h"

namespace qvbridge {

bool TLocalRegistry::Read(std::vector<TLocalSubject>& subjects) {
  subjects.clear();
  // Each table is read on its own: a subject that registers in between shows with the
  // events it had, and the next read, which its notice brings, completes it.
  qv::TQvSESubjectList* subjectList = tables_.Subjects().CurrentList();
  if (!subjectList) return false;
  qv::TQvSETokenProbe probe;
  std::map<qv::TQvSEHandle, size_t> byHandle;
  for (int32_t i = 0; i < subjectList->Count(); ++i) {
    qv::TQvSESubject* subject = subjectList->Items(i);
    const std::string token = subject->Token();
    byHandle[subject->Handle()] = subjects.size();
    subjects.push_back({.Handle = subject->Handle(),
                        .Name = subject->Name(),
                        .Producer = subject->IsProducer(),
                        .Alive = !token.empty() && probe.IsPublished(token)});
  }
  qv::TQvSEEventList* eventList = tables_.Events().CurrentList();
  qv::TQvSESEMappingList* mappingList = tables_.Mappings().CurrentList();
  if (!eventList || !mappingList) return false;
  for (int32_t i = 0; i < mappingList->Count(); ++i) {
    qv::TQvSESEMapping* mapping = mappingList->Items(i);
    const auto subject = byHandle.find(mapping->SubjectHandle());
    const std::string event = eventList->GetName(mapping->EventHandle());
    if (subject == byHandle.end() || event.empty()) continue;
    TLocalSubject& local = subjects[subject->second];
    (mapping->IsProducer() ? local.Published : local.Monitored).insert(event);
  }
  return true;
}

}  // namespace qvbridge

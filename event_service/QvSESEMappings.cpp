/*
 * Keeps a namespace's subject and event pairs in one shared list, each flagged as produced or
 * monitored. Changes run as a lambda under WriteAccess, which writes the list back even when the
 * lambda changed nothing. Queries use the current list or, on request, the cached one, which takes
 * no lock but may be stale.
 */
#include "event_service/QvSERegistryTables.h"

namespace qv {

TQvSESEMappings::TQvSESEMappings(const std::string& nameSpace, uint32_t timeout)
    : TQvSETable(nameSpace, "SEMappings", kMaxSize, timeout) {}

bool TQvSESEMappings::AddMapping(TQvSEHandle subject, TQvSEHandle event, bool isProducer) {
  return WriteAccess([&](TQvSESEMappingList& list) {
    // Leaves only the lambda: a pair already present counts as success and keeps its old producer
    // flag, even when isProducer differs.
    if (list.IndexOfMapping(subject, event) >= 0) return;
    TQvSESEMapping* mapping = list.Add();
    mapping->SetSubjectHandle(subject);
    mapping->SetEventHandle(event);
    mapping->SetIsProducer(isProducer);
  });
}

bool TQvSESEMappings::RemoveMapping(TQvSEHandle subject, TQvSEHandle event) {
  return WriteAccess([&](TQvSESEMappingList& list) {
    int32_t index = list.IndexOfMapping(subject, event);
    if (index >= 0) list.Delete(list.Items(index));
  });
}

bool TQvSESEMappings::RemoveSubjectMappings(TQvSEHandle subject) {
  return WriteAccess([subject](TQvSESEMappingList& list) {
    list.DeleteWhere([subject](TQvSESEMapping& mapping) { return mapping.SubjectHandle() == subject; });
  });
}

bool TQvSESEMappings::RemoveSubjects(const TQvSEHandleList& subjects) {
  return WriteAccess([&subjects](TQvSESEMappingList& list) { list.RemoveSubjects(subjects); });
}

bool TQvSESEMappings::GetSubjectEvents(TQvSEHandle subject, TQvSEHandleList& events, bool includePublished,
                                       bool includeMonitored, bool useCached) {
  events.Clear();
  // Only CurrentList can give null, so a cached query never fails with error 1.
  TQvSESEMappingList* list = useCached ? &CachedList() : CurrentList();
  if (!list) return NotAcquired();
  for (int32_t i = 0; i < list->Count(); ++i) {
    TQvSESEMapping* mapping = list->Items(i);
    if (mapping->SubjectHandle() != subject) continue;
    // The mapping's own flag picks the filter that applies; with both filters false the result
    // stays empty.
    if (mapping->IsProducer() ? includePublished : includeMonitored) events.Add(mapping->EventHandle());
  }
  return ClearError();
}

bool TQvSESEMappings::GetEventListeners(TQvSEHandle event, TQvSEHandleList& subjects) {
  return ReadAccess([&](TQvSESEMappingList& list) {
    // Appends to what subjects already holds, unlike GetSubjectEvents, which clears its list
    // first.
    for (int32_t i = 0; i < list.Count(); ++i) {
      TQvSESEMapping* mapping = list.Items(i);
      if (mapping->EventHandle() == event && !mapping->IsProducer()) subjects.Add(mapping->SubjectHandle());
    }
  });
}

bool TQvSESEMappings::MappingExists(TQvSEHandle subject, TQvSEHandle event, bool& exists, bool useCached) {
  ClearError();
  exists = false;
  TQvSESEMappingList* list = useCached ? &CachedList() : CurrentList();
  if (!list) return NotAcquired();
  exists = list->IndexOfMapping(subject, event) >= 0;
  return true;
}

}  // namespace qv

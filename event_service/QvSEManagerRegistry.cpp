// The registry operations of the manager's own subject: publishing, monitoring and the
// lists of names, each change announced to the subjects that asked for it.
#include <algorithm>
#include <string>

#include "event_service/QvSEInternalMessages.h"
#include "event_service/QvSEManagerImpl.h"
#include "event_service/QvSERegistryTables.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

bool TQvSharedEventManager::TImpl::InvalidName(const std::string& eventName) {
  return SetErrorFmt(qvseErrInvalidName, kQvSEInvalidName, {eventName});
}

bool TQvSharedEventManager::TImpl::RegistryEventName(const std::string& eventName, std::string& name) {
  name = rtl::Trim(eventName);
  const bool control =
      std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; });
  return !name.empty() && !control ? true : InvalidName(eventName);
}

bool TQvSharedEventManager::TImpl::AddEventMapping(const std::string& passedName, bool isProducer) {
  std::string eventName;
  if (!RegistryEventName(passedName, eventName)) return false;
  const TQvSEHandle eventHandle = emEvents->FindOrCreateEvent(eventName);
  if (!ForwardError(*emEvents, eventHandle != 0)) return false;
  if (!ForwardError(*emSEMappings, emSEMappings->AddMapping(subjectHandle_, eventHandle, isProducer))) return false;
  if (isProducer) Announce(kQvSEMsgEventModified, eventHandle, eventName, kQvSEChangePublished, qvseInterestPublished);
  else Announce(kQvSEMsgEventModified, eventHandle, eventName, kQvSEChangeMonitored, qvseInterestMonitored);
  return true;
}

bool TQvSharedEventManager::TImpl::RemoveEventMapping(const std::string& passedName, const char* change,
                                                      int32_t interest) {
  // A blank name is no event's, like any other unknown one.
  if (rtl::Trim(passedName).empty()) return true;
  std::string eventName;
  if (!RegistryEventName(passedName, eventName)) return false;
  const TQvSEHandle eventHandle = emEvents->GetEventHandle(eventName);
  if (eventHandle == 0) return true;
  if (!ForwardError(*emSEMappings, emSEMappings->RemoveMapping(subjectHandle_, eventHandle))) return false;
  Announce(kQvSEMsgEventModified, eventHandle, eventName, change, interest);
  return true;
}

bool TQvSharedEventManager::TImpl::PublishEvent(const std::string& eventName) {
  return AddEventMapping(eventName, true);
}

bool TQvSharedEventManager::TImpl::MonitorEvent(const std::string& eventName) {
  return AddEventMapping(eventName, false);
}

bool TQvSharedEventManager::TImpl::UnpublishEvent(const std::string& eventName) {
  return RemoveEventMapping(eventName, kQvSEChangeUnpublished, qvseInterestUnpublished);
}

bool TQvSharedEventManager::TImpl::IgnoreEvent(const std::string& eventName) {
  return RemoveEventMapping(eventName, kQvSEChangeIgnored, qvseInterestIgnored);
}

bool TQvSharedEventManager::TImpl::GetEvents(rtl::TStrings& list) {
  return ForwardError(*emEvents, emEvents->GetEventNames(list));
}

bool TQvSharedEventManager::TImpl::GetSubjects(rtl::TStrings& list, bool includeProducers, bool includeListeners) {
  return ForwardError(*emSubjects, emSubjects->GetSubjectNames(list, includeProducers, includeListeners));
}

bool TQvSharedEventManager::TImpl::GetMonitoredEvents(rtl::TStrings& list) {
  return GetSubjectEventNames(list, false, true);
}

bool TQvSharedEventManager::TImpl::GetPublishedEvents(rtl::TStrings& list) {
  return GetSubjectEventNames(list, true, false);
}

bool TQvSharedEventManager::TImpl::GetSubjectEventNames(rtl::TStrings& list, bool includePublished,
                                                        bool includeMonitored) {
  // The cached documents suffice: this subject's mappings change only through here.
  TQvSEHandleList events;
  if (!ForwardError(*emSEMappings,
                    emSEMappings->GetSubjectEvents(subjectHandle_, events, includePublished, includeMonitored, true)))
    return false;
  return ForwardError(*emEvents, emEvents->GetEventNamesOf(events, list));
}

}  // namespace qv

// The manager's interface, each operation handed to its implementation.
#include <string>
#include <utility>

#include "event_service/QvSEManagerImpl.h"
#include "qvsharedevents/QvSEManager.h"

namespace qv {

TQvSharedEventManager::TQvSharedEventManager(const std::string& nameSpace, bool isProducer,
                                             const std::string& subjectName)
    : impl_(std::make_unique<TImpl>(*this, nameSpace, isProducer, subjectName)) {}

// The implementation stays reachable while it is destroyed: what its teardown calls back
// may still ask the manager.
TQvSharedEventManager::~TQvSharedEventManager() = default;

bool TQvSharedEventManager::IsActive() const { return impl_->IsActive(); }
TQvSEHandle TQvSharedEventManager::SubjectHandle() const { return impl_->SubjectHandle(); }
const std::string& TQvSharedEventManager::Namespace() const { return impl_->Namespace(); }
const std::string& TQvSharedEventManager::SubjectName() const { return impl_->SubjectName(); }
bool TQvSharedEventManager::IsProducer() const { return impl_->IsProducer(); }

bool TQvSharedEventManager::BroadcastEvent(const std::string& eventName, const std::string& eventData,
                                           TQvSEHandle& sendHandle) {
  return impl_->BroadcastEvent(eventName, eventData, sendHandle);
}
bool TQvSharedEventManager::SendEvent(TQvSEHandle target, const std::string& eventName, const std::string& eventData,
                                      TQvSEHandle& sendHandle) {
  return impl_->SendEvent(target, eventName, eventData, sendHandle);
}
bool TQvSharedEventManager::PublishEvent(const std::string& eventName) { return impl_->PublishEvent(eventName); }
bool TQvSharedEventManager::UnpublishEvent(const std::string& eventName) { return impl_->UnpublishEvent(eventName); }
bool TQvSharedEventManager::MonitorEvent(const std::string& eventName) { return impl_->MonitorEvent(eventName); }
bool TQvSharedEventManager::IgnoreEvent(const std::string& eventName) { return impl_->IgnoreEvent(eventName); }
bool TQvSharedEventManager::GetEvents(rtl::TStrings& list) { return impl_->GetEvents(list); }
bool TQvSharedEventManager::GetMonitoredEvents(rtl::TStrings& list) { return impl_->GetMonitoredEvents(list); }
bool TQvSharedEventManager::GetPublishedEvents(rtl::TStrings& list) { return impl_->GetPublishedEvents(list); }
bool TQvSharedEventManager::GetSubjects(rtl::TStrings& list, bool includeProducers, bool includeListeners) {
  return impl_->GetSubjects(list, includeProducers, includeListeners);
}

const TQvSEManagerEventChangeNotify& TQvSharedEventManager::OnEventIgnored() const { return impl_->OnEventIgnored(); }
const TQvSEManagerEventChangeNotify& TQvSharedEventManager::OnEventMonitored() const {
  return impl_->OnEventMonitored();
}
const TQvSEManagerEventChangeNotify& TQvSharedEventManager::OnEventPublished() const {
  return impl_->OnEventPublished();
}
const TQvSEManagerEventReceivedNotify& TQvSharedEventManager::OnEventReceived() const {
  return impl_->OnEventReceived();
}
const TQvSEManagerEventSentNotify& TQvSharedEventManager::OnEventSent() const { return impl_->OnEventSent(); }
const TQvSEManagerEventChangeNotify& TQvSharedEventManager::OnEventUnpublished() const {
  return impl_->OnEventUnpublished();
}
const TQvSEManagerSubjectNotify& TQvSharedEventManager::OnSubjectRegistered() const {
  return impl_->OnSubjectRegistered();
}
const TQvSEManagerSubjectNotify& TQvSharedEventManager::OnSubjectUnregistered() const {
  return impl_->OnSubjectUnregistered();
}
void TQvSharedEventManager::SetOnEventIgnored(TQvSEManagerEventChangeNotify value) {
  impl_->SetOnEventIgnored(std::move(value));
}
void TQvSharedEventManager::SetOnEventMonitored(TQvSEManagerEventChangeNotify value) {
  impl_->SetOnEventMonitored(std::move(value));
}
void TQvSharedEventManager::SetOnEventPublished(TQvSEManagerEventChangeNotify value) {
  impl_->SetOnEventPublished(std::move(value));
}
void TQvSharedEventManager::SetOnEventReceived(TQvSEManagerEventReceivedNotify value) {
  impl_->SetOnEventReceived(std::move(value));
}
void TQvSharedEventManager::SetOnEventSent(TQvSEManagerEventSentNotify value) {
  impl_->SetOnEventSent(std::move(value));
}
void TQvSharedEventManager::SetOnEventUnpublished(TQvSEManagerEventChangeNotify value) {
  impl_->SetOnEventUnpublished(std::move(value));
}
void TQvSharedEventManager::SetOnSubjectRegistered(TQvSEManagerSubjectNotify value) {
  impl_->SetOnSubjectRegistered(std::move(value));
}
void TQvSharedEventManager::SetOnSubjectUnregistered(TQvSEManagerSubjectNotify value) {
  impl_->SetOnSubjectUnregistered(std::move(value));
}
int32_t TQvSharedEventManager::InterestMask() const { return impl_->InterestMask(); }

const TQvSEReceivedEntry* TQvSharedEventManager::ReceivingEntry() const { return impl_->ReceivingEntry(); }
TQvSEHandle TQvSharedEventManager::DeferTake() { return impl_->DeferTake(); }
void TQvSharedEventManager::TakeDeferred(TQvSEHandle entry) { impl_->TakeDeferred(entry); }
size_t TQvSharedEventManager::DeferredCount() const { return impl_->DeferredCount(); }
void TQvSharedEventManager::SetCopiesEntryListeners(bool value) { impl_->SetCopiesEntryListeners(value); }

}  // namespace qv

// The manager's lifecycle: construction and destruction in their fixed orders,
// registration of its subject, and the callbacks that decide its interest.
#include "event_service/QvSEManagerImpl.h"

#include <cstdint>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSEInternalMessages.h"
#include "event_service/QvSENotificationEventName.h"
#include "event_service/QvSENotificationThread.h"
#include "event_service/QvSERegistryTables.h"
#include "event_service/QvSEReminder.h"
#include "platform/win32/Win32StopPoint.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "sync/QvSecurity.h"
#include "sync/QvSync.h"

namespace qv {

TQvSharedEventManager::TImpl::TImpl(TQvSharedEventManager& owner, const std::string& nameSpace, bool isProducer,
                                    const std::string& subjectName)
    : owner_(owner), isProducer_(isProducer), namespace_(nameSpace), subjectName_(subjectName) {
  Precondition("Create", !nameSpace.empty(), "namespace <> ''");
  // Refused before anything is made: the first object that cannot be named would only
  // say that some file name is too long.
  if (nameSpace.size() > kQvSEMaxNamespaceLength)
    throw EQvSharedEventManager(rtl::Format(kQvSENamespaceTooLong, static_cast<int32_t>(nameSpace.size()),
                                            static_cast<int32_t>(kQvSEMaxNamespaceLength)));
  // Whatever was built before a failure is freed as destruction would free it.
  try {
    messages_ = RegisterMessages();
    token_ = std::make_unique<TQvToken>();
    CreateSharedTables();
    CreateWindow();
    notificationEvent_.reset(CreateEventAllAccess(true, false, NotificationEventName(token_->Token())));
    StartNotificationThread();
    // A failure stays in the error state, with the manager inactive.
    (void)Register();
    Postcondition("Create", emSubjects != nullptr, "assigned(emSubjects)");
  } catch (const EQvSyncTooManyProcesses& full) {
    Teardown();
    // Which of the namespace's locks refused means nothing to the user, who opened the namespace.
    throw EQvSharedEventManager(rtl::Format(kQvSENamespaceFull, namespace_, full.Limit()));
  } catch (...) {
    Teardown();
    throw;
  }
}

TQvSharedEventManager::TImpl::~TImpl() {
  *alive_ = false;
  try {
    // A short-lived subject would otherwise leave the dead it was to clear up.
    if (rescanPending_) ValidityRescan();
  } catch (const std::exception& error) {
    win32::HandleApplicationException(error);
  }
  Teardown();
}

void TQvSharedEventManager::TImpl::Teardown() noexcept {
  // A registry that cannot be reached now is cleaned up by the other processes once
  // the token below is gone.
  try {
    (void)Unregister();
  } catch (const std::exception& error) {
    win32::HandleApplicationException(error);
  }
  recipientWatch_.reset();
  subjectWatch_.reset();
  StopNotificationThread();
  notificationEvent_.reset();
  if (window_) win32::DeallocateHWnd(window_);
  window_ = nullptr;
  DestroySharedTables();
  payloadBlocks_.clear();
  token_.reset();
}

void TQvSharedEventManager::TImpl::CreateSharedTables() {
  Precondition("CreateSharedTables", emCounters == nullptr, "not assigned(emCounters)");
  Precondition("CreateSharedTables", emSubjects == nullptr, "not assigned(emSubjects)");
  Precondition("CreateSharedTables", emEvents == nullptr, "not assigned(emEvents)");
  Precondition("CreateSharedTables", emSEMappings == nullptr, "not assigned(emSEMappings)");
  Precondition("CreateSharedTables", emEventQueue == nullptr, "not assigned(emEventQueue)");
  emCounters = std::make_unique<TQvSECounters>(namespace_);
  emEvents = std::make_unique<TQvSEEvents>(namespace_);
  emSEMappings = std::make_unique<TQvSESEMappings>(namespace_);
  IQvSEManagerLink& link = *this;
  emSubjects = std::make_unique<TQvSESubjects>(namespace_, *emCounters, *emSEMappings, link);
  emEventQueue = std::make_unique<TQvSEEventQueue>(namespace_, *emCounters, *emSubjects, link);
  Postcondition("CreateSharedTables", emCounters != nullptr, "assigned(emCounters)");
  Postcondition("CreateSharedTables", emSubjects != nullptr, "assigned(emSubjects)");
  Postcondition("CreateSharedTables", emEvents != nullptr, "assigned(emEvents)");
  Postcondition("CreateSharedTables", emSEMappings != nullptr, "assigned(emSEMappings)");
  Postcondition("CreateSharedTables", emEventQueue != nullptr, "assigned(emEventQueue)");
}

void TQvSharedEventManager::TImpl::DestroySharedTables() {
  emSubjects.reset();
  emEvents.reset();
  emSEMappings.reset();
  emEventQueue.reset();
  emCounters.reset();
  Postcondition("DestroySharedTables", emSubjects == nullptr, "not assigned(emSubjects)");
  Postcondition("DestroySharedTables", emEvents == nullptr, "not assigned(emEvents)");
  Postcondition("DestroySharedTables", emSEMappings == nullptr, "not assigned(emSEMappings)");
  Postcondition("DestroySharedTables", emEventQueue == nullptr, "not assigned(emEventQueue)");
  Postcondition("DestroySharedTables", emCounters == nullptr, "not assigned(emCounters)");
}

bool TQvSharedEventManager::TImpl::Register() {
  PostValidityRescan();
  const auto commID = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(notificationEvent_.get()));
  subjectHandle_ = emSubjects->RegisterSubject(subjectName_, token_->Token(), isProducer_, commID);
  if (!ForwardError(*emSubjects, subjectHandle_ != 0)) return false;
  Announce(kQvSEMsgSubjectRegistered, subjectHandle_, subjectName_, SubjectRoleLine(isProducer_),
           qvseInterestSubjectRegistered);
  return true;
}

bool TQvSharedEventManager::TImpl::Unregister() {
  if (subjectHandle_ == 0) return ClearError();
  // The mappings go first: a process killed in between leaves a record whose token is
  // gone, which the next rescan removes, rather than mappings that nobody would remove.
  const bool unmapped = ForwardError(*emSEMappings, emSEMappings->RemoveSubjectMappings(subjectHandle_));
  win32::StopPoint("Manager.Unregister.Unmapped");
  const bool unregistered = ForwardError(*emSubjects, emSubjects->UnregisterSubject(subjectHandle_));
  if (unregistered)
    Announce(kQvSEMsgSubjectUnregistered, subjectHandle_, subjectName_, SubjectRoleLine(isProducer_),
             qvseInterestSubjectUnregistered);
  // Listeners that knew this subject still have its token: while it is published they
  // acknowledge to it. Gone before the withdrawal, every acknowledgment is either queued
  // before and withdrawn below or never queued, its entry deleted by its last taker.
  token_.reset();
  TQvSEEventSentNotices eventSent;
  bool withdrawn = emEventQueue->WithdrawListener(subjectHandle_, eventSent);
  // Entries this subject was the last to take are done for their senders too.
  SendEventSent(eventSent);
  withdrawn = ForwardError(*emEventQueue, withdrawn);
  subjectHandle_ = 0;
  return unregistered && unmapped && withdrawn;
}

int32_t TQvSharedEventManager::TImpl::InterestMask() const {
  int32_t mask = 0;
  if (onEventIgnored_) mask += qvseInterestIgnored;
  if (onEventMonitored_) mask += qvseInterestMonitored;
  if (onEventPublished_) mask += qvseInterestPublished;
  if (onEventUnpublished_) mask += qvseInterestUnpublished;
  if (onSubjectRegistered_) mask += qvseInterestSubjectRegistered;
  if (onSubjectUnregistered_) mask += qvseInterestSubjectUnregistered;
  return mask;
}

void TQvSharedEventManager::TImpl::ResetInterest() {
  if (!emSubjects->SetInterest(subjectHandle_, InterestMask())) PostToSelf(messages_.ResetInterest, 0, 0);
}

template <typename Notify>
void TQvSharedEventManager::TImpl::SetNotification(Notify& field, Notify value) {
  const bool wasAssigned = static_cast<bool>(field);
  field = std::move(value);
  if (wasAssigned != static_cast<bool>(field)) ResetInterest();
}

void TQvSharedEventManager::TImpl::SetOnEventIgnored(TQvSEManagerEventChangeNotify value) {
  SetNotification(onEventIgnored_, std::move(value));
}
void TQvSharedEventManager::TImpl::SetOnEventMonitored(TQvSEManagerEventChangeNotify value) {
  SetNotification(onEventMonitored_, std::move(value));
}
void TQvSharedEventManager::TImpl::SetOnEventPublished(TQvSEManagerEventChangeNotify value) {
  SetNotification(onEventPublished_, std::move(value));
}
void TQvSharedEventManager::TImpl::SetOnEventUnpublished(TQvSEManagerEventChangeNotify value) {
  SetNotification(onEventUnpublished_, std::move(value));
}
void TQvSharedEventManager::TImpl::SetOnSubjectRegistered(TQvSEManagerSubjectNotify value) {
  SetNotification(onSubjectRegistered_, std::move(value));
}
void TQvSharedEventManager::TImpl::SetOnSubjectUnregistered(TQvSEManagerSubjectNotify value) {
  SetNotification(onSubjectUnregistered_, std::move(value));
  WatchSubjects();
}

}  // namespace qv

// Lifecycle, error reporting, role operations and callbacks of the subject component.
#include "qvsharedevents/QvSharedEventSubject.h"

#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/QvSEManager.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {
namespace {

// These two texts go with the errors the component detects itself, seNamespaceNotSet and
// seNotActive; in the code below, other codes and texts are copied from the manager.
constexpr const char* kNamespaceNotSet = "Namespace is not set.";
constexpr const char* kManagerNotActive = "Shared event manager is not active";

// Calls a handler through a copy, so that a handler that destroys the component (and with
// it the handler's slot) still runs to its end on a live closure.
template <class Handler, class... Args>
void Raise(const Handler& slot, Args&&... args) {
  // An empty slot means nobody subscribed. Calling an empty std::function would throw
  // std::bad_function_call, so the Do methods can raise without testing their slot first.
  if (!slot) return;
  const Handler handler = slot;
  handler(std::forward<Args>(args)...);
}

}  // namespace

// Neither list is registered anywhere yet; turning on change notification only lets later edits of
// the lists be noticed. No manager exists until SetActive(true) opens one.
TCustomQvSharedEventSubject::TCustomQvSharedEventSubject(vcl::TComponent* owner) : vcl::TComponent(owner) {
  SetListNotification(monitoredEvents_, true);
  SetListNotification(publishedEvents_, true);
}

// The flag is cleared before anything is torn down. Callers further up the stack hold their own
// copy of it and test it before they touch a member again.
TCustomQvSharedEventSubject::~TCustomQvSharedEventSubject() {
  *alive_ = false;
  // Freeing the manager unregisters the subject; nothing on that path reads the lists.
  CloseManager();
}

// --- Activation ------------------------------------------------------------------------

bool TCustomQvSharedEventSubject::GetActive() const {
  // At design time the property only remembers what was chosen. Otherwise the existence of the
  // manager is the state itself, so there is no separate flag to keep in step with it.
  if (IsDesigning()) return designActive_;
  return manager_ != nullptr;
}

// Setting the current value again does nothing: no reconnect and no second error. An exception
// from OpenManager passes straight through, without the extra DoError below.
void TCustomQvSharedEventSubject::SetActive(bool value) {
  if (value == GetActive()) return;
  if (IsDesigning()) {
    designActive_ = value;
    return;
  }
  // The copy is taken before the call because an OnError handler inside OpenManager may destroy
  // the component, and the result could then not be followed by any member access.
  const TAliveFlag alive = AliveFlag();
  const bool success = value ? OpenManager() : CloseManager();
  // The failing step reported once already; a failed activation reports a second time.
  if (!success && *alive) DoError();
}

// Builds a manager for the current namespace, role and public name, registers the role's event
// list and then connects the callbacks. It returns false after a reported error, and on failure or
// an exception no manager stays open.
bool TCustomQvSharedEventSubject::OpenManager() {
  if (!CloseManager()) return false;
  // Only the test is trimmed; the manager gets the namespace as it was set. A namespace of blanks
  // such as "  " ends here, before any manager is created.
  if (rtl::Trim(namespace_).empty()) return SetError(seNamespaceNotSet, kNamespaceNotSet);
  // The manager is stored before it is known to work, because ReportManagerStatus reads the error
  // code and text from manager_.
  manager_ = std::make_unique<TQvSharedEventManager>(namespace_, IsProducer(), publicName_);
  if (!manager_->IsActive()) {
    const TAliveFlag alive = AliveFlag();
    ReportManagerStatus(false);
    if (*alive) CloseManager();
    return false;
  }
  // A fresh copy of the flag covers the list registration, where each failing name can run a
  // handler of the application.
  const TAliveFlag alive = AliveFlag();
  try {
    // Registers every configured event under the new registration.
    if (IsProducer()) SetPublishedEvents(publishedEvents_);
    else SetMonitoredEvents(monitoredEvents_);
  } catch (...) {
    // An activation that raised leaves nothing registered behind.
    if (*alive) CloseManager();
    // Rethrowing keeps the original exception for whoever set Active. The cleanup above uses
    // CloseManager directly, so it reports nothing of its own.
    throw;
  }
  // A handler of a failed publish or monitor may have destroyed or deactivated the
  // component meanwhile; then there is nothing left to set up, and nothing failed.
  if (!*alive || !manager_) return true;
  // Handlers assigned while no manager existed were only stored. This call passes them on to the
  // new manager.
  UpdateManagerCallbacks();
  // Received and sent callbacks are connected whether or not a handler is set. Raise looks at the
  // slot when the event arrives, so a handler assigned later takes effect without reconnecting.
  manager_->SetOnEventReceived([this](TQvSharedEventManager& sender, TQvSEHandle producerHandle,
                                      const std::string& producerName, TQvSEHandle eventHandle,
                                      const std::string& eventName, const std::string& eventData) {
    ManagerEventReceived(sender, producerHandle, producerName, eventHandle, eventName, eventData);
  });
  manager_->SetOnEventSent(
      [this](TQvSharedEventManager& sender, TQvSEHandle sendHandle, TQvSEHandle eventHandle,
             const std::string& eventName) { ManagerEventSent(sender, sendHandle, eventHandle, eventName); });
  // An error recorded while single names were being registered does not outlast a successful
  // activation; OnError has already told the application about it.
  error_.ClearError();
  return true;
}

// Also works with no manager open. reset() stores null before it deletes the old manager, so
// GetActive already answers false outside design time while the teardown runs.
bool TCustomQvSharedEventSubject::CloseManager() {
  manager_.reset();
  return true;
}

// A manager is bound to the namespace it was built with, so a change closes it and opens another.
// Unlike SetPublicName, this activates a component that was inactive: setting "Plant" opens it,
// setting an empty string leaves it closed.
void TCustomQvSharedEventSubject::SetNamespace(const std::string& value) {
  if (value == namespace_) return;
  SetActive(false);
  namespace_ = value;
  // While a form loads, the value is only stored, and the stored Active property decides later.
  // With a value of blanks, OpenManager fails and OnError is raised twice, once by SetError and
  // once by SetActive.
  if (!IsLoading()) SetActive(!value.empty());
}

// The public name is handed over when the manager is built, so an active component has to reopen
// to change it, which registers its event list anew. An inactive one just stores the name and
// stays inactive.
void TCustomQvSharedEventSubject::SetPublicName(const std::string& value) {
  if (value == publicName_) return;
  // Has to be read before the next line, which makes GetActive answer false.
  const bool wasActive = GetActive();
  SetActive(false);
  publicName_ = value;
  SetActive(wasActive);
}

// --- Handlers and the manager's callbacks ----------------------------------------------

void TCustomQvSharedEventSubject::SetOnEventIgnored(TQvSEEventChangeListenerNotify value) {
  // The slot is stored first because UpdateManagerCallbacks derives the manager's callbacks from
  // the slots. Assigning an empty handler therefore withdraws the callback. The setters below
  // follow the same order.
  onEventIgnored_ = std::move(value);
  UpdateManagerCallbacks();
}

void TCustomQvSharedEventSubject::SetOnEventMonitored(TQvSEEventChangeListenerNotify value) {
  onEventMonitored_ = std::move(value);
  UpdateManagerCallbacks();
}

void TCustomQvSharedEventSubject::SetOnListenerRegistered(TQvSESubjectRegistrationNotify value) {
  // Shares one manager callback with OnProducerRegistered, so clearing this handler withdraws that
  // callback only if the producer handler is empty too.
  onListenerRegistered_ = std::move(value);
  UpdateManagerCallbacks();
}

void TCustomQvSharedEventSubject::SetOnListenerUnregistered(TQvSESubjectRegistrationNotify value) {
  onListenerUnregistered_ = std::move(value);
  UpdateManagerCallbacks();
}

void TCustomQvSharedEventSubject::SetOnEventPublished(TQvSEEventChangeProducerNotify value) {
  onEventPublished_ = std::move(value);
  UpdateManagerCallbacks();
}

void TCustomQvSharedEventSubject::SetOnProducerRegistered(TQvSESubjectRegistrationNotify value) {
  onProducerRegistered_ = std::move(value);
  UpdateManagerCallbacks();
}

void TCustomQvSharedEventSubject::SetOnEventUnpublished(TQvSEEventChangeProducerNotify value) {
  onEventUnpublished_ = std::move(value);
  UpdateManagerCallbacks();
}

void TCustomQvSharedEventSubject::SetOnProducerUnregistered(TQvSESubjectRegistrationNotify value) {
  onProducerUnregistered_ = std::move(value);
  UpdateManagerCallbacks();
}

// Sets all six optional callbacks again from the current slots, so it can be repeated at any time.
// OpenManager calls it for a new manager, and the setters call it on each change.
void TCustomQvSharedEventSubject::UpdateManagerCallbacks() {
  if (!manager_) return;
  // The manager turns these assignments into the subject's interest, so a subject without
  // change handlers is sent no change notices.
  const auto change = [this](auto method) -> TQvSEManagerEventChangeNotify {
    // The closure holds a bare this pointer, which relies on the component owning the manager and
    // closing it in its destructor. The declared return type is needed too: a closure and nullptr
    // have no common type for the conditional expressions below.
    return [this, method](TQvSharedEventManager& sender, TQvSEHandle subjectHandle, const std::string& subjectName,
                          TQvSEHandle eventHandle, const std::string& eventName) {
      (this->*method)(sender, subjectHandle, subjectName, eventHandle, eventName);
    };
  };
  const auto registration = [this](auto method) -> TQvSEManagerSubjectNotify {
    return [this, method](TQvSharedEventManager& sender, TQvSEHandle subjectHandle, const std::string& subjectName,
                          bool isProducer) { (this->*method)(sender, subjectHandle, subjectName, isProducer); };
  };
  using Self = TCustomQvSharedEventSubject;
  manager_->SetOnEventIgnored(onEventIgnored_ ? change(&Self::ManagerEventIgnored) : nullptr);
  manager_->SetOnEventMonitored(onEventMonitored_ ? change(&Self::ManagerEventMonitored) : nullptr);
  manager_->SetOnEventPublished(onEventPublished_ ? change(&Self::ManagerEventPublished) : nullptr);
  manager_->SetOnEventUnpublished(onEventUnpublished_ ? change(&Self::ManagerEventUnpublished) : nullptr);
  // The manager has one registration callback for both roles. If only OnProducerRegistered is set,
  // listener registrations arrive as well and end in Raise at the empty listener slot.
  manager_->SetOnSubjectRegistered(
      onListenerRegistered_ || onProducerRegistered_ ? registration(&Self::ManagerSubjectRegistered) : nullptr);
  manager_->SetOnSubjectUnregistered(
      onListenerUnregistered_ || onProducerUnregistered_ ? registration(&Self::ManagerSubjectUnregistered) : nullptr);
}

// The manager's callbacks drop the manager argument here, and the Do methods pass the component as
// sender, so handlers never see the manager.
void TCustomQvSharedEventSubject::ManagerEventIgnored(TQvSharedEventManager&, TQvSEHandle subjectHandle,
                                                      const std::string& subjectName, TQvSEHandle eventHandle,
                                                      const std::string& eventName) {
  DoEventIgnored(subjectHandle, subjectName, eventHandle, eventName);
}

void TCustomQvSharedEventSubject::ManagerEventMonitored(TQvSharedEventManager&, TQvSEHandle subjectHandle,
                                                        const std::string& subjectName, TQvSEHandle eventHandle,
                                                        const std::string& eventName) {
  DoEventMonitored(subjectHandle, subjectName, eventHandle, eventName);
}

void TCustomQvSharedEventSubject::ManagerEventPublished(TQvSharedEventManager&, TQvSEHandle subjectHandle,
                                                        const std::string& subjectName, TQvSEHandle eventHandle,
                                                        const std::string& eventName) {
  DoEventPublished(subjectHandle, subjectName, eventHandle, eventName);
}

// The event's handle is dropped; handlers of a received event get its name and data only.
void TCustomQvSharedEventSubject::ManagerEventReceived(TQvSharedEventManager&, TQvSEHandle producerHandle,
                                                       const std::string& producerName, TQvSEHandle,
                                                       const std::string& eventName, const std::string& eventData) {
  DoEventReceived(producerHandle, producerName, eventName, eventData);
}

void TCustomQvSharedEventSubject::ManagerEventSent(TQvSharedEventManager&, TQvSEHandle sendHandle, TQvSEHandle,
                                                   const std::string& eventName) {
  DoEventSent(sendHandle, eventName);
}

void TCustomQvSharedEventSubject::ManagerEventUnpublished(TQvSharedEventManager&, TQvSEHandle subjectHandle,
                                                          const std::string& subjectName, TQvSEHandle eventHandle,
                                                          const std::string& eventName) {
  DoEventUnpublished(subjectHandle, subjectName, eventHandle, eventName);
}

// isProducer describes the subject the notice is about, not this component, and picks which of the
// two handlers runs.
void TCustomQvSharedEventSubject::ManagerSubjectRegistered(TQvSharedEventManager&, TQvSEHandle subjectHandle,
                                                           const std::string& subjectName, bool isProducer) {
  if (isProducer) DoProducerRegistered(subjectHandle, subjectName);
  else DoListenerRegistered(subjectHandle, subjectName);
}

void TCustomQvSharedEventSubject::ManagerSubjectUnregistered(TQvSharedEventManager&, TQvSEHandle subjectHandle,
                                                             const std::string& subjectName, bool isProducer) {
  if (isProducer) DoProducerUnregistered(subjectHandle, subjectName);
  else DoListenerUnregistered(subjectHandle, subjectName);
}

void TCustomQvSharedEventSubject::DoEventIgnored(TQvSEHandle listenerHandle, const std::string& listenerName,
                                                 TQvSEHandle eventHandle, const std::string& eventName) {
  Raise(onEventIgnored_, *this, listenerHandle, listenerName, eventHandle, eventName);
}

void TCustomQvSharedEventSubject::DoEventMonitored(TQvSEHandle listenerHandle, const std::string& listenerName,
                                                   TQvSEHandle eventHandle, const std::string& eventName) {
  Raise(onEventMonitored_, *this, listenerHandle, listenerName, eventHandle, eventName);
}

void TCustomQvSharedEventSubject::DoEventPublished(TQvSEHandle producerHandle, const std::string& producerName,
                                                   TQvSEHandle eventHandle, const std::string& eventName) {
  Raise(onEventPublished_, *this, producerHandle, producerName, eventHandle, eventName);
}

void TCustomQvSharedEventSubject::DoEventReceived(TQvSEHandle producerHandle, const std::string& producerName,
                                                  const std::string& eventName, const std::string& eventData) {
  Raise(onEventReceived_, *this, producerHandle, producerName, eventName, eventData);
}

// This can run before BroadcastEvent or SendEvent has returned, so a handler cannot count on the
// sender having stored the handle yet.
void TCustomQvSharedEventSubject::DoEventSent(TQvSEHandle sendHandle, const std::string& eventName) {
  Raise(onEventSent_, *this, sendHandle, eventName);
}

void TCustomQvSharedEventSubject::DoEventUnpublished(TQvSEHandle producerHandle, const std::string& producerName,
                                                     TQvSEHandle eventHandle, const std::string& eventName) {
  Raise(onEventUnpublished_, *this, producerHandle, producerName, eventHandle, eventName);
}

void TCustomQvSharedEventSubject::DoListenerRegistered(TQvSEHandle subjectHandle, const std::string& subjectName) {
  Raise(onListenerRegistered_, *this, subjectHandle, subjectName);
}

void TCustomQvSharedEventSubject::DoListenerUnregistered(TQvSEHandle subjectHandle, const std::string& subjectName) {
  Raise(onListenerUnregistered_, *this, subjectHandle, subjectName);
}

void TCustomQvSharedEventSubject::DoProducerRegistered(TQvSEHandle subjectHandle, const std::string& subjectName) {
  Raise(onProducerRegistered_, *this, subjectHandle, subjectName);
}

void TCustomQvSharedEventSubject::DoProducerUnregistered(TQvSEHandle subjectHandle, const std::string& subjectName) {
  Raise(onProducerUnregistered_, *this, subjectHandle, subjectName);
}

// --- Errors ----------------------------------------------------------------------------

void TCustomQvSharedEventSubject::DoError() {
  Raise(onError_, *this, static_cast<TQvSharedEventError>(error_.LastError()), error_.LastErrorMessage());
}

// Returns false in every case, so that a caller can report and fail in one statement. The error is
// recorded first, which lets a handler or whoever catches the exception find it in error_. At
// design time an exception replaces OnError.
bool TCustomQvSharedEventSubject::SetError(int32_t code, const std::string& message) {
  error_.SetError(code, message);
  if (IsDesigning()) throw rtl::Exception(message);
  DoError();
  return false;
}

// Copies the manager's error into the component, where it remains after the manager is closed. If
// a handler has already deactivated the component, there is no manager to ask and nothing is
// reported. The status is returned unchanged.
bool TCustomQvSharedEventSubject::ReportManagerStatus(bool status) {
  if (status) {
    error_.ClearError();
  } else if (manager_) {
    SetError(manager_->LastError(), manager_->LastErrorMessage());
  }
  return status;
}

// --- Role operations -------------------------------------------------------------------

template <class Call>
bool TCustomQvSharedEventSubject::RunRoleOperation(bool* staleFlag, Call call) {
  // Without a manager the operation never starts. SetActive opens none at design time, so there
  // this raises an exception instead of calling OnError.
  if (!manager_) return SetError(seNotActive, kManagerNotActive);
  const TAliveFlag alive = AliveFlag();
  // A send that finds nobody raises OnEventSent inside the call, whose handler may
  // destroy the component.
  const bool result = call(*manager_);
  // From here on error_ and the stale flag are used, and both live inside the component. The
  // result is a local variable and can still be returned.
  if (!*alive) return result;
  ReportManagerStatus(result);
  // The flag is set after a failed call too, and tested for life again because OnError may have
  // run in between. It marks the stored list as possibly out of step with the manager.
  if (*alive && staleFlag) *staleFlag = true;
  return result;
}

// Returns the send handle, or 0 if the operation failed. No stale flag is passed, since sending
// changes neither event list.
TQvSEHandle TCustomQvSharedEventSubject::BroadcastEvent(const std::string& eventName, const std::string& eventData) {
  TQvSEHandle sendHandle = 0;
  const bool success = RunRoleOperation(nullptr, [&](TQvSharedEventManager& manager) {
    return manager.BroadcastEvent(eventName, eventData, sendHandle);
  });
  return success ? sendHandle : 0;
}

TQvSEHandle TCustomQvSharedEventSubject::SendEvent(TQvSEHandle subjectHandle, const std::string& eventName,
                                                   const std::string& eventData) {
  // A local variable receives the handle, so it can be returned even if a handler destroyed the
  // component during the call.
  TQvSEHandle sendHandle = 0;
  const bool success = RunRoleOperation(nullptr, [&](TQvSharedEventManager& manager) {
    return manager.SendEvent(subjectHandle, eventName, eventData, sendHandle);
  });
  return success ? sendHandle : 0;
}

// Publishing and unpublishing mark only the published list as stale, monitoring and ignoring only
// the monitored list. None of the four edits the list itself.
bool TCustomQvSharedEventSubject::PublishEvent(const std::string& eventName) {
  return RunRoleOperation(&publishedEventsStale_,
                          [&](TQvSharedEventManager& manager) { return manager.PublishEvent(eventName); });
}

bool TCustomQvSharedEventSubject::UnpublishEvent(const std::string& eventName) {
  return RunRoleOperation(&publishedEventsStale_,
                          [&](TQvSharedEventManager& manager) { return manager.UnpublishEvent(eventName); });
}

bool TCustomQvSharedEventSubject::MonitorEvent(const std::string& eventName) {
  return RunRoleOperation(&monitoredEventsStale_,
                          [&](TQvSharedEventManager& manager) { return manager.MonitorEvent(eventName); });
}

bool TCustomQvSharedEventSubject::IgnoreEvent(const std::string& eventName) {
  return RunRoleOperation(&monitoredEventsStale_,
                          [&](TQvSharedEventManager& manager) { return manager.IgnoreEvent(eventName); });
}

}  // namespace qv

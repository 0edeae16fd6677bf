/*
 * Wraps one event manager as a Python object tied to its creating thread. An operation such as
 * Publish gets the manager through Manager(), which checks thread and state, runs it through
 * InService without the GIL, and lets Require turn a false result into a Python exception. In the
 * other direction the service runs a lambda that takes the GIL and passes its arguments to Call,
 * which keeps Python errors from travelling into the service.
 */
#include "python/native/QvPySubject.h"

#include <utility>

#include "python/native/QvPyErrors.h"
#include "python/native/QvPyPump.h"
#include "python/native/QvPyText.h"
#include "qvsharedevents/StringLists.h"

namespace py = pybind11;

namespace qvpy {
namespace {

using TManager = qv::TQvSharedEventManager;

// The mapping callbacks of the manager and the change each reports.
const std::pair<void (TManager::*)(qv::TQvSEManagerEventChangeNotify), const char*> kMappingSetters[] = {
    {&TManager::SetOnEventPublished, "published"},
    {&TManager::SetOnEventUnpublished, "unpublished"},
    {&TManager::SetOnEventMonitored, "monitored"},
    {&TManager::SetOnEventIgnored, "ignored"},
};

// Runs a call into the manager with the GIL released and the signals Python handles
// blocked, then raises what a callback it ran kept for raising.
template <typename Call>
auto InService(Call call) {
  // The inner scope ends first, so the GIL is held again and the signal mask restored before an
  // interrupt is raised. The result is stored in between, so the call must return a value; callers
  // with nothing to report return true.
  auto result = [&] {
    TServiceSignalMask masked;
    py::gil_scoped_release released;
    return call();
  }();
  RaiseCallbackInterrupt();
  return result;
}

}  // namespace

TPySubject::TPySubject(const std::string& nameSpace, const std::string& name, bool isProducer)
    : nameSpace_(nameSpace), name_(name), isProducer_(isProducer), owner_(std::this_thread::get_id()) {
  manager_ = InService([&] { return std::make_unique<TManager>(nameSpace, isProducer, name); });
  if (!manager_->IsActive()) {
    // Code and message are copied because Close destroys the manager they come from. Close is
    // called explicitly since a constructor that throws does not run its own destructor.
    const int32_t code = manager_->LastError();
    const std::string message = manager_->LastErrorMessage();
    Close();
    RaiseRefusedRegistration(code, message);
  }
  handle_ = manager_->SubjectHandle();
}

TPySubject::~TPySubject() {
  // Handlers that run during the unregistration take the GIL themselves, so it must be free here.
  // It is held again when this body ends, before the callback slots are destroyed and drop their
  // Python references.
  py::gil_scoped_release released;
  manager_.reset();
}

void TPySubject::Close() {
  CheckThread();
  // Moved out first: a callback that the unregistration runs finds the subject closed.
  std::unique_ptr<TManager> closing = std::move(manager_);
  // With the slots empty, a notification during the unregistration ends in Call without reaching
  // Python. A second Close finds no manager and does nothing more.
  onReceived_ = onSent_ = onSubject_ = onMapping_ = py::object();
  if (closing)
    InService([&] {
      closing.reset();
      return true;
    });
}

void TPySubject::CheckThread() const {
  if (std::this_thread::get_id() != owner_)
    RaiseWrongThread("subject '" + name_ + "' belongs to the thread that created it; use it only there");
}

TManager& TPySubject::Manager() const {
  // Checked first, so that another thread gets the wrong-thread error even for a closed subject
  // and does not read manager_.
  CheckThread();
  if (!manager_) throw py::value_error("subject '" + name_ + "' is closed");
  return *manager_;
}

void TPySubject::Require(bool ok) const {
  // A callback may have closed the subject during the call, which leaves no manager to ask for an
  // error.
  if (!ok && manager_) RaiseServiceError(manager_->LastError(), manager_->LastErrorMessage());
}

void TPySubject::Publish(const std::string& event) {
  TManager& manager = Manager();
  Require(InService([&] { return manager.PublishEvent(event); }));
}

void TPySubject::Unpublish(const std::string& event) {
  TManager& manager = Manager();
  Require(InService([&] { return manager.UnpublishEvent(event); }));
}

void TPySubject::Monitor(const std::string& event) {
  TManager& manager = Manager();
  Require(InService([&] { return manager.MonitorEvent(event); }));
}

void TPySubject::Ignore(const std::string& event) {
  TManager& manager = Manager();
  Require(InService([&] { return manager.IgnoreEvent(event); }));
}

qv::TQvSEHandle TPySubject::Broadcast(const std::string& event, const std::string& data) {
  TManager& manager = Manager();
  qv::TQvSEHandle handle = 0;
  Require(InService([&] { return manager.BroadcastEvent(event, data, handle); }));
  return handle;
}

qv::TQvSEHandle TPySubject::Send(qv::TQvSEHandle target, const std::string& event, const std::string& data) {
  TManager& manager = Manager();
  qv::TQvSEHandle handle = 0;
  Require(InService([&] { return manager.SendEvent(target, event, data, handle); }));
  return handle;
}

// Taking the getter as a member pointer lets three listings share the error check and the copying.
// Subjects repeats these steps because its getter needs two more arguments.
std::vector<std::string> TPySubject::List(TList get) {
  TManager& manager = Manager();
  rtl::TStringList list;
  Require(InService([&] { return (manager.*get)(list); }));
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Strings(i));
  return names;
}

std::vector<std::string> TPySubject::PublishedEvents() { return List(&TManager::GetPublishedEvents); }
std::vector<std::string> TPySubject::MonitoredEvents() { return List(&TManager::GetMonitoredEvents); }
std::vector<std::string> TPySubject::NamespaceEvents() { return List(&TManager::GetEvents); }

std::vector<std::string> TPySubject::Subjects(bool producers, bool listeners) {
  TManager& manager = Manager();
  rtl::TStringList list;
  Require(InService([&] { return manager.GetSubjects(list, producers, listeners); }));
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Strings(i));
  return names;
}

void TPySubject::Call(py::object& slot, py::tuple arguments) {
  // A reference of its own: the callback may close the subject, which drops the slot's.
  py::object callback = slot;
  // The slot is empty when no handler is set or Close has cleared it.
  if (!callback) return;
  try {
    callback(*arguments);
  } catch (py::error_already_set& error) {
    ReportCallbackError(error, callback);
  }
}

void TPySubject::SetOnReceived(py::object callback) {
  TManager& manager = Manager();
  // None is stored as an empty object, so "removed" and "never set" look the same to the code that
  // reads the slot.
  onReceived_ = callback.is_none() ? py::object() : std::move(callback);
  if (!onReceived_) return manager.SetOnEventReceived(nullptr);
  // The lambda captures the object, not the callback: the manager holds no Python reference that
  // it might drop without the GIL, and the slot is read afresh for each event.
  manager.SetOnEventReceived([this](TManager&, qv::TQvSEHandle producer, const std::string& producerName,
                                    qv::TQvSEHandle event, const std::string& eventName, const std::string& data) {
    py::gil_scoped_acquire held;
    // The payload is passed as bytes and so arrives unaltered, whether or not it is valid text.
    Call(onReceived_, py::make_tuple(producer, Text(producerName), event, Text(eventName), py::bytes(data)));
  });
}

void TPySubject::SetOnSent(py::object callback) {
  TManager& manager = Manager();
  onSent_ = callback.is_none() ? py::object() : std::move(callback);
  if (!onSent_) return manager.SetOnEventSent(nullptr);
  manager.SetOnEventSent([this](TManager&, qv::TQvSEHandle send, qv::TQvSEHandle event, const std::string& eventName) {
    py::gil_scoped_acquire held;
    Call(onSent_, py::make_tuple(send, event, Text(eventName)));
  });
}

void TPySubject::SetOnSubject(py::object callback) {
  TManager& manager = Manager();
  onSubject_ = callback.is_none() ? py::object() : std::move(callback);
  // One Python callback serves both changes: its first argument is True for a registration and
  // False for an unregistration. With an empty slot this yields nullptr, which clears both
  // handlers.
  const auto notify = [this](bool registered) -> qv::TQvSEManagerSubjectNotify {
    if (!onSubject_) return nullptr;
    return [this, registered](TManager&, qv::TQvSEHandle subject, const std::string& subjectName, bool producer) {
      py::gil_scoped_acquire held;
      Call(onSubject_, py::make_tuple(registered, subject, Text(subjectName), producer));
    };
  };
  // The GIL is free while the setters run, so a handler called meanwhile could take it, and an
  // interrupt it raised would surface here.
  InService([&] {
    manager.SetOnSubjectRegistered(notify(true));
    manager.SetOnSubjectUnregistered(notify(false));
    return true;
  });
}

void TPySubject::SetOnMapping(py::object callback) {
  TManager& manager = Manager();
  onMapping_ = callback.is_none() ? py::object() : std::move(callback);
  InService([&] {
    // Each pass ties the same callback to its own word, so a publication arrives as ("published",
    // subject, subject name, event, event name). The word is copied into the lambda, which
    // outlives the loop.
    for (const auto& [setter, change] : kMappingSetters) {
      if (!onMapping_) {
        (manager.*setter)(nullptr);
        continue;
      }
      (manager.*setter)([this, change = change](TManager&, qv::TQvSEHandle subject, const std::string& subjectName,
                                                qv::TQvSEHandle event, const std::string& eventName) {
        py::gil_scoped_acquire held;
        Call(onMapping_, py::make_tuple(change, subject, Text(subjectName), event, Text(eventName)));
      });
    }
    return true;
  });
}

}  // namespace qvpy

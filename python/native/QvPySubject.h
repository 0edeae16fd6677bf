// TPySubject: one subject of one namespace for Python, over the shared event manager. It
// belongs to the thread that made it, as the manager does: every call from another thread
// raises WrongThreadError. The GIL is released while the manager works, and callbacks
// take it back; what they raise is reported, not passed on to the service.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvsharedevents/QvSEManager.h"

namespace qvpy {

class TPySubject {
public:
  // Raises RegistrationError when the namespace refuses the subject.
  TPySubject(const std::string& nameSpace, const std::string& name, bool isProducer);
  ~TPySubject();
  TPySubject(const TPySubject&) = delete;
  TPySubject& operator=(const TPySubject&) = delete;

  qv::TQvSEHandle Handle() const { return handle_; }
  const std::string& Namespace() const { return nameSpace_; }
  const std::string& Name() const { return name_; }
  bool IsProducer() const { return isProducer_; }
  bool Closed() const { return !manager_; }

  void Publish(const std::string& event);
  void Unpublish(const std::string& event);
  void Monitor(const std::string& event);
  void Ignore(const std::string& event);
  // The send handle; 0 when nobody was to receive the event (on_sent has then run).
  qv::TQvSEHandle Broadcast(const std::string& event, const std::string& data);
  qv::TQvSEHandle Send(qv::TQvSEHandle target, const std::string& event, const std::string& data);

  std::vector<std::string> PublishedEvents();
  std::vector<std::string> MonitoredEvents();
  std::vector<std::string> NamespaceEvents();
  std::vector<std::string> Subjects(bool producers, bool listeners);

  // on_received(producer_handle, producer_name, event_handle, event_name, data: bytes);
  // the event is taken once it returns.
  void SetOnReceived(pybind11::object callback);
  // on_sent(send_handle, event_handle, event_name): every recipient has taken the send.
  void SetOnSent(pybind11::object callback);
  // on_subject(registered, subject_handle, subject_name, is_producer).
  void SetOnSubject(pybind11::object callback);
  // on_mapping(change, subject_handle, subject_name, event_handle, event_name), change one
  // of "published", "unpublished", "monitored", "ignored".
  void SetOnMapping(pybind11::object callback);

  // Unregisters the subject; also from inside one of its own callbacks. Idempotent.
  void Close();

private:
  qv::TQvSharedEventManager& Manager() const;
  void CheckThread() const;
  // Raises the manager's error unless ok; then what a callback it ran kept for raising.
  void Require(bool ok) const;
  using TList = bool (qv::TQvSharedEventManager::*)(rtl::TStrings&);
  std::vector<std::string> List(TList get);
  void Call(pybind11::object& slot, pybind11::tuple arguments);

  std::string nameSpace_;
  std::string name_;
  bool isProducer_;
  std::thread::id owner_;
  qv::TQvSEHandle handle_ = 0;
  std::unique_ptr<qv::TQvSharedEventManager> manager_;
  pybind11::object onReceived_;
  pybind11::object onSent_;
  pybind11::object onSubject_;
  pybind11::object onMapping_;
};

}  // namespace qvpy

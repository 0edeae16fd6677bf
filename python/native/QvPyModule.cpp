// qvsharedevents._native: the shared event service for the pure-Python package around it
// (qvsharedevents), which turns these calls into producers, listeners and waits.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/native/QvPyErrors.h"
#include "python/native/QvPyPump.h"
#include "python/native/QvPyRegistry.h"
#include "python/native/QvPySubject.h"
#include "qvsharedevents/Win32.h"

namespace py = pybind11;
using qvpy::TPyRegistry;
using qvpy::TPySubject;

// The macro's first argument becomes part of the init function's name, which the import looks up,
// so it must match the extension's file name.
PYBIND11_MODULE(_native, module) {
  module.doc() = "The shared event service's subjects and the calling thread's message queue.";
  // Both hooks are installed while the module is being imported, before Python code can create a
  // subject through it.
  qvpy::RegisterExceptionTranslation();
  qvpy::ReportServiceExceptionsToPython();

  // The descriptor depends on the calling thread, so an event loop has to ask for it on the thread
  // that owns the subjects.
  module.def("queue_fd", &win32::MessageQueueFd,
             "The descriptor of the calling thread's message queue: readable while messages are pending.");
  // Waiting leaves the messages in the queue: without a dispatch afterwards, the next wait returns
  // True at once. A timeout of 0 just looks.
  module.def("wait", &qvpy::WaitForMessages, py::arg("timeout") = py::none(),
             "Waits, with the GIL released, until the calling thread's queue has messages; False on time-out.");
  module.def("dispatch", &qvpy::DispatchMessages,
             "Runs the messages pending on the calling thread's queue, and with them the callbacks of its subjects.");

  // The data arguments are C++ strings, which pybind11 fills from str as UTF-8 or from bytes
  // unchanged; the receiving callback gets bytes. When Python drops the object, its destructor
  // destroys the manager, while close does so at a chosen moment.
  py::class_<TPySubject>(module, "Subject", "One subject of one namespace, bound to the thread that made it.")
      .def(py::init<const std::string&, const std::string&, bool>(), py::arg("namespace"), py::arg("name"),
           py::arg("producer"))
      .def_property_readonly("handle", &TPySubject::Handle)
      .def_property_readonly("namespace", &TPySubject::Namespace)
      .def_property_readonly("name", &TPySubject::Name)
      .def_property_readonly("is_producer", &TPySubject::IsProducer)
      .def_property_readonly("closed", &TPySubject::Closed)
      .def("publish", &TPySubject::Publish, py::arg("event"))
      .def("unpublish", &TPySubject::Unpublish, py::arg("event"))
      .def("monitor", &TPySubject::Monitor, py::arg("event"))
      .def("ignore", &TPySubject::Ignore, py::arg("event"))
      .def("broadcast", &TPySubject::Broadcast, py::arg("event"), py::arg("data"))
      .def("send", &TPySubject::Send, py::arg("target"), py::arg("event"), py::arg("data"))
      .def("published_events", &TPySubject::PublishedEvents)
      .def("monitored_events", &TPySubject::MonitoredEvents)
      .def("namespace_events", &TPySubject::NamespaceEvents)
      .def("subjects", &TPySubject::Subjects, py::arg("producers"), py::arg("listeners"))
      .def("set_on_received", &TPySubject::SetOnReceived, py::arg("callback"))
      .def("set_on_sent", &TPySubject::SetOnSent, py::arg("callback"))
      .def("set_on_subject", &TPySubject::SetOnSubject, py::arg("callback"))
      .def("set_on_mapping", &TPySubject::SetOnMapping, py::arg("callback"))
      .def("close", &TPySubject::Close);

  // The results are converted to new Python lists, so a list already returned does not follow
  // later changes in the registry.
  py::class_<TPyRegistry>(module, "Registry", "A namespace's registry, read without registering a subject.")
      .def(py::init<const std::string&>(), py::arg("namespace"))
      .def("subjects", &TPyRegistry::Subjects, "(handle, name, is_producer) of every registered subject.")
      .def("events", &TPyRegistry::Events, "The names of the namespace's events.");
}

/*
 * Raises the Python package's exceptions from C++ and routes the service's own exceptions to them.
 * Raise sets the Python error and then throws error_already_set, so C++ frames unwind first; its
 * callers must hold the GIL.
 */
#include "python/native/QvPyErrors.h"

#include "python/native/QvPyText.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/Win32.h"

namespace py = pybind11;

namespace qvpy {
namespace {

py::object Errors() { return py::module_::import("qvsharedevents._errors"); }

[[noreturn]] void Raise(const py::object& exception) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

}  // namespace

void RaiseServiceError(int32_t code, const std::string& message) {
  Raise(Errors().attr("service_error")(code, Text(message)));
}

void RaiseRefusedRegistration(int32_t code, const std::string& message) {
  Raise(Errors().attr("RegistrationError")(code, Text(message)));
}

void RaiseWrongThread(const std::string& message) { Raise(Errors().attr("WrongThreadError")(message)); }

void RegisterExceptionTranslation() {
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const rtl::Exception& error) {
      // pybind11 expects a translator to leave the error set in the interpreter, so the exception
      // just thrown is caught again and restored there.
      try {
        RaiseServiceError(0, error.what());
      } catch (py::error_already_set& raised) {
        raised.restore();
      }
    }
  });
}

void ReportServiceExceptionsToPython() {
  win32::SetApplicationExceptionHandler([](const std::exception& error) {
    // Without a running interpreter there is no GIL to take, so the exception is dropped.
    if (!Py_IsInitialized()) return;
    py::gil_scoped_acquire held;
    try {
      RaiseServiceError(0, error.what());
    } catch (py::error_already_set& raised) {
      raised.discard_as_unraisable("the shared event service's message handling");
    }
  });
}

}  // namespace qvpy

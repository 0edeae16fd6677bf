// The exceptions the extension raises: those of the pure-Python package
// (qvsharedevents._errors), which carry the service's error codes and messages.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace qvpy {

// Raises the qvsharedevents.Error subclass for the service's code, with its message.
[[noreturn]] void RaiseServiceError(int32_t code, const std::string& message);
// Raises qvsharedevents.RegistrationError: the namespace refused the subject.
[[noreturn]] void RaiseRefusedRegistration(int32_t code, const std::string& message);
// Raises qvsharedevents.WrongThreadError: the object belongs to another thread.
[[noreturn]] void RaiseWrongThread(const std::string& message);

// Turns the service's own exceptions into qvsharedevents.Error (code 0).
void RegisterExceptionTranslation();

// Where exceptions that leave the service's message handlers go: reported through
// sys.unraisablehook, as a qvsharedevents.Error, instead of printed by the service.
void ReportServiceExceptionsToPython();

}  // namespace qvpy

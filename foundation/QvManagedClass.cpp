#include "qvsharedevents/QvManagedClass.h"

#include <span>

namespace qv {

void TQvManagedClass::Check(std::string_view methodName, bool condition, std::string_view conditionText) const {
  CheckCondition("Check", methodName, condition, conditionText);
}

void TQvManagedClass::CheckCondition(std::string_view kind, std::string_view methodName, bool condition,
                                     std::string_view conditionText) const {
  if (condition) return;
  throw rtl::Exception(
      rtl::Format("%s \"%s\" was not satisfied in method %s.%s", kind, conditionText, ClassName(), methodName));
}

void TQvManagedClass::Postcondition(std::string_view methodName, bool condition, std::string_view conditionText) const {
  CheckCondition("Postcondition", methodName, condition, conditionText);
}

void TQvManagedClass::Precondition(std::string_view methodName, bool condition, std::string_view conditionText) const {
  CheckCondition("Precondition", methodName, condition, conditionText);
}

std::string TQvManagedClass::ErrorMessageFor(int32_t /*code*/) const { return {}; }

int32_t TQvManagedClass::LastErrorInfo(std::string& message) const {
  message = lastErrorMessage_;
  return lastError_;
}

bool TQvManagedClass::ClearError() {
  lastError_ = 0;
  lastErrorMessage_.clear();
  return true;
}

bool TQvManagedClass::SetError(int32_t code, const std::string& message) {
  lastError_ = code;
  // The looked-up text is stored unformatted, so its placeholders stay in the message;
  // SetErrorFromCode fills them.
  lastErrorMessage_ = message.empty() ? ErrorMessageFor(code) : message;
  return false;
}

bool TQvManagedClass::SetErrorFmt(int32_t code, std::string_view format, TQvFormatArgs args) {
  return SetError(code, rtl::FormatArgs(format, rtl::TFormatArgs(args.begin(), args.size())));
}

bool TQvManagedClass::SetErrorFromCode(int32_t code, TQvFormatArgs args) {
  return SetErrorFmt(code, ErrorMessageFor(code), args);
}

bool TQvManagedClass::ForwardError(const IQvManagedErrorHandling& source, bool success) {
  if (success) return ClearError();
  // An empty source message is looked up in this object's ErrorMessageFor, not the source's.
  return SetError(source.LastError(), source.LastErrorMessage());
}

bool TQvManagedClass::ForwardError(const TQvManagedClass& source, bool success) {
  // The cast selects the interface overload; without it this function would call itself without
  // end.
  return ForwardError(static_cast<const IQvManagedErrorHandling&>(source), success);
}

}  // namespace qv

// TQvManagedClass: the base of objects that report recoverable failures through an error
// state (code and message) and check their invariants with condition checks that raise.
// TQvManagedError is the same with the error setters public, kept by components as
// their error state.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "qvsharedevents/SysUtils.h"

namespace qv {

// The arguments of a printf-style message (rtl::Format).
using TQvFormatArgs = std::initializer_list<rtl::TFormatArg>;

// Checks of misuse: a condition that does not hold raises rtl::Exception, never an
// error state.
class IQvManagedConditions {
public:
  // The interface's fixed identifier.
  static constexpr std::string_view IID = "{FE96E38F-007D-4190-8F7D-54708B0D565A}";

  // Raises unless condition holds, naming the kind of check (Check, Precondition,
  // Postcondition, or the one given), the class and method, and the condition's text.
  virtual void Check(std::string_view methodName, bool condition, std::string_view conditionText) const = 0;
  // The check the others run, under a kind of the caller's.
  virtual void CheckCondition(std::string_view kind, std::string_view methodName, bool condition,
                              std::string_view conditionText) const = 0;
  // A broken promise of the method, and a caller's misuse.
  virtual void Postcondition(std::string_view methodName, bool condition, std::string_view conditionText) const = 0;
  virtual void Precondition(std::string_view methodName, bool condition, std::string_view conditionText) const = 0;

protected:
  virtual ~IQvManagedConditions() = default;
};

// The error state of recoverable failures: the code (0 for none) and message of the
// last failure, kept until it is cleared or replaced.
class IQvManagedErrorHandling {
public:
  // The interface's fixed identifier.
  static constexpr std::string_view IID = "{7E1074ED-56A4-47A0-A243-CC1C06668EE4}";

  // Resets to no error; true.
  virtual bool ClearError() = 0;
  // The reading side: the standard message of a code, the code with its message, the
  // message, the code.
  virtual std::string ErrorMessageFor(int32_t code) const = 0;
  virtual int32_t LastErrorInfo(std::string& message) const = 0;
  virtual std::string LastErrorMessage() const = 0;
  virtual int32_t LastError() const = 0;
  // Record a failure (a message given, formatted, or the code's standard one formatted);
  // false. ForwardError takes over another object's state: cleared and true on success,
  // else its code and message and false.
  virtual bool SetError(int32_t code, const std::string& message) = 0;
  virtual bool SetErrorFmt(int32_t code, std::string_view format, TQvFormatArgs args) = 0;
  virtual bool SetErrorFromCode(int32_t code, TQvFormatArgs args) = 0;
  virtual bool ForwardError(const IQvManagedErrorHandling& source, bool success) = 0;

protected:
  virtual ~IQvManagedErrorHandling() = default;
};

// Objects are owned and freed explicitly; the interfaces carry no reference count.
class TQvManagedClass : public IQvManagedConditions, public IQvManagedErrorHandling {
public:
  TQvManagedClass() = default;
  TQvManagedClass(const TQvManagedClass&) = delete;
  TQvManagedClass& operator=(const TQvManagedClass&) = delete;
  ~TQvManagedClass() override = default;

  // The run-time class name used in condition messages; every subclass overrides it.
  virtual std::string ClassName() const { return "TQvManagedClass"; }

  // Nothing when condition holds; otherwise rtl::Exception with
  // "<kind> \"<condition text>\" was not satisfied in method <ClassName>.<method>".
  void Check(std::string_view methodName, bool condition, std::string_view conditionText) const override;
  void CheckCondition(std::string_view kind, std::string_view methodName, bool condition,
                      std::string_view conditionText) const override;
  void Postcondition(std::string_view methodName, bool condition, std::string_view conditionText) const final;
  void Precondition(std::string_view methodName, bool condition, std::string_view conditionText) const final;

  // Empty here; subclasses map their codes to messages.
  std::string ErrorMessageFor(int32_t code) const override;
  int32_t LastErrorInfo(std::string& message) const override;
  std::string LastErrorMessage() const override { return lastErrorMessage_; }
  int32_t LastError() const override { return lastError_; }

protected:
  // The setters never raise; ClearError returns true, all others false, so a failing
  // operation can end with "return SetError(...)".
  bool ClearError() override;
  // An empty message is replaced by ErrorMessageFor(code).
  bool SetError(int32_t code, const std::string& message) override;
  bool SetErrorFmt(int32_t code, std::string_view format, TQvFormatArgs args) override;
  bool SetErrorFromCode(int32_t code, TQvFormatArgs args) override;
  // success: ClearError and true; otherwise the source's code and message, and false.
  bool ForwardError(const IQvManagedErrorHandling& source, bool success) override;
  virtual bool ForwardError(const TQvManagedClass& source, bool success);

private:
  int32_t lastError_ = 0;
  std::string lastErrorMessage_;
};

// An error state on its own, for objects (components) that keep one as a member.
class TQvManagedError : public TQvManagedClass {
public:
  std::string ClassName() const override { return "TQvManagedError"; }

  using TQvManagedClass::ClearError;
  using TQvManagedClass::ForwardError;
  using TQvManagedClass::SetError;
  using TQvManagedClass::SetErrorFmt;
  using TQvManagedClass::SetErrorFromCode;
};

}  // namespace qv

// The platform's exception classes. Every exception of the system derives from
// rtl::Exception and carries only a message (EOSError adds the system error code).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rtl {

// The base of every exception the system raises.
class Exception : public std::runtime_error {
public:
  // The message, which what() and Message() return.
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A failed operating-system call; ErrorCode is the platform's last error.
class EOSError : public Exception {
public:
  // code: the platform's error code of the failed call; message: what failed.
  EOSError(uint32_t code, const std::string& message) : Exception(message), code_(code) {}
  // The code given at construction.
  uint32_t ErrorCode() const { return code_; }

private:
  uint32_t code_;
};

// Name and Base are class names, which no parentheses may enclose.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QV_RTL_EXCEPTION(Name, Base)                             \
  class Name : public Base {                                     \
  public:                                                        \
    explicit Name(const std::string& message) : Base(message) {} \
  };
// NOLINTEND(bugprone-macro-parentheses)

QV_RTL_EXCEPTION(EConvertError, Exception)
QV_RTL_EXCEPTION(ERangeError, Exception)
QV_RTL_EXCEPTION(EIntOverflow, Exception)
QV_RTL_EXCEPTION(EListError, Exception)
QV_RTL_EXCEPTION(EAssertionFailed, Exception)
QV_RTL_EXCEPTION(EStreamError, Exception)
QV_RTL_EXCEPTION(EOutOfMemory, Exception)

#undef QV_RTL_EXCEPTION

}  // namespace rtl

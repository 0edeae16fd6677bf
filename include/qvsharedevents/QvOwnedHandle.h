// Ownership of a platform handle: closed when the owner goes.
#pragma once

#include <memory>
#include <type_traits>

#include "qvsharedevents/Win32.h"

namespace qv {

struct TQvHandleClose {
  void operator()(win32::HANDLE handle) const { win32::CloseHandle(handle); }
};
using TQvOwnedHandle = std::unique_ptr<std::remove_pointer_t<win32::HANDLE>, TQvHandleClose>;

}  // namespace qv

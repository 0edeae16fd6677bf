// Ownership of a platform handle: closed when the owner goes.
#pragma once

#include <memory>
#include <type_traits>

#include "qvsharedevents/Win32.h"

namespace qv {

// The deleter of TQvOwnedHandle: closes the handle with win32::CloseHandle.
struct TQvHandleClose {
  // Closes the handle.
  void operator()(win32::HANDLE handle) const { win32::CloseHandle(handle); }
};
// A platform handle that closes when its owner goes; null owns nothing.
using TQvOwnedHandle = std::unique_ptr<std::remove_pointer_t<win32::HANDLE>, TQvHandleClose>;

}  // namespace qv

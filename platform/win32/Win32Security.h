// How security attributes become the access of a named object's file.
#pragma once

#include <sys/types.h>

#include "platform/win32/Win32Api.h"

namespace win32::detail {

// 0666 when the descriptor's access list lets the world SID read and write (or has no
// list at all, which Windows reads as "everybody"), else 0600. Never executable.
mode_t ObjectFileMode(const SECURITY_ATTRIBUTES* attributes);

}  // namespace win32::detail

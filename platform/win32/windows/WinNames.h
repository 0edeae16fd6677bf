// The names Windows knows the layer's named objects by.
#pragma once

#include <string>

#include "platform/win32/Win32Api.h"

namespace win32::detail {

// The system's name of `name` in `systemName` (left empty for an unnamed object: a null
// or empty name). 0, or the error the Linux build gives for such a name, which Windows
// would not give the same way once the name has its prefix.
DWORD ToSystemName(const char* name, std::string& systemName);
// What the Windows API takes: null for an unnamed object.
inline const char* NameOrNull(const std::string& systemName) {
  return systemName.empty() ? nullptr : systemName.c_str();
}

}  // namespace win32::detail

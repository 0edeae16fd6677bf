// Last error, the system's error texts, system facts and GUIDs, from Windows itself.
#include <cstddef>
#include <string>

#include "platform/win32/Win32Api.h"

// Last: its macros would rename the layer's constants.
#include <objbase.h>
#include <windows.h>

namespace win32 {

static_assert(sizeof(GUID) == sizeof(::GUID));

DWORD GetLastError() { return ::GetLastError(); }
void SetLastError(DWORD code) { ::SetLastError(code); }

std::string SysErrorMessage(DWORD code) {
  char* text = nullptr;
  const auto format = [&](DWORD language) {
    return ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                            nullptr, code, language, reinterpret_cast<char*>(&text), 0, nullptr);
  };
  // English as in the Linux build, where the system has it; its own language otherwise.
  DWORD length = format(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (length == 0) length = format(0);
  if (length == 0) return {};
  std::string message(text, length);
  ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

void GetSystemInfo(SYSTEM_INFO* info) {
  ::SYSTEM_INFO system;
  ::GetSystemInfo(&system);
  *info = {};
  info->dwPageSize = system.dwPageSize;
  info->lpMinimumApplicationAddress = system.lpMinimumApplicationAddress;
  info->lpMaximumApplicationAddress = system.lpMaximumApplicationAddress;
  info->dwNumberOfProcessors = system.dwNumberOfProcessors;
  info->dwAllocationGranularity = system.dwAllocationGranularity;
}

void* VirtualAlloc(void* address, SIZE_T size, DWORD allocationType, DWORD protect) {
  return ::VirtualAlloc(address, size, allocationType, protect);
}

HRESULT CoCreateGuid(GUID* guid) { return ::CoCreateGuid(reinterpret_cast<::GUID*>(guid)); }

}  // namespace win32

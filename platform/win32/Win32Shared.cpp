// What both backends share: the OS error exception, the platform identifier, a GUID's text.
#include <cstdio>

#include "qvsharedevents/Exceptions.h"
#include "platform/win32/Win32Api.h"

namespace win32 {

void RaiseLastOSError(DWORD code) {
  // GetLastError can be 0 even though a call failed; that case gets a fixed text, as there is no
  // code to look up.
  if (code == 0) throw rtl::EOSError(code, "A Win32 API function failed");
  char head[64];
  // int turns codes from 0x80000000 up negative: 0x80004005 prints as -2147467259.
  std::snprintf(head, sizeof head, "Win32 Error.  Code: %d.\n", int(code));
  throw rtl::EOSError(code, head + SysErrorMessage(code));
}

void RaiseLastOSError() { RaiseLastOSError(GetLastError()); }

DWORD Win32Platform() { return VER_PLATFORM_WIN32_NT; }

std::string GUIDToString(const GUID& g) {
  // 32 hex digits, 4 hyphens and 2 braces make 38 characters, plus the terminating null.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace win32

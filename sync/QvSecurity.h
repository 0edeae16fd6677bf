// Security attributes that let every account on the machine open the named kernel
// objects the system creates, and creators of those objects that apply them.
#pragma once

#include <memory>
#include <string>

#include "platform/win32/Win32Api.h"

namespace qv {

// A security descriptor whose access list holds exactly one entry granting all access to
// one identifier (by default the world, S-1-1-0). Outside the NT family nothing is built
// and Attributes() is null, which the creators take as default security.
class TQvSecurityAttributes {
public:
  TQvSecurityAttributes();
  // Copies the identifier; the caller keeps ownership of its own.
  explicit TQvSecurityAttributes(win32::PSID sid);
  TQvSecurityAttributes(const TQvSecurityAttributes&) = delete;
  TQvSecurityAttributes& operator=(const TQvSecurityAttributes&) = delete;

  win32::SECURITY_ATTRIBUTES* Attributes();

private:
  void Grant(win32::PSID sid);

  std::unique_ptr<win32::BYTE[]> acl_;
  win32::SECURITY_ATTRIBUTES attributes_{};
  win32::SECURITY_DESCRIPTOR descriptor_{};
  std::unique_ptr<win32::BYTE[]> sid_;
};

// Each returns the platform creator's handle as is: null on failure with the last error
// left for the caller, who may also test it for ERROR_ALREADY_EXISTS after success.
win32::HANDLE CreateEventAllAccess(bool manualReset, bool initialState, const std::string& name);
win32::HANDLE CreateMutexAllAccess(bool initialOwner, const std::string& name);
win32::HANDLE CreateSemaphoreAllAccess(win32::LONG initialCount, win32::LONG maximumCount, const std::string& name);
win32::HANDLE CreateFileMappingAllAccess(win32::HANDLE file, win32::DWORD protect, win32::DWORD maximumSizeHigh,
                                         win32::DWORD maximumSizeLow, const std::string& name);

}  // namespace qv

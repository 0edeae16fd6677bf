// Last error, system error texts, system facts and random GUIDs on Linux.
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/win32/Win32Api.h"

namespace win32 {
namespace {

// One value per thread, so a failure on one thread never shows on another. It keeps its value
// until the next SetLastError there: code that makes further calls before returning must save and
// restore it, as CreateFileMappingA does around NewHandle.
thread_local DWORD lastError = ERROR_SUCCESS;

// The English texts Windows gives for the codes this layer reports.
constexpr std::pair<DWORD, const char*> kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    // Windows says "The system cannot open the file."; here it is the descriptors that ran out.
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file: too many open files."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_TOO_MANY_SEMAPHORES, "Cannot create another system semaphore."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore."},
    {ERROR_INVALID_ADDRESS, "Attempt to access invalid address."},
    {ERROR_ALLOTTED_SPACE_EXCEEDED, "No more memory is available for security information updates."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
};

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

// Looks through kMessages from the top, so its order is free, and a code listed twice would give
// its first text.
std::string SysErrorMessage(DWORD code) {
  for (const auto& [known, text] : kMessages)
    if (known == code) return text;
  return {};  // FormatMessage knows no text: the system's message is empty
}

// Clears the whole structure first, so fields not filled in here read as zero.
void GetSystemInfo(SYSTEM_INFO* info) {
  *info = {};
  info->dwPageSize = DWORD(sysconf(_SC_PAGESIZE));
  info->lpMinimumApplicationAddress = reinterpret_cast<void*>(uintptr_t(0x10000));
  info->lpMaximumApplicationAddress = reinterpret_cast<void*>(uintptr_t(0x7FFFFFFEFFFF));
  info->dwNumberOfProcessors = DWORD(sysconf(_SC_NPROCESSORS_ONLN));
  // Must stay equal to kGranularity in Win32Mapping.cpp, by which MapViewOfFile checks offsets:
  // 0x20000 passes, 0x18000 is refused.
  info->dwAllocationGranularity = 0x10000;  // view offsets must be multiples of this
}

// Gathers the random bytes in a local buffer, so a failure leaves the caller's GUID untouched. The
// last error is not set; only the result tells.
HRESULT CoCreateGuid(GUID* guid) {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    // An interrupted call delivered nothing and is repeated; a short one only advances got, and
    // the loop asks for the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HRESULT(0x80004005);  // E_FAIL
    got += size_t(n);
  }
  std::memcpy(guid, bytes, sizeof *guid);
  // Data3 is masked as a number, not as bytes, so the 4 becomes the first digit of the third
  // printed group: 0xABCD turns into 0x4BCD.
  guid->Data3 = uint16_t((guid->Data3 & 0x0FFF) | 0x4000);   // version 4: random
  guid->Data4[0] = uint8_t((guid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return 0;
}

}  // namespace win32

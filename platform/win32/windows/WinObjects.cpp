// Named and unnamed kernel objects and the waits, forwarded to Windows under the names
// of WinNames.h; undo semaphores keep their books (WinUndo.h).
#include <cstdint>
#include <string>

#include "platform/win32/Win32Api.h"
#include "platform/win32/windows/WinNames.h"
#include "platform/win32/windows/WinUndo.h"

// Last: its macros would rename the layer's constants.
#include <windows.h>

namespace win32 {
namespace {

// Security() below reinterprets the pointer, which is only valid while both structures have the
// same layout.
static_assert(sizeof(SECURITY_ATTRIBUTES) == sizeof(::SECURITY_ATTRIBUTES));

::SECURITY_ATTRIBUTES* Security(const SECURITY_ATTRIBUTES* attributes) {
  // Windows takes a non-const pointer here. A null pointer stays null and means default security.
  return reinterpret_cast<::SECURITY_ATTRIBUTES*>(const_cast<SECURITY_ATTRIBUTES*>(attributes));
}

// The system's name in `systemName`; false with the last error set for a name refused.
bool Named(const char* name, std::string& systemName) {
  // An unnamed object also gives ERROR_SUCCESS, with systemName empty, so true does not mean that
  // there is a name.
  const DWORD error = detail::ToSystemName(name, systemName);
  if (error != ERROR_SUCCESS) ::SetLastError(error);
  return error == ERROR_SUCCESS;
}

// What NtQuerySection tells of a section (SectionBasicInformation).
struct SectionBasicInformation {
  // Only maximumSize is read, but the query writes the whole structure, so the fields before it
  // must keep their types and order.
  void* baseAddress;
  ::ULONG attributes;
  ::LARGE_INTEGER maximumSize;
};
using NtQuerySectionFunction = ::LONG(WINAPI*)(::HANDLE, int, void*, ::SIZE_T, ::SIZE_T*);

NtQuerySectionFunction NtQuerySection() {
  // Looked up once, at the first call. The result is null if ntdll.dll does not export the
  // function, so callers must check it. The step through a plain function pointer avoids compiler
  // warnings about casting between unlike function types.
  static const auto function = reinterpret_cast<NtQuerySectionFunction>(
      reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQuerySection")));
  return function;
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, const SECURITY_ATTRIBUTES* attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const char* name) {
  std::string systemName;
  // A refused name returns null before Windows is asked, with the error already set by Named().
  if (!Named(name, systemName)) return nullptr;
  // Windows reports an existing mapping as a success with ERROR_ALREADY_EXISTS, so no call that
  // changes the last error may follow.
  return ::CreateFileMappingA(file, Security(attributes), protect, maximumSizeHigh, maximumSizeLow,
                              detail::NameOrNull(systemName));
}

void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytesToMap) {
  return ::MapViewOfFile(mapping, desiredAccess, offsetHigh, offsetLow, bytesToMap);
}

BOOL UnmapViewOfFile(const void* baseAddress) { return ::UnmapViewOfFile(baseAddress); }

// No other process can shrink a section: a view lies within it while it asks for no more
// than the section's size.
BOOL MappingStillCovers(HANDLE mapping, SIZE_T bytesToMap) {
  SectionBasicInformation section{};
  const NtQuerySectionFunction query = NtQuerySection();
  // The query returns an NTSTATUS, in which negative values are failures; it does not set the last
  // error itself.
  if (query == nullptr || query(mapping, 0, &section, sizeof section, nullptr) < 0) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A section of 8192 bytes covers a request for 8192 but not for 8193. Zero bytes are covered by
  // any section.
  if (uint64_t(section.maximumSize.QuadPart) < bytesToMap) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateMutexA(const SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, const char* name) {
  std::string systemName;
  if (!Named(name, systemName)) return nullptr;
  return ::CreateMutexA(Security(attributes), initialOwner, detail::NameOrNull(systemName));
}

BOOL ReleaseMutex(HANDLE mutex) { return ::ReleaseMutex(mutex); }

// The last error separates the two meanings of FALSE: ERROR_SUCCESS says that there is no such
// mutex, anything else that the question could not be answered, as for a refused name or denied
// access.
BOOL NamedMutexExists(const SECURITY_ATTRIBUTES*, const char* name) {
  std::string systemName;
  if (!Named(name, systemName)) return FALSE;
  if (systemName.empty()) {
    ::SetLastError(ERROR_SUCCESS);
    return FALSE;
  }
  ::HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, systemName.c_str());
  // The handle is closed at once, since an open handle would itself keep the mutex in existence.
  // The last error is set after the close.
  if (mutex != nullptr) {
    ::CloseHandle(mutex);
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  // Not found is an answer and not a failure; other errors are left for the caller.
  if (::GetLastError() == ERROR_FILE_NOT_FOUND) ::SetLastError(ERROR_SUCCESS);
  return FALSE;
}

HANDLE CreateEventA(const SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, const char* name) {
  std::string systemName;
  if (!Named(name, systemName)) return nullptr;
  return ::CreateEventA(Security(attributes), manualReset, initialState, detail::NameOrNull(systemName));
}

// An open tells, as a create of an existing name does, that the event existed.
HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, const char* name) {
  std::string systemName;
  // An unnamed event passes this check and reaches Windows as a null name, which cannot be opened.
  if (!Named(name, systemName)) return nullptr;
  ::HANDLE event = ::OpenEventA(desiredAccess, inheritHandle, detail::NameOrNull(systemName));
  // Set only on success, so a failed open keeps the system's error.
  if (event != nullptr) ::SetLastError(ERROR_ALREADY_EXISTS);
  return event;
}

BOOL SetEvent(HANDLE event) { return ::SetEvent(event); }
BOOL ResetEvent(HANDLE event) { return ::ResetEvent(event); }

HANDLE CreateSemaphoreA(const SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount, const char* name) {
  // Flags of 0 mean that no units are given back on exit; the last argument, the access, is
  // ignored by the call.
  return CreateSemaphoreExA(attributes, initialCount, maximumCount, name, 0, 0);
}

HANDLE CreateSemaphoreExA(const SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount, const char* name,
                          DWORD flags, DWORD) {
  if (flags != 0 && flags != SEMAPHORE_UNDO_ON_EXIT) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string systemName;
  if (!Named(name, systemName)) return nullptr;
  // An unnamed semaphore is this process's alone: there is nobody to give units back to.
  if (systemName.empty()) return ::CreateSemaphoreA(Security(attributes), initialCount, maximumCount, nullptr);
  // Every named semaphore takes this path, with or without undo; the flag only travels along as a
  // bool.
  return detail::CreateNamedSemaphore(attributes, initialCount, maximumCount, systemName,
                                      flags == SEMAPHORE_UNDO_ON_EXIT);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  if (releaseCount <= 0) {  // Windows refuses it; Wine releases nothing and succeeds
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL released = FALSE;
  // The return value says whether the call was dealt with there, and `released` how it went. On
  // false the semaphore is released here directly.
  if (detail::ReleaseBooked(semaphore, releaseCount, previousCount, released)) return released;
  ::LONG previous = 0;
  released = ::ReleaseSemaphore(semaphore, releaseCount, &previous);
  // The caller's count is written only after a successful release, and may be null.
  if (released && previousCount != nullptr) *previousCount = previous;
  return released;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // This must come before the wait, which may block on the count as it then stands; the booking
  // follows, since only the result tells whether the handle was obtained.
  detail::RemoveEndedUnits(1, &handle);
  const DWORD result = ::WaitForSingleObject(handle, milliseconds);
  detail::BookWaitResult(1, &handle, TRUE, result);
  return result;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  // Windows refuses more than MAXIMUM_WAIT_OBJECTS handles, so a longer array is not walked first;
  // the wait below then returns WAIT_FAILED.
  if (count <= MAXIMUM_WAIT_OBJECTS) detail::RemoveEndedUnits(count, handles);
  const DWORD result = ::WaitForMultipleObjects(count, handles, waitAll, milliseconds);
  detail::BookWaitResult(count, handles, waitAll, result);
  return result;
}

BOOL CloseHandle(HANDLE handle) {
  // Forgotten before the close: Windows may give the same handle value to another object as soon
  // as it is free, and another thread's new entry could then be dropped instead.
  detail::ForgetBooked(handle);
  return ::CloseHandle(handle);
}

}  // namespace win32

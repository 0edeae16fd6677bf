// The subset of the Win32 API that the system is written against, provided on Linux.
// Names, argument order and results follow Win32; see the README of this folder for
// how named objects live in the machine-wide namespace. The types and the message loop,
// which programs see too, are in the public qvsharedevents/Win32.h; the rest is the
// layer's own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qvsharedevents/Win32.h"

namespace win32 {

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(intptr_t(-1));

// Waits
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Last-error codes
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_TOO_MANY_SEMAPHORES = 100;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_ALLOTTED_SPACE_EXCEEDED = 1344;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// Mappings and memory
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD SEC_COMMIT = 0x08000000;
constexpr DWORD SEC_RESERVE = 0x04000000;
constexpr DWORD MEM_COMMIT = 0x00001000;

// Access rights
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
constexpr DWORD GENERIC_ALL = 0x10000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_READ = 0x80000000;

// Security
constexpr DWORD ACL_REVISION = 2;
constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
constexpr BYTE SID_REVISION = 1;
constexpr DWORD SECURITY_WORLD_RID = 0;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;
constexpr WORD SE_DACL_PRESENT = 0x0004;
constexpr WORD SE_DACL_DEFAULTED = 0x0008;

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_WORLD_SID_AUTHORITY = {{0, 0, 0, 0, 0, 1}};

// Binary layout as on Windows: header, then the entries packed after it.
struct ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
};

struct ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
};

// The SID follows Mask in place: SidStart is its first DWORD.
struct ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  DWORD Mask;
  DWORD SidStart;
};

struct SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  WORD Control;
  PSID Owner;
  PSID Group;
  ACL* Sacl;
  ACL* Dacl;
};

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};

struct SYSTEM_INFO {
  DWORD dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  DWORD dwNumberOfProcessors;
  DWORD dwAllocationGranularity;
};

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

// Per-thread last error.
DWORD GetLastError();
void SetLastError(DWORD code);

// The system's text for an error code (FormatMessage with FORMAT_MESSAGE_FROM_SYSTEM).
std::string SysErrorMessage(DWORD code);
// Raises rtl::EOSError for the code: "Win32 Error.  Code: %d.\n" + text, or
// "A Win32 API function failed" for 0.
[[noreturn]] void RaiseLastOSError(DWORD code);
[[noreturn]] void RaiseLastOSError();

// The platform identifier (always the NT family here).
DWORD Win32Platform();

// The longest name of a named object, in bytes. Windows takes 260 with the terminating
// NUL and the prefix Global\ that the Windows build puts before every name.
#ifdef _WIN32
constexpr size_t MAX_OBJECT_NAME_LENGTH = 260 - 1 - 7;
#else
constexpr size_t MAX_OBJECT_NAME_LENGTH = 260;
#endif

// Named and unnamed kernel objects. A null name (or "") makes an unnamed object.
HANDLE CreateFileMappingA(HANDLE file, const SECURITY_ATTRIBUTES* attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const char* name);
void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytesToMap);
BOOL UnmapViewOfFile(const void* baseAddress);
// Extension (not in Win32): whether a view of `bytesToMap` bytes from the mapping's start
// still lies within its file, which another account may have cut short since the view
// was made: what MapViewOfFile checks, for a caller that keeps its view. FALSE with
// ERROR_INVALID_PARAMETER when it does not. Told by a touch of the last byte, without a
// system call: a file cut within the page of that byte is taken as whole, and no access
// up to that byte faults then.
BOOL MappingStillCovers(HANDLE mapping, SIZE_T bytesToMap);
void* VirtualAlloc(void* address, SIZE_T size, DWORD allocationType, DWORD protect);
void GetSystemInfo(SYSTEM_INFO* info);

HANDLE CreateMutexA(const SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, const char* name);
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateEventA(const SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, const char* name);
HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateSemaphoreA(const SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount, const char* name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// Extension (not in Win32): with SEMAPHORE_UNDO_ON_EXIT the semaphore keeps, per process,
// the units that process released and has not taken back by successful waits (never below
// 0). When the process ends by any means, SIGKILL included, or closes its last handle to
// the semaphore, those units are removed from the count, as SysV SEM_UNDO does. Other
// flags are refused; desiredAccess is accepted as on Windows and not checked. The flag is
// a property of the object: opening an existing name keeps the flag it was created with.
constexpr DWORD SEMAPHORE_UNDO_ON_EXIT = 0x1;
HANDLE CreateSemaphoreExA(const SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount, const char* name,
                          DWORD flags, DWORD desiredAccess);
// Extension: the most processes that can have one SEMAPHORE_UNDO_ON_EXIT semaphore open at
// once (4096); one more fails to create or open it with ERROR_TOO_MANY_SEMAPHORES.
// QV_WIN32_UNDO_PROCESSES=N lowers it for the calling process, so that tests can reach it.
LONG UndoSemaphoreProcessLimit();

// Extension (not in Win32): the answer CreateMutexA followed by CloseHandle gives of a
// name, without opening the object: TRUE when a mutex of that name exists (some process
// holds a handle to it); FALSE with last error 0 when none does; FALSE with the error
// CreateMutexA would set for a bad name or an object of another type. Nothing is created
// or kept alive by asking; `attributes` apply only where the answer has to wait for an
// object that is being made or closed this moment, as CreateMutexA would.
BOOL NamedMutexExists(const SECURITY_ATTRIBUTES* attributes, const char* name);

#ifdef _WIN32
// Windows only: the name the system knows a named object by. Every name goes to the
// Global\ namespace, so that every session and account of the machine reaches it, as
// the machine-wide namespace of the Linux build does; see windows/README.md.
std::string SystemObjectName(const std::string& name);
#endif

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Security identifiers, access lists and descriptors. On Linux they decide the file
// mode of new named objects: an access-allowed entry for the world SID with GENERIC_ALL
// (or read and write) makes the object readable and writable by every account; no
// attributes (default security) keep it to the creating account. Never executable.
DWORD GetSidLengthRequired(UCHAR subAuthorityCount);
BOOL InitializeSid(PSID sid, const SID_IDENTIFIER_AUTHORITY* authority, BYTE subAuthorityCount);
DWORD* GetSidSubAuthority(PSID sid, DWORD subAuthority);
DWORD GetLengthSid(PSID sid);
BOOL IsValidSid(PSID sid);
BOOL CopySid(DWORD destinationLength, PSID destination, PSID source);
BOOL InitializeAcl(ACL* acl, DWORD aclLength, DWORD aclRevision);
BOOL AddAccessAllowedAce(ACL* acl, DWORD aceRevision, DWORD accessMask, PSID sid);
BOOL InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* descriptor, DWORD revision);
BOOL SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* descriptor, BOOL daclPresent, ACL* dacl, BOOL daclDefaulted);

// A random (version 4) GUID from the kernel's random source. S_OK = 0.
HRESULT CoCreateGuid(GUID* guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string GUIDToString(const GUID& guid);

// Window messages.
UINT RegisterWindowMessageA(const char* name);

using TWndMethod = std::function<void(TMessage&)>;

// A hidden window bound to the calling thread's message queue; its messages run the
// handler on that thread when the thread dispatches its queue.
HWND AllocateHWnd(TWndMethod handler);
void DeallocateHWnd(HWND window);
// Queues a message for the window from any thread and returns at once.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// An extension: the window's thread is woken by a set event itself, without a thread that
// waits for it and posts. While the watch lives, each dispatch of the thread's queue that
// finds the event set resets it and posts (message, 0, 0) to the window first; sets
// before one dispatch post once. WatchEvent must be called on the window's thread, with
// an event (manual reset, as a waiting thread would reset it). Null when the kernel
// refuses (io_uring futex waits came with Linux 6.7; seccomp filters may forbid
// io_uring), when QV_WIN32_NO_IO_URING is set (to test that path), or for a window of
// another thread or a handle that is no event: then wait for the event on a thread.
class EventWatch {
public:
  virtual ~EventWatch() = default;
};
std::unique_ptr<EventWatch> WatchEvent(HANDLE event, HWND window, UINT message);

}  // namespace win32

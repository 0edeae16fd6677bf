// What programs see of the platform layer (platform/win32/Win32Api.h has all of it):
// the integer and handle types the public headers name, handle closing, and the calling
// thread's message loop, which a program must run for its subjects to receive.
//
// Names follow Win32. Constants that C headers commonly define as macros (TRUE and
// FALSE: curses, ICU) stay out of this header, so that it may follow any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

namespace win32 {

// The integer and handle types, as Win32 names them.
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using BOOL = int;
using UCHAR = uint8_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HRESULT = int32_t;
using SIZE_T = size_t;
using HANDLE = void*;
using HWND = void*;
using PSID = void*;

// Access to a mapping's view.
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Closes the handle; an object lives while some process holds a handle to it. FALSE with
// ERROR_INVALID_HANDLE for a handle that is not open.
BOOL CloseHandle(HANDLE handle);

// A window message, as its handler receives it.
struct TMessage {
  UINT Msg;        // the message's id (RegisterWindowMessageA)
  WPARAM WParam;   // its first argument
  LPARAM LParam;   // its second argument
  LRESULT Result;  // what the handler answers
};

#ifndef _WIN32
// The calling thread's message queue, for event loops: the descriptor becomes readable
// while messages are pending. (On Windows a loop waits with MsgWaitForMultipleObjects.)
int MessageQueueFd();
#else
// Windows only: waits for the objects or for a message posted to the calling thread
// (wakeMask QS_ALLINPUT); WAIT_OBJECT_0 + count when a message came.
constexpr DWORD QS_ALLINPUT = 0x04FF;
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);
#endif
// Runs the handlers of every message now pending on the calling thread; returns how many.
int DispatchMessages();
// Waits up to `milliseconds` for a message on the calling thread, then dispatches what is
// pending; returns how many were dispatched. On Linux the wait also serves the thread's
// descriptor watches (Win32DescriptorWatch.h) and ends after one was served.
int PumpMessages(DWORD milliseconds);

// Where an exception that leaves a window handler goes. By default its message is
// printed to stderr; the loop goes on either way.
using TExceptionHandler = std::function<void(const std::exception&)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
void HandleApplicationException(const std::exception& error);

}  // namespace win32

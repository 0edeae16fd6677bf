// Hidden windows on the calling thread's message queue: message-only windows whose posted
// messages the dispatch hands to their handlers itself, so that a handler sees exactly
// what was posted to it, as in the Linux build, and none of the system's own messages.
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32Immortal.h"

// Last: its macros would rename the layer's constants.
#include <windows.h>

namespace win32 {
namespace {

constexpr char kWindowClass[] = "QvLayerHiddenWindow";
// HWND_MESSAGE, whose macro names the layer's HWND inside this namespace.
const ::HWND kMessageOnly = reinterpret_cast<::HWND>(intptr_t{-3});
// Posted to the thread where a dispatch begins: what is posted after it waits for the next.
constexpr ::UINT kDispatchMark = WM_APP + 0x3F00;

::LRESULT CALLBACK HiddenWindowProcedure(::HWND window, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
  return ::DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterWindowClass() {
  static const bool registered = [] {
    ::WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = HiddenWindowProcedure;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return ::RegisterClassA(&windowClass) != 0;
  }();
  return registered;
}

using Handler = std::shared_ptr<const TWndMethod>;

struct Handlers {
  std::mutex mutex;
  std::unordered_map<HWND, Handler> byWindow;
};

Handlers& TheHandlers() {
  static detail::Immortal<Handlers> handlers;
  return handlers.Get();
}

Handler HandlerOf(HWND window) {
  Handlers& handlers = TheHandlers();
  std::lock_guard lock(handlers.mutex);
  const auto found = handlers.byWindow.find(window);
  return found == handlers.byWindow.end() ? nullptr : found->second;
}

void Run(const TWndMethod& handler, const ::MSG& posted) {
  TMessage message{posted.message, posted.wParam, posted.lParam, 0};
  try {
    handler(message);
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  } catch (...) {
    HandleApplicationException(std::runtime_error("Unknown exception in a window handler"));
  }
}

}  // namespace

HWND AllocateHWnd(TWndMethod handler) {
  if (!RegisterWindowClass()) return nullptr;
  ::HWND window = ::CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, kMessageOnly, nullptr,
                                    ::GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) return nullptr;
  Handlers& handlers = TheHandlers();
  std::lock_guard lock(handlers.mutex);
  handlers.byWindow[window] = std::make_shared<const TWndMethod>(std::move(handler));
  return window;
}

void DeallocateHWnd(HWND window) {
  {
    Handlers& handlers = TheHandlers();
    std::lock_guard lock(handlers.mutex);
    handlers.byWindow.erase(window);
  }
  ::DestroyWindow(static_cast<::HWND>(window));
}

// Only to this process's hidden windows, as in the Linux build: Windows would take a null
// window for the thread's own queue and -1 for a broadcast.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!HandlerOf(window)) {
    ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return ::PostMessageA(static_cast<::HWND>(window), message, wParam, lParam);
}

int DispatchMessages() {
  static thread_local ::WPARAM lastMark = [] {
    ::MSG none;  // gives the thread its queue, which a thread message needs
    ::PeekMessageA(&none, nullptr, 0, 0, PM_NOREMOVE);
    return ::WPARAM(0);
  }();
  const ::WPARAM mark = ++lastMark;
  ::PostThreadMessageA(::GetCurrentThreadId(), kDispatchMark, mark, 0);
  int dispatched = 0;
  ::MSG posted;
  while (::PeekMessageA(&posted, nullptr, 0, 0, PM_REMOVE)) {
    if (posted.hwnd == nullptr && posted.message == kDispatchMark) {
      if (posted.wParam == mark) break;
      continue;  // the mark of a dispatch that this one runs inside of
    }
    ++dispatched;
    if (const Handler handler = HandlerOf(posted.hwnd)) {
      Run(*handler, posted);
    } else {
      ::TranslateMessage(&posted);
      ::DispatchMessageA(&posted);
    }
  }
  return dispatched;
}

int PumpMessages(DWORD milliseconds) {
  ::MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  return DispatchMessages();
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask) {
  return ::MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask,
                                       MWMO_INPUTAVAILABLE | (waitAll ? MWMO_WAITALL : 0));
}

// The notification thread waits for the event and posts instead (see Win32.h).
std::unique_ptr<EventWatch> WatchEvent(HANDLE, HWND, UINT) { return nullptr; }

// Refused as the Linux build refuses them, rather than left to Windows (a null name faults).
UINT RegisterWindowMessageA(const char* name) {
  if (name == nullptr || *name == '\0' || std::strlen(name) > 255) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return ::RegisterWindowMessageA(name);
}

}  // namespace win32

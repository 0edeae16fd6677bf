// The stop of a program on Windows: Ctrl+C, Ctrl+Break and the console's closing come
// through a console control handler, and another process stops the program by setting
// its named stop event (ProcessStopEventName), as a signal does on Linux. Both only set
// the event; the loop acts on it between two dispatches.
#include <algorithm>
#include <string>
#include <system_error>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32SignalPump.h"

// Last: its macros would rename the layer's constants.
#include <windows.h>

namespace win32 {
namespace {

::HANDLE stopEvent = nullptr;

::BOOL WINAPI OnConsoleControl(::DWORD) {
  ::SetEvent(stopEvent);
  return TRUE;
}

}  // namespace

std::string ProcessStopEventName(uint32_t processId) { return "QvLayer/Stop/" + std::to_string(processId); }

TSignalPump::TSignalPump() {
  const std::string name = SystemObjectName(ProcessStopEventName(::GetCurrentProcessId()));
  stopEvent_ = ::CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  if (stopEvent_ == nullptr) throw std::system_error(int(::GetLastError()), std::system_category(), "CreateEvent");
  stopEvent = stopEvent_;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TSignalPump::~TSignalPump() {
  ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  stopEvent = nullptr;
  ::CloseHandle(stopEvent_);
}

TSignalPump::TResult TSignalPump::Run(const std::function<bool()>& done, std::optional<TClock::time_point> deadline) {
  for (;;) {
    DispatchMessages();
    if (::WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0) stopped_ = true;
    if (done()) return TResult::Done;
    if (stopped_) return TResult::Stopped;
    ::DWORD waitMs = INFINITE;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - TClock::now()).count();
      if (left <= 0) return TResult::TimedOut;
      waitMs = ::DWORD(std::min<long long>(left, 60000));
    }
    ::MsgWaitForMultipleObjectsEx(1, &stopEvent_, waitMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

}  // namespace win32

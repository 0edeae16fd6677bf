#include "event_service/QvSEReminder.h"

#include "platform/win32/Win32Api.h"

namespace qv {

TQvSEReminder::TQvSEReminder(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::DWORD intervalMs,
                             const std::atomic<size_t>& due)
    : window_(window),
      message_(message),
      wParam_(wParam),
      intervalMs_(intervalMs),
      due_(due),
      stopEvent_(win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr)) {
  if (!stopEvent_) win32::RaiseLastOSError();
  Start();
}

TQvSEReminder::~TQvSEReminder() {
  win32::SetEvent(stopEvent_.get());
  WaitFor();
}

void TQvSEReminder::Execute() {
  while (win32::WaitForSingleObject(stopEvent_.get(), intervalMs_) == win32::WAIT_TIMEOUT)
    if (due_.load(std::memory_order_relaxed) > 0) win32::PostMessageA(window_, message_, wParam_, 0);
}

}  // namespace qv

#include "event_service/QvSERecipientWatch.h"

namespace qv {

TQvSERecipientWatch::TQvSERecipientWatch(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                         const std::atomic<size_t>& outstanding)
    : window_(window),
      message_(message),
      wParam_(wParam),
      outstanding_(outstanding),
      stopEvent_(win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr)) {
  if (!stopEvent_) win32::RaiseLastOSError();
  Start();
}

TQvSERecipientWatch::~TQvSERecipientWatch() {
  win32::SetEvent(stopEvent_.get());
  WaitFor();
}

void TQvSERecipientWatch::Execute() {
  while (win32::WaitForSingleObject(stopEvent_.get(), kIntervalMs) == win32::WAIT_TIMEOUT)
    if (outstanding_.load(std::memory_order_relaxed) > 0) win32::PostMessageA(window_, message_, wParam_, 0);
}

}  // namespace qv

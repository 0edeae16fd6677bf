// The thread that reminds a manager, about once a second and only while it has sends
// outstanding, to ask whether their recipients still live: a recipient that dies before
// it takes its entry is otherwise noticed only when some other subject registers or
// sends to it, and in a quiet namespace its sender would wait for good.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/rtl/Threads.h"
#include "platform/win32/Win32.h"
#include "sync/QvOwnedHandle.h"

namespace qv {

class TQvSERecipientWatch : public rtl::TThread {
public:
  static constexpr win32::DWORD kIntervalMs = 1000;

  // Posts message with wParam to the window at every interval in which outstanding is
  // not zero; outstanding must outlive this object. Starts at once.
  TQvSERecipientWatch(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                      const std::atomic<size_t>& outstanding);
  // Stops the thread.
  ~TQvSERecipientWatch() override;

protected:
  void Execute() override;

private:
  win32::HWND window_;
  win32::UINT message_;
  win32::WPARAM wParam_;
  const std::atomic<size_t>& outstanding_;
  TQvOwnedHandle stopEvent_;
};

}  // namespace qv

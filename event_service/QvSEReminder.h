// The thread that reminds a manager at a fixed interval, and only while a count it is
// given is not zero, to look at something that nobody would tell it about: whether the
// recipients of its outstanding sends still live, whether the subjects of the namespace
// do. A subject that dies is otherwise noticed only when some other subject registers or
// sends to it, and in a quiet namespace that may be never.
#pragma once

#include <atomic>
#include <cstddef>

#include "qvsharedevents/QvOwnedHandle.h"
#include "qvsharedevents/Threads.h"
#include "qvsharedevents/Win32.h"

namespace qv {

class TQvSEReminder : public rtl::TThread {
public:
  // Posts message with wParam to the window at every interval in which due is not zero;
  // due must outlive this object. Starts at once.
  TQvSEReminder(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::DWORD intervalMs,
                const std::atomic<size_t>& due);
  // Stops the thread.
  ~TQvSEReminder() override;

protected:
  void Execute() override;

private:
  win32::HWND window_;
  win32::UINT message_;
  win32::WPARAM wParam_;
  win32::DWORD intervalMs_;
  const std::atomic<size_t>& due_;
  TQvOwnedHandle stopEvent_;
};

}  // namespace qv

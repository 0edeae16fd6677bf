// The thread that wakes a manager: it waits on the manager's named notification event,
// resets it and posts one message to the manager's hidden window, and touches nothing
// else. Resetting before posting means that a pass caused by the message sees every
// entry committed before the notification. Where the kernel can wake the window's thread
// on the event itself (win32::WatchEvent), that watch resets and posts in the same way
// on the window's thread and no thread is started: the wake-up then costs one switch
// instead of two.
#pragma once

#include <memory>

#include "platform/win32/Win32Api.h"
#include "qvsharedevents/QvOwnedHandle.h"
#include "qvsharedevents/Threads.h"

namespace qv {

class TQvSharedEventManagerNotificationThread : public rtl::TThread {
public:
  // Starts at once, on the window's thread. A null notification event ends the thread at once.
  TQvSharedEventManagerNotificationThread(win32::HANDLE notificationEvent, win32::UINT message, win32::HWND window);
  // Stops the thread; closes the stop event.
  ~TQvSharedEventManagerNotificationThread() override;

  // Sets the stop event and waits until the thread has ended.
  void Stop();

protected:
  void Execute() override;

private:
  win32::HANDLE notificationEvent_;  // not owned
  win32::UINT message_;
  win32::HWND window_;
  TQvOwnedHandle stopEvent_;
  std::unique_ptr<win32::EventWatch> watch_;  // instead of the thread, when the kernel allows
};

}  // namespace qv

/*
 * Turns each wake-up on the notification event into a posted window message, through a kernel
 * watch if one can be had and otherwise through a thread that waits on that event and a stop event
 * together.
 */
#include "event_service/QvSENotificationThread.h"

namespace qv {

TQvSharedEventManagerNotificationThread::TQvSharedEventManagerNotificationThread(win32::HANDLE notificationEvent,
                                                                                 win32::UINT message,
                                                                                 win32::HWND window)
    : notificationEvent_(notificationEvent),
      message_(message),
      window_(window),
      stopEvent_(win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr)) {
  if (!stopEvent_) win32::RaiseLastOSError();
  watch_ = win32::WatchEvent(notificationEvent_, window_, message_);
  if (!watch_) Start();
}

TQvSharedEventManagerNotificationThread::~TQvSharedEventManagerNotificationThread() { Stop(); }

void TQvSharedEventManagerNotificationThread::Stop() {
  // The watch goes first, so that it posts nothing more once the stop event is set.
  watch_.reset();
  win32::SetEvent(stopEvent_.get());
  WaitFor();
}

void TQvSharedEventManagerNotificationThread::Execute() {
  // The lower index wins when both are signalled: a pending notification is still posted before
  // the stop is seen.
  const win32::HANDLE events[2] = {notificationEvent_, stopEvent_.get()};
  // The stop event, or a failed wait (a null notification event), ends the thread.
  while (win32::WaitForMultipleObjects(2, events, win32::FALSE, win32::INFINITE) == win32::WAIT_OBJECT_0) {
    win32::ResetEvent(notificationEvent_);
    win32::PostMessageA(window_, message_, 0, 0);
  }
}

}  // namespace qv

/*
 * Turns stop signals into a flag that a message loop checks between dispatches. The constructor
 * blocks them on its thread and opens a descriptor that reads them; Run dispatches, drains that
 * descriptor, tests its exits, then sleeps until a signal, message, watch or timeout. The flag is
 * never cleared.
 */
#include "platform/win32/Win32SignalPump.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32DescriptorWatch.h"

namespace win32 {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // A reader that went away ends the program cleanly instead of killing it mid-write.
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

TSignalPump::TSignalPump() {
  sigset_t set = StopSignals();
  // Blocked first, so that a signal stays pending for the descriptor instead of taking its default
  // action.
  if (int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0)
    throw std::system_error(rc, std::generic_category(), "pthread_sigmask");
  signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signalFd_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
}

TSignalPump::~TSignalPump() { close(signalFd_); }

TSignalPump::TResult TSignalPump::Run(const std::function<bool()>& done, std::optional<TClock::time_point> deadline) {
  for (;;) {
    DispatchMessages();
    signalfd_siginfo info;
    while (read(signalFd_, &info, sizeof info) == ssize_t(sizeof info)) stopped_ = true;
    if (done()) return TResult::Done;
    if (stopped_) return TResult::Stopped;
    int waitMs = -1;
    if (deadline) {
      // Rounded up: 0.3 ms left waits 1 ms, where 0 would end the wait early as TimedOut.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - TClock::now()).count();
      if (left <= 0) return TResult::TimedOut;
      // Capped to fit an int; with 90 s left it polls 60 s, then recomputes the rest.
      waitMs = int(std::min<long long>(left, 60000));
    }
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {MessageQueueFd(), POLLIN, 0}};
    if (PollWithWatches(fds, 2, waitMs) < 0 && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "poll");
  }
}

}  // namespace win32

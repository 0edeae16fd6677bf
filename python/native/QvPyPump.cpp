/*
 * Waits for and runs the calling thread's messages with the GIL released, and carries interrupts
 * out of callbacks. ReportCallbackError keeps a KeyboardInterrupt or SystemExit in a slot of its
 * thread, and RaiseCallbackInterrupt raises it once the service call has returned. Code that calls
 * into the service and may run callbacks must therefore finish with RaiseCallbackInterrupt on the
 * same thread, holding the GIL.
 */
#include "python/native/QvPyPump.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <system_error>
#include <utility>

#include "qvsharedevents/Win32.h"

namespace py = pybind11;

namespace qvpy {
namespace {

// The error a callback raised that must end the wait of the thread's program, until the
// call into the service that ran the callback raises it. Raw references: the slot is
// emptied before that call returns.
struct PendingError {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
};
thread_local PendingError pendingError;

sigset_t PythonSignals() {
  sigset_t set;
  sigfillset(&set);
  // Faults stay with the thread that causes them.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&set, fault);
  return set;
}

}  // namespace

TServiceSignalMask::TServiceSignalMask() {
  const sigset_t set = PythonSignals();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

TServiceSignalMask::~TServiceSignalMask() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

bool WaitForMessages(std::optional<double> timeout) {
  using TClock = std::chrono::steady_clock;
  // Written as a negation so that NaN, which fails every comparison, is refused along with
  // negative numbers.
  if (timeout && !(*timeout >= 0)) throw py::value_error("timeout must be a number of seconds, not negative");
  const std::optional<TClock::time_point> deadline =
      timeout ? std::optional(TClock::now() + std::chrono::duration_cast<TClock::duration>(
                                                  std::chrono::duration<double>(std::min(*timeout, 1e9))))
              : std::nullopt;
  pollfd queue{win32::MessageQueueFd(), POLLIN, 0};
  for (;;) {
    int waitMs = -1;
    if (deadline) {
      // Rounded up: with 0.4 ms left, poll waits 1 ms, where rounding down would report a time-out
      // too early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - TClock::now()).count();
      waitMs = int(std::clamp<decltype(left)>(left, 0, INT_MAX));
    }
    int ready;
    int error;
    {
      py::gil_scoped_release released;
      ready = poll(&queue, 1, waitMs);
      // Saved before the GIL is taken back, which may overwrite errno.
      error = errno;
    }
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (error != EINTR) throw std::system_error(error, std::generic_category(), "poll");
    // Python's signal handlers run here. If none raises, the loop waits again for what is left
    // until the same deadline.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
}

int DispatchMessages() {
  int dispatched;
  {
    TServiceSignalMask masked;
    py::gil_scoped_release released;
    dispatched = win32::DispatchMessages();
  }
  RaiseCallbackInterrupt();
  return dispatched;
}

void RaiseCallbackInterrupt() {
  if (pendingError.type == nullptr) return;
  PyErr_Restore(std::exchange(pendingError.type, nullptr), std::exchange(pendingError.value, nullptr),
                std::exchange(pendingError.traceback, nullptr));
  throw py::error_already_set();
}

void ReportCallbackError(py::error_already_set& error, py::handle callback) {
  const bool endsTheWait = error.matches(PyExc_KeyboardInterrupt) || error.matches(PyExc_SystemExit);
  if (!endsTheWait) {
    error.discard_as_unraisable(py::reinterpret_borrow<py::object>(callback));
    return;
  }
  // The first interrupt kept wins; a later one is dropped.
  if (pendingError.type != nullptr) return;
  error.restore();
  PyErr_Fetch(&pendingError.type, &pendingError.value, &pendingError.traceback);
}

}  // namespace qvpy

// The calling thread's message queue seen from Python: waits on its descriptor with the
// GIL released and dispatches it, so that every subject of the thread delivers what has
// arrived. Callbacks run inside the dispatch and take the GIL back for themselves.
#pragma once

#include <pybind11/pybind11.h>

#include <signal.h>

#include <optional>

namespace qvpy {

// Blocks the signals that Python handles on the calling thread while it lives, so that a
// thread the service starts meanwhile inherits the mask and every such signal reaches a
// Python thread, where it interrupts the wait it arrives in.
class TServiceSignalMask {
public:
  TServiceSignalMask();
  ~TServiceSignalMask();
  TServiceSignalMask(const TServiceSignalMask&) = delete;
  TServiceSignalMask& operator=(const TServiceSignalMask&) = delete;

private:
  sigset_t saved_;
};

// Waits until the thread's queue has messages, or for at most timeout seconds (none:
// without end); false on time-out. A signal that a Python handler turns into an exception
// (Ctrl-C: KeyboardInterrupt) ends the wait with it.
bool WaitForMessages(std::optional<double> timeout);

// Runs every message pending on the thread's queue; returns how many. Then raises what
// RaiseCallbackInterrupt would.
int DispatchMessages();

// For a callback that the service calls: reports the error it raised (as an exception
// that cannot be raised, through sys.unraisablehook), or keeps a KeyboardInterrupt or
// SystemExit, which must end the program's wait, for RaiseCallbackInterrupt.
void ReportCallbackError(pybind11::error_already_set& error, pybind11::handle callback);
// Raises the error kept by a callback that the call into the service just made ran.
void RaiseCallbackInterrupt();

}  // namespace qvpy

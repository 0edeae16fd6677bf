// What signalling and waiting share about mutexes, events and semaphores.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "platform/win32/Win32Object.h"

namespace win32::detail {

// Every change that may satisfy a waiter bumps the sequence word, and wakes only when
// someone sleeps on it (the shared futex works across processes and accounts). Sleepers
// re-read the word in the kernel, so a wake issued after the change loses nobody.
inline bool Advance(SyncState& state) {
  state.seq.fetch_add(1);
  return state.waiters.load() != 0;
}
inline void WakeSleepers(SyncState& state) { syscall(SYS_futex, &state.seq, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }
inline void Bump(SyncState& state) {
  if (Advance(state)) WakeSleepers(state);
}

// The state lock of an event or semaphore for a change: Advance() marks a change that
// may satisfy a waiter, and its sleepers are woken once the lock is let go, since a woken
// sleeper takes that lock first.
class StateChange {
public:
  explicit StateChange(SyncState& state) : waker_{state}, guard_(state) {}
  void Advance() { waker_.wake = detail::Advance(waker_.state); }

private:
  struct Waker {
    SyncState& state;
    bool wake = false;
    ~Waker() {
      if (wake) WakeSleepers(state);
    }
  };
  Waker waker_;  // destroyed after guard_
  StateLock guard_;
};

// Undo semaphores, under the state lock: removes the units of processes that are gone
// (their slot lock is free), and books units released or taken by this process.
void ReclaimUndo(KernelObject& semaphore);
void BookUndo(KernelObject& semaphore, int32_t units);
// The units booked to other processes, alive or not: the most that ReclaimUndo can remove.
int64_t ForeignUnits(const KernelObject& semaphore);

// A life's mutex (Win32Life.h), made and taken by the calling thread, readable by every
// account; false when it could not be made, or existed already.
[[nodiscard]] bool CreateLifeMutex(const char* name);

}  // namespace win32::detail

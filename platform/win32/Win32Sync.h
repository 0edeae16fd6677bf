// What signalling and waiting share about mutexes, events and semaphores.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "platform/win32/Win32Object.h"

namespace win32::detail {

// Every change that may satisfy a waiter: bump the sequence word, and wake only when
// someone sleeps on it (the shared futex works across processes and accounts).
// Marks a change that can satisfy a waiter; true when somebody sleeps on the object and
// has to be woken.
inline bool Advance(SyncState& state) {
  state.seq.fetch_add(1);
  return state.waiters.load() != 0;
}
// Sleepers re-read the sequence word in the kernel, so a wake issued after the change (and
// after the state lock is let go, which a woken sleeper takes first) loses nobody.
inline void WakeSleepers(SyncState& state) {
  syscall(SYS_futex, &state.seq, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}
inline void Bump(SyncState& state) {
  if (Advance(state)) WakeSleepers(state);
}

// Undo semaphores, under the state lock: removes the units of processes that are gone
// (their slot lock is free), and books units released or taken by this process.
void ReclaimUndo(KernelObject& semaphore);
void BookUndo(KernelObject& semaphore, int32_t units);
// The units booked to other processes, alive or not: the most that ReclaimUndo can remove.
int64_t ForeignUnits(const KernelObject& semaphore);

}  // namespace win32::detail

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
inline void Bump(SyncState& state) {
  state.seq.fetch_add(1);
  if (state.waiters.load() != 0)
    syscall(SYS_futex, &state.seq, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Undo semaphores, under the state lock: removes the units of processes that are gone
// (their slot lock is free), and books units released or taken by this process.
void ReclaimUndo(KernelObject& semaphore);
void BookUndo(KernelObject& semaphore, int32_t units);
// The units booked to other processes, alive or not: the most that ReclaimUndo can remove.
int64_t ForeignUnits(const KernelObject& semaphore);

}  // namespace win32::detail

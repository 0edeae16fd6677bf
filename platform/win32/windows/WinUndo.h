// Semaphores that give back a process's units when it ends (SEMAPHORE_UNDO_ON_EXIT), which
// Windows semaphores do not. Beside the semaphore, a mapping books for each process (one
// slot each) the units it released and has not taken back. A slot belongs to the process
// whose keeper thread owns the slot's mutex; that thread lives as long as the process, so
// a slot mutex found free or abandoned reveals a holder that is gone, and whoever next
// waits for or releases units takes that holder's units out of the count.
#pragma once

#include <string>

#include "platform/win32/Win32Api.h"

namespace win32::detail {

// A named semaphore's handle, with undo when `undo` asks for it and the semaphore is new, or
// when it was made with undo; null with the last error set (ERROR_TOO_MANY_SEMAPHORES when
// every slot is taken).
HANDLE CreateNamedSemaphore(const SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount,
                            const std::string& systemName, bool undo);
// Releases units of an undo semaphore and books them; false (nothing done) for any other handle.
bool ReleaseBooked(HANDLE semaphore, LONG count, LONG* previous, BOOL& released);
// Before a wait: takes the units of ended processes out of each undo semaphore waited for.
void RemoveEndedUnits(DWORD count, const HANDLE* handles);
// Books what a successful wait took: one unit of each undo semaphore it acquired.
void BookWaitResult(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD result);
// Before the handle closes: the last handle of the process gives back its units and slot.
void ForgetBooked(HANDLE semaphore);

}  // namespace win32::detail

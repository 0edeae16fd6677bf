// Mutexes, events and semaphores: creation and signalling.
#include "platform/win32/Win32Sync.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/win32/Win32Security.h"

namespace win32 {
namespace {

using namespace detail;

HANDLE Fail(DWORD code) {
  SetLastError(code);
  return nullptr;
}

BOOL FailBool(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The handle of a new or existing object; keeps the last error AcquireObject left.
HANDLE Create(const ObjectRequest& request) {
  ObjectPtr object = AcquireObject(request);
  if (!object) return nullptr;
  DWORD error = GetLastError();
  HANDLE handle = NewHandle(std::move(object));
  SetLastError(error);
  return handle;
}

void InitCommon(SyncState& state) {
  state.seq.store(0);
  state.waiters.store(0);
}

// A slot whose lock nobody holds is free: its former owner is gone (or never was).
bool ClaimUndoSlot(KernelObject& semaphore) {
  SyncState& state = semaphore.State();
  if (!(state.flags & kUndoOnExit) || semaphore.undoSlot >= 0) return true;
  StateLock guard(state);
  ReclaimUndo(semaphore);
  for (int slot = 0; slot < kUndoSlots; ++slot) {
    if (!TryLock(semaphore.Fd(), F_WRLCK, 1 + slot)) continue;
    state.slots[slot] = {1, 0};
    semaphore.undoSlot = slot;
    return true;
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return false;
}

}  // namespace

namespace detail {

void ReclaimUndo(KernelObject& semaphore) {
  SyncState& state = semaphore.State();
  if (!(state.flags & kUndoOnExit)) return;
  for (int slot = 0; slot < kUndoSlots; ++slot) {
    UndoSlot& entry = state.slots[slot];
    if (slot == semaphore.undoSlot || !entry.claimed || entry.units == 0) continue;
    if (!ByteLockFree(semaphore.Fd(), 1 + slot)) continue;
    state.count = entry.units < state.count ? state.count - entry.units : 0;
    entry = {0, 0};
  }
}

void BookUndo(KernelObject& semaphore, int32_t units) {
  if (semaphore.undoSlot < 0) return;
  UndoSlot& entry = semaphore.State().slots[semaphore.undoSlot];
  entry.units = entry.units + units > 0 ? entry.units + units : 0;
}

}  // namespace detail

HANDLE CreateMutexA(const SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, const char* name) {
  CreateParams params{ObjectType::Mutex, 0, ObjectFileMode(attributes)};
  return Create({ObjectType::Mutex, name, &params,
                 [initialOwner](KernelObject& mutex) {
                   SyncState& state = mutex.State();
                   InitCommon(state);
                   if (!InitRobustMutex(&state.lock, true)) return false;
                   if (initialOwner) {
                     pthread_mutex_lock(&state.lock);
                     ++mutex.ownedDepth;
                   }
                   return true;
                 },
                 nullptr});
}

BOOL ReleaseMutex(HANDLE handle) {
  ObjectPtr mutex = LookUp(handle, ObjectType::Mutex);
  if (!mutex) return FALSE;
  SyncState& state = mutex->State();
  if (pthread_mutex_unlock(&state.lock) != 0) return FailBool(ERROR_NOT_OWNER);
  --mutex->ownedDepth;
  Bump(state);
  return TRUE;
}

HANDLE CreateEventA(const SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState,
                    const char* name) {
  CreateParams params{ObjectType::Event, 0, ObjectFileMode(attributes)};
  return Create({ObjectType::Event, name, &params,
                 [=](KernelObject& event) {
                   SyncState& state = event.State();
                   InitCommon(state);
                   state.count = initialState ? 1 : 0;
                   state.flags = manualReset ? kManualReset : 0;
                   return InitRobustMutex(&state.lock, false);
                 },
                 nullptr});
}

HANDLE OpenEventA(DWORD, BOOL, const char* name) {
  if (name == nullptr || *name == '\0') return Fail(ERROR_INVALID_PARAMETER);
  return Create({ObjectType::Event, name, nullptr, nullptr, nullptr});
}

BOOL SetEvent(HANDLE handle) {
  ObjectPtr event = LookUp(handle, ObjectType::Event);
  if (!event) return FALSE;
  SyncState& state = event->State();
  StateLock guard(state);
  if (state.count == 0) {
    state.count = 1;
    Bump(state);
  }
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  ObjectPtr event = LookUp(handle, ObjectType::Event);
  if (!event) return FALSE;
  SyncState& state = event->State();
  StateLock guard(state);
  state.count = 0;
  return TRUE;
}

HANDLE CreateSemaphoreExA(const SECURITY_ATTRIBUTES* attributes, LONG initialCount,
                          LONG maximumCount, const char* name, DWORD flags, DWORD) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount ||
      (flags & ~SEMAPHORE_UNDO_ON_EXIT) != 0)
    return Fail(ERROR_INVALID_PARAMETER);
  CreateParams params{ObjectType::Semaphore, 0, ObjectFileMode(attributes)};
  bool undo = (flags & SEMAPHORE_UNDO_ON_EXIT) && name != nullptr && *name != '\0';
  return Create({ObjectType::Semaphore, name, &params,
                 [=](KernelObject& semaphore) {
                   SyncState& state = semaphore.State();
                   InitCommon(state);
                   state.count = initialCount;
                   state.maximum = maximumCount;
                   state.flags = undo ? kUndoOnExit : 0;
                   return InitRobustMutex(&state.lock, false);
                 },
                 ClaimUndoSlot});
}

HANDLE CreateSemaphoreA(const SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount,
                        const char* name) {
  return CreateSemaphoreExA(attributes, initialCount, maximumCount, name, 0, 0);
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount) {
  ObjectPtr semaphore = LookUp(handle, ObjectType::Semaphore);
  if (!semaphore) return FALSE;
  if (releaseCount <= 0) return FailBool(ERROR_INVALID_PARAMETER);
  SyncState& state = semaphore->State();
  StateLock guard(state);
  ReclaimUndo(*semaphore);
  if (int64_t(state.count) + releaseCount > state.maximum) return FailBool(ERROR_TOO_MANY_POSTS);
  if (previousCount) *previousCount = state.count;
  state.count += releaseCount;
  BookUndo(*semaphore, releaseCount);
  Bump(state);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  if (!detail::DropHandle(handle)) return FailBool(ERROR_INVALID_HANDLE);
  return TRUE;
}

}  // namespace win32

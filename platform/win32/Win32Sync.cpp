// Mutexes, events and semaphores: creation and signalling.
#include "platform/win32/Win32Sync.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>

#include "platform/win32/Win32Life.h"
#include "platform/win32/Win32Security.h"
#include "platform/win32/Win32StopPoint.h"

namespace win32 {
namespace detail {
namespace {

void MarkBooked(SyncState& state, int slot, bool booked) {
  const int wordIndex = slot / 64;
  const uint64_t bit = uint64_t(1) << (slot % 64);
  uint64_t& word = state.bookedSlots[wordIndex];
  word = booked ? word | bit : word & ~bit;
  const uint64_t wordBit = uint64_t(1) << wordIndex;
  state.bookedWords = word != 0 ? state.bookedWords | wordBit : state.bookedWords & ~wordBit;
}

// The slot's owner is gone: its units leave the count (never below zero).
void DropSlot(SyncState& state, int slot) {
  int32_t& units = state.undoUnits[slot];
  state.count = units < state.count ? state.count - units : 0;
  units = 0;
  MarkBooked(state, slot, false);
}

// Calls visit(slot) for every slot with units booked, except this process's own.
template <typename Visit>
void ForEachForeignBooking(const KernelObject& semaphore, Visit visit) {
  const SyncState& state = semaphore.State();
  for (uint64_t words = state.bookedWords; words != 0; words &= words - 1) {
    const int word = std::countr_zero(words);
    uint64_t bits = state.bookedSlots[word];
    if (semaphore.undoSlot >= 0 && semaphore.undoSlot / 64 == word) bits &= ~(uint64_t(1) << (semaphore.undoSlot % 64));
    for (; bits != 0; bits &= bits - 1) visit(word * 64 + std::countr_zero(bits));
  }
}

}  // namespace

void ReclaimUndo(KernelObject& semaphore) {
  SyncState& state = semaphore.State();
  if (!(state.flags & kUndoOnExit)) return;
  ForEachForeignBooking(semaphore, [&](int slot) {
    if (ByteLockFree(semaphore.Fd(), 1 + slot)) DropSlot(state, slot);
  });
}

int64_t ForeignUnits(const KernelObject& semaphore) {
  int64_t units = 0;
  ForEachForeignBooking(semaphore, [&](int slot) { units += semaphore.State().undoUnits[slot]; });
  return units;
}

void BookUndo(KernelObject& semaphore, int32_t units) {
  if (semaphore.undoSlot < 0) return;
  SyncState& state = semaphore.State();
  int32_t& booked = state.undoUnits[semaphore.undoSlot];
  booked = booked + units > 0 ? booked + units : 0;
  MarkBooked(state, semaphore.undoSlot, booked != 0);
}

}  // namespace detail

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
  if (handle) SetLastError(error);
  return handle;
}

void InitCommon(SyncState& state) {
  state.seq.store(0);
  state.waiters.store(0);
}

// The kernel's id of the calling thread, asked once per thread since every release asks
// it. A forked child's thread has another id, so the fork handler forgets the parent's.
thread_local pid_t callingThreadId = 0;
[[maybe_unused]] const int forgetThreadIdOnFork = pthread_atfork(nullptr, nullptr, [] { callingThreadId = 0; });

pid_t CallingThreadId() {
  if (callingThreadId == 0) callingThreadId = gettid();
  return callingThreadId;
}

// A held robust mutex names the thread id of its owner, which no other living thread has.
bool HeldByCallingThread(pthread_mutex_t& lock) {
  return __atomic_load_n(&lock.__data.__owner, __ATOMIC_RELAXED) == CallingThreadId();
}

// The first slot below `limit` whose claimed bit is clear, or -1.
int FirstUnclaimedSlot(const SyncState& state, int limit) {
  for (int word = 0; word * 64 < limit; ++word) {
    const uint64_t free = ~state.claimedSlots[word];
    if (free == 0) continue;
    const int slot = word * 64 + std::countr_zero(free);
    return slot < limit ? slot : -1;
  }
  return -1;
}

// Clears the claimed bits of slots whose owner is gone (their lock is free).
void ForgetEndedClaims(KernelObject& semaphore, int limit) {
  SyncState& state = semaphore.State();
  for (int word = 0; word * 64 < limit; ++word)
    for (uint64_t bits = state.claimedSlots[word]; bits != 0; bits &= bits - 1) {
      const int slot = word * 64 + std::countr_zero(bits);
      if (ByteLockFree(semaphore.Fd(), 1 + slot)) state.claimedSlots[word] &= ~(uint64_t(1) << (slot % 64));
    }
}

// Under the state lock. A slot whose bit is clear is free; should its lock be taken all
// the same, the bit is set and the search goes on.
int ClaimUnclaimedSlot(KernelObject& semaphore, int limit) {
  SyncState& state = semaphore.State();
  for (int slot; (slot = FirstUnclaimedSlot(state, limit)) >= 0;) {
    state.claimedSlots[slot / 64] |= uint64_t(1) << (slot % 64);
    if (TryLock(semaphore.Fd(), F_WRLCK, 1 + slot)) return slot;
  }
  return -1;
}

// A slot whose lock nobody holds is free: its former owner is gone (or never was).
bool ClaimUndoSlot(KernelObject& semaphore) {
  if (!semaphore.MapState()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  SyncState& state = semaphore.State();
  if (!(state.flags & kUndoOnExit) || semaphore.undoSlot >= 0) return true;
  StateLock guard(state);
  ReclaimUndo(semaphore);
  const int limit = int(UndoSemaphoreProcessLimit());
  int slot = ClaimUnclaimedSlot(semaphore, limit);
  if (slot < 0) {
    ForgetEndedClaims(semaphore, limit);
    slot = ClaimUnclaimedSlot(semaphore, limit);
  }
  if (slot < 0) {
    SetLastError(ERROR_TOO_MANY_SEMAPHORES);
    return false;
  }
  // An owner that died after the reclaim above left its units here: they go too.
  DropSlot(state, slot);
  semaphore.undoSlot = slot;
  return true;
}

// Makes a fresh mutex's state, owned by the calling thread when `owned`.
std::function<bool(KernelObject&)> InitialiseMutex(bool owned, uint64_t creatorLife) {
  return [owned, creatorLife](KernelObject& mutex) {
    SyncState& state = mutex.State();
    InitCommon(state);
    state.creatorLife = creatorLife;
    if (!InitRobustMutex(&state.lock, true)) return false;
    // Nobody else can reach the mutex yet, so taking it cannot wait; a blocking lock
    // here, under the registry's lock, would look like the reverse of every other order
    // in which the two are taken.
    if (owned) {
      if (pthread_mutex_trylock(&state.lock) != 0) return false;
      ++mutex.ownedDepth;
    }
    return true;
  };
}

}  // namespace

HANDLE CreateMutexA(const SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, const char* name) {
  CreateParams params{ObjectType::Mutex, 0, ObjectFileMode(attributes)};
  // Asked before the object is made: the life's first call makes a mutex of its own.
  const uint64_t life = name != nullptr && *name != '\0' ? ProcessLife() : 0;
  return Create({ObjectType::Mutex, name, &params, InitialiseMutex(initialOwner != FALSE, life), nullptr});
}

BOOL ReleaseMutex(HANDLE handle) {
  ObjectRef mutex = LookUp(handle, ObjectType::Mutex);
  if (!mutex) return FALSE;
  SyncState& state = mutex->State();
  // Asked first rather than left to pthread, which refuses another thread's unlock only
  // after treating it as one.
  if (!HeldByCallingThread(state.lock) || pthread_mutex_unlock(&state.lock) != 0) return FailBool(ERROR_NOT_OWNER);
  --mutex->ownedDepth;
  Bump(state);
  return TRUE;
}

HANDLE CreateEventA(const SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, const char* name) {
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
  ObjectRef event = LookUp(handle, ObjectType::Event);
  if (!event) return FALSE;
  SyncState& state = event->State();
  bool wake;
  uint32_t woken = 0;
  {
    StateLock guard(state);
    // A set that finds the event set already wakes its sleepers only while the wake of
    // the set before is owed: a setter that died between its change and its wake left
    // them asleep on a set event, and no later set changes the event again to wake them.
    // Once that wake is done, nobody sleeps on the change, and a set of a set event
    // (a sender with a burst for a busy receiver) makes no system call.
    if (state.count == 0) wake = Advance(state);
    else wake = (state.flags & kWakeOwed) && state.waiters.load() != 0;
    if (wake) {
      state.flags |= kWakeOwed;
      woken = state.seq.load();
    }
    state.count = 1;
  }
  StopPoint("Event.Set");
  if (!wake) return TRUE;
  WakeSleepers(state);
  StopPoint("Event.Woken");
  // A change since is another setter's, whose wake is owed until it reports it.
  StateLock guard(state);
  if (state.seq.load() == woken) state.flags &= ~kWakeOwed;
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  ObjectRef event = LookUp(handle, ObjectType::Event);
  if (!event) return FALSE;
  SyncState& state = event->State();
  StateLock guard(state);
  state.count = 0;
  return TRUE;
}

HANDLE CreateSemaphoreExA(const SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount, const char* name,
                          DWORD flags, DWORD) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount || (flags & ~SEMAPHORE_UNDO_ON_EXIT) != 0)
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

HANDLE CreateSemaphoreA(const SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount, const char* name) {
  return CreateSemaphoreExA(attributes, initialCount, maximumCount, name, 0, 0);
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount) {
  ObjectRef semaphore = LookUp(handle, ObjectType::Semaphore);
  if (!semaphore) return FALSE;
  if (releaseCount <= 0) return FailBool(ERROR_INVALID_PARAMETER);
  SyncState& state = semaphore->State();
  StateChange change(state);
  ReclaimUndo(*semaphore);
  if (int64_t(state.count) + releaseCount > state.maximum) return FailBool(ERROR_TOO_MANY_POSTS);
  if (previousCount) *previousCount = state.count;
  state.count += releaseCount;
  BookUndo(*semaphore, releaseCount);
  change.Advance();
  return TRUE;
}

LONG UndoSemaphoreProcessLimit() {
  const char* setting = std::getenv("QV_WIN32_UNDO_PROCESSES");
  const long lowered = setting ? std::strtol(setting, nullptr, 10) : 0;
  return lowered > 0 && lowered < kUndoSlots ? LONG(lowered) : LONG(kUndoSlots);
}

BOOL CloseHandle(HANDLE handle) {
  if (!detail::DropHandle(handle)) return FailBool(ERROR_INVALID_HANDLE);
  return TRUE;
}

namespace detail {

bool CreateLifeMutex(const char* name) {
  constexpr mode_t kReadableByAll = 0644;
  CreateParams params{ObjectType::Mutex, 0, kReadableByAll};
  ObjectPtr object = AcquireObject({ObjectType::Mutex, name, &params, InitialiseMutex(true, 0), nullptr});
  if (!object) return false;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  // The handle is never closed: the life ends with the process.
  return NewHandle(std::move(object)) != nullptr;
}

}  // namespace detail
}  // namespace win32

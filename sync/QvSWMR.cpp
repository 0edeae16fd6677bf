#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/win32/Win32Immortal.h"
#include "qvsharedevents/SysUtils.h"
#include "sync/QvSecurity.h"
#include "sync/QvSync.h"
#include "sync/QvSyncMessages.h"

namespace qv {
using namespace win32;
namespace msg = sync_messages;

namespace {

constexpr LONG kMaxReaders = 2147483647;
// How often a waiting writer checks for readers that died holding their read locks.
constexpr DWORD kRecoveryInterval = 50;

TQvOwnedHandle Check(HANDLE handle) {
  if (!handle) RaiseLastOSError();
  return TQvOwnedHandle(handle);
}

// The reader count undoes the units of a process that ends, so the read locks of a dead
// reader stop counting. That needs a place per process, so only so many processes can
// have the lock at once, which the user is told in so many words.
TQvOwnedHandle CreateReaderSemaphore(const std::string& lockName) {
  TQvSecurityAttributes security;
  const std::string name = lockName + "$SEM";
  HANDLE semaphore =
      CreateSemaphoreExA(security.Attributes(), 0, kMaxReaders, name.c_str(), SEMAPHORE_UNDO_ON_EXIT, GENERIC_ALL);
  if (!semaphore && GetLastError() == ERROR_TOO_MANY_SEMAPHORES)
    throw EQvSyncTooManyProcesses(rtl::Format(msg::kTooManyProcesses, lockName, UndoSemaphoreProcessLimit()),
                                  UndoSemaphoreProcessLimit());
  return Check(semaphore);
}

// The number of read locks held, read under the mutex by lending the count one unit and
// taking it back. Not the other way round: the units booked to a process for undo never go
// below zero, so taking first and giving back would book this process a unit that is no
// read lock, and the semaphore would drop it from the count when this process goes,
// although a live reader still counts on it.
LONG ReaderCount(HANDLE semaphore) {
  LONG previous = 0;
  ReleaseSemaphore(semaphore, 1, &previous);
  WaitForSingleObject(semaphore, 0);
  return previous;
}

bool Owned(DWORD waitResult) { return waitResult == WAIT_OBJECT_0 || waitResult == WAIT_ABANDONED_0; }

// The lock's mutex is recursive for the thread that owns it, so the writer's thread would
// let any other object of the same name in. The names whose write lock a thread of this
// process holds, with that thread, make such a request wait like one from another process.
class LocalWriters {
public:
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    writers_[name] = std::this_thread::get_id();
  }
  void Remove(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    writers_.erase(name);
  }
  bool HeldByThisThread(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = writers_.find(name);
    return found != writers_.end() && found->second == std::this_thread::get_id();
  }

private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::thread::id> writers_;
};

// Lock objects in statics unlock while the statics are torn down.
LocalWriters& TheLocalWriters() {
  static detail::Immortal<LocalWriters> writers;
  return writers.Get();
}

// The holder is this thread, which waits here: nothing can free the lock before the
// time-out passes, after which the request fails as it would in another process.
bool WaitOutWriterOfThisThread(const std::string& name, DWORD timeout) {
  if (!TheLocalWriters().HeldByThisThread(name)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
  return true;
}

class Deadline {
public:
  explicit Deadline(DWORD timeout)
      : unlimited_(timeout == INFINITE), end_(Clock::now() + std::chrono::milliseconds(timeout)) {}

  // The next wait: at most `slice`, and never beyond the deadline.
  DWORD Next(DWORD slice) const {
    if (unlimited_) return slice;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return DWORD(std::clamp<decltype(left)>(left, 0, slice));
  }
  bool Passed() const { return !unlimited_ && Clock::now() >= end_; }

private:
  using Clock = std::chrono::steady_clock;
  bool unlimited_;
  Clock::time_point end_;
};

}  // namespace

TQvSWMR::TQvSWMR(const std::string& name) : name_(name) {
  if (rtl::Trim(name).empty()) throw EQvSync(msg::kNameNotSet);
  mutex_ = Check(CreateMutexAllAccess(false, name + "$MTX"));
  event_ = Check(CreateEventAllAccess(true, true, name + "$EVT"));
  semaphore_ = CreateReaderSemaphore(name);
}

TQvSWMR::~TQvSWMR() {
  while (lockState_ != swmrNone) Unlock();
  mutex_.reset();
  event_.reset();
  semaphore_.reset();
}

void TQvSWMR::UnlockReading() {
  const HANDLE mutexAndCount[] = {mutex_.get(), semaphore_.get()};
  WaitForMultipleObjects(2, mutexAndCount, TRUE, INFINITE);
  if (ReaderCount(semaphore_.get()) == 0) SetEvent(event_.get());  // the last reader left
  ReleaseMutex(mutex_.get());
  lockState_ = swmrNone;
}

void TQvSWMR::UnlockWriting() {
  TheLocalWriters().Remove(name_);
  ReleaseMutex(mutex_.get());
  lockState_ = swmrNone;
}

void TQvSWMR::Unlock() {
  if (lockCount_ <= 0) throw EQvSync(rtl::Format(msg::kNotLocked, name_));
  if (lockCount_ == 1) {
    if (lockState_ == swmrRead) UnlockReading();
    else if (lockState_ == swmrWrite) UnlockWriting();
  }
  --lockCount_;
}

bool TQvSWMR::LockForReading(DWORD timeout) {
  bool locked = lockCount_ > 0;
  if (!locked && WaitOutWriterOfThisThread(name_, timeout)) {
    lockState_ = swmrNone;
    return false;
  }
  const DWORD wait = locked ? WAIT_TIMEOUT : WaitForSingleObject(mutex_.get(), timeout);
  if (!locked && wait != WAIT_TIMEOUT) {
    TakeOverIfAbandoned(wait, false);
    LONG previous = 0;
    ReleaseSemaphore(semaphore_.get(), 1, &previous);
    if (previous == 0) ResetEvent(event_.get());  // the first reader
    ReleaseMutex(mutex_.get());
    locked = true;
  }
  if (!locked) {
    lockState_ = swmrNone;
    return false;
  }
  if (lockCount_ == 0) lockState_ = swmrRead;
  ++lockCount_;
  return true;
}

bool TQvSWMR::LockForWriting(DWORD timeout) {
  if (lockState_ == swmrRead) throw EQvSync(rtl::Format(msg::kAlreadyLockedForRead, name_));
  if (lockCount_ == 0 && (WaitOutWriterOfThisThread(name_, timeout) || !WaitForWriteAccess(timeout))) {
    lockState_ = swmrNone;
    return false;
  }
  if (lockCount_ == 0) {
    lockState_ = swmrWrite;
    TheLocalWriters().Add(name_);
  }
  ++lockCount_;
  return true;
}

// Waits for the mutex and the "no readers" event together, in slices, so that between
// slices it can notice that the readers it waits for are all dead.
bool TQvSWMR::WaitForWriteAccess(DWORD timeout) {
  const HANDLE mutexAndNoReaders[] = {mutex_.get(), event_.get()};
  const Deadline deadline(timeout);
  for (;;) {
    const DWORD wait = WaitForMultipleObjects(2, mutexAndNoReaders, TRUE, deadline.Next(kRecoveryInterval));
    if (wait != WAIT_TIMEOUT) {
      TakeOverIfAbandoned(wait, true);  // the event was set: nobody reads
      return true;
    }
    if (RecoverFromDeadReaders()) continue;
    if (deadline.Passed()) return false;
  }
}

// Readers change the count and the event only while they hold the mutex, so with the
// mutex held a zero count under a reset event means that every reader still counted died
// (the semaphore took their units back) and nobody was left to set the event. Sets it and
// returns true in that case.
bool TQvSWMR::RecoverFromDeadReaders() {
  const DWORD wait = WaitForSingleObject(mutex_.get(), 0);
  if (!Owned(wait)) return false;
  TakeOverIfAbandoned(wait, false);
  const bool recovered = WaitForSingleObject(event_.get(), 0) == WAIT_TIMEOUT && ReaderCount(semaphore_.get()) == 0;
  if (recovered) SetEvent(event_.get());
  ReleaseMutex(mutex_.get());
  return recovered;
}

// A writer holds the mutex only while nobody reads, so the holder that died mid-write is
// always followed by an owner that finds no reader; a reader that died while entering or
// leaving may be followed by one that finds others reading, and left nothing half done.
// Leaving readers (UnlockReading) therefore never need to look.
void TQvSWMR::TakeOverIfAbandoned(DWORD wait, bool readersChecked) {
  if (wait != WAIT_ABANDONED_0 || !onAbandoned_) return;
  if (!readersChecked && ReaderCount(semaphore_.get()) != 0) return;
  try {
    onAbandoned_();
  } catch (...) {
    ReleaseMutex(mutex_.get());
    throw;
  }
}

}  // namespace qv

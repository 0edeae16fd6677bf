// WaitForSingleObject and WaitForMultipleObjects. Each round tries to take the objects;
// when it cannot, it sleeps on their sequence words with one futex_waitv. Death of a
// mutex owner changes no word, so waits that involve a mutex also wake at a short
// interval to look again. Undo semaphores need no such poll: a holder's death only takes
// units away, which can never end a wait, and whoever takes or releases units removes
// the dead holder's units first.
#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <span>
#include <utility>

#include "platform/win32/Win32Sync.h"

namespace win32 {
namespace {

using namespace detail;

constexpr long kPollNs = 4'000'000;
// Without futex_waitv a wait sleeps on its first word only; the others are looked at
// after at most this long.
constexpr long kOneWordSliceNs = 2'000'000;
constexpr DWORD kBusy = 0xFFFFFFFE;
// How long one watch of a wait on a mutex looks for a change before it gives up, and how
// long after its start the wait still watches again after losing the mutex to another:
// with a broadcast's recipients queued on the queue's lock, each release finds the next
// taker watching rather than asleep, whose wake-up costs more than a hold.
constexpr long kSpinNs = 30'000;
constexpr long kSpinWindowNs = 150'000;

enum class Take { Busy, Taken, Abandoned };

// A wait's objects, at most MAXIMUM_WAIT_OBJECTS: every array below lives on the stack,
// so a wait allocates nothing.
using Objects = std::span<KernelObject* const>;

// Up to MAXIMUM_WAIT_OBJECTS elements on the stack; only those added are constructed and
// destroyed (in reverse order), which keeps a wait on two objects as cheap as two.
template <typename T>
class WaitArray {
public:
  WaitArray() = default;
  ~WaitArray() {
    while (size_ > 0) At(--size_).~T();
  }
  WaitArray(const WaitArray&) = delete;
  WaitArray& operator=(const WaitArray&) = delete;

  template <typename... Args>
  T& Add(Args&&... args) {
    return *new (storage_ + size_++ * sizeof(T)) T(std::forward<Args>(args)...);
  }
  T& At(size_t i) { return *std::launder(reinterpret_cast<T*>(storage_ + i * sizeof(T))); }

private:
  alignas(T) std::byte storage_[MAXIMUM_WAIT_OBJECTS * sizeof(T)];
  size_t size_ = 0;
};

// The flags of a mutex are read and written only by its owner.
Take TryMutex(KernelObject& mutex) {
  SyncState& state = mutex.State();
  int rc = pthread_mutex_trylock(&state.lock);
  if (rc == EOWNERDEAD) pthread_mutex_consistent(&state.lock);
  if (rc != 0 && rc != EOWNERDEAD) return Take::Busy;
  ++mutex.ownedDepth;
  if (rc == 0 && (state.flags & kAbandonmentUntold)) {
    state.flags &= ~kAbandonmentUntold;
    return Take::Abandoned;
  }
  return rc == 0 ? Take::Taken : Take::Abandoned;
}

// A wait-all gives back what it took when another of its objects is busy. The kernel
// reports an owner's death only once, so a mutex taken abandoned keeps the news for
// whoever takes it next.
void UntakeMutex(KernelObject& mutex, Take take) {
  if (take == Take::Abandoned) mutex.State().flags |= kAbandonmentUntold;
  --mutex.ownedDepth;
  pthread_mutex_unlock(&mutex.State().lock);
}

// Under the state lock of an event or semaphore. Reclaiming the units of dead processes
// costs a lock query per process with units, and it only matters when it can change the
// answer: a count of 0 stays 0, and a count above every unit booked to other processes
// stays above 0. Taking a unit first and reclaiming later ends in the same count, since
// the subtraction only clamps at 0 when the reclaim would have refused the take.
bool Available(KernelObject& object) {
  int32_t count = object.State().count;
  if (object.Type() == ObjectType::Semaphore && count > 0 && count <= ForeignUnits(object)) ReclaimUndo(object);
  return object.State().count > 0;
}

void Consume(KernelObject& object) {
  SyncState& state = object.State();
  if (object.Type() == ObjectType::Semaphore) {
    --state.count;
    BookUndo(object, -1);
  } else if (!(state.flags & kManualReset)) {
    state.count = 0;
  }
}

Take TryOne(KernelObject& object) {
  if (object.Type() == ObjectType::Mutex) return TryMutex(object);
  StateLock guard(object.State());
  if (!Available(object)) return Take::Busy;
  Consume(object);
  return Take::Taken;
}

DWORD TryAny(Objects objects) {
  for (DWORD i = 0; i < objects.size(); ++i) {
    Take take = TryOne(*objects[i]);
    if (take == Take::Taken) return WAIT_OBJECT_0 + i;
    if (take == Take::Abandoned) return WAIT_ABANDONED_0 + i;
  }
  return kBusy;
}

// All or nothing: the state locks of events and semaphores are taken in id order (the
// same in every process), everything is checked, mutexes are only tried once the rest is
// available, and nothing is consumed unless every object can be.
DWORD TryAll(Objects objects, std::span<const size_t> order) {
  WaitArray<StateLock> guards;
  for (size_t i : order) {
    KernelObject& object = *objects[i];
    if (object.Type() == ObjectType::Mutex) continue;
    guards.Add(object.State());
    if (!Available(object)) return kBusy;
  }
  struct Taken {
    size_t index;
    Take take;
  };
  Taken taken[MAXIMUM_WAIT_OBJECTS];
  size_t takenCount = 0;
  DWORD abandoned = kBusy;
  for (size_t i : order) {
    KernelObject& object = *objects[i];
    if (object.Type() != ObjectType::Mutex) continue;
    Take take = TryMutex(object);
    if (take == Take::Busy) {
      for (size_t j = 0; j < takenCount; ++j) UntakeMutex(*objects[taken[j].index], taken[j].take);
      return kBusy;
    }
    taken[takenCount++] = {i, take};
    if (take == Take::Abandoned) abandoned = std::min<DWORD>(abandoned, WAIT_ABANDONED_0 + DWORD(i));
  }
  for (KernelObject* object : objects)
    if (object->Type() != ObjectType::Mutex) Consume(*object);
  return abandoned != kBusy ? abandoned : WAIT_OBJECT_0;
}

timespec Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec Add(timespec t, long long ns) {
  long long total = t.tv_nsec + ns;
  t.tv_sec += time_t(total / 1'000'000'000);
  t.tv_nsec = long(total % 1'000'000'000);
  return t;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Counts this thread as a sleeper on every object for the whole blocking part of a wait.
class Sleeper {
public:
  explicit Sleeper(Objects objects) : objects_(objects) {
    for (KernelObject* object : objects_) object->State().waiters.fetch_add(1);
  }
  ~Sleeper() {
    for (KernelObject* object : objects_) object->State().waiters.fetch_sub(1);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

private:
  Objects objects_;
};

// futex_waitv came with Linux 5.16; older kernels, valgrind and seccomp filters refuse it.
// Once refused (or when the environment switch asks for it, to test this path), waits
// sleep on one word with FUTEX_WAIT_BITSET, which takes the same absolute CLOCK_MONOTONIC
// time-out. Wake-ups, time-outs, signals and changed words all end in the caller's next
// round.
void SleepOnWords(std::span<futex_waitv> words, const timespec* wake) {
  static std::atomic<bool> oneWord{std::getenv("QV_WIN32_ONE_WORD_WAITS") != nullptr};
  if (!oneWord.load(std::memory_order_relaxed)) {
    if (syscall(SYS_futex_waitv, words.data(), words.size(), 0, wake, CLOCK_MONOTONIC) == 0 || errno == EAGAIN ||
        errno == ETIMEDOUT || errno == EINTR)
      return;
    oneWord.store(true, std::memory_order_relaxed);
  }
  timespec slice;
  if (words.size() > 1) {
    slice = Add(Now(), kOneWordSliceNs);
    if (wake == nullptr || Before(slice, *wake)) wake = &slice;
  }
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(uintptr_t(words[0].uaddr)), FUTEX_WAIT_BITSET, uint32_t(words[0].val),
          wake, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// Reads the sequence words, and nothing else, for up to kSpinNs; true when one changed.
bool SpinUntilChanged(std::span<const futex_waitv> words) {
  const timespec until = Add(Now(), kSpinNs);
  for (;;) {
    for (int round = 0; round < 64; ++round) {
      for (const futex_waitv& word : words)
        if (reinterpret_cast<const std::atomic<uint32_t>*>(uintptr_t(word.uaddr))->load(std::memory_order_relaxed) !=
            uint32_t(word.val))
          return true;
      CpuRelax();
    }
    if (!Before(Now(), until)) return false;
  }
}

DWORD Wait(Objects objects, bool waitAll, DWORD milliseconds) {
  size_t orderSpace[MAXIMUM_WAIT_OBJECTS];
  std::span<size_t> order(orderSpace, waitAll ? objects.size() : 0);
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return objects[a]->Id() < objects[b]->Id(); });
  auto attempt = [&] { return waitAll ? TryAll(objects, order) : TryAny(objects); };

  DWORD result = attempt();
  if (result != kBusy) return result;
  if (milliseconds == 0) return WAIT_TIMEOUT;

  bool poll = std::any_of(objects.begin(), objects.end(),
                          [](KernelObject* object) { return object->Type() == ObjectType::Mutex; });
  bool forever = milliseconds == INFINITE;
  const timespec start = Now();
  timespec deadline = Add(start, static_cast<long long>(milliseconds) * 1'000'000);
  const timespec spinUntil = Add(start, kSpinWindowNs);
  futex_waitv words[MAXIMUM_WAIT_OBJECTS];
  Sleeper sleeper(objects);
  bool spin = poll;
  for (;;) {
    for (size_t i = 0; i < objects.size(); ++i) {
      std::atomic<uint32_t>& seq = objects[i]->State().seq;
      words[i] = {seq.load(), uint64_t(reinterpret_cast<uintptr_t>(&seq)), FUTEX_32, 0};
    }
    result = attempt();
    if (result != kBusy) return result;
    // Mutexes are held for moments (a registry block for one parse and store): watching
    // for a change a little while often ends the wait without sleeping and being woken.
    spin = spin && Before(Now(), spinUntil);
    if (spin && SpinUntilChanged(std::span(words, objects.size()))) continue;
    spin = false;
    timespec now = Now();
    if (!forever && !Before(now, deadline)) return WAIT_TIMEOUT;
    timespec wake = deadline;
    if (poll && (forever || Before(Add(now, kPollNs), deadline))) wake = Add(now, kPollNs);
    bool unbounded = forever && !poll;
    SleepOnWords(std::span(words, objects.size()), unbounded ? nullptr : &wake);
  }
}

DWORD Fail(DWORD code) {
  SetLastError(code);
  return WAIT_FAILED;
}

}  // namespace

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  WaitArray<ObjectRef> held;  // keeps the objects alive should another thread close a handle
  KernelObject* objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    ObjectRef& object = held.Add(LookUpAny(handles[i]));
    if (!object || object->Type() == ObjectType::Mapping) return Fail(ERROR_INVALID_HANDLE);
    if (!object->MapState()) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    objects[i] = object.get();
    if (waitAll && std::find(objects, objects + i, objects[i]) != objects + i)
      return Fail(ERROR_INVALID_PARAMETER);  // as Windows: one object twice in a wait-all
  }
  return Wait(Objects(objects, count), waitAll != FALSE, milliseconds);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  ObjectRef object = LookUpAny(handle);
  if (!object || object->Type() == ObjectType::Mapping) return Fail(ERROR_INVALID_HANDLE);
  if (!object->MapState()) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  if (object->Type() == ObjectType::Mutex) {  // the uncontended path: one try-lock
    Take take = TryMutex(*object);
    if (take != Take::Busy) return take == Take::Taken ? WAIT_OBJECT_0 : WAIT_ABANDONED_0;
  }
  KernelObject* only = object.get();
  return Wait(Objects(&only, 1), false, milliseconds);
}

}  // namespace win32

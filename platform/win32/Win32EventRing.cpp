// The ring holds at most one futex wait per watch. A wait ends when the event's sequence
// word changes (a set, or anything else that bumps it) or at once when it had changed
// already; either way the watch looks at the event under its state lock, resets it and
// posts when it was set, then waits again on the value read before it looked. So a set
// is never lost between two waits, and sets that come before the queue is dispatched
// cost one message, as with a thread that waits, resets and posts.
#include "platform/win32/Win32EventRing.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace win32::detail {
namespace {

// Newer than the kernel headers this may be built with (Linux 6.7).
constexpr uint8_t kOpFutexWait = 51;      // IORING_OP_FUTEX_WAIT
constexpr int32_t kFutex2SizeU32 = 0x02;  // FUTEX2_SIZE_U32; shared, as the words are
constexpr unsigned kSubmissions = 64;
// One completion per watch at most, plus the one of a cancel in progress.
constexpr unsigned kCompletions = 1024;
constexpr uint64_t kCancelTag = ~uint64_t(0);

long Setup(unsigned entries, io_uring_params& params) { return syscall(__NR_io_uring_setup, entries, &params); }
long Enter(int ring, unsigned toSubmit, unsigned minComplete, unsigned flags) {
  return syscall(__NR_io_uring_enter, ring, toSubmit, minComplete, flags, nullptr, 0);
}
long Register(int ring, unsigned opcode, void* argument, unsigned count) {
  return syscall(__NR_io_uring_register, ring, opcode, argument, count);
}

bool FutexWaitSupported(int ring) {
  constexpr unsigned kOps = 256;
  std::vector<std::byte> space(sizeof(io_uring_probe) + kOps * sizeof(io_uring_probe_op));
  auto* probe = reinterpret_cast<io_uring_probe*>(space.data());
  return Register(ring, IORING_REGISTER_PROBE, probe, kOps) == 0 && probe->ops_len > kOpFutexWait &&
         (probe->ops[kOpFutexWait].flags & IO_URING_OP_SUPPORTED);
}

template <typename T>
T* At(void* base, uint32_t offset) {
  return reinterpret_cast<T*>(static_cast<char*>(base) + offset);
}

// A wait that ended for any of these is waited again; anything else is the kernel's refusal.
bool Expected(int32_t result) { return result == 0 || result == -EAGAIN || result == -EINTR || result == -ECANCELED; }

}  // namespace

std::unique_ptr<EventRing> EventRing::Create(int queueFd) {
  // A kernel that refuses once refuses every thread: asked once per process.
  static std::atomic<bool> refused{std::getenv("QV_WIN32_NO_IO_URING") != nullptr};
  if (refused.load(std::memory_order_relaxed)) return nullptr;
  io_uring_params params{};
  params.flags = IORING_SETUP_CQSIZE | IORING_SETUP_CLAMP;
  params.cq_entries = kCompletions;
  std::unique_ptr<EventRing> ring(new EventRing);
  ring->ring_ = UniqueFd(int(Setup(kSubmissions, params)));
  const int fd = ring->ring_.Get();
  if (fd < 0 && errno != ENOSYS && errno != EPERM) return nullptr;  // short of memory or descriptors
  if (fd < 0 || !(params.features & IORING_FEAT_SINGLE_MMAP) || !FutexWaitSupported(fd)) {
    refused.store(true, std::memory_order_relaxed);
    return nullptr;
  }
  ring->queueFd_ = queueFd;
  if (!ring->Map(params) || Register(fd, IORING_REGISTER_EVENTFD, &ring->queueFd_, 1) != 0) return nullptr;
  return ring;
}

bool EventRing::Map(const io_uring_params& params) {
  ringsSize_ = std::max(params.sq_off.array + params.sq_entries * sizeof(unsigned),
                        params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe));
  void* rings =
      mmap(nullptr, ringsSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring_.Get(), IORING_OFF_SQ_RING);
  if (rings == MAP_FAILED) return false;
  rings_ = rings;
  entriesSize_ = params.sq_entries * sizeof(io_uring_sqe);
  void* entries =
      mmap(nullptr, entriesSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring_.Get(), IORING_OFF_SQES);
  if (entries == MAP_FAILED) return false;
  entries_ = static_cast<io_uring_sqe*>(entries);
  sqHead_ = At<unsigned>(rings_, params.sq_off.head);
  sqTail_ = At<unsigned>(rings_, params.sq_off.tail);
  sqMask_ = *At<unsigned>(rings_, params.sq_off.ring_mask);
  sqSize_ = params.sq_entries;
  sqArray_ = At<unsigned>(rings_, params.sq_off.array);
  cqHead_ = At<unsigned>(rings_, params.cq_off.head);
  cqTail_ = At<unsigned>(rings_, params.cq_off.tail);
  cqMask_ = *At<unsigned>(rings_, params.cq_off.ring_mask);
  completions_ = At<io_uring_cqe>(rings_, params.cq_off.cqes);
  capacity_ = params.cq_entries - 1;
  return true;
}

EventRing::~EventRing() {
  ring_ = UniqueFd();  // the kernel drops every wait still in the ring
  if (entries_) munmap(entries_, entriesSize_);
  if (rings_) munmap(rings_, ringsSize_);
  for (auto& [id, watch] : watches_) watch.event->State().waiters.fetch_sub(1);
}

bool EventRing::Add(ObjectPtr event, HWND window, UINT message, uint64_t& id) {
  std::lock_guard lock(mutex_);
  if (watches_.size() >= capacity_) return false;
  event->State().waiters.fetch_add(1);
  id = nextId_++;
  watches_.emplace(id, Watch{std::move(event), window, message});
  // The first look, and the first wait, come with the next Collect.
  fired_.push_back(id);
  Signal();
  return true;
}

void EventRing::Remove(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = watches_.find(id);
  if (found == watches_.end()) return;
  if (found->second.waiting) {
    io_uring_sqe cancel{};
    cancel.opcode = IORING_OP_ASYNC_CANCEL;
    cancel.addr = id;
    cancel.user_data = kCancelTag;
    const size_t before = fired_.size();
    // The wait's own completion (cancelled, or ended before the cancel came) comes in any case.
    if (Queue(cancel) && Submit())
      while (!Reap(id)) Enter(ring_.Get(), 0, 1, IORING_ENTER_GETEVENTS);
    // Completions of other watches taken meanwhile are for the queue's thread to look at.
    if (fired_.size() > before) Signal();
  }
  found = watches_.find(id);
  found->second.event->State().waiters.fetch_sub(1);
  watches_.erase(found);
  fired_.erase(std::remove(fired_.begin(), fired_.end(), id), fired_.end());
}

void EventRing::Collect(std::vector<RingMessage>& messages) {
  std::lock_guard lock(mutex_);
  Reap(0);
  for (uint64_t id : std::exchange(fired_, {})) {
    auto found = watches_.find(id);
    if (found != watches_.end()) WaitAgain(id, found->second, messages);
  }
}

bool EventRing::SubmitWaits() {
  std::lock_guard lock(mutex_);
  // Watches left to look at wait for the next wake-up when the kernel takes no more
  // submissions: a signal now would only bring the thread back to the same refusal.
  const bool submitted = Submit();
  return (submitted && !fired_.empty()) || *cqHead_ != __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE);
}

void EventRing::WaitAgain(uint64_t id, Watch& watch, std::vector<RingMessage>& messages) {
  SyncState& state = watch.event->State();
  const uint32_t seen = state.seq.load();
  bool set;
  {
    StateLock guard(state);
    set = state.count != 0;
    state.count = 0;
  }
  if (set) messages.push_back({watch.window, watch.message});
  if (watch.failed) return;
  io_uring_sqe wait{};
  wait.opcode = kOpFutexWait;
  wait.fd = kFutex2SizeU32;
  wait.addr = uint64_t(reinterpret_cast<uintptr_t>(&state.seq));
  wait.addr2 = seen;
  wait.addr3 = FUTEX_BITSET_MATCH_ANY;
  wait.user_data = id;
  if (Queue(wait)) watch.waiting = true;
  else fired_.push_back(id);  // the submission queue stays full: at the next Collect
}

bool EventRing::Queue(const io_uring_sqe& entry) {
  if (*sqTail_ - __atomic_load_n(sqHead_, __ATOMIC_ACQUIRE) == sqSize_ &&
      (!Submit() || *sqTail_ - __atomic_load_n(sqHead_, __ATOMIC_ACQUIRE) == sqSize_))
    return false;
  const unsigned tail = *sqTail_;
  const unsigned index = tail & sqMask_;
  entries_[index] = entry;
  sqArray_[index] = index;
  __atomic_store_n(sqTail_, tail + 1, __ATOMIC_RELEASE);
  return true;
}

bool EventRing::Submit() {
  // EINTR, EAGAIN and EBUSY pass; the entries not taken stay queued for the next call.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned queued = *sqTail_ - __atomic_load_n(sqHead_, __ATOMIC_ACQUIRE);
    if (queued == 0) return true;
    if (Enter(ring_.Get(), queued, 0, 0) < 0 && errno != EINTR && errno != EAGAIN && errno != EBUSY) return false;
  }
  return false;
}

bool EventRing::Reap(uint64_t id) {
  bool reaped = false;
  unsigned head = *cqHead_;
  const unsigned tail = __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE);
  for (; head != tail; ++head) {
    const io_uring_cqe& completion = completions_[head & cqMask_];
    auto found = watches_.find(completion.user_data);
    if (completion.user_data == kCancelTag || found == watches_.end()) continue;
    found->second.waiting = false;
    found->second.failed = found->second.failed || !Expected(completion.res);
    if (completion.user_data == id) reaped = true;
    else fired_.push_back(completion.user_data);
  }
  __atomic_store_n(cqHead_, head, __ATOMIC_RELEASE);
  return reaped;
}

void EventRing::Signal() const {
  const uint64_t one = 1;
  // Only EAGAIN (counter saturated) can fail, and then the descriptor is readable anyway.
  [[maybe_unused]] ssize_t written = write(queueFd_, &one, sizeof one);
}

}  // namespace win32::detail

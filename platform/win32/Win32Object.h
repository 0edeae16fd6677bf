// Kernel objects inside one process: one KernelObject per (process, object), shared by
// every handle and view of it, and the table that turns handles into objects.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/win32/Win32BusGuard.h"
#include "platform/win32/Win32ObjectFile.h"

namespace win32::detail {

// Processes that can hold one undo semaphore open at once: each claims a slot.
constexpr int kUndoSlots = 4096;
constexpr int kUndoSlotWords = kUndoSlots / 64;
static_assert(kUndoSlotWords <= 64, "one summary word covers the booked words");
constexpr uint32_t kManualReset = 1;
constexpr uint32_t kUndoOnExit = 2;
// A mutex whose abandonment a wait-all saw but had to give back untold (see Win32Wait.cpp).
constexpr uint32_t kAbandonmentUntold = 4;
// An event set whose setter has not yet reported its sleepers woken (see SetEvent).
constexpr uint32_t kWakeOwed = 8;

// The shared state of a mutex, event or semaphore. `seq` changes with every change that
// can satisfy a waiter, so sleepers wait on it with futexes; `waiters` tells a signaller
// whether a wake call is needed at all.
struct SyncState {
  std::atomic<uint32_t> seq;
  std::atomic<uint32_t> waiters;
  pthread_mutex_t lock;  // the mutex itself for a mutex; the guard of the fields below else
  int32_t count;         // event: 1 when signalled; semaphore: its count
  int32_t maximum;
  uint32_t flags;
  // Undo semaphores: the units each process (slot) released and has not taken back; the
  // slot's owner holds a write lock on byte 1 + slot of the object's file. Bit n of
  // bookedSlots is set exactly when slot n has units, and bit w of bookedWords exactly
  // when word w of bookedSlots is not 0, so finding the units of other processes looks at
  // one word and the set bits behind it (usually none) rather than at every slot.
  uint64_t bookedWords;
  uint64_t bookedSlots[kUndoSlotWords];
  // Bit n is set when slot n is claimed, so that a claim looks for a clear bit instead of
  // trying one slot lock after another. An owner that ends leaves its bit set; once no bit
  // is clear, the bits of slots whose lock is free are cleared.
  uint64_t claimedSlots[kUndoSlotWords];
  int32_t undoUnits[kUndoSlots];
  // A named mutex: the life (Win32Life.h) of the process that made it, for as long as that
  // process holds it; 0 else, and in files of builds that did not keep it.
  uint64_t creatorLife;
};
static_assert(kStateOffset + sizeof(SyncState) <= kSyncFileSize);

class KernelObject;
using ObjectPtr = std::shared_ptr<KernelObject>;

// A mapping object's views in this process, counted by address in a few slots (kept by
// Win32Mapping.cpp under its lock). While any view lives, `self` keeps the object and its
// regions alive and the object is linked into the process's list of viewed objects.
struct ViewTable {
  static constexpr int kSlots = 8;  // distinct views of one object at once
  struct Slot {
    const void* address = nullptr;
    uint32_t count = 0;
  };
  Slot slots[kSlots];
  ObjectPtr self;
  KernelObject* next = nullptr;
  KernelObject* prev = nullptr;
};

class KernelObject {
public:
  KernelObject(ObjectType type, ObjectFile file);
  ~KernelObject();
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  ObjectType Type() const { return type_; }
  uint64_t Id() const { return id_; }
  int Fd() const { return fd_.Get(); }
  // The state of a mutex, event or semaphore is mapped on first use: opening an object
  // only to close it again (a probe of a name) maps nothing. State() is for after a
  // successful MapState(), which LookUp of a sync type and the waits make sure of.
  [[nodiscard]] bool MapState();
  SyncState& State() const { return *state_.load(std::memory_order_acquire); }
  uint64_t DataSize() const { return dataSize_; }
  // This process's mapping of a mapping object's bytes (read-write or read-only); null on failure.
  char* Region(bool readOnly);
  bool Contains(const void* address, size_t size, bool& readOnly) const;
  // Whether the file still backs the first `bytes` of the regions mapped, told by touching
  // their last byte under the bus guard; nothing when no guarded region is mapped, and the
  // file must be asked. A cut seen at an earlier look is mended first, since the file may
  // have grown back. A cut within the last page touched goes unseen; so do its faults, as
  // the page is the file's.
  std::optional<bool> RegionsCover(uint64_t bytes);

  int undoSlot = -1;
  ViewTable views;
  // Recursion depth of this process's threads on a mutex: while above 0 the state stays
  // mapped, since unmapping an owned robust mutex breaks owner-death reporting.
  std::atomic<int> ownedDepth{0};

private:
  // Under regionsMutex_: maps the file again over region i when a fault left zeros in it.
  [[nodiscard]] bool MendCut(int i);

  ObjectType type_;
  std::string fileName_;  // empty for an unnamed object
  UniqueFd fd_;
  uint64_t id_;
  uint64_t dataSize_;
  bool created_;  // this process made the object and initialised its state
  std::atomic<SyncState*> state_{nullptr};
  std::mutex regionsMutex_;
  std::atomic<char*> regions_[2] = {nullptr, nullptr};
  GuardedRegion* guards_[2] = {nullptr, nullptr};  // set with their region
};

struct ObjectRequest {
  ObjectType type;
  const char* name;            // null or "" for an unnamed object
  const CreateParams* create;  // null: open only
  // Runs once on a fresh object before any other process can see it.
  std::function<bool(KernelObject&)> initialise;
  // Runs for every new KernelObject of this process (fresh or opened).
  std::function<bool(KernelObject&)> attach;
};

// The process's object for the name, opening or creating it. Sets the last error:
// ERROR_ALREADY_EXISTS or 0 on success, the reason on failure (null result).
ObjectPtr AcquireObject(const ObjectRequest& request);

// One entry of the process's handle table. A handle names a slot and the slot's
// generation when the handle was made, so a closed handle stays refused after its slot
// is reused. `state` is generation << 32 | kHandleOpen while the handle is open | the
// number of calls using the object right now; whoever takes it to "closed, unused" (the
// close or the last such call) lets go of the object.
struct alignas(64) HandleSlot {
  std::atomic<uint64_t> state{0};
  KernelObject* object = nullptr;
  ObjectPtr owner;
  uint32_t index = 0;
};
constexpr uint64_t kHandleOpen = uint64_t(1) << 31;
constexpr uint64_t kHandleUsers = kHandleOpen - 1;

void ReleaseClosedSlot(HandleSlot& slot);

// The object of a handle for the length of one call: closing the handle meanwhile (from
// another thread) keeps the object alive until the call is done with it.
class ObjectRef {
public:
  ObjectRef() = default;
  ObjectRef(HandleSlot* slot) : slot_(slot) {}
  ~ObjectRef() { Reset(); }
  ObjectRef(ObjectRef&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
  ObjectRef& operator=(ObjectRef&& other) noexcept {
    if (this != &other) {
      Reset();
      slot_ = std::exchange(other.slot_, nullptr);
    }
    return *this;
  }

  explicit operator bool() const { return slot_ != nullptr; }
  KernelObject* get() const { return slot_ ? slot_->object : nullptr; }
  KernelObject* operator->() const { return slot_->object; }
  KernelObject& operator*() const { return *slot_->object; }
  // Shared ownership for what outlives the call (a view).
  ObjectPtr Share() const { return slot_->owner; }

private:
  void Reset() {
    if (slot_ == nullptr) return;
    uint64_t before = slot_->state.fetch_sub(1, std::memory_order_acq_rel);
    if (!(before & kHandleOpen) && (before & kHandleUsers) == 1) ReleaseClosedSlot(*slot_);
    slot_ = nullptr;
  }

  HandleSlot* slot_ = nullptr;
};

// A new handle of the object; null with ERROR_NOT_ENOUGH_MEMORY when the table is full.
HANDLE NewHandle(ObjectPtr object);
// The object behind a handle of the given type, its state mapped for a sync type; null with
// ERROR_INVALID_HANDLE (or ERROR_NOT_ENOUGH_MEMORY when the state cannot be mapped).
ObjectRef LookUp(HANDLE handle, ObjectType type);
ObjectRef LookUpAny(HANDLE handle);
[[nodiscard]] bool DropHandle(HANDLE handle);

// A pause for a loop that watches memory another process writes.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The internal guard of an event or semaphore, robust against a holder's death.
class StateLock {
public:
  explicit StateLock(SyncState& state);
  ~StateLock() { pthread_mutex_unlock(&state_.lock); }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

private:
  SyncState& state_;
};

[[nodiscard]] bool InitRobustMutex(pthread_mutex_t* mutex, bool recursive);

}  // namespace win32::detail

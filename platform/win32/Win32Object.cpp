// One KernelObject per (process, object) and the process's handle table.
#include "platform/win32/Win32Object.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/win32/Win32Immortal.h"

namespace win32::detail {
namespace {

// A name stays bound to one KernelObject while any handle or view of it lives here.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, std::weak_ptr<KernelObject>> byFileName;
  size_t sweepAt = 64;
};

// Names of objects this process let go are dropped now and then, so that a process making
// one block per long payload does not keep every name it ever used.
void SweepExpired(Registry& registry) {
  if (registry.byFileName.size() < registry.sweepAt) return;
  std::erase_if(registry.byFileName, [](const auto& entry) { return entry.second.expired(); });
  registry.sweepAt = std::max<size_t>(64, 2 * registry.byFileName.size());
}

Registry& TheRegistry() {
  static Immortal<Registry> registry;
  return registry.Get();
}

// Lookups never lock: slots live in chunks that are allocated once and kept until the
// process ends, and a lookup takes the object only through a compare-and-swap on the
// slot's state. The mutex orders the writers (new handles, closes, slot reuse).
constexpr uint32_t kChunkBits = 10;
constexpr uint32_t kChunkSlots = 1u << kChunkBits;
constexpr uint32_t kChunks = 4096;  // 4M handles

// Chunks are never freed: the table lives as long as the process.
struct HandleTable {
  std::mutex mutex;
  std::atomic<HandleSlot*> chunks[kChunks] = {};
  uint32_t used = 0;
  std::vector<uint32_t> freeSlots;
};

HandleTable& TheHandles() {
  static Immortal<HandleTable> table;
  return table.Get();
}

// A handle is generation << 32 | (slot index + 1) << 2: never null, never
// INVALID_HANDLE_VALUE, and four-aligned like Windows handles.
HANDLE Encode(uint32_t index, uint64_t generation) {
  return reinterpret_cast<HANDLE>(uintptr_t(generation << 32 | uint64_t(index + 1) << 2));
}

HandleSlot* SlotOf(HANDLE handle, uint64_t& generation) {
  auto value = uint64_t(reinterpret_cast<uintptr_t>(handle));
  uint32_t low = uint32_t(value);
  if (low == 0 || (low & 3) != 0 || (low >> 2) > kChunks * kChunkSlots) return nullptr;
  uint32_t index = (low >> 2) - 1;
  HandleSlot* chunk = TheHandles().chunks[index >> kChunkBits].load(std::memory_order_acquire);
  if (chunk == nullptr) return nullptr;
  generation = value >> 32;
  return &chunk[index & (kChunkSlots - 1)];
}

bool IsOpen(uint64_t state, uint64_t generation) { return (state >> 32) == generation && (state & kHandleOpen); }

ObjectPtr Fail(DWORD code) {
  SetLastError(code);
  return nullptr;
}

std::optional<ObjectFile> UnnamedFile(const CreateParams& create) {
  ObjectFile file;
  file.fd = UniqueFd(memfd_create("qv-win32", MFD_CLOEXEC));
  off_t size = create.type == ObjectType::Mapping ? kDataOffset + off_t(create.dataSize) : off_t(kSyncFileSize);
  if (file.fd.Get() < 0 || ftruncate(file.fd.Get(), size) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return std::nullopt;
  }
  const std::optional<uint64_t> id = RandomId();
  if (!id) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return std::nullopt;
  }
  file.created = true;
  file.id = *id;
  file.dataSize = create.dataSize;
  return file;
}

// Region 0 is read-write, region 1 read-only.
int RegionProtection(int region) { return region == 1 ? PROT_READ : PROT_READ | PROT_WRITE; }

ObjectPtr Build(const ObjectRequest& request, ObjectFile file) {
  bool created = file.created;
  auto object = std::make_shared<KernelObject>(request.type, std::move(file));
  if (created && request.initialise) {
    if (!object->MapState()) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    if (!request.initialise(*object)) return nullptr;
  }
  return object;
}

}  // namespace

KernelObject::KernelObject(ObjectType type, ObjectFile file)
    : type_(type),
      fileName_(file.fileName),
      fd_(std::move(file.fd)),
      id_(file.id),
      dataSize_(file.dataSize),
      created_(file.created) {}

KernelObject::~KernelObject() {
  if (ownedDepth.load() > 0) {
    // A thread here still owns the mutex: keep state and presence until the process ends,
    // when the kernel reports the abandonment and drops the presence lock.
    (void)fd_.Release();
    return;
  }
  if (SyncState* state = state_.load()) {
    // Probers ask the file again once its maker no longer vouches for it.
    if (created_ && type_ == ObjectType::Mutex) __atomic_store_n(&state->creatorLife, 0, __ATOMIC_RELEASE);
    munmap(reinterpret_cast<char*>(state) - kStateOffset, kSyncFileSize);
  }
  for (int i = 0; i < 2; ++i) {
    if (guards_[i]) Unguard(guards_[i]);
    if (char* base = regions_[i].load()) munmap(base, dataSize_);
  }
  if (!fileName_.empty()) ReleaseObjectFile(std::move(fd_), fileName_);
}

bool KernelObject::MapState() {
  if (state_.load(std::memory_order_acquire) != nullptr) return true;
  void* base = mmap(nullptr, kSyncFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.Get(), 0);
  if (base == MAP_FAILED) return false;
  auto* mine = reinterpret_cast<SyncState*>(static_cast<char*>(base) + kStateOffset);
  SyncState* none = nullptr;  // another thread may have mapped it meanwhile: keep one
  if (!state_.compare_exchange_strong(none, mine, std::memory_order_acq_rel)) munmap(base, kSyncFileSize);
  return true;
}

char* KernelObject::Region(bool readOnly) {
  const int i = readOnly ? 1 : 0;
  if (char* base = regions_[i].load(); base && !(guards_[i] && IsCut(guards_[i]))) return base;
  std::lock_guard guard(regionsMutex_);
  if (char* base = regions_[i].load()) return MendCut(i) ? base : nullptr;
  void* base = mmap(nullptr, dataSize_, RegionProtection(i), MAP_SHARED, fd_.Get(), kDataOffset);
  if (base == MAP_FAILED) return nullptr;
  // Another account can cut the file short while a view of it is in use.
  guards_[i] = Guard(static_cast<char*>(base), dataSize_);
  regions_[i].store(static_cast<char*>(base));
  return static_cast<char*>(base);
}

bool KernelObject::MendCut(int i) {
  if (!guards_[i] || !IsCut(guards_[i])) return true;
  // The file's pages again in place of the zeros the faults left; a fault meanwhile only
  // marks the region cut once more.
  MarkCut(guards_[i], false);
  if (mmap(regions_[i].load(), dataSize_, RegionProtection(i), MAP_SHARED | MAP_FIXED, fd_.Get(), kDataOffset) ==
      MAP_FAILED) {
    MarkCut(guards_[i], true);  // the zeros are still there
    return false;
  }
  return true;
}

std::optional<bool> KernelObject::RegionsCover(uint64_t bytes) {
  if (bytes == 0) return true;
  bool looked = false;
  for (int i = 0; i < 2; ++i) {
    char* base = regions_[i].load();
    if (!base) continue;
    if (!guards_[i]) return std::nullopt;
    // The lock is for the mend alone: a whole file is asked with nothing but the touch.
    if (IsCut(guards_[i])) {
      std::lock_guard guard(regionsMutex_);
      if (!MendCut(i)) return false;
    }
    static_cast<void>(*static_cast<volatile const char*>(base + bytes - 1));
    if (IsCut(guards_[i])) return false;
    looked = true;
  }
  if (!looked) return std::nullopt;
  return true;
}

bool KernelObject::Contains(const void* address, size_t size, bool& readOnly) const {
  auto at = reinterpret_cast<uintptr_t>(address);
  for (int i = 0; i < 2; ++i) {
    auto base = reinterpret_cast<uintptr_t>(regions_[i].load());
    if (base != 0 && at >= base && size <= dataSize_ && at - base <= dataSize_ - size) {
      readOnly = i == 1;
      return true;
    }
  }
  return false;
}

ObjectPtr AcquireObject(const ObjectRequest& request) {
  std::string_view name = request.name ? request.name : "";
  if (name.empty()) {
    if (request.create == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    auto file = UnnamedFile(*request.create);
    if (!file) return nullptr;
    auto object = Build(request, std::move(*file));
    if (object) SetLastError(ERROR_SUCCESS);
    return object;
  }
  if (DWORD error = CheckName(name)) return Fail(error);
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.mutex);
  std::string key = EncodeName(name);
  if (auto it = registry.byFileName.find(key); it != registry.byFileName.end()) {
    if (ObjectPtr live = it->second.lock()) {
      if (live->Type() != request.type) return Fail(ERROR_INVALID_HANDLE);
      SetLastError(ERROR_ALREADY_EXISTS);
      return live;
    }
  }
  auto file = OpenObjectFile(name, key, request.type, request.create);
  if (!file) return nullptr;
  bool created = file->created;
  ObjectPtr object = Build(request, std::move(*file));
  if (!object) return nullptr;
  if (created && !Publish(object->Fd(), request.type)) return nullptr;
  if (request.attach && !request.attach(*object)) return nullptr;
  registry.byFileName[std::move(key)] = object;
  SweepExpired(registry);
  SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return object;
}

HANDLE NewHandle(ObjectPtr object) {
  HandleTable& table = TheHandles();
  std::lock_guard guard(table.mutex);
  uint32_t index;
  if (!table.freeSlots.empty()) {
    index = table.freeSlots.back();
    table.freeSlots.pop_back();
  } else if (table.used < kChunks * kChunkSlots) {
    index = table.used++;
  } else {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto& chunkRef = table.chunks[index >> kChunkBits];
  HandleSlot* chunk = chunkRef.load();
  if (chunk == nullptr) {
    chunk = new HandleSlot[kChunkSlots];
    for (uint32_t i = 0; i < kChunkSlots; ++i) chunk[i].index = (index & ~(kChunkSlots - 1)) + i;
    chunkRef.store(chunk, std::memory_order_release);
  }
  HandleSlot& slot = chunk[index & (kChunkSlots - 1)];
  slot.owner = std::move(object);
  slot.object = slot.owner.get();
  uint64_t generation = slot.state.load() >> 32;
  slot.state.store(generation << 32 | kHandleOpen, std::memory_order_release);
  return Encode(index, generation);
}

ObjectRef LookUpAny(HANDLE handle) {
  uint64_t generation = 0;
  if (HandleSlot* slot = SlotOf(handle, generation)) {
    uint64_t state = slot->state.load(std::memory_order_acquire);
    while (IsOpen(state, generation))
      if (slot->state.compare_exchange_weak(state, state + 1, std::memory_order_acquire)) return ObjectRef(slot);
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return {};
}

ObjectRef LookUp(HANDLE handle, ObjectType type) {
  ObjectRef object = LookUpAny(handle);
  if (object && object->Type() != type) {
    SetLastError(ERROR_INVALID_HANDLE);
    return {};
  }
  if (object && type != ObjectType::Mapping && !object->MapState()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return {};
  }
  return object;
}

bool DropHandle(HANDLE handle) {
  uint64_t generation = 0;
  HandleSlot* slot = SlotOf(handle, generation);
  if (slot == nullptr) return false;
  uint64_t state = slot->state.load(std::memory_order_acquire);
  do {
    if (!IsOpen(state, generation)) return false;
  } while (!slot->state.compare_exchange_weak(state, state & ~kHandleOpen, std::memory_order_acq_rel));
  if ((state & kHandleUsers) == 0) ReleaseClosedSlot(*slot);
  return true;
}

// Closed and unused: nothing can reach the slot any more, so it takes the next generation
// and goes back to the free list.
void ReleaseClosedSlot(HandleSlot& slot) {
  ObjectPtr last;  // released after the table's lock: closing may touch files
  HandleTable& table = TheHandles();
  std::lock_guard guard(table.mutex);
  last = std::move(slot.owner);
  slot.object = nullptr;
  uint64_t generation = (slot.state.load() >> 32) + 1;
  slot.state.store(generation << 32, std::memory_order_release);
  table.freeSlots.push_back(slot.index);
}

// The state lock is held for a look at or a change of a few fields, and every waiter of a
// wait-all wants it at once when a mutex they wait for is let go: trying it a while first
// spares most of them the sleep and the wake-up of a contended lock, which cost far more.
constexpr int kStateLockTries = 50;
constexpr int kRelaxesPerStateLockTry = 8;

StateLock::StateLock(SyncState& state) : state_(state) {
  int rc = pthread_mutex_trylock(&state_.lock);
  for (int i = 1; i < kStateLockTries && rc == EBUSY; ++i) {
    for (int k = 0; k < kRelaxesPerStateLockTry; ++k) CpuRelax();
    rc = pthread_mutex_trylock(&state_.lock);
  }
  if (rc == EBUSY) rc = pthread_mutex_lock(&state_.lock);
  // A lock whose holder died is taken over, from a try as from the wait.
  if (rc == EOWNERDEAD) pthread_mutex_consistent(&state_.lock);
}

bool InitRobustMutex(pthread_mutex_t* mutex, bool recursive) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attributes, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
  int rc = pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return rc == 0;
}

}  // namespace win32::detail

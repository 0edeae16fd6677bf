#include "qvsharedevents/QvSharedMemory.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>

#include "platform/win32/Win32StopPoint.h"
#include "qvsharedevents/QvCheckedMath.h"
#include "shared_memory/QvSharedMemoryJournal.h"
#include "sync/QvSecurity.h"
#include "sync/QvSync.h"

namespace qv {

namespace msg = shared_memory_messages;
using namespace win32;

namespace {

// How long a copy without the lock waits for a write-back under way to end: far more than
// one takes, far less than a writer killed in one leaves the block for.
constexpr std::chrono::microseconds kWriteBackWait{50};

uint32_t PageSize() {
  static const uint32_t pageSize = [] {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize;
  }();
  return pageSize;
}

// x rounded up to whole pages; 0 stays 0.
uint32_t WholePages(uint32_t x) {
  if (x == 0) return 0;
  const uint64_t rounded = (uint64_t(x - 1) / PageSize() + 1) * PageSize();
  if (rounded > std::numeric_limits<uint32_t>::max()) throw rtl::EIntOverflow(msg::kIntOverflow);
  return static_cast<uint32_t>(rounded);
}

// The size and the committed length are read by openers that hold only the
// initialization mutex while a writer may be resizing the block: the writer stores the
// committed length before the size, and readers load the size before the committed
// length, so that no reader sees a size beyond the committed pages.
uint32_t LoadPublished(const uint32_t& field) {
  return std::atomic_ref<const uint32_t>(field).load(std::memory_order_acquire);
}
void Publish(uint32_t& field, uint32_t value) {
  std::atomic_ref<uint32_t>(field).store(value, std::memory_order_release);
}

// The change count moves only under the write lock, by a release store after the data it
// vouches for, so that a reader without the lock that finds the count it saw last knows
// that nothing it read since then has changed.
uint64_t LoadCount(const TQvSharedMemoryHeader& header) {
  return std::atomic_ref<const uint64_t>(header.ModificationCount).load(std::memory_order_acquire);
}
void CountModification(TQvSharedMemoryHeader& header) {
  std::atomic_ref<uint64_t> count(header.ModificationCount);
  count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Orders the loads before it before those after it. ThreadSanitizer cannot follow a
// fence, and GCC refuses one under it; the race ordered here is between processes, which
// that build does not watch, and x86 keeps loads in order by itself.
void AcquireFence() {
#ifdef __SANITIZE_THREAD__
  std::atomic_signal_fence(std::memory_order_acquire);
#else
  std::atomic_thread_fence(std::memory_order_acquire);
#endif
}

// Owns a mutex obtained by a wait, releasing it on every exit.
class MutexOwnership {
public:
  explicit MutexOwnership(HANDLE mutex) : mutex_(mutex) {}
  ~MutexOwnership() { ReleaseMutex(mutex_); }
  MutexOwnership(const MutexOwnership&) = delete;
  MutexOwnership& operator=(const MutexOwnership&) = delete;

private:
  HANDLE mutex_;
};

}  // namespace

TQvSharedMemory::TQvSharedMemory(const std::string& name, uint32_t size, uint32_t maxSize, bool synchronize,
                                 uint32_t initMutexTimeout)
    : initMutexTimeout_(initMutexTimeout) {
  if (name.empty()) throw EQvSharedMemory(msg::kRequiresName);
  SetName(name);
  SetSizeField(size);
  if (size == 0 && maxSize == 0) Raise(msg::kInvalidSize, size);
  SetMaxSizeField(maxSize);
  if (maxSize > 0 && size > maxSize) Raise(msg::kSizeAboveMaxSize, size, maxSize);
  if (synchronize) lock_ = std::make_unique<TQvSWMR>(name + "$SWMR");
  initMutex_.reset(CreateMutexAllAccess(false, name + "$MTX"));
  if (!initMutex_) RaiseLastOSError();
  SetWasCreated(InitializeMapping());
  if (lock_ && IsResizable()) {
    journal_ = std::make_unique<TQvSharedMemoryJournal>(name, MaxSize());
    lock_->SetOnAbandoned([this] { RollForward(); });
  }
}

TQvSharedMemory::~TQvSharedMemory() {
  // Unwind every level still held, so that the view is unmapped before the mapping closes
  // and the lock is free before it goes. A failure here has nobody to reach.
  while (acquireCount_ > 0) {
    try {
      Release();
    } catch (...) {
    }
  }
  DropView();
}

bool TQvSharedMemory::InitializeMapping() {
  // An abandoned mutex means an opener died while creating or checking the block; its
  // handles died with it, so the mapping is either intact or gone, and opening goes on.
  const DWORD wait = WaitForSingleObject(initMutex_.get(), initMutexTimeout_);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED_0) Raise(msg::kInitMutexTimeout, SysErrorMessage(GetLastError()));
  MutexOwnership ownership(initMutex_.get());

  const DWORD protect = PAGE_READWRITE | (IsResizable() ? SEC_RESERVE : 0);
  HANDLE mapping = CreateFileMappingAllAccess(INVALID_HANDLE_VALUE, protect, 0, ViewLength(), Name());
  const DWORD error = GetLastError();
  if (!mapping) RaiseLastOSError(error);
  mapping_.reset(mapping);
  if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) RaiseLastOSError(error);

  const bool created = error == ERROR_SUCCESS;
  try {
    if (created) MapView(FILE_MAP_WRITE, SizeField(), false, true);
    else MapView(FILE_MAP_READ, 0, true, false);
  } catch (...) {
    DropView();
    throw;
  }
  // The view stays for the first acquisition; only the data pointer tells of one.
  SetDataPointer(nullptr);
  return created;
}

uint32_t TQvSharedMemory::ViewLength() const {
  return CheckedAdd(IsResizable() ? MaxSizeField() : SizeField(), kQvSharedMemoryHeaderSize);
}

void TQvSharedMemory::MapView(DWORD access, uint32_t size, bool getFromHeader, bool initialize) {
  if (initialize && getFromHeader) throw rtl::Exception(msg::kMapViewMisuse);
  KeepViewFor(access);
  if (initialize) {
    WriteNewHeader(size);
  } else {
    AdoptHeader();
    size = SizeField();
  }
  const uint32_t mapped = size + kQvSharedMemoryHeaderSize;  // within the view
  if (IsResizable() && LoadPublished(Header().Committed) < mapped) CommitMissingPages(access, mapped);
  RememberHeaderOfView();
  SetDataPointer(static_cast<uint8_t*>(view_) + kQvSharedMemoryHeaderSize);
}

void TQvSharedMemory::KeepViewFor(DWORD access) {
  // A view serves reads and writes alike once this object has written through it.
  const bool writable = viewAccess_ == FILE_MAP_WRITE;
  // A block changed by another object since is seen through the same view once its file
  // is found whole still, which is all that a new view would check.
  if (view_ && (writable || access != FILE_MAP_WRITE) &&
      (!HeaderMovedSinceViewed() || MappingStillCovers(mapping_.get(), ViewLength())))
    return;
  UnmapView();
  viewAccess_ = writable ? FILE_MAP_WRITE : access;
  if (MapLength(viewAccess_, ViewLength())) return;
  // A mapping shorter than this object's sizes was made with other sizes, which its
  // header names, or was cut short or damaged by another process.
  if (!MapLength(viewAccess_, kQvSharedMemoryHeaderSize)) Raise(msg::kCorrupted);
  AdoptHeader();
  Raise(msg::kCorrupted);
}

bool TQvSharedMemory::HeaderMovedSinceViewed() const {
  const TQvSharedMemoryHeader& header = Header();
  return LoadCount(header) != viewedCount_ || LoadPublished(header.Size) != viewedSize_;
}

void TQvSharedMemory::RememberHeaderOfView() {
  viewedCount_ = LoadCount(Header());
  viewedSize_ = LoadPublished(Header().Size);
}

void TQvSharedMemory::AdoptHeader() {
  CheckHeader();
  TQvSharedMemoryHeader& header = Header();
  const uint32_t headerSize = LoadPublished(header.Size);
  if (header.MaxSize != MaxSizeField()) Raise(msg::kDifferentMaxSize, header.MaxSize, MaxSizeField());
  if (!IsResizable() && headerSize != SizeField()) Raise(msg::kDifferentSize, headerSize, SizeField());
  if (IsResizable() && headerSize > header.MaxSize) Raise(msg::kCorrupted);
  SetSizeField(headerSize);
  SetMaxSizeField(header.MaxSize);
}

void TQvSharedMemory::PublishSize(uint32_t size) {
  const uint32_t mapped = size + kQvSharedMemoryHeaderSize;  // size is at most MaxSize
  if (LoadPublished(Header().Committed) < mapped) CommitMissingPages(access_, mapped);
  // A new size is published only over committed pages, for the openers reading it now.
  win32::StopPoint("SharedMemory.PagesCommitted");
  qv::Publish(Header().Size, size);
}

bool TQvSharedMemory::MapLength(DWORD access, uint32_t length) {
  view_ = MapViewOfFile(mapping_.get(), access, 0, 0, length);
  if (view_) return true;
  // Every length asked for lies within the mapping this object asked for, so a mapping
  // that ends sooner (or whose file was cut short) was made so by another process.
  const DWORD error = GetLastError();
  if (error == ERROR_INVALID_PARAMETER) return false;
  RaiseLastOSError(error);
}

void TQvSharedMemory::WriteNewHeader(uint32_t size) {
  const uint32_t mapped = size + kQvSharedMemoryHeaderSize;  // checked by MapLength
  uint32_t committed = 0;
  if (IsResizable()) {
    if (!VirtualAlloc(view_, mapped, MEM_COMMIT, PAGE_READWRITE)) RaiseLastOSError();
    committed = WholePages(mapped);
  }
  TQvSharedMemoryHeader& header = Header();
  std::memcpy(header.Signature, kQvSharedMemorySignature, sizeof header.Signature);
  header.Version = kQvSharedMemoryVersion;
  header.Size = size;
  header.MaxSize = MaxSizeField();
  header.Committed = committed;
  std::memcpy(header.TrailingSignature, kQvSharedMemorySignature, sizeof header.TrailingSignature);
}

void TQvSharedMemory::CheckHeader() const {
  const TQvSharedMemoryHeader& header = Header();
  if (std::memcmp(header.Signature, kQvSharedMemorySignature, sizeof header.Signature) != 0 ||
      std::memcmp(header.TrailingSignature, kQvSharedMemorySignature, sizeof header.TrailingSignature) != 0)
    Raise(msg::kCorrupted);
  if (header.Version != kQvSharedMemoryVersion) Raise(msg::kInvalidVersion, header.Version);
}

void TQvSharedMemory::CommitMissingPages(DWORD access, uint32_t mapped) {
  // Every writer commits what its size needs, so a size beyond the committed pages seen
  // through a read-only view can only come from a damaged header.
  if (access != FILE_MAP_WRITE) Raise(msg::kCorrupted);
  const uint32_t committed = Header().Committed;
  if (!VirtualAlloc(static_cast<uint8_t*>(view_) + committed, mapped - committed, MEM_COMMIT, PAGE_READWRITE))
    RaiseLastOSError();
  Publish(Header().Committed, WholePages(mapped));
}

void TQvSharedMemory::UnmapView() {
  if (!view_) return;
  const void* view = view_;
  view_ = nullptr;
  SetDataPointer(nullptr);
  if (!UnmapViewOfFile(view)) RaiseLastOSError();
}

void TQvSharedMemory::DropView() noexcept {
  if (view_) UnmapViewOfFile(view_);
  view_ = nullptr;
  SetDataPointer(nullptr);
}

void* TQvSharedMemory::Acquire(bool forWriting, uint32_t timeout) {
  if (!mapping_) Raise(msg::kNotInitialized);
  if (lock_) {
    if (forWriting) {
      if (lock_->LockState() == swmrRead) Raise(msg::kCannotUpgrade);
      if (!lock_->LockForWriting(timeout)) return nullptr;
    } else if (!lock_->LockForReading(timeout)) {
      return nullptr;
    }
  }
  if (acquireCount_ == 0) {
    SetAcquiredForWriting(forWriting);
    access_ = forWriting ? FILE_MAP_WRITE : FILE_MAP_READ;
    try {
      MapView(access_, 0, true, false);
    } catch (...) {
      DropView();
      SetAcquiredForWriting(false);
      if (lock_) lock_->Unlock();
      throw;
    }
  }
  ++acquireCount_;
  return DataPointer();
}

void TQvSharedMemory::Release() {
  if (acquireCount_ <= 0) Raise(msg::kNotAcquired);
  // A failed outermost release (a stream beyond MaxSize) still ends the acquisition, so the
  // object stays usable: the block keeps its previous contents and count.
  std::exception_ptr failure;
  if (acquireCount_ == 1) {
    try {
      FinishOutermostRelease();
    } catch (...) {
      failure = std::current_exception();
      DropView();
      // A failed write-back left the block as it was: its copy must never be finished.
      if (journal_) journal_->EndQuietly();
    }
    SetAcquiredForWriting(false);
  }
  --acquireCount_;
  DiscardStream();
  if (lock_) lock_->Unlock();
  if (failure) std::rethrow_exception(failure);
}

void TQvSharedMemory::FinishOutermostRelease() {
  if (AcquiredForWriting()) {
    if (Stream() && Stream()->IsCached()) WriteBackStream();
    CountModification(Header());
    win32::StopPoint("SharedMemory.Counted");
    if (journal_) journal_->End();
  }
  rememberedModificationCount_ = Header().ModificationCount;
  released_ = true;
  // The view stays mapped for the next acquisition, which maps again only when another
  // object changed the block meanwhile.
  RememberHeaderOfView();
  SetDataPointer(nullptr);
}

void TQvSharedMemory::WriteBackStream() {
  TQvSharedStream& stream = *Stream();
  const uint32_t size = stream.Size();
  stream.SetPosition(0);
  if (!journal_) {
    Resize(size);
    stream.Read(Data(), SizeField());
    return;
  }
  if (MaxSize() < size) Raise(msg::kAboveMaxSize, size, MaxSize());
  uint8_t* copy = journal_->Begin(size);
  stream.Read(copy, size);
  win32::StopPoint("SharedMemory.JournalFilled");
  journal_->Mark(Header().ModificationCount);
  win32::StopPoint("SharedMemory.JournalMarked");
  Resize(size);
  win32::StopPoint("SharedMemory.Resized");
  if (size) std::memcpy(Data(), copy, size);
  win32::StopPoint("SharedMemory.Copied");
}

// The lock's mutex is held and nobody reads or writes; this object is not acquired.
void TQvSharedMemory::RollForward() {
  const auto entry = journal_->HeldMarkedEntry();
  if (!entry) return;
  try {
    access_ = FILE_MAP_WRITE;
    MapView(access_, 0, true, false);
    // A count past the copy's base means the dead writer had finished.
    if (Header().ModificationCount == entry->BaseCount) {
      Resize(entry->Size);
      win32::StopPoint("SharedMemory.RollingForward");
      if (entry->Size) std::memcpy(Data(), entry->Data, entry->Size);
      CountModification(Header());
    }
    SetDataPointer(nullptr);
  } catch (...) {
    DropView();
    journal_->LetGo();
    throw;
  }
  journal_->End();
}

bool TQvSharedMemory::CopyWithoutLock(std::string& data) {
  if (!mapping_) Raise(msg::kNotInitialized);
  if (!journal_ || acquireCount_ > 0) return false;
  struct TLetGo {
    TQvSharedMemoryJournal& journal;
    ~TLetGo() { journal.LetGo(); }
  } letGo{*journal_};
  // The view is checked as a reading acquisition checks it. A file cut short, or a header
  // that is damaged, is left to the acquisition that follows to raise, after its lock
  // has let a dead writer's successor finish what that writer left.
  try {
    MapView(FILE_MAP_READ, 0, true, false);
  } catch (const std::exception&) {
    DropView();
    return false;
  }
  SetDataPointer(nullptr);
  // A companion that cannot be looked at is as good as one that tells of a write-back.
  const auto underway = [this] {
    try {
      return journal_->WriteBackUnderway();
    } catch (const std::exception&) {
      return true;
    }
  };
  // A write-back takes microseconds: it is waited out here, reading nothing but its mark,
  // rather than by the caller trying again through the whole check of the view.
  const auto deadline = std::chrono::steady_clock::now() + kWriteBackWait;
  uint64_t count = LoadCount(Header());
  for (; underway(); count = LoadCount(Header()))
    if (std::chrono::steady_clock::now() >= deadline) return false;
  const uint32_t size = LoadPublished(Header().Size);
  if (size > MaxSize() || LoadPublished(Header().Committed) < size + kQvSharedMemoryHeaderSize) return false;
  // The copy races with writers by design: a change that it meets shows in the mark or
  // the count looked at after it, and the copy is then not taken.
  data.assign(static_cast<const char*>(view_) + kQvSharedMemoryHeaderSize, size);
  // The mark before the count: a write-back that ended meanwhile moved the count before
  // it cleared its mark.
  AcquireFence();
  if (underway() || LoadCount(Header()) != count) return false;
  rememberedModificationCount_ = count;
  released_ = true;
  return true;
}

bool TQvSharedMemory::Modified() const {
  if (!Acquired()) Raise(msg::kNotAcquired);
  return Header().ModificationCount != rememberedModificationCount_;
}

bool TQvSharedMemory::UnchangedSinceRelease() const {
  if (Acquired() || !released_ || !view_) return false;
  return LoadCount(Header()) == rememberedModificationCount_;
}

void TQvSharedMemory::Resize(uint32_t newSize) {
  if (newSize == SizeField()) return;
  if (!IsResizable()) Raise(msg::kNotResizable);
  if (MaxSize() < newSize) Raise(msg::kAboveMaxSize, newSize, MaxSize());
  PublishSize(newSize);
  SetSizeField(newSize);
}

void TQvSharedMemory::SetSize(uint32_t value) {
  if (!AcquiredForWriting()) Raise(msg::kNotAcquiredForWriting);
  if (!IsResizable()) Raise(msg::kNotResizable);
  if (Stream()) Stream()->SetSize(value);
  else Resize(value);
}

void TQvSharedMemory::GetData(uint32_t offset, uint32_t count, void* buffer) {
  if (!Acquired()) Raise(msg::kNotAcquired);
  CheckIndex(offset, count);
  if (count) std::memcpy(buffer, Data() + offset, count);
}

void TQvSharedMemory::SetData(uint32_t offset, uint32_t count, const void* buffer) {
  if (!Acquired()) Raise(msg::kNotAcquired);
  if (!AcquiredForWriting()) Raise(msg::kNotAcquiredForWriting);
  CheckIndex(offset, count);
  if (count) std::memcpy(Data() + offset, buffer, count);
}

std::unique_ptr<TQvSharedSnapshot> TQvSharedMemory::Snapshot() {
  if (!Acquired()) Raise(msg::kNotAcquired);
  return std::make_unique<TQvSharedSnapshot>(Name(), Data(), SizeField());
}

}  // namespace qv

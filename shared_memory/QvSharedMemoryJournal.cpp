#include "shared_memory/QvSharedMemoryJournal.h"

#include <atomic>

#include "qvsharedevents/QvCheckedMath.h"

namespace qv {

namespace {

constexpr uint64_t kMarked = 0x4C414E524A4F5651;  // "QVOJRNAL"

struct Record {
  uint64_t Mark;  // kMarked once the copy after the record is complete, else 0
  uint64_t BaseCount;
  uint32_t Size;
  uint32_t Reserved;
};
static_assert(sizeof(Record) == 24);

constexpr uint32_t kRecordSize = sizeof(Record);

// The mark is stored last and after everything it vouches for, so that a process killed
// at any instant leaves either no mark or a complete copy behind it.
std::atomic_ref<uint64_t> MarkOf(void* data) { return std::atomic_ref<uint64_t>(static_cast<Record*>(data)->Mark); }

}  // namespace

TQvSharedMemoryJournal::TQvSharedMemoryJournal(const std::string& blockName, uint32_t blockMaxSize)
    : companion_(blockName + "$JOURNAL", 0, CheckedAdd(blockMaxSize, kRecordSize), false) {}

uint8_t* TQvSharedMemoryJournal::Begin(uint32_t size) {
  companion_.Acquire(true, 0);  // without a lock of its own it is always obtained
  if (companion_.Size() >= kRecordSize) MarkOf(companion_.DataPointer()).store(0, std::memory_order_release);
  companion_.SetSize(CheckedAdd(size, kRecordSize));
  return static_cast<uint8_t*>(companion_.DataPointer()) + kRecordSize;
}

void TQvSharedMemoryJournal::Mark(uint64_t baseCount) {
  auto& record = *static_cast<Record*>(companion_.DataPointer());
  record.BaseCount = baseCount;
  record.Size = companion_.Size() - kRecordSize;
  record.Reserved = 0;
  // Acquire as well: the block changes only after the mark, so that a reader without the
  // lock that meets a change finds the mark too.
  MarkOf(&record).exchange(kMarked, std::memory_order_acq_rel);
}

std::optional<TQvSharedMemoryJournal::TEntry> TQvSharedMemoryJournal::HeldMarkedEntry() {
  companion_.Acquire(true, 0);
  const uint32_t size = companion_.Size();
  if (size >= kRecordSize && MarkOf(companion_.DataPointer()).load(std::memory_order_acquire) == kMarked) {
    const auto& record = *static_cast<const Record*>(companion_.DataPointer());
    if (record.Size == size - kRecordSize)
      return TEntry{record.BaseCount, static_cast<const uint8_t*>(companion_.DataPointer()) + kRecordSize, record.Size};
  }
  companion_.Release();
  return std::nullopt;
}

bool TQvSharedMemoryJournal::WriteBackUnderway() {
  if (!companion_.Acquired()) companion_.Acquire(false, 0);
  // Looked at whatever size the companion had when acquired: the view always covers the
  // record, which is zero before the first write-back and whose mark a write-back that
  // starts meanwhile sets all the same.
  return MarkOf(companion_.DataPointer()).load(std::memory_order_acquire) != 0;
}

void TQvSharedMemoryJournal::End() {
  if (!companion_.Acquired()) return;
  if (companion_.Size() >= kRecordSize) MarkOf(companion_.DataPointer()).store(0, std::memory_order_release);
  companion_.Release();
}

void TQvSharedMemoryJournal::EndQuietly() noexcept {
  try {
    End();
  } catch (...) {
  }
}

void TQvSharedMemoryJournal::LetGo() noexcept {
  try {
    if (companion_.Acquired()) companion_.Release();
  } catch (...) {
  }
}

}  // namespace qv

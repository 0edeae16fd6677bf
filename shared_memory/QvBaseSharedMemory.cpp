/*
 * Gives shared memory blocks their common access rules and presents the content as zero-terminated
 * text or as a stream. A non-null data pointer, set by the derived class, marks the block as
 * acquired, and the content accessors raise without it. The stream is made on first use and lives
 * until a release discards it.
 */
#include "qvsharedevents/QvBaseSharedMemory.h"

#include <cstring>

#include "qvsharedevents/QvSharedStream.h"

namespace qv {

namespace msg = shared_memory_messages;

TQvBaseSharedMemory::~TQvBaseSharedMemory() = default;

void TQvBaseSharedMemory::Release() { DiscardStream(); }

bool TQvBaseSharedMemory::Acquired() const { return dataPointer_ != nullptr; }

bool TQvBaseSharedMemory::AcquiredForWriting() const { return acquiredForWriting_; }

uint32_t TQvBaseSharedMemory::Size() const {
  // A cached stream may differ in size from the block until it is written back.
  if (AcquiredForWriting() && stream_ && stream_->IsCached()) return stream_->Size();
  return size_;
}

uint32_t TQvBaseSharedMemory::MaxSize() const { return IsResizable() ? maxSize_ : Size(); }

std::string TQvBaseSharedMemory::AsString() {
  if (!Acquired()) Raise(msg::kNotAcquired);
  const char* text = reinterpret_cast<const char*>(dataPointer_);
  return std::string(text, strnlen(text, size_));
}

void TQvBaseSharedMemory::SetAsString(const std::string& value) {
  if (!Acquired()) Raise(msg::kNotAcquired);
  if (!AcquiredForWriting()) Raise(msg::kNotAcquiredForWriting);
  // The terminating zero needs a byte too: a MaxSize of 8 takes at most 7 characters.
  if (value.size() >= MaxSize()) Raise(msg::kStringTooLong, MaxSize());
  const auto length = static_cast<uint32_t>(value.size());
  if (IsResizable()) Resize(length + 1);
  std::memcpy(dataPointer_, value.data(), length);
  dataPointer_[length] = 0;
}

TQvSharedStream& TQvBaseSharedMemory::AsStream() {
  if (!Acquired()) Raise(msg::kNotAcquired);
  if (!stream_) stream_ = std::make_unique<TQvSharedStream>(*this);
  return *stream_;
}

void TQvBaseSharedMemory::CheckIndex(uint32_t offset, uint32_t count) const {
  // With size 8, offset 6 and count 4 end at 10 and raise, naming index 9.
  if (size_ < CheckedAdd(offset, count)) Raise(msg::kIndexOutOfRange, offset, int64_t(offset) + int64_t(count) - 1);
}

void TQvBaseSharedMemory::CheckDirectAccess() const {
  if (stream_) Raise(msg::kDirectAccessDisabled);
}

void TQvBaseSharedMemory::DiscardStream() { stream_.reset(); }

void TQvBaseSharedMemory::Resize(uint32_t) { Raise(msg::kNotResizable); }

}  // namespace qv

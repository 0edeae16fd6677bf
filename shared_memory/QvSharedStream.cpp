#include "qvsharedevents/QvSharedStream.h"

#include <algorithm>
#include <cstring>

#include "qvsharedevents/QvBaseSharedMemory.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

namespace msg = shared_memory_messages;

TQvSharedStream::TQvSharedStream(TQvBaseSharedMemory& block) : block_(block) {}

TQvSharedStream::~TQvSharedStream() = default;

uint32_t TQvSharedStream::Read(void* buffer, uint32_t count) {
  if (cache_) return cache_->Read(buffer, count);
  const uint32_t size = block_.Size();
  if (position_ >= size) return 0;
  const uint32_t n = std::min(count, size - position_);
  if (n) std::memcpy(buffer, CurrentPointer(), n);
  position_ += n;
  return n;
}

uint32_t TQvSharedStream::Write(const void* buffer, uint32_t count) {
  if (!block_.AcquiredForWriting()) throw EQvSharedMemory(rtl::Format(msg::kNotAcquiredForWriting, block_.Name()));
  if (cache_) return cache_->Write(buffer, count);
  // The last byte of the block is never written in place: it keeps the text's end mark.
  const uint32_t size = block_.Size();
  // In a block of 10 bytes at position 7 the room is 2, so a fixed block takes two bytes of a
  // longer write and returns 2. A resizable block switches to the copy before any byte is stored,
  // so the whole buffer goes there.
  const uint32_t room = position_ < size ? size - position_ - 1 : 0;
  const uint32_t n = std::min(count, room);
  if (n < count && block_.IsResizable()) {
    CacheInMemory(size);
    return cache_->Write(buffer, count);
  }
  if (n) std::memcpy(CurrentPointer(), buffer, n);
  SetStreamPosition(int64_t(position_) + n);
  return n;
}

uint32_t TQvSharedStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  if (cache_) return cache_->Seek(offset, origin);
  switch (origin) {
    case rtl::soFromBeginning: SetStreamPosition(offset); break;
    case rtl::soFromCurrent: SetStreamPosition(int64_t(position_) + offset); break;
    case rtl::soFromEnd: SetStreamPosition(int64_t(block_.Size()) + offset); break;
  }
  return position_;
}

void TQvSharedStream::SetSize(uint32_t newSize) {
  if (!block_.AcquiredForWriting()) throw EQvSharedMemory(rtl::Format(msg::kNotAcquiredForWriting, block_.Name()));
  if (!block_.IsResizable()) throw EQvSharedMemory(rtl::Format(msg::kNotResizable, block_.Name()));
  // A stream cut down, as a text about to be written whole is, keeps only what the cut leaves.
  if (!cache_) CacheInMemory(std::min(newSize, block_.Size()));
  cache_->SetSize(newSize);
}

void TQvSharedStream::CacheInMemory(uint32_t kept) {
  auto cache = std::make_unique<rtl::TMemoryStream>();
  if (kept) cache->WriteBuffer(block_.DataPointer(), kept);
  // Position 8 with only 5 bytes kept becomes 5, the end of the copy.
  cache->SetPosition(std::min(position_, kept));
  // Set last, so an exception while the copy is filled leaves the stream working in place.
  cache_ = std::move(cache);
}

uint8_t* TQvSharedStream::CurrentPointer() const { return static_cast<uint8_t*>(block_.DataPointer()) + position_; }

void TQvSharedStream::SetStreamPosition(int64_t position) {
  // The block's size is itself a valid position, the end, where reads return 0. The check is made
  // in 64 bits, before the narrowing below could wrap a bad value into range.
  if (position < 0 || position > int64_t(block_.Size()))
    throw rtl::Exception(rtl::Format(msg::kInvalidStreamPosition, block_.Name(), position));
  position_ = static_cast<uint32_t>(position);
}

}  // namespace qv

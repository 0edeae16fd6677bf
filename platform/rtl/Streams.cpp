#include "qvsharedevents/Streams.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/SysUtils.h"

namespace rtl {

// --- TStream ---------------------------------------------------------------------------

uint32_t TStream::Position() { return Seek(0, soFromCurrent); }

// The size is found by seeking to the end, so the old position is noted first and restored
// afterwards.
uint32_t TStream::Size() {
  const uint32_t position = Seek(0, soFromCurrent);
  const uint32_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, uint32_t count) {
  // A count of 0 never reaches Read, so the buffer may then be null, as when loading an empty
  // stream.
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, uint32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

uint32_t TStream::CopyFrom(TStream& source, uint32_t count) {
  if (count == 0) {
    // Size puts the position back, so copying starts at the beginning.
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr uint32_t kChunk = 64 * 1024;
  // The buffer never exceeds one chunk, whatever the count: 150000 bytes move as 65536, 65536 and
  // 18928. If the source runs short, the chunks already written stay in this stream.
  std::vector<uint8_t> buffer(std::min(count, kChunk));
  for (uint32_t left = count; left > 0;) {
    const uint32_t n = std::min(left, kChunk);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// --- TMemoryStream ---------------------------------------------------------------------

uint32_t TMemoryStream::Read(void* buffer, uint32_t count) {
  // The position may lie past the end, where the subtraction below would wrap.
  if (position_ >= data_.size()) return 0;
  const auto n = static_cast<uint32_t>(std::min<size_t>(count, data_.size() - position_));
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

uint32_t TMemoryStream::Write(const void* buffer, uint32_t count) {
  if (count == 0) return 0;
  // Computed first, so that an end beyond 32 bits throws before the data or position changes.
  const uint32_t end = CheckedAdd(position_, count);
  if (position_ > data_.size()) data_.resize(position_);  // a gap before the position reads as zeros
  // What lies past the end is appended rather than zero-filled first and then overwritten.
  const size_t inPlace = std::min<size_t>(count, data_.size() - position_);
  // With 10 bytes held, position 8 and count 5, two bytes are overwritten, three are appended and
  // the position becomes 13.
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (inPlace) std::memcpy(data_.data() + position_, bytes, inPlace);  // an empty vector's data may be null
  data_.insert(data_.end(), bytes + inPlace, bytes + count);
  position_ = end;
  return count;
}

uint32_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  // 64 bits hold negative and too large targets, so they can be rejected before narrowing.
  int64_t target;
  switch (origin) {
    case soFromBeginning: target = offset; break;
    case soFromCurrent: target = int64_t{position_} + offset; break;
    case soFromEnd: target = static_cast<int64_t>(data_.size()) + offset; break;
    // An unknown origin leaves the position as it is.
    default: return position_;
  }
  if (target < 0 || target > std::numeric_limits<uint32_t>::max()) throw EStreamError("Invalid stream position");
  position_ = static_cast<uint32_t>(target);
  return position_;
}

void TMemoryStream::SetSize(uint32_t newSize) {
  // Bytes added by growing are zero.
  data_.resize(newSize);
  position_ = std::min(position_, newSize);
}

void TMemoryStream::Clear() {
  // Swapping with an empty vector gives up the capacity, which clear() would keep.
  std::vector<uint8_t>().swap(data_);
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const uint32_t size = stream.Size();
  // The vector must have its full size before ReadBuffer fills it directly.
  SetSize(size);
  stream.ReadBuffer(data_.data(), size);
}

void TMemoryStream::SaveToStream(TStream& stream) const {
  stream.WriteBuffer(data_.data(), static_cast<uint32_t>(data_.size()));
}

// --- TStringStream ---------------------------------------------------------------------

TStringStream::TStringStream(std::string_view text) {
  WriteBuffer(text.data(), static_cast<uint32_t>(text.size()));
  // Writing left the position at the end; without the rewind the first read would return nothing.
  SetPosition(0);
}

std::string TStringStream::DataString() const {
  // Takes the whole contents whatever the position, and the explicit length keeps embedded zero
  // bytes.
  return std::string(reinterpret_cast<const char*>(Memory()), MemorySize());
}

}  // namespace rtl

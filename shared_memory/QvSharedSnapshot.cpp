#include "qvsharedevents/QvSharedSnapshot.h"

#include <cstring>

#include "qvsharedevents/QvSharedStream.h"  // the base destroys the stream

namespace qv {

namespace msg = shared_memory_messages;

TQvSharedSnapshot::TQvSharedSnapshot(const std::string& name, const void* source, uint32_t size)
    // One byte more than needed keeps the data pointer set for an empty copy.
    : buffer_(static_cast<const uint8_t*>(source), static_cast<const uint8_t*>(source) + size) {
  buffer_.push_back(0);
  SetName("+" + name);
  SetSizeField(size);
  SetMaxSizeField(0);
  // Taken after the extra byte is added, because push_back may move the buffer.
  SetDataPointer(buffer_.data());
}

TQvSharedSnapshot::~TQvSharedSnapshot() = default;

void* TQvSharedSnapshot::Acquire(bool forWriting, uint32_t) {
  if (forWriting) Raise(msg::kSnapshotNotWritable);
  return DataPointer();
}

std::unique_ptr<TQvSharedSnapshot> TQvSharedSnapshot::Snapshot() {
  // Drops the leading "+", which the constructor adds again, so the copy of a copy keeps the same
  // name.
  return std::make_unique<TQvSharedSnapshot>(Name().substr(1), Data(), SizeField());
}

void TQvSharedSnapshot::SetSize(uint32_t) { Raise(msg::kSnapshotSizeFixed); }

void TQvSharedSnapshot::GetData(uint32_t offset, uint32_t count, void* buffer) {
  CheckIndex(offset, count);
  if (count) std::memcpy(buffer, Data() + offset, count);
}

void TQvSharedSnapshot::SetData(uint32_t, uint32_t, const void*) { Raise(msg::kSnapshotNotModifiable); }

}  // namespace qv

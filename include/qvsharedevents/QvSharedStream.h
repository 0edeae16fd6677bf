// The data area of an acquired block as a platform stream. It works in place until a
// write or a size change needs more room on a resizable block; then it moves to a private
// copy, which the block writes back (taking its size) at its outermost release.
#pragma once

#include <cstdint>
#include <memory>

#include "qvsharedevents/Classes.h"

namespace qv {

class TQvBaseSharedMemory;

// The block's own stream (its Stream), used on the block's thread within one acquisition;
// writes and size changes need the block acquired for writing (else EQvSharedMemory).
class TQvSharedStream : public rtl::TStream {
public:
  // Starts at position 0 over the block's current data; the block must outlive the stream.
  explicit TQvSharedStream(TQvBaseSharedMemory& block);
  ~TQvSharedStream() override;

  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;
  uint32_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  void SetSize(uint32_t newSize) override;

  // Data pointer + position, for in-place access.
  uint8_t* CurrentPointer() const;
  bool IsCached() const { return cache_ != nullptr; }
  void SetStreamPosition(int64_t position);

private:
  // From now on the stream works on a copy in memory of its first `kept` bytes.
  void CacheInMemory(uint32_t kept);

  std::unique_ptr<rtl::TMemoryStream> cache_;
  TQvBaseSharedMemory& block_;
  uint32_t position_ = 0;
};

}  // namespace qv

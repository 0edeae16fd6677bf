// A private, read-only copy of a block's data with the read interface of a block. It
// shares nothing once made, so it needs no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvsharedevents/QvBaseSharedMemory.h"

namespace qv {

// A private copy of a block's data, read like a block.
class TQvSharedSnapshot : public TQvBaseSharedMemory {
public:
  // Name() becomes "+" + name.
  TQvSharedSnapshot(const std::string& name, const void* source, uint32_t size);
  ~TQvSharedSnapshot() override;

  // For reading only; nothing is counted and the time-out is not used.
  void* Acquire(bool forWriting, uint32_t timeout) override;
  bool Acquired() const override { return true; }
  bool AcquiredForWriting() const override { return false; }
  std::unique_ptr<TQvSharedSnapshot> Snapshot() override;

  // The copy's length is fixed: a size change raises.
  void SetSize(uint32_t value) override;
  void GetData(uint32_t offset, uint32_t count, void* buffer) override;
  void SetData(uint32_t offset, uint32_t count, const void* buffer) override;

private:
  std::vector<uint8_t> buffer_;
};

}  // namespace qv

// The write-ahead copy of a synchronised block's next contents, so that a writer killed
// while it writes the block back leaves every other process the old contents or the new,
// never a mix of the two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qvsharedevents/QvSharedMemory.h"

namespace qv {

// Kept in the companion block N + "$JOURNAL", which every object of block N holds open,
// so that a copy outlives the writer that made it. A write-back fills the copy, marks it
// with the block's change count and only then changes the block; it clears the mark once
// the count has moved on. The owner that next takes the block's lock from a writer that
// died finds a marked copy the count has not passed and finishes the write with it.
// The companion is guarded by block N's lock; its data area is a record of 24 bytes
// (mark, base count, size, 0), then the copy.
class TQvSharedMemoryJournal {
public:
  struct TEntry {
    uint64_t BaseCount;  // the block's change count that the copy follows
    const uint8_t* Data;
    uint32_t Size;
  };

  TQvSharedMemoryJournal(const std::string& blockName, uint32_t blockMaxSize);

  // Holds the companion with an unmarked copy of `size` bytes and returns where they go.
  uint8_t* Begin(uint32_t size);
  // The copy is complete: the contents that follow the block's change count baseCount.
  void Mark(uint64_t baseCount);
  // Holds the companion and returns its marked copy, or lets it go and returns none.
  std::optional<TEntry> HeldMarkedEntry();
  // Without block N's lock: whether a write-back is changing block N now, or was killed
  // while it did. The block changes only between a mark and the count that follows it.
  // Holds the companion for reading from the first call until LetGo.
  bool WriteBackUnderway();
  // Clears the mark and lets the companion go; nothing when it is not held.
  void End();
  // The same on a failure path, where a second error would hide the first.
  void EndQuietly() noexcept;
  // Lets the companion go with the mark as it is: the copy is still to be finished, or
  // it was only looked at.
  void LetGo() noexcept;

private:
  TQvSharedMemory companion_;
};

}  // namespace qv

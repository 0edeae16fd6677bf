// Arbitrary bytes over the mapping of a block, as another account may scribble its
// header and data (and cut its file short): then a fresh object opens the block, reads
// it and writes it. The first byte picks the block (a synchronised resizable block, a
// fixed-size one, or the write-ahead companion of the first) and how short its file is
// cut; the rest lands at the start of its mapping. Bad input may only raise an
// rtl::Exception: no crash, no allocation or mapping beyond the block's own length.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/win32/Win32TestSupport.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "shared_memory/SharedMemoryTestSupport.h"
#include "tests/support/QvTestProcess.h"

namespace {

// The sizes of the blocks the seeds were recorded from: a counters document and the
// payload block of an event of 1100 bytes.
constexpr uint32_t kResizableMaxSize = 1024;
constexpr uint32_t kFixedSize = 1101;
constexpr uint32_t kJournalRecord = 24;

struct Block {
  uint32_t size, maxSize;
  bool synchronize;
  uint32_t Length() const { return (maxSize ? maxSize : size) + qv::kQvSharedMemoryHeaderSize; }
};

const Block kResizable{0, kResizableMaxSize, true};
const Block kFixed{kFixedSize, 0, false};
const Block kJournal{0, kResizableMaxSize + kJournalRecord, false};

struct Blocks {
  std::string resizable = qvtest::UniqueName("Qv/Fuzz/Block/");
  std::string fixed = qvtest::UniqueName("Qv/Fuzz/Block/");
  // Holders that keep the mappings alive between inputs; the resizable one holds its
  // companion too.
  qv::TQvSharedMemory resizableHolder{resizable, kResizable.size, kResizable.maxSize, kResizable.synchronize};
  qv::TQvSharedMemory fixedHolder{fixed, kFixed.size, kFixed.maxSize, kFixed.synchronize};
};

Blocks& TheBlocks() {
  static Blocks* blocks = new Blocks;  // lives to the end: libFuzzer may exit at any input
  return *blocks;
}

// What a fresh opener does with the block: a copy without the lock, every read, then a
// write of a new size.
void OpenReadWrite(const std::string& name, const Block& block) {
  qv::TQvSharedMemory memory(name, block.size, block.maxSize, block.synchronize);
  std::string copy;
  if (memory.CopyWithoutLock(copy) && copy.size() > block.Length()) std::abort();
  if (memory.Acquire(false, 0)) {
    if (memory.Size() > block.Length()) std::abort();
    memory.AsString();
    memory.Snapshot()->AsString();
    if (memory.Size() >= 4) memory.Long(memory.Size() - 4);
    memory.Release();
  }
  if (memory.Acquire(true, 0)) {
    memory.Modified();
    if (memory.IsResizable()) {
      memory.AsStream().Write("written", 7);
    } else {
      memory.SetAsString("written");
    }
    memory.Release();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Blocks& blocks = TheBlocks();
  const uint8_t choice = data[0];
  const bool journal = choice % 3 == 2;
  const std::string opened = choice % 3 == 1 ? blocks.fixed : blocks.resizable;
  const Block& block = choice % 3 == 1 ? kFixed : kResizable;
  const std::string scribbled = journal ? blocks.resizable + "$JOURNAL" : opened;
  const Block& target = journal ? kJournal : block;

  // Whole again, then scribbled: every input starts from the same bytes.
  if (!win32::testing::TruncateMappingFile(scribbled, target.Length())) std::abort();
  {
    qvtest::RawMapping mapping(scribbled, target.Length());
    std::memset(mapping.Bytes(), 0, target.Length());
    std::memcpy(mapping.Bytes(), data + 1, std::min<size_t>(size - 1, target.Length()));
  }
  // The high bits cut the file short, down to that many sixteenths of its mapping.
  if (const uint32_t sixteenths = choice >> 4; sixteenths != 0)
    win32::testing::TruncateMappingFile(scribbled, target.Length() * (sixteenths - 1) / 16);
  try {
    OpenReadWrite(opened, block);
  } catch (const rtl::Exception&) {
  }
  return 0;
}

// The block within one process: construction, the header layout, sizes, typed and text
// access, nesting and the modification count.
#include <gtest/gtest.h>

#include <limits>

#include "qvsharedevents/QvSharedMemory.h"
#include "shared_memory/SharedMemoryTestSupport.h"

namespace qv {
namespace {

using qvtest::ExpectRaises;
using qvtest::RawMapping;
using qvtest::WholePages;

// Msg puts name_ alone in front of a text, so tests that add a suffix such as R or U to name a
// second block build that block's messages themselves.
class SharedMemoryBlock : public ::testing::Test {
protected:
  std::string name_ = qvtest::UniqueName("QvShmTest/Block");
  std::string Msg(const std::string& text) const { return "Shared memory " + name_ + ": " + text; }
};

// Reads the header through a second view, so the offsets are checked without the class's own
// accessors: signature at 0 and again at 32, version at 8, size at 12, maximum at 16, committed
// bytes at 20 and the 64-bit change count at 24. The data starts at 40.
TEST_F(SharedMemoryBlock, HeaderIsLaidOutByteForByte) {
  TQvSharedMemory fixed(name_, 100, 0, true);
  TQvSharedMemory resizable(name_ + "R", 10, 5000, true);
  ASSERT_TRUE(fixed.WasCreated());
  RawMapping fixedRaw(name_, 140);
  RawMapping resizableRaw(name_ + "R", 50);
  // RawMapping makes a new zeroed mapping when the name does not exist, so this shows that the
  // view is of the block itself.
  ASSERT_TRUE(fixedRaw.Existed());
  const uint8_t signature[8] = {0x22, 0xBC, 0xE0, 0xF4, 0xFE, 0x81, 0x2D, 0x7E};
  for (RawMapping* raw : {&fixedRaw, &resizableRaw}) {
    EXPECT_EQ(0, memcmp(raw->Bytes(), signature, 8));
    EXPECT_EQ(0, memcmp(raw->Bytes() + 32, signature, 8));
    EXPECT_EQ(1u, raw->Le32(8));
    EXPECT_EQ(0u, raw->Le64(24));
  }
  EXPECT_EQ(100u, fixedRaw.Le32(12));
  EXPECT_EQ(0u, fixedRaw.Le32(16));
  EXPECT_EQ(0u, fixedRaw.Le32(20));
  EXPECT_EQ(10u, resizableRaw.Le32(12));
  EXPECT_EQ(5000u, resizableRaw.Le32(16));
  // The 40 header bytes and 10 data bytes are rounded up to whole pages, 4096 with pages of that
  // size. A fixed block keeps 0 in this field.
  EXPECT_EQ(WholePages(50), resizableRaw.Le32(20));

  // The count grows by one per write release only, carrying into the high half.
  memset(fixedRaw.Bytes() + 24, 0xFF, 4);
  ASSERT_TRUE(fixed.Acquire(false, 0));
  fixed.Release();
  EXPECT_EQ(0xFFFFFFFFu, fixedRaw.Le64(24));
  ASSERT_TRUE(fixed.Acquire(true, 0));
  fixed.Release();
  // A count kept in 32 bits would have wrapped to 0 here, and a block written many times would
  // look as if it had never been written.
  EXPECT_EQ(0x100000000u, fixedRaw.Le64(24));
}

TEST_F(SharedMemoryBlock, ConstructionChecksNameAndSizes) {
  ExpectRaises<EQvSharedMemory>([] { TQvSharedMemory("", 10, 0, true); }, "Shared memory object requires a name");
  // Size 0 is refused only when the maximum is 0 too; the empty block below has size 0 and maximum
  // 100 and opens.
  ExpectRaises<EQvSharedMemory>([&] { TQvSharedMemory(name_, 0, 0, true); }, Msg("Invalid shared memory size 0"));
  ExpectRaises<EQvSharedMemory>([&] { TQvSharedMemory(name_, 11, 10, true); },
                                Msg("Size (11) must be smaller than MaxSize (10)"));
  // 40 + maximum does not fit 32 bits.
  ExpectRaises<rtl::EIntOverflow>([&] { TQvSharedMemory(name_, 0, 0xFFFFFFF0u, true); }, "Integer overflow");

  TQvSharedMemory full(name_, 10, 10, true);
  EXPECT_TRUE(full.IsResizable());
  TQvSharedMemory empty(name_ + "E", 0, 100, true);
  // Acquire tells success by returning the data pointer, so a block without data must still give
  // one that is not null.
  ASSERT_TRUE(empty.Acquire(false, 0));
  EXPECT_EQ(0u, empty.Size());
  EXPECT_EQ(100u, empty.MaxSize());
  EXPECT_EQ("", empty.AsString());
  empty.Release();
}

// Each case spoils one byte of a good header: the first byte of the leading signature, the last
// byte of the trailing one, or the low byte of the version, which turns 1 into 2. The object
// opened before the damage meets it in Acquire, the temporary one in its constructor.
TEST_F(SharedMemoryBlock, DamagedHeaderIsRefusedAtOpenAndAtAcquire) {
  struct Case {
    uint32_t offset;
    uint8_t value;
    std::string message;
  };
  const Case cases[] = {
      {0, 0x00, "Shared memory block is corrupted"},
      {39, 0x00, "Shared memory block is corrupted"},
      {8, 0x02, "Invalid version 2 found in the shared memory header"},
  };
  qvtest::ShmPeer peer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string name = qvtest::UniqueName("QvShmTest/Damaged");
    TQvSharedMemory first(name, 16, 0, true);
    RawMapping raw(name, 56);
    raw.Bytes()[c.offset] = c.value;
    const std::string message = "Shared memory " + name + ": " + c.message;
    ExpectRaises<EQvSharedMemory>([&] { TQvSharedMemory(name, 16, 0, true); }, message);
    // A failed acquisition leaves the object unacquired and the lock free.
    ExpectRaises<EQvSharedMemory>([&] { first.Acquire(true, 0); }, message);
    EXPECT_FALSE(first.Acquired());
    // Asked of another process, so that a lock still held by this one cannot pass as free.
    EXPECT_EQ("ok 1", peer.Ask("try-lock " + name));
  }
  // A mapping that was never a block has no signature.
  RawMapping zeroes(name_, 56);
  ExpectRaises<EQvSharedMemory>([&] { TQvSharedMemory(name_, 16, 0, true); }, Msg("Shared memory block is corrupted"));
}

// A header's sizes are whatever its last writer put there: sizes that the mapping cannot
// hold are damage to report, never lengths to map or to allocate.
TEST_F(SharedMemoryBlock, HeaderSizesTheMappingCannotHoldAreCorruption) {
  struct Case {
    const char* what;
    uint32_t mappingLength;  // header included
    uint32_t size, maxSize;  // as the opener asks
    uint32_t headerSize, headerMaxSize;
  };
  // A length of 5040 is the header plus 5000 data bytes. Size 0xFFFFFFF0 plus 40 wraps to 24 in 32
  // bits, so a check of the sum alone would let it through. A length of 56 leaves 16 bytes for
  // data, too few for a maximum of 5000 or a fixed size of 100. In those last two cases the header
  // agrees with what the opener asks, so only the mapping's length shows the damage.
  const Case cases[] = {
      {"size above the maximum", 5040, 0, 5000, 5001, 5000},
      {"size that wraps with the header", 5040, 0, 5000, 0xFFFFFFF0u, 5000},
      {"maximum beyond the mapping", 56, 0, 5000, 10, 5000},
      {"fixed size beyond the mapping", 56, 100, 0, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = qvtest::UniqueName("QvShmTest/Sizes");
    RawMapping raw(name, c.mappingLength);
    const uint8_t signature[8] = {0x22, 0xBC, 0xE0, 0xF4, 0xFE, 0x81, 0x2D, 0x7E};
    // Version, size, maximum and committed bytes, in the order of offsets 8 to 20. The committed
    // bytes are filled in as a real block would have them, so that only the sizes are wrong.
    const uint32_t fields[] = {1, c.headerSize, c.headerMaxSize, c.headerMaxSize ? WholePages(c.mappingLength) : 0};
    memcpy(raw.Bytes(), signature, 8);
    memcpy(raw.Bytes() + 8, fields, sizeof fields);
    memcpy(raw.Bytes() + 32, signature, 8);
    ExpectRaises<EQvSharedMemory>([&] { TQvSharedMemory(name, c.size, c.maxSize, true); },
                                  "Shared memory " + name + ": Shared memory block is corrupted");
  }

  // The same sizes written behind an open object are found at its next acquisition.
  TQvSharedMemory block(name_, 10, 5000, true);
  RawMapping raw(name_, 40);
  qvtest::ShmPeer peer;
  for (const uint32_t size : {5001u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(size);
    memcpy(raw.Bytes() + 12, &size, 4);
    for (const bool forWriting : {false, true}) {
      ExpectRaises<EQvSharedMemory>([&] { block.Acquire(forWriting, 0); }, Msg("Shared memory block is corrupted"));
      EXPECT_FALSE(block.Acquired());
    }
    EXPECT_EQ("ok 1", peer.Ask("try-lock " + name_));
  }
}

TEST_F(SharedMemoryBlock, MisuseRaisesItsMessage) {
  TQvSharedMemory fixed(name_, 100, 0, true);
  TQvSharedMemory resizable(name_ + "R", 10, 1000, true);
  const std::string r = "Shared memory " + name_ + "R: ";
  uint8_t buffer[8] = {};

  // Not acquired.
  for (const auto& action : std::vector<std::function<void()>>{
           [&] { fixed.Release(); }, [&] { fixed.Modified(); }, [&] { fixed.GetData(0, 1, buffer); },
           [&] { fixed.SetData(0, 1, buffer); }, [&] { fixed.AsString(); }, [&] { fixed.AsStream(); },
           [&] { fixed.Snapshot(); }, [&] { fixed.SetAsString("x"); }})
    ExpectRaises<EQvSharedMemory>(action, Msg("Not acquired"));

  // Acquired for reading.
  ASSERT_TRUE(fixed.Acquire(false, 0));
  // The fixed block's SetSize reports the missing write access here and "Not resizable" further
  // down, so access is checked before resizability.
  for (const auto& action :
       std::vector<std::function<void()>>{[&] { fixed.SetData(0, 1, buffer); }, [&] { fixed.SetAsString("x"); },
                                          [&] { fixed.SetSize(5); }, [&] { fixed.SetByte(0, 1); }})
    ExpectRaises<EQvSharedMemory>(action, Msg("Not acquired for writing"));
  // The refused request leaves the read acquisition as it was and adds no level: the single
  // Release below ends it, and the write acquisition after that succeeds.
  ExpectRaises<EQvSharedMemory>([&] { fixed.Acquire(true, 0); }, Msg("Cannot upgrade read access to write access"));
  EXPECT_FALSE(fixed.AcquiredForWriting());
  fixed.Release();

  // Acquired for writing.
  ASSERT_TRUE(fixed.Acquire(true, 0));
  ExpectRaises<EQvSharedMemory>([&] { fixed.SetSize(50); }, Msg("Not resizable"));
  // The last valid offset is 99. Long(97) needs bytes 97 to 100 and misses by one; index 13 of the
  // eight-byte values starts at 13 * 8 = 104, wholly outside.
  ExpectRaises<EQvSharedMemory>([&] { fixed.GetData(98, 4, buffer); }, Msg("Index out of range (98-101)"));
  ExpectRaises<EQvSharedMemory>([&] { fixed.Long(97); }, Msg("Index out of range (97-100)"));
  ExpectRaises<EQvSharedMemory>([&] { fixed.SetHugeIdx(13, 0); }, Msg("Index out of range (104-111)"));
  // In 32 bits 0xFFFFFFFF + 2 wraps to 1 and 0x20000000 * 8 to 0. Both results would pass a range
  // check against 100, so the overflow has to raise on its own.
  ExpectRaises<rtl::EIntOverflow>([&] { fixed.GetData(0xFFFFFFFFu, 2, buffer); }, "Integer overflow");
  ExpectRaises<rtl::EIntOverflow>([&] { fixed.HugeIdx(0x20000000u); }, "Integer overflow");
  ExpectRaises<EQvSharedMemory>([&] { fixed.SetAsString(std::string(100, 'x')); },
                                Msg("String is too long to fit into shared memory block (size = 100)"));
  fixed.AsStream();
  ExpectRaises<EQvSharedMemory>([&] { fixed.Byte(0); },
                                Msg("Direct memory access is disabled because stream access is active"));
  ExpectRaises<EQvSharedMemory>([&] { fixed.SetWordIdx(0, 1); },
                                Msg("Direct memory access is disabled because stream access is active"));
  // The count of 3 takes in the literal's closing zero, which is the end mark that AsString stops
  // at.
  fixed.SetData(0, 3, "ab");  // data and text access stay usable beside the stream
  EXPECT_EQ("ab", fixed.AsString());
  fixed.Release();

  ASSERT_TRUE(resizable.Acquire(true, 0));
  ExpectRaises<EQvSharedMemory>([&] { resizable.SetSize(1001); },
                                r + "Requested size 1001 is greater than maximum size 1000");
  ExpectRaises<EQvSharedMemory>([&] { resizable.SetAsString(std::string(1000, 'x')); },
                                r + "String is too long to fit into shared memory block (size = 1000)");
  resizable.Release();
}

// The plain accessors take a byte offset, the Idx ones an index times the value's width: index 1
// of four bytes is offset 4, while index 2 of eight bytes and index 8 of two are both offset 16.
// The word at offset 9 shows that offsets need not be aligned.
TEST_F(SharedMemoryBlock, TypedValuesAreLittleEndianAtByteOffsetsOrIndexes) {
  TQvSharedMemory block(name_, 32, 0, true);
  ASSERT_TRUE(block.Acquire(true, 0));
  block.SetLongIdx(1, 0x11223344u);
  block.SetWord(9, 0xA1B2);
  block.SetHugeIdx(2, 0x0102030405060708u);
  block.SetByteIdx(31, 0xEE);
  const uint8_t* data = static_cast<const uint8_t*>(block.DataPointer());
  EXPECT_EQ((std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}), std::vector<uint8_t>(data + 4, data + 8));
  EXPECT_EQ((std::vector<uint8_t>{0xB2, 0xA1}), std::vector<uint8_t>(data + 9, data + 11));
  EXPECT_EQ(0x08u, block.Byte(16));
  EXPECT_EQ(0x0102030405060708u, block.Huge(16));
  EXPECT_EQ(0x11223344u, block.Long(4));
  EXPECT_EQ(0xA1B2u, block.Word(9));
  EXPECT_EQ(0x0708u, block.WordIdx(8));
  EXPECT_EQ(0xEEu, block.ByteIdx(31));
  block.Release();
}

TEST_F(SharedMemoryBlock, TextFitsBelowMaxSizeAndResizesAResizableBlock) {
  TQvSharedMemory resizable(name_, 0, 64, true);
  ASSERT_TRUE(resizable.Acquire(true, 0));
  resizable.SetAsString(std::string(63, 'a'));
  // The size becomes the text's length plus the end mark: 63 + 1 reaches the maximum of 64
  // exactly, and "short" gives 6.
  EXPECT_EQ(64u, resizable.Size());
  resizable.SetAsString("short");
  EXPECT_EQ(6u, resizable.Size());
  EXPECT_EQ("short", resizable.AsString());
  resizable.Release();

  // A fixed block keeps its size and the bytes after the end mark.
  TQvSharedMemory fixed(name_ + "F", 10, 0, true);
  ASSERT_TRUE(fixed.Acquire(true, 0));
  fixed.SetAsString("123456789");
  fixed.SetAsString("ab");
  EXPECT_EQ(10u, fixed.Size());
  EXPECT_EQ("ab", fixed.AsString());
  // The second text and its end mark cover bytes 0 to 2, so byte 3 still holds the first text's
  // fourth character.
  EXPECT_EQ('4', fixed.Byte(3));
  fixed.Release();
}

TEST_F(SharedMemoryBlock, ResizableBlockCommitsWholePagesAsItGrows) {
  TQvSharedMemory block(name_, 0, 100000, true);
  RawMapping raw(name_, 40);
  EXPECT_EQ(WholePages(40), raw.Le32(20));
  ASSERT_TRUE(block.Acquire(true, 0));
  block.SetAsString(std::string(10000, 'x'));
  // The sum is 10000 characters, the end mark and the 40 header bytes. With pages of 4096 bytes
  // that makes three pages, 12288; the later size of 70000 needs eighteen, 73728.
  EXPECT_EQ(WholePages(10041), raw.Le32(20));
  EXPECT_EQ(10001u, raw.Le32(12));
  block.SetSize(20);  // shrinking keeps the pages
  EXPECT_EQ(WholePages(10041), raw.Le32(20));
  EXPECT_EQ(20u, raw.Le32(12));
  block.SetSize(70000);
  EXPECT_EQ(WholePages(70040), raw.Le32(20));
  // This byte lies far beyond the pages committed for the text, so the write depends on the growth
  // just made.
  block.SetByte(69999, 7);  // the whole new size is usable
  block.Release();
}

TEST_F(SharedMemoryBlock, NestedAcquisitionKeepsTheOutermostModeAndView) {
  TQvSharedMemory block(name_, 16, 0, true);
  ASSERT_TRUE(block.Acquire(true, 0));
  void* data = block.DataPointer();
  // A read request inside a write acquisition returns the same pointer and leaves write access in
  // place. Each successful Acquire needs its own Release, and only the last one ends the
  // acquisition.
  EXPECT_EQ(data, block.Acquire(false, 0));
  EXPECT_TRUE(block.AcquiredForWriting());
  block.Release();
  EXPECT_TRUE(block.Acquired());
  block.Release();
  EXPECT_FALSE(block.Acquired());

  // Without a lock a write request inside a read nests as a read with a read-only view.
  TQvSharedMemory unlocked(name_ + "U", 16, 0, false);
  ASSERT_TRUE(unlocked.Acquire(false, 0));
  // A synchronised block raises at this point. Here the call succeeds without giving write access,
  // so a caller has to ask AcquiredForWriting and not rely on the returned pointer.
  ASSERT_TRUE(unlocked.Acquire(true, 0));
  EXPECT_FALSE(unlocked.AcquiredForWriting());
  ExpectRaises<EQvSharedMemory>([&] { unlocked.SetByte(0, 1); },
                                "Shared memory " + name_ + "U: Not acquired for writing");
  unlocked.Release();
  unlocked.Release();
}

// An object remembers the change count at its release, and Modified tells whether the header's
// count differs from it. The first write release by a takes the count from 0 to 1 and a remembers
// 1, while b, just opened, has seen no write and reports a change.
TEST_F(SharedMemoryBlock, ModifiedTellsOfOtherObjectsWrites) {
  TQvSharedMemory a(name_, 16, 0, true);
  ASSERT_TRUE(a.Acquire(false, 0));
  EXPECT_FALSE(a.Modified());  // never written
  a.Release();
  ASSERT_TRUE(a.Acquire(true, 0));
  a.Release();
  ASSERT_TRUE(a.Acquire(false, 0));
  EXPECT_FALSE(a.Modified()) << "an object's own write";
  a.Release();

  TQvSharedMemory b(name_, 16, 0, true);
  ASSERT_TRUE(b.Acquire(false, 0));
  EXPECT_TRUE(b.Modified()) << "first acquisition of a block written before";
  b.Release();
  ASSERT_TRUE(b.Acquire(false, 0));
  EXPECT_FALSE(b.Modified()) << "a read release remembers the count too";
  b.Release();
  ASSERT_TRUE(a.Acquire(true, 0));
  a.Release();
  ASSERT_TRUE(b.Acquire(true, 0));
  // The second write by a made the count 2, while b remembered 1. The write release of b then
  // makes it 3, so a, which remembers 2, sees a change in its turn.
  EXPECT_TRUE(b.Modified());
  b.Release();
  ASSERT_TRUE(a.Acquire(false, 0));
  EXPECT_TRUE(a.Modified());
  a.Release();
}

// What a reader without the lock relies on: only a counted write elsewhere ends it.
TEST_F(SharedMemoryBlock, UnchangedSinceReleaseUntilAnotherObjectWrites) {
  TQvSharedMemory a(name_, 16, 0, true);
  TQvSharedMemory b(name_, 16, 0, true);
  // Without a release there is no remembered count to compare with, so the answer is false even
  // though nothing was written.
  EXPECT_FALSE(a.UnchangedSinceRelease()) << "never released";
  ASSERT_TRUE(a.Acquire(false, 0));
  EXPECT_FALSE(a.UnchangedSinceRelease()) << "while acquired";
  a.Release();
  EXPECT_TRUE(a.UnchangedSinceRelease());
  ASSERT_TRUE(b.Acquire(false, 0));
  b.Release();
  EXPECT_TRUE(a.UnchangedSinceRelease()) << "a read elsewhere";
  ASSERT_TRUE(b.Acquire(true, 0));
  b.Release();
  EXPECT_FALSE(a.UnchangedSinceRelease()) << "a write elsewhere";
  ASSERT_TRUE(a.Acquire(true, 0));
  a.Release();
  EXPECT_TRUE(a.UnchangedSinceRelease()) << "its own write";
  // The last write by a came after b's latest release, so the count b remembers is behind again.
  EXPECT_FALSE(b.UnchangedSinceRelease());
}

TEST_F(SharedMemoryBlock, DestructionUndoesAnOpenAcquisition) {
  TQvSharedMemory keeper(name_, 16, 0, true);  // keeps the kernel objects alive
  {
    TQvSharedMemory held(name_, 16, 0, true);
    ASSERT_TRUE(held.Acquire(true, 0));
    // A second level, so the destructor has to undo the whole nesting and not just one
    // acquisition.
    ASSERT_TRUE(held.Acquire(true, 0));
  }
  qvtest::ShmPeer peer;
  // Since keeper still holds the block open, the peer tries the very lock that the destroyed
  // object had taken, not a new one.
  EXPECT_EQ("ok 1", peer.Ask("try-lock " + name_));
}

}  // namespace
}  // namespace qv

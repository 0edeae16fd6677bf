// The block's stream (in place, cached, written back at the outermost release) and the
// read-only snapshot.
#include <gtest/gtest.h>

#include "qvsharedevents/QvSharedMemory.h"
#include "shared_memory/SharedMemoryTestSupport.h"

namespace qv {
namespace {

using qvtest::ExpectRaises;

// The helper below returns an object that has released the lock but still holds the block, which
// keeps the contents alive for the other objects a test opens under the same name.
class SharedStream : public ::testing::Test {
protected:
  std::string name_ = qvtest::UniqueName("QvShmTest/Stream");
  std::string Msg(const std::string& text) const { return "Shared memory " + name_ + ": " + text; }

  // A resizable block holding `text` (and its end mark).
  std::unique_ptr<TQvSharedMemory> Resizable(const std::string& text, uint32_t maxSize) {
    auto block = std::make_unique<TQvSharedMemory>(name_, 0, maxSize, true);
    // The result goes unchecked because the fatal ASSERT macros work only in functions returning
    // void. The timeout of 0 suffices as long as nobody else holds the block.
    block->Acquire(true, 0);
    block->SetAsString(text);
    block->Release();
    return block;
  }
};

TEST_F(SharedStream, FixedBlockWritesInPlaceButNeverItsLastByte) {
  TQvSharedMemory block(name_, 10, 0, true);
  ASSERT_TRUE(block.Acquire(true, 0));
  TQvSharedStream& stream = block.AsStream();
  // Ten bytes are offered to a block of 10, but the last one is reserved for the end mark, so 9
  // are stored and the position stops at 9. From there Write returns 0, and WriteBuffer, which has
  // to store everything, raises.
  EXPECT_EQ(9u, stream.Write("0123456789", 10));
  EXPECT_FALSE(stream.IsCached());
  EXPECT_EQ(0u, stream.Write("x", 1));
  ExpectRaises<rtl::EStreamError>([&] { stream.WriteBuffer("x", 1); }, "Stream write error");
  // Even a smaller size is refused, since a block with a maximum size of 0 is fixed.
  ExpectRaises<EQvSharedMemory>([&] { stream.SetSize(4); }, Msg("Not resizable"));
  block.Release();
  ASSERT_TRUE(block.Acquire(false, 0));
  // The untouched zero in the tenth byte ends the text after "012345678".
  EXPECT_EQ("012345678", block.AsString());
  block.Release();
}

TEST_F(SharedStream, SeekAndReadStayWithinTheSize) {
  auto block = Resizable("abcdefghi", 100);  // size 10
  ASSERT_TRUE(block->Acquire(false, 0));
  TQvSharedStream& stream = block->AsStream();
  EXPECT_EQ(10u, stream.Seek(0, rtl::soFromEnd));
  char buffer[8];
  EXPECT_EQ(0u, stream.Read(buffer, 8));
  // Four bytes before the end of 10 is position 6. The read asks for 8 bytes and gets the 4 that
  // remain, 'g', 'h', 'i' and the end mark, which is why the buffer can be taken as a string.
  EXPECT_EQ(6u, stream.Seek(-4, rtl::soFromEnd));
  EXPECT_EQ(4u, stream.Read(buffer, 8));
  EXPECT_EQ("ghi", std::string(buffer));
  // The read left the position at 10, so 8 back gives 2.
  EXPECT_EQ(2u, stream.Seek(-8, rtl::soFromCurrent));
  // Out of range is the platform's general error, not the block's.
  ExpectRaises<rtl::Exception>([&] { stream.Seek(11, rtl::soFromBeginning); }, Msg("Invalid stream position 11"));
  // The failed seek to 11 did not move the position: 2 minus 3 gives the -1 in the message.
  // Position 10, just behind the last byte, was still allowed above.
  ExpectRaises<rtl::Exception>([&] { stream.Seek(-3, rtl::soFromCurrent); }, Msg("Invalid stream position -1"));
  ExpectRaises<EQvSharedMemory>([&] { stream.Write("x", 1); }, Msg("Not acquired for writing"));
  ExpectRaises<EQvSharedMemory>([&] { stream.SetSize(0); }, Msg("Not acquired for writing"));
  block->Release();
}

TEST_F(SharedStream, GrowingWriteMovesToACacheThatTheOutermostReleaseWritesBack) {
  auto block = Resizable("abc", 100);  // size 4
  // Opened while the block has 4 bytes, so it must pick up the new size when it acquires.
  TQvSharedMemory other(name_, 0, 100, true);
  ASSERT_TRUE(block->Acquire(true, 0));
  TQvSharedStream& stream = block->AsStream();
  stream.Seek(0, rtl::soFromEnd);
  // The write starts at position 4, the block's current end, and needs 7 bytes. That no longer
  // fits in place, so the stream moves to its cache.
  EXPECT_EQ(3u, stream.Write("XYZ", 3));
  EXPECT_TRUE(stream.IsCached());
  EXPECT_EQ(7u, block->Size()) << "the cache's size while cached";
  EXPECT_EQ("abc", block->AsString()) << "the data area is untouched until release";
  block->Release();
  ASSERT_TRUE(other.Acquire(false, 0));
  EXPECT_EQ(7u, other.Size());
  // The end mark of "abc" stays in the middle of the data, so the bytes are compared by length; as
  // a string they would stop after "abc".
  EXPECT_EQ(std::string("abc\0XYZ", 7), std::string(static_cast<char*>(other.DataPointer()), 7));
  other.Release();
}

// A new size keeps the bytes below it, and the position within it; what a cut leaves
// out is never copied.
TEST_F(SharedStream, NewSizeKeepsTheBytesBelowItAndThePositionWithinIt) {
  struct Case {
    uint32_t position, newSize;
    std::string kept;  // the block's bytes after the release, its end mark among them
    uint32_t positionAfter;
  };
  // Position 6 is pulled back to 4 when the size is cut to 4, while positions 1 and 3 lie within
  // the new size and stay. Growing from 8 to 10 keeps the seven letters and the end mark and adds
  // two zero bytes.
  const Case cases[] = {
      {2, 0, "", 0},
      {6, 4, "abcd", 4},
      {1, 4, "abcd", 1},
      {3, 10, std::string("abcdefg\0\0\0", 10), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newSize);
    auto block = Resizable("abcdefg", 100);  // "abcdefg" and its end mark: size 8
    ASSERT_TRUE(block->Acquire(true, 0));
    TQvSharedStream& stream = block->AsStream();
    stream.SetPosition(c.position);
    stream.SetSize(c.newSize);
    EXPECT_EQ(c.positionAfter, stream.Position());
    block->Release();
    // The new size reaches the data area at the release, so the result is read in an acquisition
    // of its own.
    ASSERT_TRUE(block->Acquire(false, 0));
    EXPECT_EQ(c.kept, std::string(static_cast<const char*>(block->DataPointer()), block->Size()));
    block->Release();
  }
}

TEST_F(SharedStream, ReplacingTheContentsGivesTheNewSizeOrFailsAtRelease) {
  struct Case {
    uint32_t maxSize;
    bool fits;
  };
  qvtest::ShmPeer peer;
  // The 5000 characters go in without an end mark, so a maximum of exactly 5000 is enough and 4999
  // is one too few.
  for (const Case c : {Case{5000, true}, Case{8000, true}, Case{4999, false}}) {
    SCOPED_TRACE(c.maxSize);
    name_ = qvtest::UniqueName("QvShmTest/Replace");
    auto block = Resizable("old", c.maxSize);
    const std::string text(5000, 'n');
    ASSERT_TRUE(block->Acquire(true, 0));
    block->AsStream().SetSize(0);
    // With a maximum of 4999 this write still succeeds, because it goes to the cache; the limit is
    // applied when the release writes the cache back.
    block->AsStream().WriteBuffer(text.data(), 5000);
    if (c.fits) {
      block->Release();
    } else {
      ExpectRaises<EQvSharedMemory>([&] { block->Release(); }, Msg("Requested size 5000 is greater than maximum size " +
                                                                   std::to_string(c.maxSize)));
    }
    // Either way the acquisition is over and the lock is free.
    EXPECT_FALSE(block->Acquired());
    // Another process tests the lock, taking it for writing with a timeout of 0, so a lock left
    // behind by the failed release would answer "ok 0".
    EXPECT_EQ("ok 1", peer.Ask("try-lock " + name_));
    TQvSharedMemory other(name_, 0, c.maxSize, true);
    ASSERT_TRUE(other.Acquire(true, 0));
    // A failed write-back leaves the previous contents complete: "old" with its end mark, 4 bytes.
    EXPECT_EQ(c.fits ? text : "old", other.AsString());
    EXPECT_EQ(c.fits ? 5000u : 4u, other.Size());
    other.Release();
  }
}

TEST_F(SharedStream, OnlyTheOutermostReleaseWritesTheStreamBack) {
  auto block = Resizable("old", 100);
  TQvSharedMemory reader(name_, 0, 100, true);
  ASSERT_TRUE(block->Acquire(true, 0));
  ASSERT_TRUE(block->Acquire(true, 0));
  block->AsStream().SetSize(0);
  block->AsStream().WriteBuffer("inner", 6);
  block->Release();  // nested: the stream goes without being written
  EXPECT_FALSE(block->IsStreamActive());
  // The outer acquisition goes on with the block's unchanged contents, and the next AsStream call
  // starts a new stream whose data the second Release does write.
  EXPECT_EQ("old", block->AsString());
  EXPECT_EQ(4u, block->Size());
  block->AsStream().SetSize(0);
  block->AsStream().WriteBuffer("outer", 6);
  block->Release();
  ASSERT_TRUE(reader.Acquire(false, 0));
  EXPECT_EQ("outer", reader.AsString());
  reader.Release();
}

TEST_F(SharedStream, SnapshotIsAFixedPrivateCopy) {
  auto block = Resizable("before", 100);
  ASSERT_TRUE(block->Acquire(false, 0));
  std::unique_ptr<TQvSharedSnapshot> snapshot = block->Snapshot();
  block->Release();
  ASSERT_TRUE(block->Acquire(true, 0));
  block->SetAsString("after!!");
  block->Release();

  // The name of a snapshot is the block's name with one "+" in front. A snapshot of a snapshot has
  // the same name, with no second "+".
  const std::string n = "+" + name_;
  EXPECT_EQ(n, snapshot->Name());
  EXPECT_TRUE(snapshot->Acquired());
  EXPECT_FALSE(snapshot->AcquiredForWriting());
  // A snapshot counts as acquired for reading from the start, so acquiring it for reading just
  // returns its own data.
  EXPECT_EQ(snapshot->DataPointer(), snapshot->Acquire(false, 0));
  EXPECT_EQ("before", snapshot->AsString());
  EXPECT_EQ(7u, snapshot->Size());
  EXPECT_EQ(7u, snapshot->MaxSize());
  EXPECT_FALSE(snapshot->IsResizable());
  EXPECT_EQ('b', snapshot->Byte(0));
  EXPECT_EQ(n, snapshot->Snapshot()->Name());
  EXPECT_EQ("before", snapshot->Snapshot()->AsString());

  // The prefix tells where a call is turned down: "Snapshot" for the operations a snapshot refuses
  // itself, "Shared memory" for the checks it has in common with a block, such as the write and
  // range checks.
  ExpectRaises<EQvSharedMemory>([&] { snapshot->Acquire(true, 0); },
                                "Snapshot " + n + ": Snapshot cannot be acquired for writing");
  ExpectRaises<EQvSharedMemory>([&] { snapshot->SetData(0, 1, "x"); },
                                "Snapshot " + n + ": Snapshot cannot be modified");
  ExpectRaises<EQvSharedMemory>([&] { snapshot->SetLong(0, 1); }, "Snapshot " + n + ": Snapshot cannot be modified");
  ExpectRaises<EQvSharedMemory>([&] { snapshot->SetSize(100); }, "Snapshot " + n + ": Snapshot size cannot be changed");
  ExpectRaises<EQvSharedMemory>([&] { snapshot->SetAsString("x"); },
                                "Shared memory " + n + ": Not acquired for writing");
  // A Long at index 4 covers bytes 4 to 7, but the 7 bytes of the snapshot end at index 6.
  ExpectRaises<EQvSharedMemory>([&] { snapshot->Long(4); }, "Shared memory " + n + ": Index out of range (4-7)");
  TQvSharedStream& stream = snapshot->AsStream();
  char buffer[16] = {};
  // Sixteen bytes are requested and 7 come back, the text and its end mark.
  EXPECT_EQ(7u, stream.Read(buffer, 16));
  EXPECT_EQ("before", std::string(buffer));
  ExpectRaises<EQvSharedMemory>([&] { stream.Write("x", 1); }, "Shared memory " + n + ": Not acquired for writing");
  snapshot->Release();
  EXPECT_FALSE(snapshot->IsStreamActive());
}

}  // namespace
}  // namespace qv

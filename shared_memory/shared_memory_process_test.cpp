// The block between processes: opening adopts or refuses what another process created,
// the lock and the modification count reach across, and blocks live exactly as long as
// some process holds them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "platform/win32/Win32TestSupport.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "shared_memory/SharedMemoryTestSupport.h"

namespace qv {
namespace {

using qvtest::ExpectRaises;
using qvtest::ShmPeer;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

// Each test gets a name of its own and one helper process. The helper holds a single block object,
// so an "open" command builds the new object first and then drops the one before it.
class SharedMemoryProcesses : public ::testing::Test {
protected:
  std::string name_ = qvtest::UniqueName("QvShmTest/Proc");
  // Reads name_ at the moment of the call, so a test that picks a new name has to do so before it
  // builds the message it expects.
  std::string Msg(const std::string& text) const { return "Shared memory " + name_ + ": " + text; }
  ShmPeer peer_;
};

// Writing 299 characters takes the peer's block from 5 bytes to 300, because the text is stored
// with its end mark.
TEST_F(SharedMemoryProcesses, OpeningAdoptsTheCurrentSizeOfAResizableBlock) {
  ASSERT_EQ("ok created", peer_.Ask("open " + name_ + " 5 1000 1"));
  ASSERT_EQ("ok", peer_.Ask("acquire w 1000"));
  ASSERT_EQ("ok", peer_.Ask("write " + std::string(299, 'p')));
  ASSERT_EQ("ok", peer_.Ask("release"));

  // The 7 asked for here matches neither the 5 the block was created with nor its present 300.
  // With an equal maximum size that is no conflict, and the current size wins.
  TQvSharedMemory block(name_, 7, 1000, true);
  EXPECT_FALSE(block.WasCreated());
  EXPECT_EQ(300u, block.Size());
  ASSERT_TRUE(block.Acquire(false, 1000));
  EXPECT_EQ(std::string(299, 'p'), block.AsString());
  block.Release();
}

// Covers a fixed block opened with another size, a resizable one with another maximum, and a fixed
// block taken for a resizable one and the reverse. In the last two rows the plain sizes differ as
// well (100 and 10, 0 and 100), yet the maximum size is what the error names.
TEST_F(SharedMemoryProcesses, OpeningWithOtherSizesRaises) {
  struct Case {
    uint32_t size, maxSize;  // of the peer's block
    uint32_t openSize, openMaxSize;
    std::string message;
  };
  const Case cases[] = {
      {100, 0, 50, 0, "Already exists with a different size (100; tried to open with size 50)"},
      {100, 1000, 100, 2000,
       "Already exists with a different maximum size (1000; tried to open with maximum size 2000)"},
      {100, 0, 10, 1000, "Already exists with a different maximum size (0; tried to open with maximum size 1000)"},
      {0, 1000, 100, 0, "Already exists with a different maximum size (1000; tried to open with maximum size 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The peer lets go of the previous row's block only after its next open succeeded. Under a
    // reused name it would find that old block, and the answer could not be "ok created".
    name_ = qvtest::UniqueName("QvShmTest/Mismatch");
    ASSERT_EQ("ok created",
              peer_.Ask("open " + name_ + " " + std::to_string(c.size) + " " + std::to_string(c.maxSize) + " 1"));
    ExpectRaises<EQvSharedMemory>([&] { TQvSharedMemory(name_, c.openSize, c.openMaxSize, true); }, Msg(c.message));
  }
  // The peer still holds the block of the last row, so this also shows that a refused open leaves
  // the block usable for an opener with matching sizes.
  TQvSharedMemory same(name_, 0, 1000, true);  // the last block, opened as it was made
  EXPECT_FALSE(same.WasCreated());
}

TEST_F(SharedMemoryProcesses, BlockEndsWithItsLastHolderHoweverItEnds) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "closed");
    ShmPeer holder;
    name_ = qvtest::UniqueName("QvShmTest/Life");
    ASSERT_EQ("ok created", holder.Ask("open " + name_ + " 64 0 1"));
    ASSERT_EQ("ok", holder.Ask("acquire w 1000"));
    ASSERT_EQ("ok", holder.Ask("write kept"));
    ASSERT_EQ("ok", holder.Ask("release"));
    {
      // A second holder that comes and goes must not end the block. It is gone again before the
      // peer ends, otherwise it would keep the block alive and the object opened below would join
      // it.
      TQvSharedMemory second(name_, 64, 0, true);
      EXPECT_FALSE(second.WasCreated());
    }
    if (killed) {
      holder.Process().Kill();
    } else {
      holder.Process().Send("exit");
    }
    // Without this wait the peer might still have the block open when the next object is
    // constructed, and that object would adopt the old contents.
    holder.Process().Wait();
    TQvSharedMemory fresh(name_, 64, 0, true);
    EXPECT_TRUE(fresh.WasCreated());
    ASSERT_TRUE(fresh.Acquire(false, 0));
    // A creator's first acquisition has no earlier change to report, and the 64 zero bytes below
    // show that nothing of "kept" came through.
    EXPECT_FALSE(fresh.Modified());
    const auto* data = static_cast<const uint8_t*>(fresh.DataPointer());
    EXPECT_EQ(std::vector<uint8_t>(64, 0), std::vector<uint8_t>(data, data + 64));
    fresh.Release();
  }
}

// Every account can write a block's file and cut it short; touching the lost pages would
// kill every holder of the block. A holder keeps its view between acquisitions and checks
// the file again when the block changed since it last looked.
TEST_F(SharedMemoryProcesses, AFileCutShortByAnotherAccountIsCorruptionAndNoCrash) {
#ifdef _WIN32
  GTEST_SKIP() << "about Linux files: a Windows section keeps its size while anyone maps it";
#else
  ASSERT_EQ("ok created", peer_.Ask("open " + name_ + " 5 100000 1"));
  ASSERT_EQ("ok", peer_.Ask("acquire w 1000"));
  ASSERT_EQ("ok", peer_.Ask("write " + std::string(10000, 'd')));
  ASSERT_EQ("ok", peer_.Ask("release"));
  TQvSharedMemory copier(name_, 0, 100000, true);  // copies without the lock, through its view
  std::string copy;
  ASSERT_TRUE(copier.CopyWithoutLock(copy));
  {
    // This write gives both the copier and the peer a change they have not looked at yet, so their
    // next access checks the file and doesn't rely on the view they already have.
    TQvSharedMemory writer(name_, 0, 100000, true);
    ASSERT_TRUE(writer.Acquire(true, 1000));
    writer.SetAsString(std::string(9000, 'e'));
    writer.Release();
  }
  // The block now holds 9001 bytes. Cutting at 4096 loses its later pages but keeps the start of
  // the file; cutting at 0 takes that as well. The order matters, since the file only gets
  // shorter.
  for (off_t left : {off_t{4096}, off_t{0}}) {  // the data past the first page, then everything
    SCOPED_TRACE(left);
    ASSERT_TRUE(win32::testing::TruncateMappingFile(name_, left));
    EXPECT_FALSE(copier.CopyWithoutLock(copy)) << "left to the acquisition, which raises";
    // The attempts from here on also prove that a failed acquisition gives the lock back. Had the
    // copier kept its read lock, the peer's "acquire w" would answer "null"; had the peer kept a
    // lock for writing, the read attempt of the new object at the end would return null without
    // raising.
    ExpectRaises<EQvSharedMemory>([&] { copier.Acquire(false, 1000); }, Msg("Shared memory block is corrupted"));
    EXPECT_EQ("err " + Msg("Shared memory block is corrupted"), peer_.Ask("acquire r 1000"));
    EXPECT_EQ("err " + Msg("Shared memory block is corrupted"), peer_.Ask("acquire w 1000"));
    // Construction and acquisition share one lambda, so the error is accepted from whichever of
    // the two notices the damage.
    ExpectRaises<EQvSharedMemory>([&] { TQvSharedMemory(name_, 0, 100000, true).Acquire(false, 1000); },
                                  Msg("Shared memory block is corrupted"));
  }
#endif
}

// Another process writes two texts in turn, as fast as it can, while this one copies the
// block without the lock: every copy taken is one of the texts whole, never a mix.
TEST_F(SharedMemoryProcesses, ACopyWithoutTheLockIsAlwaysOneWholeWrite) {
  // The texts have no character in common and differ in length (5000 and 6300), so a copy with
  // bytes of both, or with the length of the other, equals neither.
  const std::string texts[] = {std::string(5000, 'a'), std::string(300, 'B') + std::string(6000, 'c')};
  TQvSharedMemory block(name_, 0, 100000, true);
  ASSERT_EQ("ok opened", peer_.Ask("open " + name_ + " 0 100000 1"));
  // Send returns without the answer, unlike Ask, so the loop below runs while the peer is writing.
  // The peer's single answer line after its last write ends the loop.
  peer_.Process().Send("stream-write-turns 10000 " + texts[0] + " " + texts[1]);
  int taken = 0, refused = 0;
  std::optional<std::string> done;
  while (!(done = peer_.Process().ReadLine(0))) {
    std::string copy;
    if (!block.CopyWithoutLock(copy)) {
      // A refusal is a legitimate result while a write is under way, so it is counted for the
      // report and not treated as a failure.
      ++refused;
      continue;
    }
    ++taken;
    // The block was created with size 0, and this process may well copy it before the peer gets to
    // work.
    if (copy.empty()) continue;  // before the first write
    ASSERT_TRUE(copy == texts[0] || copy == texts[1]) << copy.size() << " bytes, a mix of the two";
  }
  EXPECT_EQ("ok", *done);
  std::string copy;
  ASSERT_TRUE(block.CopyWithoutLock(copy));
  // The peer writes texts[i % 2] for i from 0 to 9999, so the last write, i = 9999, leaves
  // texts[1].
  EXPECT_EQ(texts[1], copy);
  // The stream wrote the text without an end mark, so the size is 6300 and not 6301. This object
  // has not acquired the block even once; the copy alone brought its size up to date.
  EXPECT_EQ(texts[1].size(), block.Size()) << "the size copied is the size seen";
  RecordProperty("copies", std::to_string(taken) + " taken, " + std::to_string(refused) + " refused");
}

// Only a block written back through its write-ahead copy can tell that no writer is at
// work: any other is refused a copy, and the caller takes the lock.
TEST_F(SharedMemoryProcesses, OnlyAJournaledBlockIsCopiedWithoutTheLock) {
  struct Case {
    const char* label;
    uint32_t size, maxSize;
    bool synchronize;
  };
  for (const Case& c : {Case{"fixed size", 16, 0, true}, Case{"without lock", 0, 1000, false}}) {
    SCOPED_TRACE(c.label);
    TQvSharedMemory block(qvtest::UniqueName("QvShmTest/Proc"), c.size, c.maxSize, c.synchronize);
    std::string copy = "untouched";
    EXPECT_FALSE(block.CopyWithoutLock(copy));
    EXPECT_EQ("untouched", copy);
  }
  TQvSharedMemory journaled(name_, 0, 1000, true);
  // The refusal while held does not depend on who holds the lock: the copying object's own write
  // acquisition counts too, and a copy works again right after the release.
  ASSERT_TRUE(journaled.Acquire(true, 0));
  std::string copy;
  EXPECT_FALSE(journaled.CopyWithoutLock(copy)) << "this object holds it";
  journaled.Release();
  EXPECT_TRUE(journaled.CopyWithoutLock(copy));
}

// Walks through the pairs of holders: a writer shuts out readers and writers, a reader shuts out
// writers only. With a timeout of 0 an attempt fails at once, and each Ask returns after the peer
// has answered, so the order of steps is fixed.
TEST_F(SharedMemoryProcesses, LockReachesAcrossProcesses) {
  ASSERT_EQ("ok created", peer_.Ask("open " + name_ + " 16 0 1"));
  TQvSharedMemory block(name_, 16, 0, true);
  ASSERT_EQ("ok", peer_.Ask("acquire w 0"));
  // A null result means nothing was acquired, so these two failed attempts need no Release.
  EXPECT_EQ(nullptr, block.Acquire(false, 0));
  EXPECT_EQ(nullptr, block.Acquire(true, 0));
  ASSERT_EQ("ok", peer_.Ask("release"));
  ASSERT_EQ("ok", peer_.Ask("acquire r 0"));
  EXPECT_NE(nullptr, block.Acquire(false, 0));
  block.Release();
  EXPECT_EQ(nullptr, block.Acquire(true, 0));
  ASSERT_EQ("ok", peer_.Ask("release"));
  EXPECT_NE(nullptr, block.Acquire(true, 0));
  EXPECT_EQ("null", peer_.Ask("acquire r 0"));
  block.Release();
}

TEST_F(SharedMemoryProcesses, ModifiedSeesWritesOfOtherProcessesOnly) {
  ASSERT_EQ("ok created", peer_.Ask("open " + name_ + " 0 256 1"));
  TQvSharedMemory block(name_, 0, 256, true);
  // This first acquisition sets the state that later changes are measured against.
  ASSERT_TRUE(block.Acquire(false, 0));
  EXPECT_FALSE(block.Modified());
  block.Release();

  ASSERT_EQ("ok", peer_.Ask("acquire w 1000"));
  ASSERT_EQ("ok", peer_.Ask("write from peer"));
  ASSERT_EQ("ok", peer_.Ask("release"));
  // Acquiring for writing reports the peer's change just as acquiring for reading does.
  ASSERT_TRUE(block.Acquire(true, 0));
  EXPECT_TRUE(block.Modified());
  EXPECT_EQ("from peer", block.AsString()) << "the view follows the peer's resize";
  block.SetAsString("from test, longer");
  block.Release();

  ASSERT_EQ("ok", peer_.Ask("acquire r 1000"));
  EXPECT_EQ("ok 1", peer_.Ask("modified"));
  EXPECT_EQ("ok from test, longer", peer_.Ask("read"));
  ASSERT_EQ("ok", peer_.Ask("release"));
  // The peer's previous acquisition already took note of the change, so a second one with no write
  // in between reports none.
  ASSERT_EQ("ok", peer_.Ask("acquire r 1000"));
  EXPECT_EQ("ok 0", peer_.Ask("modified"));
  ASSERT_EQ("ok", peer_.Ask("release"));
  // The last write was this object's own, and an object's own changes are not reported back to it.
  ASSERT_TRUE(block.Acquire(false, 0));
  EXPECT_FALSE(block.Modified()) << "reads elsewhere are no change";
  block.Release();
}

TEST_F(SharedMemoryProcesses, StreamGrowthIsSeenWholeByAnotherProcess) {
  TQvSharedMemory block(name_, 0, 100000, true);
  // The peer opens the block while it is still empty, so its view has to follow the growth to
  // 20001 bytes later on.
  ASSERT_EQ("ok opened", peer_.Ask("open " + name_ + " 0 100000 1"));
  std::string text;
  for (int i = 0; i < 20000; ++i) text += char('a' + i % 26);
  ASSERT_TRUE(block.Acquire(true, 0));
  block.AsStream().SetSize(0);
  // The length is one more than the text's 20000 characters, which stores the terminating zero of
  // c_str() as the end mark.
  block.AsStream().WriteBuffer(text.c_str(), 20001);
  // The stream's data is complete here, but the write lock is held until Release, so no other
  // process gets in before the write-back.
  EXPECT_EQ("null", peer_.Ask("acquire r 0"));
  block.Release();
  ASSERT_EQ("ok", peer_.Ask("acquire r 1000"));
  EXPECT_EQ("ok 20001", peer_.Ask("size"));
  EXPECT_EQ("ok " + text, peer_.Ask("read"));
  ASSERT_EQ("ok", peer_.Ask("release"));
  qvtest::RawMapping raw(name_, 40);
  // 20041 is the 20001 bytes of data plus the 40 bytes in front of them. The field at offset 20
  // holds the committed length in whole pages, which is 20480 with pages of 4096 bytes.
  EXPECT_EQ(qvtest::WholePages(20041), raw.Le32(20));
}

TEST_F(SharedMemoryProcesses, SnapshotKeepsTheBytesAnotherProcessReplaced) {
  TQvSharedMemory block(name_, 32, 0, true);
  ASSERT_EQ("ok opened", peer_.Ask("open " + name_ + " 32 0 1"));
  ASSERT_TRUE(block.Acquire(false, 0));
  block.AsString();
  auto snapshot = block.Snapshot();
  block.Release();
  ASSERT_EQ("ok", peer_.Ask("acquire w 1000"));
  ASSERT_EQ("ok", peer_.Ask("write changed"));
  ASSERT_EQ("ok", peer_.Ask("release"));
  // The new block was filled with zeros, so its text was empty when the snapshot was taken. The
  // snapshot still covers the full 32 bytes, not just the text.
  EXPECT_EQ("", snapshot->AsString());
  EXPECT_EQ(32u, snapshot->Size());
  ASSERT_TRUE(block.Acquire(false, 0));
  EXPECT_EQ("changed", block.AsString());
  block.Release();
}

TEST_F(SharedMemoryProcesses, InitializationMutexOfADeadOpenerIsTakenOver) {
  // The peer takes the mutex that guards opening but does not create the block. Dying as its owner
  // must neither block the next opener until its timeout nor make it raise, and that opener is
  // then the creator.
  ASSERT_EQ("ok", peer_.Ask("hold-mutex " + name_ + "$MTX"));
  peer_.Process().Kill();
  peer_.Process().Wait();
  TQvSharedMemory block(name_, 16, 0, true);
  EXPECT_TRUE(block.WasCreated());
}

TEST_F(SharedMemoryProcesses, InitializationMutexHeldTooLongRaises) {
  ASSERT_EQ("ok", peer_.Ask("hold-mutex " + name_ + "$MTX"));
  // The peer stays alive and keeps the mutex, so the wait of 200 milliseconds runs out. Only the
  // start of the message is compared because more text follows it.
  EXPECT_THAT([&] { TQvSharedMemory block(name_, 16, 0, true, 200); },
              ThrowsMessage<EQvSharedMemory>(StartsWith(Msg("Timeout waiting on the initialization mutex. "))));
}

TEST_F(SharedMemoryProcesses, InitializationMutexWaitDefaultsToTenSeconds) {
  TQvSharedMemory block(name_, 16, 0, true);
  EXPECT_EQ(10000u, block.InitMutexTimeout());
  // The second object opens the same block while the first still has it, so the timeout belongs to
  // the object and not to the block.
  EXPECT_EQ(200u, TQvSharedMemory(name_, 16, 0, true, 200).InitMutexTimeout());
}

}  // namespace
}  // namespace qv

// Processes killed at the exact moments of a write-back and of a resize: every other
// process finds the block's old contents or its new ones whole, and opens it meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "qvsharedevents/QvSharedMemory.h"
#include "shared_memory/SharedMemoryTestSupport.h"

namespace qv {
namespace {

using qvtest::ShmPeer;

constexpr uint32_t kMaxSize = 64 * 1024;

// Text whose every position differs from its neighbours, so a mix of two shows.
std::string Pattern(char first, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text += static_cast<char>(first + static_cast<int>(i % 23));
  return text;
}

// The test's own object holds the block (and so its write-ahead copy) open across kills.
class KilledWriterTest : public ::testing::Test {
protected:
  std::string OpenCommand() const { return "open " + name_ + " 0 " + std::to_string(kMaxSize) + " 1"; }
  void Store(const std::string& text) {
    ASSERT_TRUE(block_.Acquire(true, 10000));
    block_.AsStream().SetSize(0);
    block_.AsStream().WriteBuffer(text.data(), static_cast<uint32_t>(text.size()));
    block_.Release();
  }
  std::string ReadHere() {
    if (!block_.Acquire(false, 10000)) return "<not acquired>";
    std::string text = block_.AsString();
    block_.Release();
    return text;
  }
  uint64_t ChangeCount() const { return qvtest::RawMapping(name_, 40).Le64(24); }
  // A peer that stops at `point` while it runs `command` (holding the write lock there)
  // and is killed at that point.
  void KillAt(const std::string& point, const std::string& command) {
    ShmPeer peer;
    ASSERT_EQ("ok opened", peer.Ask(OpenCommand()));
    ASSERT_EQ("ok", peer.Ask("stop-at " + point));
    ASSERT_EQ("stopped " + point, peer.Ask(command));
    peer.Process().Kill();
    peer.Process().Wait();
  }

  const std::string name_ = qvtest::UniqueName("QvShmTest/Crash");
  TQvSharedMemory block_{name_, 0, kMaxSize, true};
  const std::string old_ = Pattern('a', 3000);
};

struct WriteCase {
  const char* Point;  // where the writer is killed
  bool SeesNew;
  size_t NewLength;
};

std::string WriteCaseName(const ::testing::TestParamInfo<WriteCase>& info) {
  std::string point = info.param.Point;
  return point.substr(point.find('.') + 1) + (info.param.NewLength > 3000 ? "_Growing" : "_Shrinking");
}

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.Point << ", " << c.NewLength << " bytes"; }

class KilledWriter : public KilledWriterTest, public ::testing::WithParamInterface<WriteCase> {};

// The process that takes the lock over next finishes the dead writer's write-back from
// its copy once the copy was marked complete; before that the block was never touched.
TEST_P(KilledWriter, LeavesTheOldContentsOrTheNewWhole) {
  const std::string newText = Pattern('A', GetParam().NewLength);
  Store(old_);
  const uint64_t before = ChangeCount();
  ShmPeer reader;
  ASSERT_EQ("ok opened", reader.Ask(OpenCommand()));

  KillAt(GetParam().Point, "stream-write " + newText);

  const std::string& expected = GetParam().SeesNew ? newText : old_;
  ASSERT_EQ("ok", reader.Ask("acquire r 10000"));
  EXPECT_EQ("ok " + expected, reader.Ask("read"));
  ASSERT_EQ("ok", reader.Ask("release"));
  EXPECT_EQ(expected, ReadHere());
  EXPECT_EQ(before + (GetParam().SeesNew ? 1 : 0), ChangeCount()) << "the write counts once";

  Store("after");
  ASSERT_EQ("ok", reader.Ask("acquire r 10000"));
  EXPECT_EQ("ok after", reader.Ask("read")) << "a stale copy is never finished again";
  ASSERT_EQ("ok", reader.Ask("release"));
}

// A copy taken without the lock, while the writer stops at each moment of its write-back
// with the lock held and after it was killed there: the old contents whole, or none
// once the block may be changing, until the next owner of the lock finishes the write.
TEST_P(KilledWriter, IsCopiedWithoutTheLockOnlyWhileTheBlockIsWhole) {
  const std::string newText = Pattern('A', GetParam().NewLength);
  const bool changing = GetParam().SeesNew;
  Store(old_);
  TQvSharedMemory reader(name_, 0, kMaxSize, true);
  std::string copy;
  ASSERT_TRUE(reader.CopyWithoutLock(copy));
  EXPECT_EQ(old_, copy);

  ShmPeer writer;
  ASSERT_EQ("ok opened", writer.Ask(OpenCommand()));
  ASSERT_EQ("ok", writer.Ask("stop-at " + std::string(GetParam().Point)));
  ASSERT_EQ("stopped " + std::string(GetParam().Point), writer.Ask("stream-write " + newText));
  for (const char* moment : {"stopped", "killed"}) {
    SCOPED_TRACE(moment);
    copy = "untouched";
    EXPECT_EQ(!changing, reader.CopyWithoutLock(copy));
    EXPECT_EQ(changing ? "untouched" : old_, copy);
    if (std::string(moment) == "stopped") {
      writer.Process().Kill();
      writer.Process().Wait();
    }
  }

  EXPECT_EQ(changing ? newText : old_, ReadHere());  // its lock taken over, the write ends
  ASSERT_TRUE(reader.CopyWithoutLock(copy));
  EXPECT_EQ(changing ? newText : old_, copy);
  ASSERT_TRUE(reader.Acquire(false, 0));
  EXPECT_FALSE(reader.Modified()) << "what was copied counts as seen";
  reader.Release();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, KilledWriter,
    ::testing::Values(WriteCase{"SharedMemory.PagesCommitted", false, 9000},
                      WriteCase{"SharedMemory.JournalFilled", false, 9000},
                      WriteCase{"SharedMemory.JournalMarked", true, 9000},
                      WriteCase{"SharedMemory.Resized", true, 9000}, WriteCase{"SharedMemory.Copied", true, 9000},
                      WriteCase{"SharedMemory.Counted", true, 9000}, WriteCase{"SharedMemory.JournalFilled", false, 10},
                      WriteCase{"SharedMemory.Resized", true, 10}, WriteCase{"SharedMemory.Copied", true, 10}),
    WriteCaseName);

TEST_F(KilledWriterTest, WriteBackFinishedHalfwayIsFinishedByTheNextOwner) {
  const std::string newText = Pattern('A', 9000);
  Store(old_);
  const uint64_t before = ChangeCount();
  KillAt("SharedMemory.Resized", "stream-write " + newText);
  KillAt("SharedMemory.RollingForward", "acquire r 10000");
  EXPECT_EQ(newText, ReadHere());
  EXPECT_EQ(before + 1, ChangeCount());
}

struct GrowCase {
  const char* Name;
  bool AcquireFirst;    // the command needs the block held for writing
  const char* Command;  // grows the block to 20000 bytes
};

void PrintTo(const GrowCase& c, std::ostream* out) { *out << c.Name; }

class StoppedGrower : public KilledWriterTest, public ::testing::WithParamInterface<GrowCase> {};

// Openers read the header under the initialization mutex alone, while a writer may be in
// the middle of a resize: the size they find never lies beyond the committed pages.
TEST_P(StoppedGrower, OpensBeforeAndAfterItIsKilled) {
  Store(old_);
  ShmPeer grower;
  ASSERT_EQ("ok opened", grower.Ask(OpenCommand()));
  ASSERT_EQ("ok", grower.Ask("stop-at SharedMemory.PagesCommitted"));
  if (GetParam().AcquireFirst) {
    ASSERT_EQ("ok", grower.Ask("acquire w 10000"));
  }
  ASSERT_EQ("stopped SharedMemory.PagesCommitted", grower.Ask(std::string(GetParam().Command) + Pattern('A', 20000)));

  TQvSharedMemory opener(name_, 0, kMaxSize, true);
  EXPECT_EQ(old_.size(), opener.Size());
  ShmPeer other;
  EXPECT_EQ("ok opened", other.Ask(OpenCommand()));

  grower.Process().Kill();
  grower.Process().Wait();
  TQvSharedMemory later(name_, 0, kMaxSize, true);
  ASSERT_TRUE(later.Acquire(false, 10000));
  EXPECT_EQ(old_, later.AsString());
  later.Release();
  ASSERT_EQ("ok", other.Ask("acquire r 10000"));
  EXPECT_EQ("ok " + old_, other.Ask("read"));
  ASSERT_EQ("ok", other.Ask("release"));
}

INSTANTIATE_TEST_SUITE_P(Resizes, StoppedGrower,
                         ::testing::Values(GrowCase{"Block", true, "write "},
                                           GrowCase{"WriteAheadCopy", false, "stream-write "}),
                         [](const ::testing::TestParamInfo<GrowCase>& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace qv

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sync/QvSync.h"
#include "sync/SyncTestSupport.h"

using namespace qv;
using qvtest::ExpectSyncError;
using qvtest::SyncPeer;

namespace {

// Holds a lock on a thread of its own (the write lock is a mutex owned by a thread) until
// destroyed.
class ThreadHolder {
public:
  ThreadHolder(const std::string& name, bool forWriting)
      : thread_([this, name, forWriting, release = release_.get_future()] {
          TQvSWMR lock(name);
          locked_.set_value(forWriting ? lock.LockForWriting(5000) : lock.LockForReading(5000));
          release.wait();
        }) {
    EXPECT_TRUE(locked_.get_future().get());
  }
  ~ThreadHolder() {
    release_.set_value();
    thread_.join();
  }

private:
  std::promise<bool> locked_;
  std::promise<void> release_;
  std::thread thread_;
};

class SWMRTest : public ::testing::Test {
protected:
  std::string Command(const std::string& verb, int timeoutMs) const {
    return verb + " " + name_ + " " + std::to_string(timeoutMs);
  }
  const std::string name_ = qvtest::UniqueName("Qv/Test/SWMR/");
};

TEST(SWMRNames, BlankNamesAreRejected) {
  for (const std::string& name : {std::string(), std::string("   "), std::string("\t \r\n\x01")})
    ExpectSyncError([&] { TQvSWMR lock(name); }, "Name is not set");
}

TEST_F(SWMRTest, SurroundingBlanksBelongToTheName) {
  TQvSWMR padded(" " + name_ + " ");
  EXPECT_EQ(padded.Name(), " " + name_ + " ");
  ASSERT_TRUE(padded.LockForWriting(0));
  TQvSWMR plain(name_);
  EXPECT_TRUE(plain.LockForWriting(0));
}

struct HolderCase {
  const char* label;
  bool inOtherProcess;
  bool holdsWrite;
};
// Test names and failure messages show the case by its label.
void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.label; }

class SWMRHolderTest : public SWMRTest, public ::testing::WithParamInterface<HolderCase> {};

// Another object of the same name, in this process or in another one, is let in exactly
// as the holder's mode allows; a refused time-out of 0 leaves nothing held.
TEST_P(SWMRHolderTest, HolderAdmitsOnlyWhatItsModeAllows) {
  const HolderCase& holder = GetParam();
  std::optional<SyncPeer> peer;
  std::optional<ThreadHolder> thread;
  if (holder.inOtherProcess) {
    peer.emplace();
    ASSERT_EQ(peer->Lock(Command(holder.holdsWrite ? "write" : "read", 5000)), "locked");
  } else {
    thread.emplace(name_, holder.holdsWrite);
  }

  TQvSWMR other(name_);
  EXPECT_EQ(other.LockForReading(0), !holder.holdsWrite);
  EXPECT_EQ(other.LockState(), holder.holdsWrite ? swmrNone : swmrRead);
  if (other.LockCount() > 0) other.Unlock();
  EXPECT_FALSE(other.LockForWriting(0));
  EXPECT_EQ(other.LockState(), swmrNone);
  EXPECT_EQ(other.LockCount(), 0);
  SyncPeer third;
  EXPECT_EQ(third.Lock(Command("read", 0)), holder.holdsWrite ? "timeout" : "locked");
  if (!holder.holdsWrite) {
    EXPECT_EQ(third.Ask("unlock"), "ok");
  }

  if (peer) {
    EXPECT_EQ(peer->Ask("unlock"), "ok");
  }
  thread.reset();
  EXPECT_TRUE(other.LockForWriting(5000));
}

INSTANTIATE_TEST_SUITE_P(Holders, SWMRHolderTest,
                         ::testing::Values(HolderCase{"ReaderInAnotherProcess", true, false},
                                           HolderCase{"WriterInAnotherProcess", true, true},
                                           HolderCase{"ReaderOnAnotherThread", false, false},
                                           HolderCase{"WriterOnAnotherThread", false, true}),
                         [](const auto& row) { return std::string(row.param.label); });

// The mutex is recursive for its owning thread; the lock objects must not be.
TEST_F(SWMRTest, TwoObjectsOnOneThreadExcludeEachOtherWhileEachNestsItsOwnLock) {
  TQvSWMR writer(name_);
  TQvSWMR other(name_);
  ASSERT_TRUE(writer.LockForWriting(0));
  ASSERT_TRUE(writer.LockForReading(0));
  for (win32::DWORD timeout : {0u, 30u}) {
    EXPECT_FALSE(other.LockForWriting(timeout));
    EXPECT_FALSE(other.LockForReading(timeout));
    EXPECT_EQ(other.LockState(), swmrNone);
    EXPECT_EQ(other.LockCount(), 0);
  }
  writer.Unlock();
  EXPECT_FALSE(other.LockForReading(0)) << "held until the last unlock";
  writer.Unlock();

  ASSERT_TRUE(other.LockForWriting(0));
  EXPECT_FALSE(writer.LockForWriting(0));
  EXPECT_FALSE(writer.LockForReading(0));
  SyncPeer peer;
  EXPECT_EQ(peer.Lock(Command("read", 0)), "timeout");
  other.Unlock();
  ASSERT_TRUE(writer.LockForReading(0));
  EXPECT_TRUE(other.LockForReading(0));
  EXPECT_FALSE(TQvSWMR(name_).LockForWriting(0));
  other.Unlock();
  writer.Unlock();
  EXPECT_TRUE(TQvSWMR(name_).LockForWriting(0));
}

TEST_F(SWMRTest, ManyReadersAtOnceAndTheLastToLeaveLetsAWaitingWriterIn) {
  std::vector<std::unique_ptr<SyncPeer>> readers;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(std::make_unique<SyncPeer>());
    ASSERT_EQ(readers.back()->Lock(Command("read", 0)), "locked") << "reader " << i;
  }
  TQvSWMR local(name_);
  ASSERT_TRUE(local.LockForReading(0));
  SyncPeer writer;
  ASSERT_TRUE(writer.StartLock(Command("write", 10000)));

  local.Unlock();
  TQvSWMR probe(name_);
  for (auto& reader : readers) {
    EXPECT_FALSE(probe.LockForWriting(0));
    EXPECT_EQ(reader->Ask("unlock"), "ok");
  }
  EXPECT_EQ(writer.Answer(), "locked");
}

TEST_F(SWMRTest, ReadersKeepEnteringWhileAWriterWaits) {
  SyncPeer reader, writer;
  ASSERT_EQ(reader.Lock(Command("read", 0)), "locked");
  ASSERT_TRUE(writer.StartLock(Command("write", 10000)));
  TQvSWMR local(name_);
  EXPECT_TRUE(local.LockForReading(0));
  local.Unlock();
  EXPECT_EQ(reader.Ask("unlock"), "ok");
  EXPECT_EQ(writer.Answer(), "locked");
}

TEST_F(SWMRTest, ReadRequestInsideAWriteLockNestsUntilTheLastUnlock) {
  SyncPeer observer;
  TQvSWMR lock(name_);
  ASSERT_TRUE(lock.LockForWriting(0));
  EXPECT_TRUE(lock.LockForReading(0));
  EXPECT_TRUE(lock.LockForWriting(0));
  EXPECT_EQ(lock.LockState(), swmrWrite);
  EXPECT_EQ(lock.LockCount(), 3);
  lock.Unlock();
  lock.Unlock();
  EXPECT_EQ(lock.LockState(), swmrWrite);
  EXPECT_EQ(observer.Lock(Command("read", 0)), "timeout");
  lock.Unlock();
  EXPECT_EQ(lock.LockState(), swmrNone);
  EXPECT_EQ(observer.Lock(Command("read", 0)), "locked");
}

TEST_F(SWMRTest, NestedReadLockCountsOnceAndWriteRequestInsideItRaises) {
  SyncPeer observer;
  TQvSWMR lock(name_);
  ASSERT_TRUE(lock.LockForReading(0));
  ASSERT_TRUE(lock.LockForReading(0));
  ExpectSyncError([&] { (void)lock.LockForWriting(0); }, "Already locked for read access: " + name_);
  EXPECT_EQ(lock.LockState(), swmrRead);
  EXPECT_EQ(lock.LockCount(), 2);
  lock.Unlock();
  EXPECT_EQ(observer.Lock(Command("write", 0)), "timeout");
  lock.Unlock();
  EXPECT_EQ(observer.Lock(Command("write", 0)), "locked");
  ExpectSyncError([&] { lock.Unlock(); }, "Not locked: " + name_);
}

TEST_F(SWMRTest, DestructionReleasesANestedLock) {
  for (bool write : {false, true}) {
    {
      TQvSWMR lock(name_);
      ASSERT_TRUE(write ? lock.LockForWriting(0) : lock.LockForReading(0));
      ASSERT_TRUE(lock.LockForReading(0));
    }
    SyncPeer observer;
    EXPECT_EQ(observer.Lock(Command("write", 0)), "locked") << (write ? "writer" : "reader");
  }
}

TEST_F(SWMRTest, WriterKilledWhileHoldingTheLockLetsTheNextWaiterIn) {
  for (const char* waiter : {"read", "write"}) {
    SyncPeer holder, next;
    ASSERT_EQ(holder.Lock(Command("write", 0)), "locked");
    ASSERT_TRUE(next.StartLock(Command(waiter, 10000)));
    holder.Kill();
    EXPECT_EQ(next.Answer(), "locked") << waiter;
  }
}

// The owner that takes the mutex over from a writer that died is told once, inside its
// lock call, whether it came to read or to write; a handler that raises ends that call
// and leaves the lock free.
TEST_F(SWMRTest, OwnerAfterAKilledWriterIsToldOnceInsideItsLockCall) {
  for (const bool forWriting : {false, true}) {
    SCOPED_TRACE(forWriting ? "writer" : "reader");
    for (const bool raising : {false, true}) {
      TQvSWMR lock(name_);  // keeps the lock's objects alive across the kill
      SyncPeer holder;
      ASSERT_EQ(holder.Lock(Command("write", 0)), "locked");
      holder.Kill();
      SyncPeer observer;
      int told = 0;
      lock.SetOnAbandoned([&] {
        ++told;
        EXPECT_EQ(observer.Lock(Command("read", 0)), "timeout") << "the handler runs with the mutex held";
        if (raising) throw EQvSync("repair failed");
      });
      auto take = [&] { return forWriting ? lock.LockForWriting(5000) : lock.LockForReading(5000); };
      if (raising) {
        ExpectSyncError(take, "repair failed");
        EXPECT_EQ(lock.LockState(), swmrNone);
        TQvSWMR other(name_);
        EXPECT_TRUE(other.LockForWriting(0));
      } else {
        ASSERT_TRUE(take());
        lock.Unlock();
        ASSERT_TRUE(take());
        lock.Unlock();
      }
      EXPECT_EQ(told, 1);
    }
  }
}

// A reader that came and went beside a live one, and then closed its handles, must leave
// the live reader counted.
TEST_F(SWMRTest, ReaderThatLeftBesideALiveOneLeavesItCounted) {
  SyncPeer live, passing;
  ASSERT_EQ(live.Lock(Command("read", 0)), "locked");
  ASSERT_EQ(passing.Lock(Command("read", 0)), "locked");
  EXPECT_EQ(passing.Ask("unlock"), "ok");  // also closes its lock object
  passing.Kill();
  TQvSWMR writer(name_);
  EXPECT_FALSE(writer.LockForWriting(500));
  EXPECT_EQ(live.Ask("unlock"), "ok");
  EXPECT_TRUE(writer.LockForWriting(0));
}

struct DeadReaderCase {
  const char* label;
  int dead;
  int live;
};
void PrintTo(const DeadReaderCase& c, std::ostream* out) { *out << c.label; }

class SWMRDeadReaderTest : public SWMRTest, public ::testing::WithParamInterface<DeadReaderCase> {};

// Read locks of killed readers stop counting; those of live readers still hold writers off.
TEST_P(SWMRDeadReaderTest, WaitingWriterGetsInOnceOnlyDeadReadersRemain) {
  const DeadReaderCase& readers = GetParam();
  std::vector<std::unique_ptr<SyncPeer>> dead, live;
  for (int i = 0; i < readers.dead + readers.live; ++i) {
    auto& group = i < readers.dead ? dead : live;
    group.push_back(std::make_unique<SyncPeer>());
    ASSERT_EQ(group.back()->Lock(Command("read", 0)), "locked");
  }
  SyncPeer writer;
  ASSERT_TRUE(writer.StartLock(Command("write", readers.live ? 1500 : 3000)));
  for (auto& reader : dead) reader->Kill();
  EXPECT_EQ(writer.Answer(), readers.live ? "timeout" : "locked");
  if (readers.live) {
    for (auto& reader : live) EXPECT_EQ(reader->Ask("unlock"), "ok");
    EXPECT_EQ(writer.Lock(Command("write", 3000)), "locked");
  }
  EXPECT_EQ(writer.Ask("unlock"), "ok");

  // The lock is sound again: a reader and then a writer get in at once.
  TQvSWMR local(name_);
  EXPECT_TRUE(local.LockForReading(0));
  local.Unlock();
  EXPECT_TRUE(local.LockForWriting(0));
}

// A process beyond the most that can have a lock open is told so, naming the lock (the
// peers here admit two: this process and the first peer).
TEST_F(SWMRTest, ProcessBeyondTheLimitIsToldTheLockHasTooManyProcesses) {
  TQvSWMR here(name_);
  const std::vector<std::string> limit = {"QV_WIN32_UNDO_PROCESSES=2"};
  qvtest::SyncPeer first(limit), second(limit);
  ASSERT_EQ(first.Lock(Command("read", 0)), "locked");
  EXPECT_EQ(second.Ask(Command("read", 0)), "err Lock \"" + name_ + "\": too many processes have it open (at most 2)");
}

INSTANTIATE_TEST_SUITE_P(Readers, SWMRDeadReaderTest,
                         ::testing::Values(DeadReaderCase{"OneDead", 1, 0}, DeadReaderCase{"TwoDead", 2, 0},
                                           DeadReaderCase{"OneDeadOneLive", 1, 1},
                                           // more than the 128 processes a lock once admitted
                                           DeadReaderCase{"ManyDead", 150, 0}),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace

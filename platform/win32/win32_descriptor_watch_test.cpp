// Descriptors watched from the message loop: what each is reported ready for, deadlines,
// watches changed or dropped by the handlers of the same pass, nesting, and many at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32DescriptorWatch.h"
#include "platform/win32/Win32SignalPump.h"

using namespace win32;
using namespace std::chrono_literals;

namespace {

using TClock = TDescriptorWatch::TClock;

// Two connected stream sockets, closed when it goes; either end may be closed earlier.
class SocketPair {
public:
  SocketPair() {
    int fds[2];
    // Non-blocking mode is what ends the loops in Drain and FillMine: on an empty or full buffer
    // the call returns -1 instead of sleeping.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
      throw std::runtime_error("socketpair");
    mine_ = fds[0];
    peer_ = fds[1];
  }
  ~SocketPair() {
    CloseMine();
    ClosePeer();
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;

  int Mine() const { return mine_; }
  void PeerWrites() const { ASSERT_EQ(write(peer_, "x", 1), 1); }
  void Drain() const {
    char buffer[64];
    // Ends on 0 as well as on -1, so it stops both when the buffer is empty and when the peer has
    // closed.
    while (read(mine_, buffer, sizeof buffer) > 0) {
    }
  }
  void FillMine() const {
    const std::string block(65536, 'x');
    // A partial write still counts as progress; the loop ends only when no byte fits. Nothing
    // reads the peer's end, so the room does not come back.
    while (write(mine_, block.data(), block.size()) > 0) {
    }
  }
  // The -1 keeps the destructor from closing the same number twice, when it might already belong
  // to another descriptor.
  void ClosePeer() {
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }
  void CloseMine() {
    if (mine_ >= 0) close(mine_);
    mine_ = -1;
  }
  // Puts this end at `fd` or above, for descriptors that select() could not take.
  void MoveMineAbove(int fd) {
    // The kernel picks the lowest free number from `fd` up, so repeated calls with one `fd` give
    // different descriptors. If it fails, the assertion returns before the close and `mine_` stays
    // usable.
    const int moved = fcntl(mine_, F_DUPFD_CLOEXEC, fd);
    ASSERT_GE(moved, fd);
    close(mine_);
    mine_ = moved;
  }

private:
  int mine_ = -1, peer_ = -1;
};

// Every call of a watch's handler, with what it was given.
struct Calls {
  std::vector<unsigned> Events;
  // The handler keeps a pointer to this object, so a Calls must outlive the watch; the tests
  // declare it first for that reason.
  TDescriptorWatch::THandler Recorder() {
    return [this](unsigned events) { Events.push_back(events); };
  }
};

// Runs the loop without blocking until nothing more is served.
void PumpPending() {
  // Several passes rather than one, so that a handler called again when it should not be shows up
  // in the counts.
  for (int i = 0; i < 5; ++i) PumpMessages(0);
}

struct ReadyCase {
  std::string Name;
  unsigned Asked;
  // A plain function pointer, so the lambdas in the table cannot capture; all they act on comes
  // through the argument.
  void (*Prepare)(SocketPair&);
  unsigned Expected;  // 0: the handler is not called
};

class DescriptorWatchReady : public ::testing::TestWithParam<ReadyCase> {};

TEST_P(DescriptorWatchReady, ReportsWhatWasAskedForAndIsReady) {
  const ReadyCase& test = GetParam();
  SocketPair sockets;
  test.Prepare(sockets);
  Calls calls;
  TDescriptorWatch watch(calls.Recorder());
  watch.Watch(sockets.Mine(), test.Asked);
  PumpPending();
  if (test.Expected == 0) {
    EXPECT_TRUE(calls.Events.empty());
  } else {
    // Nothing drains the socket here, so the handler may run again on later passes; only the first
    // report is compared.
    ASSERT_FALSE(calls.Events.empty());
    EXPECT_EQ(calls.Events.front(), test.Expected);
  }
}

// Failed comes without being asked for: with the peer closed, a watch for Writable gets Writable |
// Failed, as a hung-up socket also counts as writable. A mask of 0 stays silent even with a byte
// waiting.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorWatchReady,
    ::testing::Values(
        ReadyCase{"ReadableOnceDataCame", TDescriptorWatch::Readable, [](SocketPair& s) { s.PeerWrites(); },
                  TDescriptorWatch::Readable},
        ReadyCase{"NotToldWritableWhenAskedReadable", TDescriptorWatch::Readable, [](SocketPair&) {}, 0},
        ReadyCase{"WritableWithRoom", TDescriptorWatch::Writable, [](SocketPair&) {}, TDescriptorWatch::Writable},
        ReadyCase{"NotWritableWhenFull", TDescriptorWatch::Writable, [](SocketPair& s) { s.FillMine(); }, 0},
        ReadyCase{"BothWhenBothAskedAndReady", TDescriptorWatch::Readable | TDescriptorWatch::Writable,
                  [](SocketPair& s) { s.PeerWrites(); }, TDescriptorWatch::Readable | TDescriptorWatch::Writable},
        ReadyCase{"HangUpFailsWhateverWasAsked", TDescriptorWatch::Writable, [](SocketPair& s) { s.ClosePeer(); },
                  TDescriptorWatch::Writable | TDescriptorWatch::Failed},
        ReadyCase{"NothingAskedNothingTold", 0, [](SocketPair& s) { s.PeerWrites(); }, 0}),
    [](const ::testing::TestParamInfo<ReadyCase>& test) { return test.param.Name; });

TEST(DescriptorWatch, IsCalledWhileReadyAndNoMoreOnceDrained) {
  SocketPair sockets;
  Calls calls;
  TDescriptorWatch watch(calls.Recorder());
  watch.Watch(sockets.Mine(), TDescriptorWatch::Readable);
  sockets.PeerWrites();
  // The byte is left unread, so two passes make two calls: readiness is reported for as long as it
  // lasts, not just when it begins.
  PumpMessages(0);
  PumpMessages(0);
  EXPECT_EQ(calls.Events.size(), 2u);
  sockets.Drain();
  PumpPending();
  EXPECT_EQ(calls.Events.size(), 2u);
}

TEST(DescriptorWatch, ADeadlineFiresOnceAndEndsTheWait) {
  Calls calls;
  TDescriptorWatch watch(calls.Recorder());
  // No descriptor is given: a deadline alone is enough for a watch to be served.
  watch.SetDeadline(TClock::now() + 20ms);
  // Far longer than the deadline: the loop returns once the watch has run.
  PumpMessages(60000);
  ASSERT_EQ(calls.Events, std::vector<unsigned>{TDescriptorWatch::TimedOut});
  // Passing uses the deadline up, so five more passes add no call.
  PumpPending();
  EXPECT_EQ(calls.Events.size(), 1u);
}

TEST(DescriptorWatch, ADeadlineGoneBeforeItPassesDoesNotFire) {
  Calls calls;
  TDescriptorWatch watch(calls.Recorder());
  // Already due when set, yet nothing runs until the loop does, which leaves time to take it back.
  watch.SetDeadline(TClock::now());
  watch.SetDeadline(std::nullopt);
  PumpPending();
  EXPECT_TRUE(calls.Events.empty());
}

TEST(DescriptorWatch, AWatchDroppedByAnEarlierHandlerOfThePassIsNotCalled) {
  SocketPair first, second;
  first.PeerWrites();
  second.PeerWrites();
  int called = 0;
  std::unique_ptr<TDescriptorWatch> a, b;
  // Each handler destroys the other watch, so the test holds whichever is served first. Both
  // descriptors are ready in the same pass, and the loop must notice that the second watch is gone
  // before calling it.
  a = std::make_unique<TDescriptorWatch>([&](unsigned) {
    ++called;
    b.reset();
  });
  b = std::make_unique<TDescriptorWatch>([&](unsigned) {
    ++called;
    a.reset();
  });
  a->Watch(first.Mine(), TDescriptorWatch::Readable);
  b->Watch(second.Mine(), TDescriptorWatch::Readable);
  PumpMessages(0);
  EXPECT_EQ(called, 1);
  EXPECT_TRUE(!a || !b);
}

TEST(DescriptorWatch, AHandlerMayDropItsOwnWatch) {
  SocketPair sockets;
  sockets.PeerWrites();
  int called = 0;
  std::unique_ptr<TDescriptorWatch> watch;
  watch = std::make_unique<TDescriptorWatch>([&](unsigned) {
    ++called;
    // This destroys the watch whose handler is running, so the handler uses nothing it captured
    // afterwards, and the loop must not touch the watch once the call returns.
    watch.reset();
  });
  watch->Watch(sockets.Mine(), TDescriptorWatch::Readable);
  PumpPending();
  EXPECT_EQ(called, 1);
  EXPECT_EQ(watch, nullptr);
}

TEST(DescriptorWatch, AWatchChangedByAnEarlierHandlerIsToldOnlyWhatItStillAsks) {
  SocketPair sockets[2];
  std::vector<unsigned> calls[2];
  std::unique_ptr<TDescriptorWatch> watches[2];
  bool changed = false;
  for (int i = 0; i < 2; ++i) {
    sockets[i].PeerWrites();
    // The first handler to run asks the other's readable descriptor for Writable only.
    watches[i] = std::make_unique<TDescriptorWatch>([&, i](unsigned events) {
      calls[i].push_back(events);
      // Drained so that this watch is not served again in the second pass, which is meant for the
      // other one.
      sockets[i].Drain();
      if (!std::exchange(changed, true)) watches[1 - i]->Watch(sockets[1 - i].Mine(), TDescriptorWatch::Writable);
    });
    watches[i]->Watch(sockets[i].Mine(), TDescriptorWatch::Readable);
  }
  PumpMessages(0);
  // The other descriptor was readable when the pass began, but its watch no longer asks for that,
  // so a single call is made in all.
  ASSERT_EQ(calls[0].size() + calls[1].size(), 1u);
  // The index of the watch not called yet: if calls[0] is empty, it is 0. Its byte is still
  // unread, yet the next pass must report Writable alone.
  const int other = calls[0].empty() ? 0 : 1;
  PumpMessages(0);
  EXPECT_EQ(calls[other], std::vector<unsigned>{TDescriptorWatch::Writable});
}

TEST(DescriptorWatch, AHandlerIsNotReenteredByALoopNestedInIt) {
  SocketPair mine, other;
  mine.PeerWrites();
  int outerCalls = 0, otherCalls = 0;
  TDescriptorWatch outer([&](unsigned) {
    ++outerCalls;
    // Gives the nested loop something to serve, which shows that it still runs other watches while
    // this handler is busy. Re-entry would push outerCalls above 1.
    other.PeerWrites();
    PumpMessages(0);  // its own descriptor is still readable
    mine.Drain();
  });
  TDescriptorWatch inner([&](unsigned) {
    ++otherCalls;
    other.Drain();
  });
  outer.Watch(mine.Mine(), TDescriptorWatch::Readable);
  inner.Watch(other.Mine(), TDescriptorWatch::Readable);
  PumpMessages(0);
  EXPECT_EQ(outerCalls, 1);
  EXPECT_EQ(otherCalls, 1);
}

TEST(DescriptorWatch, ManyDescriptorsAboveWhatSelectTakesAreEachServedWhenReady) {
  constexpr int kPairs = 300;
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Descriptors from 1024 up need a limit above it; keep below it where the hard one is low.
  const int base = limit.rlim_max >= 1024 + 2 * kPairs + 64 ? 1024 : 3;
  // 300 pairs take 600 descriptors, so a hard limit of at least 1024 + 600 + 64 = 1688 selects the
  // high range. Raising the soft limit up to the hard one needs no privilege.
  if (base == 1024 && limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  }
  std::vector<std::unique_ptr<SocketPair>> sockets;
  std::vector<int> calls(kPairs, 0);
  std::vector<std::unique_ptr<TDescriptorWatch>> watches;
  for (int i = 0; i < kPairs; ++i) {
    sockets.push_back(std::make_unique<SocketPair>());
    sockets.back()->MoveMineAbove(base);
    // `i` is captured by value because the handler runs after the loop has moved on.
    watches.push_back(std::make_unique<TDescriptorWatch>([&, i](unsigned events) {
      EXPECT_EQ(events, unsigned(TDescriptorWatch::Readable));
      ++calls[size_t(i)];
      sockets[size_t(i)]->Drain();
    }));
    watches.back()->Watch(sockets.back()->Mine(), TDescriptorWatch::Readable);
  }
  // Pairs 0, 3, 6 up to 297 get a byte, 100 of the 300. Each handler drains its socket, so five
  // passes still give exactly one call.
  for (int i = 0; i < kPairs; i += 3) sockets[size_t(i)]->PeerWrites();
  PumpPending();
  for (int i = 0; i < kPairs; ++i) EXPECT_EQ(calls[size_t(i)], i % 3 == 0 ? 1 : 0) << "descriptor pair " << i;
  if (base == 1024) {
    EXPECT_GE(sockets.front()->Mine(), 1024);
  }
  // Watches go before their sockets, so no closed descriptor is still being watched, and the limit
  // comes down only after the high numbers are closed.
  watches.clear();
  sockets.clear();
  setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(DescriptorWatch, TheSignalPumpServesWatchesAndChecksDoneAfterEach) {
  TSignalPump pump;
  SocketPair sockets;
  int called = 0;
  TDescriptorWatch watch([&](unsigned) {
    ++called;
    sockets.Drain();
  });
  watch.Watch(sockets.Mine(), TDescriptorWatch::Readable);
  // Only the write happens on the other thread. The handler and the done check both run on this
  // one, so `called` needs no lock.
  std::thread writer([&] { sockets.PeerWrites(); });
  EXPECT_EQ(pump.Run([&] { return called == 1; }, TClock::now() + 10s), TSignalPump::TResult::Done);
  writer.join();
}

TEST(DescriptorWatch, AnotherThreadsLoopLeavesItAloneAndMayNotChangeIt) {
  SocketPair sockets;
  sockets.PeerWrites();
  Calls calls;
  TDescriptorWatch watch(calls.Recorder());
  watch.Watch(sockets.Mine(), TDescriptorWatch::Readable);
  bool refused = false;
  std::thread other([&] {
    PumpPending();
    try {
      watch.Watch(sockets.Mine(), TDescriptorWatch::Writable);
    } catch (const std::logic_error&) {
      // A plain bool is enough, since it is read only after the join.
      refused = true;
    }
  });
  other.join();
  EXPECT_TRUE(calls.Events.empty());
  EXPECT_TRUE(refused);
  // The refused change left the earlier request in place: one pass on the owning thread still
  // reports the unread byte.
  PumpMessages(0);
  EXPECT_EQ(calls.Events.size(), 1u);
}

TEST(DescriptorWatch, WhatAHandlerThrowsGoesToTheApplicationHandlerAndTheLoopGoesOn) {
  std::vector<std::string> caught;
  SetApplicationExceptionHandler([&](const std::exception& error) { caught.push_back(error.what()); });
  SocketPair sockets;
  sockets.PeerWrites();
  int called = 0;
  TDescriptorWatch watch([&](unsigned) {
    // The throw leaves the byte unread, so the next pass calls the handler again; the second call
    // drains it, and the count stops at 2.
    if (++called == 1) throw std::runtime_error("handler failed");
    sockets.Drain();
  });
  watch.Watch(sockets.Mine(), TDescriptorWatch::Readable);
  PumpPending();
  // The installed handler refers to `caught`, a local, so it must be removed before the test
  // returns. With none set, errors are printed to stderr.
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(caught, std::vector<std::string>{"handler failed"});
  EXPECT_EQ(called, 2);
}

}  // namespace

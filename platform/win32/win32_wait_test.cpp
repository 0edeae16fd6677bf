// WaitForSingleObject and WaitForMultipleObjects: time-outs, wait-any order, wait-all
// atomicity under contention of several processes.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win32/Win32TestSupport.h"

namespace win32 {
namespace {

using testing::Code;
using testing::Handle;
using testing::Ok;
using testing::Peer;
using Clock = std::chrono::steady_clock;

TEST(Wait, TimeOutsPollWaitAndWaitForever) {
  // An auto-reset event that starts unset, so the first two waits can end only by time-out.
  Handle event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));

  // The pause makes it likely that the wait below is already blocked when the set comes. A set
  // that came earlier would still satisfy it, as the event stays set until a wait takes it.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
}

// CPU time used by the calling thread, not time on the clock, so time spent asleep adds nothing. 1
// s and 500000000 ns give 1500 ms; only differences between two calls matter.
double ThreadCpuMs() {
  timespec cpu;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  return static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6;
}

// A blocked wait sleeps between its rounds, on one object or several, with or without the
// poll for a mutex owner's death: a wait that spins instead starves the process.
TEST(Wait, ABlockedWaitSleeps) {
  Handle first = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  Handle second = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Handle mutex = CreateMutexA(nullptr, FALSE, nullptr);
  Handle release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Set once the owner thread holds the mutex. Without waiting for it, the last case could start
  // with the mutex still free and would not test a wait on a mutex held elsewhere.
  std::atomic<bool> owned{false};
  std::thread owner([&] {
    WaitForSingleObject(mutex, INFINITE);
    owned = true;
    WaitForSingleObject(release, INFINITE);
    ReleaseMutex(mutex);
  });
  while (!owned) std::this_thread::yield();

  struct Case {
    const char* label;
    std::vector<HANDLE> handles;
    BOOL waitAll;
  };
  const Case cases[] = {
      {"one event", {first}, FALSE},
      {"any of two events", {first, second}, FALSE},
      {"all of an event and a mutex held elsewhere", {second, mutex}, TRUE},
  };
  constexpr DWORD kWaitMs = 300;
  for (const Case& c : cases) {
    double before = ThreadCpuMs();
    EXPECT_EQ(WaitForMultipleObjects(DWORD(c.handles.size()), c.handles.data(), c.waitAll, kWaitMs), WAIT_TIMEOUT)
        << c.label;
    // The limit is 100 ms of CPU time for a wait of 300 ms; a wait that spun throughout would use
    // close to 300.
    EXPECT_LT(ThreadCpuMs() - before, kWaitMs / 3.0) << c.label;
  }
  // The owner sleeps on this event without a time limit, so it has to be set before the join.
  SetEvent(release);
  owner.join();
}

TEST(Wait, RefusesBadArguments) {
  Handle event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  // One more than the 64 handles a wait accepts. All of them are valid, so the count alone is at
  // fault in the cases that use this list.
  std::vector<HANDLE> many(65, event.Get());
  struct Case {
    DWORD count;
    const HANDLE* handles;
    BOOL waitAll;
    DWORD error;
  };
  HANDLE twice[2] = {event, event};
  HANDLE bogus[1] = {reinterpret_cast<HANDLE>(0x7777)};
  for (const Case& c :
       {Case{0, many.data(), FALSE, ERROR_INVALID_PARAMETER}, Case{65, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        Case{1, bogus, FALSE, ERROR_INVALID_HANDLE}}) {
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error) << c.count;
  }
  // In a wait for any, the same handle may be listed twice, and the lower index is reported.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
}

// Windows refuses a wait for all that lists one handle twice, as its documentation says,
// and a wait for an object that no wait can take, such as a mapping.
TEST(Wait, RefusesAHandleTwiceInAWaitForAllAndAnObjectNoWaitTakes) {
  if (qvtest::RunningUnderWine())
    GTEST_SKIP() << "Wine departs from Windows here: it waits for a list with one handle twice, and refuses a "
                    "mapping with error 5 (access denied)";
  Handle event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  Handle mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
  HANDLE twice[2] = {event, event};
  // The event is set, so only the check for duplicates can make this wait fail.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE notWaitable[1] = {mapping};
  EXPECT_EQ(WaitForMultipleObjects(1, notWaitable, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Wait, AnyGivesTheLowestSignalledIndexAndConsumesOnlyIt) {
  // The events own the handles; the second vector holds the plain values in the same order, as the
  // wait call wants them in one array.
  std::vector<std::unique_ptr<Handle>> events;
  std::vector<HANDLE> handles;
  for (int i = 0; i < 64; ++i) {
    events.push_back(std::make_unique<Handle>(CreateEventA(nullptr, FALSE, FALSE, nullptr)));
    handles.push_back(*events.back());
  }
  EXPECT_EQ(WaitForMultipleObjects(64, handles.data(), FALSE, 0), WAIT_TIMEOUT);
  // The higher index is set first, so the answer 40 shows that position in the list counts, not
  // the order of the sets. As 63 is reported next, the first wait left that event set.
  SetEvent(handles[63]);
  SetEvent(handles[40]);
  EXPECT_EQ(WaitForMultipleObjects(64, handles.data(), FALSE, 0), WAIT_OBJECT_0 + 40);
  EXPECT_EQ(WaitForMultipleObjects(64, handles.data(), FALSE, 0), WAIT_OBJECT_0 + 63);
  EXPECT_EQ(WaitForMultipleObjects(64, handles.data(), FALSE, 0), WAIT_TIMEOUT);
}

TEST(Wait, AnyWakesForASetInAnotherProcess) {
  std::string name = qvtest::UniqueName("qvtest/win32/any/");
  Handle first = CreateEventA(nullptr, TRUE, FALSE, (name + "1").c_str());
  Handle second = CreateEventA(nullptr, TRUE, FALSE, (name + "2").c_str());
  Peer peer;
  ASSERT_EQ(peer.Ask("event a 1 0 " + name + "1"), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(peer.Ask("event b 1 0 " + name + "2"), Ok(ERROR_ALREADY_EXISTS));
  // 4294967295 is INFINITE, so only a set can end this wait. No answer within 100 ms shows that
  // the peer is blocked before the second event is set.
  peer.Send("waitany 4294967295 a b");
  EXPECT_EQ(peer.Answer(100), "<none>");
  SetEvent(second);
  EXPECT_EQ(peer.Answer(), Code(WAIT_OBJECT_0 + 1));
}

TEST(Wait, AllTakesNothingUnlessItTakesEverything) {
  std::string name = qvtest::UniqueName("qvtest/win32/all/");
  Handle mutex = CreateMutexA(nullptr, FALSE, (name + "$MTX").c_str());
  Handle event = CreateEventA(nullptr, FALSE, FALSE, (name + "$EVT").c_str());
  HANDLE both[2] = {mutex, event};
  Peer peer;
  ASSERT_EQ(peer.Ask("mutex m 0 " + name + "$MTX"), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(peer.Ask("event e 0 0 " + name + "$EVT"), Ok(ERROR_ALREADY_EXISTS));

  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 50), WAIT_TIMEOUT);
  EXPECT_EQ(peer.Ask("wait m 0"), Code(WAIT_OBJECT_0));  // the mutex was not kept
  SetEvent(event);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 50), WAIT_TIMEOUT);  // the peer has the mutex
  EXPECT_EQ(peer.Ask("waitany 0 e"), Code(WAIT_OBJECT_0));             // and the event was not consumed
  // The peer's wait just consumed the event, so it is set anew. The release is sent without
  // waiting for its answer, so that it can arrive while the wait for both is under way.
  SetEvent(event);
  peer.Send("release m");
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(peer.Answer(), "ok");
  // Both objects were taken together: the auto-reset event is unset again and this thread owns the
  // mutex.
  EXPECT_EQ(peer.Ask("wait e 0"), Code(WAIT_TIMEOUT));
  EXPECT_EQ(peer.Ask("wait m 0"), Code(WAIT_TIMEOUT));
  EXPECT_TRUE(ReleaseMutex(mutex));
}

// A wait-all that finds one mutex abandoned and another one busy gives the first back;
// its next taker must still learn of the abandonment. Mutexes are tried in an order of
// their own, so several pairs make sure the abandoned one is met first in some of them.
TEST(Wait, AllThatGivesBackAnAbandonedMutexLeavesTheNewsForTheNextTaker) {
  for (int pair = 0; pair < 6; ++pair) {
    SCOPED_TRACE(pair);
    const std::string name = qvtest::UniqueName("qvtest/win32/untold/");
    Peer dying, holder;
    // ERROR_SUCCESS shows that the peer created the mutex, and only a creator becomes its initial
    // owner. Had the name existed already, the peer would own nothing to abandon.
    ASSERT_EQ(dying.Ask("mutex a 1 " + name + "A"), Ok(ERROR_SUCCESS));
    ASSERT_EQ(holder.Ask("mutex b 1 " + name + "B"), Ok(ERROR_SUCCESS));
    // Opened before the kill, so that a handle still keeps the mutex in being when its owner dies.
    Handle abandoned = CreateMutexA(nullptr, FALSE, (name + "A").c_str());
    Handle busy = CreateMutexA(nullptr, FALSE, (name + "B").c_str());
    dying.Kill();
    HANDLE both[2] = {abandoned, busy};
    // The other mutex stays held by a live peer, so this wait must time out even though it could
    // take the abandoned one.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(abandoned, 0), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(abandoned));
    EXPECT_EQ(WaitForSingleObject(abandoned, 0), WAIT_OBJECT_0);  // told once
    EXPECT_TRUE(ReleaseMutex(abandoned));
  }
}

// Several processes take mutex + auto-reset event with wait-all while others take the
// mutex alone. Each set must be consumed exactly once, and the mutex never held twice.
TEST(Wait, AllIsAtomicUnderContentionOfProcesses) {
  std::string name = qvtest::UniqueName("qvtest/win32/contend/");
  Handle mutex = CreateMutexA(nullptr, FALSE, (name + "$MTX").c_str());
  Handle event = CreateEventA(nullptr, FALSE, FALSE, (name + "$EVT").c_str());
  Handle mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
  auto* words = static_cast<std::atomic<uint32_t>*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  // Indices of the words in the shared mapping, which the contending peers and this test use
  // together. The counts rely on a new mapping being filled with zeros.
  enum { kOwner, kTaken, kStop, kViolations };

  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 6; ++i) {
    auto& peer = *peers.emplace_back(std::make_unique<Peer>());
    ASSERT_EQ(peer.Ask("mutex m 0 " + name + "$MTX"), Ok(ERROR_ALREADY_EXISTS));
    ASSERT_EQ(peer.Ask("event e 0 0 " + name + "$EVT"), Ok(ERROR_ALREADY_EXISTS));
    ASSERT_EQ(peer.Ask("mapping c 4096 0 " + name), Ok(ERROR_ALREADY_EXISTS));
    ASSERT_EQ(peer.Ask("map c v w"), "ok");
    // Four peers wait for both objects and two for the mutex alone. The command is sent without
    // waiting for an answer, because a peer reports only after the stop word is set.
    peer.Send(i < 4 ? "contend m e v all" : "contend m e v mutex");
  }
  constexpr uint32_t kSets = 200;
  // One set at a time: a second set of an event that is still set would merge with the first, and
  // the counts could no longer match. A count below the set number means a lost set, one above it
  // a set consumed twice.
  for (uint32_t set = 1; set <= kSets; ++set) {
    ASSERT_TRUE(SetEvent(event));
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (words[kTaken].load() < set && Clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(words[kTaken].load(), set);
  }
  // Gives a surplus take time to show up in the counts before the peers are stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  words[kStop].store(1);
  uint32_t total = 0;
  for (auto& peer : peers) {
    std::string done = peer->Answer();
    ASSERT_EQ(done.rfind("done ", 0), 0u) << done;
    // Skips the five characters of "done ", so "done 57" adds 57. The sum of the peers' own counts
    // must agree with the shared counter.
    total += uint32_t(std::stoul(done.substr(5)));
  }
  EXPECT_EQ(total, kSets);
  EXPECT_EQ(words[kTaken].load(), kSets);
  EXPECT_EQ(words[kViolations].load(), 0u);
  UnmapViewOfFile(words);
}

}  // namespace
}  // namespace win32

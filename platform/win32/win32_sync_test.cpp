// Mutexes, events and semaphores across threads and processes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "platform/win32/Win32Object.h"
#endif
#include "platform/win32/Win32TestSupport.h"

namespace win32 {
namespace {

using testing::Code;
using testing::Handle;
using testing::Ok;
using testing::Peer;

class Named : public ::testing::Test {
protected:
  std::string name_ = qvtest::UniqueName("qvtest/win32/sync/");
};

using Mutex = Named;

TEST_F(Mutex, IsRecursiveForItsThreadAndOnlyItsOwnerReleases) {
  Handle mutex = CreateMutexA(nullptr, FALSE, name_.c_str());
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  DWORD otherError = 0;
  std::thread([&] {
    EXPECT_FALSE(ReleaseMutex(mutex));
    otherError = GetLastError();
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
  }).join();
  EXPECT_EQ(otherError, ERROR_NOT_OWNER);

  Peer peer;
  ASSERT_EQ(peer.Ask("mutex m 0 " + name_), Ok(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(peer.Ask("wait m 0"), Code(WAIT_TIMEOUT));  // still held once
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  EXPECT_EQ(peer.Ask("wait m 0"), Code(WAIT_OBJECT_0));
}

TEST_F(Mutex, InitialOwnerOwnsOnlyWhenCreating) {
  Handle mutex = CreateMutexA(nullptr, TRUE, name_.c_str());
  Peer peer;
  ASSERT_EQ(peer.Ask("mutex m 1 " + name_), Ok(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(peer.Ask("wait m 0"), Code(WAIT_TIMEOUT));
  EXPECT_EQ(peer.Ask("release m"), "fail 288");
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(peer.Ask("wait m 0"), Code(WAIT_OBJECT_0));
}

TEST_F(Mutex, KilledOwnerAbandonsToBlockedAndLaterWaiters) {
  Handle mutex = CreateMutexA(nullptr, FALSE, name_.c_str());
  Handle event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Peer owner, waiter;
  ASSERT_EQ(owner.Ask("mutex m 0 " + name_), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(owner.Ask("wait m 0"), Code(WAIT_OBJECT_0));
  ASSERT_EQ(waiter.Ask("mutex m 0 " + name_), Ok(ERROR_ALREADY_EXISTS));
  waiter.Send("wait m 4294967295");
  EXPECT_EQ(waiter.Answer(200), "<none>");  // blocked
  owner.Kill();
  EXPECT_EQ(waiter.Answer(), Code(WAIT_ABANDONED_0));
  EXPECT_EQ(waiter.Ask("wait m 0"), Code(WAIT_OBJECT_0));  // owned now, recursively
  waiter.Kill();

  // Nobody was waiting when the second owner died: the next wait (here at index 1) learns it.
  HANDLE both[2] = {event, mutex};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
}

using Event = Named;

TEST_F(Event, ManualResetReleasesEveryWaiterUntilReset) {
  Handle event = CreateEventA(nullptr, TRUE, FALSE, name_.c_str());
  Peer peer;
  ASSERT_EQ(peer.Ask("event e 0 0 " + name_), Ok(ERROR_ALREADY_EXISTS));
  peer.Send("wait e 10000");
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(peer.Answer(), Code(WAIT_OBJECT_0));
  EXPECT_EQ(peer.Ask("wait e 0"), Code(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(peer.Ask("reset e"), "ok");
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST_F(Event, AutoResetReleasesOneWaiterPerSet) {
  Handle event = CreateEventA(nullptr, FALSE, FALSE, name_.c_str());
  Peer first, second;
  for (Peer* peer : {&first, &second}) {
    ASSERT_EQ(peer->Ask("event e 1 1 " + name_), Ok(ERROR_ALREADY_EXISTS));
    peer->Send("wait e 10000");
  }
  EXPECT_EQ(first.Answer(100), "<none>");
  EXPECT_TRUE(SetEvent(event));
  std::string a = first.Answer(300), b = second.Answer(300);
  EXPECT_EQ((a == "0") + (b == "0"), 1) << a << " " << b;
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(a == "0" ? second.Answer() : first.Answer(), Code(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // each set consumed once
  EXPECT_TRUE(SetEvent(event));
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

// A setter killed after it set the event but before it woke the sleepers leaves them
// asleep on a set event; the next set, which finds the event set already, must wake them.
TEST_F(Event, SetterKilledBeforeItsWakeLeavesTheSleepersToTheNextSet) {
#ifdef _WIN32
  GTEST_SKIP() << "about the Linux backend: Windows keeps an event in the kernel, with no state in memory that a dying "
                  "setter could leave behind";
#else
  Handle event = CreateEventA(nullptr, TRUE, FALSE, name_.c_str());
  Peer waiter, setter;
  ASSERT_EQ(waiter.Ask("event e 1 0 " + name_), Ok(ERROR_ALREADY_EXISTS));
  waiter.Send("wait e 10000");
  {
    detail::ObjectRef object = detail::LookUp(event, detail::ObjectType::Event);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (object->State().waiters.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_NE(object->State().waiters.load(), 0u) << "the waiter never slept";
  }
  ASSERT_EQ(setter.Ask("event e 1 0 " + name_), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(setter.Ask("stop-at Event.Set"), "ok");
  setter.Send("set e");
  ASSERT_EQ(setter.Answer(), "stopped Event.Set");
  setter.Kill();
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(waiter.Answer(5000), Code(WAIT_OBJECT_0));
#endif
}

// A set of a set event wakes nobody once the wake of the set before is done. A setter that
// reports its wake done after another process reset the event and set it again, and was
// killed before its own wake, must leave that wake owed: the next set has to make it.
TEST_F(Event, ASetterReportingItsWakeLateLeavesALaterSettersWakeOwed) {
#ifdef _WIN32
  GTEST_SKIP() << "about the Linux backend: Windows keeps an event in the kernel, with no state in memory that a dying "
                  "setter could leave behind";
#else
  Handle event = CreateEventA(nullptr, TRUE, FALSE, name_.c_str());
  detail::ObjectRef object = detail::LookUp(event, detail::ObjectType::Event);
  Peer late, killed, waiter;
  for (Peer* peer : {&late, &killed, &waiter}) ASSERT_EQ(peer->Ask("event e 1 0 " + name_), Ok(ERROR_ALREADY_EXISTS));
  const auto waitAsleep = [&] {
    waiter.Send("wait e 10000");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (object->State().waiters.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    return object->State().waiters.load() != 0;
  };
  ASSERT_TRUE(waitAsleep()) << "the waiter never slept";
  ASSERT_EQ(late.Ask("stop-at Event.Woken"), "ok");
  late.Send("set e");
  ASSERT_EQ(late.Answer(), "stopped Event.Woken");
  ASSERT_TRUE(late.Process().WaitUntilStopped());
  ASSERT_EQ(waiter.Answer(5000), Code(WAIT_OBJECT_0));
  ASSERT_TRUE(ResetEvent(event));
  ASSERT_TRUE(waitAsleep()) << "the waiter never slept again";
  ASSERT_EQ(killed.Ask("stop-at Event.Set"), "ok");
  killed.Send("set e");
  ASSERT_EQ(killed.Answer(), "stopped Event.Set");
  killed.Kill();
  ::kill(late.Process().Pid(), SIGCONT);
  EXPECT_EQ(late.Answer(), "ok");
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(waiter.Answer(5000), Code(WAIT_OBJECT_0));
#endif
}

// The fields of an event are guarded by a lock in the shared state; a process killed
// while it holds that lock leaves the event to the next process that wants the lock, which
// finds it abandoned and goes on, whether it sets the event or waits for it.
TEST_F(Event, AProcessKilledHoldingTheEventsStateLeavesTheEventUsable) {
#ifdef _WIN32
  GTEST_SKIP() << "about the Linux backend: Windows keeps an event in the kernel, with no state in memory that a dying "
                  "setter could leave behind";
#else
  Handle event = CreateEventA(nullptr, TRUE, FALSE, name_.c_str());
  for (const char* next : {"set", "wait"}) {
    SCOPED_TRACE(next);
    Peer holder;
    ASSERT_EQ(holder.Ask("event e 1 0 " + name_), Ok(ERROR_ALREADY_EXISTS));
    ASSERT_EQ(holder.Ask("holdstate e"), "held");
    holder.Kill();
    if (std::string_view(next) == "set") {
      EXPECT_TRUE(SetEvent(event));
      EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    } else {
      EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "set in the round before";
      EXPECT_TRUE(ResetEvent(event));
      EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    }
  }
#endif
}

using Semaphore = Named;

TEST_F(Semaphore, ReportsPreviousCountAndRefusesOverMaximum) {
  Handle semaphore = CreateSemaphoreA(nullptr, 1, 3, name_.c_str());
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  Peer peer;
  ASSERT_EQ(peer.Ask("sem s 0 10 0 " + name_), Ok(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(peer.Ask("semrelease s 1"), "ok 2");
  EXPECT_EQ(peer.Ask("semrelease s 1"), "fail 298");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(peer.Ask("wait s 0"), Code(WAIT_TIMEOUT));
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CreateSemaphoreA(nullptr, 4, 3, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A killed process's outstanding units: kept by a plain semaphore, removed by an undo one.
TEST_F(Semaphore, UndoRemovesAKilledProcesssOutstandingUnits) {
  struct Case {
    DWORD flags;
    int expectedCount;
  };
  for (Case c : {Case{0, 3}, Case{SEMAPHORE_UNDO_ON_EXIT, 1}}) {
    std::string name = qvtest::UniqueName("qvtest/win32/undo/");
    Handle semaphore = CreateSemaphoreExA(nullptr, 0, 100, name.c_str(), c.flags, 0);
    {
      Peer peer;
      ASSERT_EQ(peer.Ask("sem s 0 100 0 " + name), Ok(ERROR_ALREADY_EXISTS));
      ASSERT_EQ(peer.Ask("semrelease s 3"), "ok 0");
      ASSERT_EQ(peer.Ask("wait s 0"), Code(WAIT_OBJECT_0));  // takes one back: 2 outstanding
      ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));  // ours, not the peer's
      peer.Kill();
    }
    int count = 0;
    while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) ++count;
    EXPECT_EQ(count, c.expectedCount) << "flags " << c.flags;
  }
}

// Units are booked per process: a killed peer's units go, a live peer's and ours stay,
// whether the count is read by a release or used up by waits.
TEST_F(Semaphore, UndoRemovesOnlyTheKilledProcesssUnits) {
  Handle semaphore = CreateSemaphoreExA(nullptr, 0, 100, name_.c_str(), SEMAPHORE_UNDO_ON_EXIT, 0);
  const std::string open = "sem s 0 100 " + std::to_string(SEMAPHORE_UNDO_ON_EXIT) + " " + name_;
  Peer killed, alive;
  ASSERT_EQ(killed.Ask(open), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(alive.Ask(open), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(killed.Ask("semrelease s 2"), "ok 0");
  ASSERT_EQ(alive.Ask("semrelease s 3"), "ok 2");
  ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
  killed.Kill();
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 4);
  int count = 0;
  while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) ++count;
  EXPECT_EQ(count, 5);
  EXPECT_EQ(alive.Ask("wait s 0"), Code(WAIT_TIMEOUT));
}

TEST_F(Semaphore, UndoNeverTakesMoreThanTheCount) {
  Handle semaphore = CreateSemaphoreExA(nullptr, 0, 100, name_.c_str(), SEMAPHORE_UNDO_ON_EXIT, 0);
  Peer peer;
  ASSERT_EQ(peer.Ask("sem s 0 100 1 " + name_), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(peer.Ask("semrelease s 2"), "ok 0");
  ASSERT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);  // we consumed one of its units
  peer.Kill();
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 0);
}

// Each process that has an undo semaphore open holds one of its slots. The peers here
// admit two processes (this one and one peer): one more is refused with an error of its
// own, and once a holder is killed its slot and its units are freed for the next.
TEST_F(Semaphore, UndoRefusesAProcessBeyondTheLimitUntilAHolderEnds) {
  Handle semaphore = CreateSemaphoreExA(nullptr, 0, 100, name_.c_str(), SEMAPHORE_UNDO_ON_EXIT, 0);
  ASSERT_NE(semaphore.Get(), nullptr);
  const std::vector<std::string> limit = {"QV_WIN32_UNDO_PROCESSES=2"};
  const std::string open = "sem s 0 100 " + std::to_string(SEMAPHORE_UNDO_ON_EXIT) + " " + name_;
  Peer holder(limit), refused(limit);
  ASSERT_EQ(holder.Ask(open), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(holder.Ask("semrelease s 2"), "ok 0");
  EXPECT_EQ(refused.Ask(open), "fail " + std::to_string(ERROR_TOO_MANY_SEMAPHORES));

  holder.Kill();
  ASSERT_EQ(refused.Ask(open), Ok(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(refused.Ask("semrelease s 1"), "ok 0");  // the killed holder's units are gone
  refused.Kill();
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
}

}  // namespace
}  // namespace win32

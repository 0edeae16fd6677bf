#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "qvsharedevents/Classes.h"

namespace rtl {
namespace {

// Counts until terminated, then returns the count's sign as its result.
class CountingThread : public TThread {
public:
  explicit CountingThread(bool createSuspended) {
    // By now count is initialised and Execute resolves to this class; starting in the base
    // constructor would come before both.
    if (!createSuspended) Start();
  }
  // The thread has to end here, because Execute uses count, which is gone by the time the base
  // destructor runs.
  ~CountingThread() override {
    Terminate();
    WaitFor();
  }
  // Atomic because the test reads it while the thread increments it.
  std::atomic<int64_t> count = 0;

protected:
  void Execute() override {
    while (!Terminated()) ++count;
    SetReturnValue(count > 0 ? 1 : -1);
  }
};

TEST(Thread, RunsUntilTerminatedAndReportsItsResult) {
  CountingThread thread(false);
  while (thread.count < 1000) std::this_thread::yield();
  thread.Terminate();
  EXPECT_EQ(thread.WaitFor(), 1);
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.FatalException(), nullptr);
}

TEST(Thread, SuspendedThreadRunsOnlyAfterStart) {
  CountingThread thread(true);
  EXPECT_FALSE(thread.Started());
  EXPECT_EQ(thread.WaitFor(), 0);  // never started: returns at once
  EXPECT_EQ(thread.count, 0);
  thread.Start();
  // A second Start must have no effect on the running thread.
  thread.Start();
  while (thread.count == 0) std::this_thread::yield();
  thread.Terminate();
  EXPECT_EQ(thread.WaitFor(), 1);
}

TEST(Thread, TerminatedBeforeStartEndsAtOnce) {
  CountingThread thread(true);
  // The request must survive Start: the loop is then skipped, count stays 0 and the result is -1.
  thread.Terminate();
  thread.Start();
  EXPECT_EQ(thread.WaitFor(), -1);
}

class FailingThread : public TThread {
protected:
  void Execute() override { throw std::runtime_error("boom"); }
};

TEST(Thread, KeepsTheExceptionThatLeftExecute) {
  FailingThread thread;
  thread.Start();
  thread.WaitFor();
  ASSERT_NE(thread.FatalException(), nullptr);
  // The stored exception keeps its type, so the waiting thread can rethrow it as it was.
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

class QuickThread : public TThread {
protected:
  void Execute() override {}
};

TEST(Thread, DestructorJoinsAThreadNobodyWaitedFor) {
  auto thread = std::make_unique<QuickThread>();
  thread->Start();
  while (!thread->Finished()) std::this_thread::yield();
  thread.reset();  // an unjoined std::thread would terminate the program here
  // Destruction must also work when there is no thread to join.
  QuickThread neverStarted;
}

}  // namespace
}  // namespace rtl

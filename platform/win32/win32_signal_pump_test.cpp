// The message loop that a stop signal ends. Signals are sent to the test's own thread
// only, which the pump blocks them on, so that no other thread of the program takes one.
// On Windows the stop is the process's stop event, which another process sets where
// Linux would send SIGINT or SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#ifdef _WIN32
#include <process.h>
#else
#include <pthread.h>
#endif

#include <chrono>
#include <string>
#include <thread>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32SignalPump.h"

using namespace win32;
using namespace std::chrono_literals;

namespace {

using TResult = TSignalPump::TResult;

constexpr UINT kMessage = 0xC100;

class SignalPumpTest : public ::testing::Test {
protected:
  void SetUp() override {
    window_ = AllocateHWnd([this](TMessage&) { ++dispatched_; });
  }
  void TearDown() override { DeallocateHWnd(window_); }

  TSignalPump pump_;
  HWND window_ = nullptr;
  int dispatched_ = 0;
};

TEST_F(SignalPumpTest, DispatchesUntilDoneHoldsAfterADispatch) {
  PostMessageA(window_, kMessage, 0, 0);
  PostMessageA(window_, kMessage, 0, 0);
  std::thread late([this] { PostMessageA(window_, kMessage, 0, 0); });
  EXPECT_EQ(pump_.Run([this] { return dispatched_ == 3; }), TResult::Done);
  late.join();
  EXPECT_FALSE(pump_.Stopped());
}

TEST_F(SignalPumpTest, ADeadlineEndsTheWaitAndNowMakesOneStep) {
  PostMessageA(window_, kMessage, 0, 0);
  EXPECT_EQ(pump_.Run([] { return false; }, TSignalPump::TClock::now()), TResult::TimedOut);
  EXPECT_EQ(dispatched_, 1);
  EXPECT_EQ(pump_.Run([] { return false; }, TSignalPump::TClock::now() + 20ms), TResult::TimedOut);
  EXPECT_FALSE(pump_.Stopped());
}

class StopSignalTest : public SignalPumpTest, public ::testing::WithParamInterface<int> {
protected:
  // A thread that stops the pump of this one while it waits.
  std::thread Stopper() {
#ifdef _WIN32
    return std::thread([] {
      const HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, ProcessStopEventName(uint32_t(_getpid())).c_str());
      SetEvent(stop);
      CloseHandle(stop);
    });
#else
    const pthread_t self = pthread_self();
    return std::thread([self, signal = GetParam()] { pthread_kill(self, signal); });
#endif
  }
};

TEST_P(StopSignalTest, ASignalWhileItWaitsStopsThisAndEveryLaterRunUnlessDone) {
  std::thread stopper = Stopper();
  EXPECT_EQ(pump_.Run([] { return false; }), TResult::Stopped);
  stopper.join();
  EXPECT_TRUE(pump_.Stopped());
  EXPECT_EQ(pump_.Run([] { return false; }), TResult::Stopped);
  // A message that completes the work still counts as done.
  PostMessageA(window_, kMessage, 0, 0);
  EXPECT_EQ(pump_.Run([this] { return dispatched_ == 1; }), TResult::Done);
}

#ifdef _WIN32
// What ChildProcess::Kill(SIGINT or SIGTERM) does to a process with a pump.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM),
                         [](const ::testing::TestParamInfo<int>&) { return std::string("StopEvent"); });
#else
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGPIPE),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(sigabbrev_np(signal.param));
                         });
#endif

}  // namespace

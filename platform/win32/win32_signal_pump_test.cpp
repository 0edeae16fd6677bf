// The message loop that a stop signal ends. Signals are sent to the test's own thread
// only, which the pump blocks them on, so that no other thread of the program takes one.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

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

class StopSignalTest : public SignalPumpTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, ASignalWhileItWaitsStopsThisAndEveryLaterRunUnlessDone) {
  const pthread_t self = pthread_self();
  std::thread stopper([&] { pthread_kill(self, GetParam()); });
  EXPECT_EQ(pump_.Run([] { return false; }), TResult::Stopped);
  stopper.join();
  EXPECT_TRUE(pump_.Stopped());
  EXPECT_EQ(pump_.Run([] { return false; }), TResult::Stopped);
  // A message that completes the work still counts as done.
  PostMessageA(window_, kMessage, 0, 0);
  EXPECT_EQ(pump_.Run([this] { return dispatched_ == 1; }), TResult::Done);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGPIPE),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(sigabbrev_np(signal.param));
                         });

}  // namespace

// Events that wake a window's thread through its message queue descriptor (WatchEvent),
// set by another process as a sender sets a recipient's notification event.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32TestSupport.h"
#include "tests/support/QvTestProcess.h"

using namespace win32;
using win32::testing::Handle;
using win32::testing::Peer;

namespace {

constexpr UINT kFirst = 0xC201, kSecond = 0xC202;

class EventWatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    window_ = AllocateHWnd([this](TMessage& message) { received_.push_back(message); });
    for (Handle& event : events_) {
      names_.push_back(qvtest::UniqueName("qvtest/win32/watch/"));
      event = CreateEventA(nullptr, TRUE, FALSE, names_.back().c_str());
      ASSERT_NE(event.Get(), nullptr);
    }
  }
  void TearDown() override {
    DeallocateHWnd(window_);
    DispatchMessages();
  }

  std::unique_ptr<EventWatch> Watch(int event, UINT message) {
    std::unique_ptr<EventWatch> watch = WatchEvent(events_[event], window_, message);
    if (!watch) ADD_FAILURE() << "no watch, though the kernel offers io_uring futex waits";
    return watch;
  }
  // The peer opens event i as "e<i>".
  void PeerOpens(int event) {
    ASSERT_EQ(
        peer_.Ask("openevent e" + std::to_string(event) + " " + names_[static_cast<size_t>(event)]).rfind("ok ", 0),
        0u);
  }
  void PeerSets(int event) { ASSERT_EQ(peer_.Ask("set e" + std::to_string(event)), "ok"); }
  // Dispatches as an event loop does until `count` messages have come; false after 10 s.
  bool PumpUntilReceived(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received_.size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd watched{MessageQueueFd(), POLLIN, 0};
      poll(&watched, 1, 100);
      DispatchMessages();
    }
    return true;
  }
  bool IsSet(int event) { return WaitForSingleObject(events_[event], 0) == WAIT_OBJECT_0; }

  HWND window_ = nullptr;
  Handle events_[2];
  std::vector<std::string> names_;
  std::vector<TMessage> received_;
  Peer peer_;
};

bool RingRefused() {
  Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  HWND window = AllocateHWnd([](TMessage&) {});
  const bool refused = WatchEvent(event, window, 1) == nullptr;
  DeallocateHWnd(window);
  return refused;
}

#define SKIP_WHERE_REFUSED() \
  if (RingRefused()) GTEST_SKIP() << "io_uring futex waits refused here; managers wait on a thread"

TEST_F(EventWatchTest, SetFromAnotherProcessIsResetAndPostedOncePerDispatch) {
  SKIP_WHERE_REFUSED();
  auto watch = Watch(0, kFirst);
  PeerOpens(0);
  PeerSets(0);
  ASSERT_TRUE(PumpUntilReceived(1));
  EXPECT_EQ(received_[0].Msg, kFirst);
  EXPECT_EQ(received_[0].WParam, 0u);
  EXPECT_EQ(received_[0].LParam, 0);
  EXPECT_FALSE(IsSet(0)) << "reset before the message was posted";

  // Sets that come before the thread dispatches cost one message.
  PeerSets(0);
  PeerSets(0);
  ASSERT_TRUE(PumpUntilReceived(2));
  DispatchMessages();
  EXPECT_EQ(received_.size(), 2u);
  PeerSets(0);
  ASSERT_TRUE(PumpUntilReceived(3));
}

TEST_F(EventWatchTest, EventAlreadySetIsPostedAtTheFirstDispatch) {
  SKIP_WHERE_REFUSED();
  SetEvent(events_[0]);
  auto watch = Watch(0, kFirst);
  ASSERT_TRUE(PumpUntilReceived(1));
  EXPECT_FALSE(IsSet(0));
}

// A sender killed after it set the event but before it woke the ring's wait leaves the
// event set with the wait asleep; the next set, which finds the event set already, must
// still wake it.
TEST_F(EventWatchTest, SetterKilledBeforeItsWakeLeavesTheWatchToTheNextSet) {
  SKIP_WHERE_REFUSED();
  auto watch = Watch(0, kFirst);
  DispatchMessages();  // the watch's first look, which puts its wait in the ring
  PeerOpens(0);
  ASSERT_EQ(peer_.Ask("stop-at Event.Set"), "ok");
  peer_.Send("set e0");
  ASSERT_EQ(peer_.Answer(), "stopped Event.Set");
  peer_.Kill();
  ASSERT_TRUE(IsSet(0));
  ASSERT_TRUE(SetEvent(events_[0]));
  EXPECT_TRUE(PumpUntilReceived(1));
  EXPECT_FALSE(IsSet(0));
}

TEST_F(EventWatchTest, EachWatchOfAThreadPostsItsOwnMessage) {
  SKIP_WHERE_REFUSED();
  auto first = Watch(0, kFirst);
  auto second = Watch(1, kSecond);
  PeerOpens(0);
  PeerOpens(1);
  PeerSets(1);
  ASSERT_TRUE(PumpUntilReceived(1));
  EXPECT_EQ(received_[0].Msg, kSecond);
  EXPECT_TRUE(!IsSet(1) && !IsSet(0));
  PeerSets(0);
  ASSERT_TRUE(PumpUntilReceived(2));
  EXPECT_EQ(received_[1].Msg, kFirst);
}

// The ended watch no longer resets the event, and keeps nothing of it: once the last
// handle is closed the name is free.
TEST_F(EventWatchTest, EndedWatchLeavesTheEventAloneAndHoldsNothing) {
  SKIP_WHERE_REFUSED();
  auto first = Watch(0, kFirst);
  auto second = Watch(1, kSecond);
  DispatchMessages();  // both waits are in the kernel now
  first.reset();
  SetEvent(events_[0]);
  SetEvent(events_[1]);
  ASSERT_TRUE(PumpUntilReceived(1));
  DispatchMessages();
  EXPECT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].Msg, kSecond);
  EXPECT_TRUE(IsSet(0)) << "nobody watches it any more";
  second.reset();
  events_[0].Reset();
  events_[1].Reset();
  for (const std::string& name : names_) {
    EXPECT_EQ(OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str()), nullptr) << name;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  }
}

// A watch may end on another thread while its own thread sleeps in its event loop.
TEST_F(EventWatchTest, WatchEndsFromAnotherThreadWhileItsThreadWaits) {
  SKIP_WHERE_REFUSED();
  auto watch = Watch(0, kFirst);
  DispatchMessages();
  std::atomic<bool> ended = false;
  std::thread ender([&] {
    watch.reset();
    ended = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd watched{MessageQueueFd(), POLLIN, 0};
    poll(&watched, 1, 100);
    DispatchMessages();
  }
  ender.join();
  EXPECT_TRUE(ended);
  SetEvent(events_[0]);
  DispatchMessages();
  EXPECT_TRUE(IsSet(0));
  EXPECT_TRUE(received_.empty());
}

// The waits of a dispatch go to the kernel once its messages are done: what comes while a
// handler runs (a set of another watched event, the same event set again, a post) must
// still wake the thread, after the dispatch or in a loop nested in the handler.
TEST_F(EventWatchTest, WhatComesWhileAHandlerRunsWakesTheThread) {
  SKIP_WHERE_REFUSED();
  constexpr UINT kPosted = 0xC203;
  struct Case {
    const char* what;
    std::function<void(HWND)> meanwhile;
    UINT expected;
    bool nested;  // waited for in a loop inside the handler
  };
  const Case cases[] = {
      {"another event set", [this](HWND) { PeerSets(1); }, kSecond, false},
      {"the same event set again", [this](HWND) { PeerSets(0); }, kFirst, false},
      {"a post", [](HWND window) { PostMessageA(window, kPosted, 0, 0); }, kPosted, false},
      {"the same event set again, nested loop", [this](HWND) { PeerSets(0); }, kFirst, true},
  };
  PeerOpens(0);
  PeerOpens(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    received_.clear();
    bool acted = false, nestedWoke = false;
    HWND window = AllocateHWnd([&](TMessage& message) {
      received_.push_back(message);
      if (message.Msg != kFirst || std::exchange(acted, true)) return;
      c.meanwhile(window);
      if (!c.nested) return;
      pollfd watched{MessageQueueFd(), POLLIN, 0};
      nestedWoke = poll(&watched, 1, 10000) == 1;
      DispatchMessages();
    });
    auto first = WatchEvent(events_[0], window, kFirst);
    auto second = WatchEvent(events_[1], window, kSecond);
    ASSERT_TRUE(first && second);
    DispatchMessages();  // both waits are in the kernel now
    PeerSets(0);
    ASSERT_TRUE(PumpUntilReceived(1));
    pollfd watched{MessageQueueFd(), POLLIN, 0};
    if (c.nested) {
      EXPECT_TRUE(nestedWoke) << "the loop in the handler slept through it";
    } else {
      EXPECT_EQ(poll(&watched, 1, 10000), 1) << "the thread sleeps through it";
    }
    EXPECT_TRUE(PumpUntilReceived(2));
    EXPECT_EQ(received_.back().Msg, c.expected);
    first.reset();
    second.reset();
    DeallocateHWnd(window);
    DispatchMessages();
  }
}

TEST_F(EventWatchTest, RefusedForAWindowOfAnotherThreadOrAHandleThatIsNoEvent) {
  HWND foreign = nullptr;
  std::thread([&] { foreign = AllocateHWnd([](TMessage&) {}); }).join();
  EXPECT_EQ(WatchEvent(events_[0], foreign, kFirst), nullptr);
  DeallocateHWnd(foreign);
  Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  EXPECT_EQ(WatchEvent(mutex, window_, kFirst), nullptr);
  EXPECT_EQ(WatchEvent(nullptr, window_, kFirst), nullptr);
}

// The test run with QV_WIN32_NO_IO_URING=1 sees the refusal that sends managers to their
// notification threads.
TEST(EventWatch, RefusedWhenTheEnvironmentAsks) {
  if (std::getenv("QV_WIN32_NO_IO_URING") == nullptr) GTEST_SKIP() << "only with QV_WIN32_NO_IO_URING=1";
  EXPECT_TRUE(RingRefused());
}

}  // namespace

/*
 * Exercises message windows and registered message numbers of the win32 layer on whichever backend
 * is built. The fixture's tests post to a window owned by the test's thread, run its handler
 * through DispatchMessages or PumpMessages, and compare what the handler recorded. Since the
 * handler runs inside those calls on the same thread, the records need no lock. The registration
 * tests start child processes that answer one number per name, and compare these with numbers from
 * other peers or from this process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/Win32Api.h"
#include "tests/support/QvTestProcess.h"

using namespace win32;

namespace {

// Whether a message for this thread comes within the time, as any event loop would wait:
// on the queue's descriptor on Linux, with MsgWaitForMultipleObjects on Windows.
bool MessageWithin(int milliseconds) {
#ifdef _WIN32
  // With no handles to wait for, the index of the message queue is 0, so WAIT_OBJECT_0 means that
  // input came and not that an object was signalled.
  return MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(milliseconds), QS_ALLINPUT) == WAIT_OBJECT_0;
#else
  // One descriptor is watched, so 1 means readable; a timeout (0) and an error (-1) both count as
  // no message.
  pollfd watched{MessageQueueFd(), POLLIN, 0};
  return poll(&watched, 1, milliseconds) == 1;
#endif
}

// A timeout of zero looks at the queue without waiting.
bool QueueReadable() { return MessageWithin(0); }

// Above the system's messages, which Windows will not post where they carry a pointer.
constexpr UINT kPosted = 0x8000;

// A window on the test's thread that records what reached its handler.
class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    window_ = AllocateHWnd([this](TMessage& message) {
      // Recorded before onMessage_ runs, so a message whose handler throws is still counted in
      // received_.
      received_.push_back(message);
      threads_.push_back(std::this_thread::get_id());
      if (onMessage_) onMessage_(message);
    });
  }
  void TearDown() override {
    // A test that frees the window itself must set window_ to null, or it would be freed twice.
    if (window_) DeallocateHWnd(window_);
    // The handler may refer to locals of the test's body, which are gone by now, so it is removed
    // before the last dispatch. That dispatch takes what is left in the thread's queue, so that
    // the next test does not start with it.
    SetApplicationExceptionHandler(nullptr);
    DispatchMessages();
  }

  HWND window_ = nullptr;
  // Optional extra step of a test, run on the window's thread after the message was recorded.
  std::function<void(TMessage&)> onMessage_;
  std::vector<TMessage> received_;
  // Runs parallel to received_: entry i is the thread that handled message i.
  std::vector<std::thread::id> threads_;
};

TEST_F(WindowTest, MessagesFromAnotherThreadRunOnTheWindowThreadInPostingOrder) {
  constexpr int kCount = 500;
  std::thread poster([this] {
    // The negated LPARAM shows that signed values survive the queue: i = 3 must arrive as WParam 3
    // and LParam -3. A failed ASSERT leaves only this lambda, and the waiting loop then ends by
    // its timeout.
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(PostMessageA(window_, 0xC100, WPARAM(i), LPARAM(-i)));
  });
  // A plain loop that waits for the queue, as any event loop would run it.
  while (received_.size() < size_t(kCount)) {
    ASSERT_TRUE(MessageWithin(10000)) << "no wake-up after " << received_.size() << " messages";
    // One wake-up may stand for several messages, so the loop counts what was received and not how
    // often it woke.
    DispatchMessages();
  }
  poster.join();
  for (int i = 0; i < kCount; ++i) {
    const auto& message = received_[static_cast<size_t>(i)];
    EXPECT_EQ(message.Msg, 0xC100u);
    EXPECT_EQ(message.WParam, WPARAM(i));
    EXPECT_EQ(message.LParam, LPARAM(-i));
  }
  EXPECT_THAT(threads_, ::testing::Each(std::this_thread::get_id()));
}

TEST_F(WindowTest, DescriptorIsReadableExactlyWhileMessagesArePending) {
  // Takes whatever creating the window may have queued, so that the test starts from an empty
  // queue.
  DispatchMessages();
  EXPECT_FALSE(QueueReadable());
  PostMessageA(window_, kPosted + 1, 0, 0);
  PostMessageA(window_, kPosted + 2, 0, 0);
  EXPECT_TRUE(QueueReadable());
  // One dispatch handles both messages and must leave the queue unreadable; a descriptor that
  // stayed readable would keep an event loop spinning.
  EXPECT_EQ(DispatchMessages(), 2);
  EXPECT_FALSE(QueueReadable());
  EXPECT_EQ(DispatchMessages(), 0);
}

TEST_F(WindowTest, MessagePostedByAHandlerRunsInTheNextDispatch) {
  // Each message posts its successor until WParam is 3, so 0, 1, 2 and 3 take one round each and
  // the fifth dispatch finds nothing. If a dispatch also took messages posted while it runs, the
  // first would return 4, and a handler that always posts again would never let it return.
  onMessage_ = [this](TMessage& message) {
    if (message.WParam < 3) PostMessageA(window_, message.Msg, message.WParam + 1, 0);
  };
  PostMessageA(window_, kPosted + 7, 0, 0);
  for (int round = 0; round < 4; ++round) {
    EXPECT_EQ(DispatchMessages(), 1) << "round " << round;
  }
  EXPECT_EQ(DispatchMessages(), 0);
  ASSERT_EQ(received_.size(), 4u);
  EXPECT_EQ(received_.back().WParam, 3u);
}

TEST_F(WindowTest, PumpWaitsForAMessageFromAnotherThread) {
  EXPECT_EQ(PumpMessages(0), 0);
  std::thread poster([this] {
    // Gives the main thread time to be waiting inside PumpMessages when the message comes; the
    // expected result is the same if it is not.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PostMessageA(window_, kPosted + 5, 0, 0);
  });
  EXPECT_EQ(PumpMessages(INFINITE), 1);
  poster.join();
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].Msg, kPosted + 5);
}

TEST_F(WindowTest, MessagesForADeallocatedWindowAreDroppedAndPostingToItFails) {
  PostMessageA(window_, kPosted + 1, 0, 0);
  DeallocateHWnd(window_);
  // The old handle value is kept to post to later, while window_ becomes null so that TearDown
  // does not free the window again.
  HWND gone = window_;
  window_ = nullptr;
  DispatchMessages();
  EXPECT_TRUE(received_.empty());

  for (HWND invalid : {gone, HWND(nullptr), INVALID_HANDLE_VALUE}) {
    // Cleared each time, so that the error of the previous handle cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(PostMessageA(invalid, kPosted + 1, 0, 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  }
}

TEST_F(WindowTest, ExceptionLeavingAHandlerReachesTheApplicationHandlerAndTheLoopGoesOn) {
  std::vector<std::string> caught;
  SetApplicationExceptionHandler([&](const std::exception& error) { caught.push_back(error.what()); });
  onMessage_ = [](TMessage& message) {
    if (message.WParam == 1) throw std::runtime_error("handler failed");
  };
  // WParam runs through 0, 1 and 2, and only 1 throws. The dispatch still returns 3, so the failed
  // message counts and the one after it is handled.
  for (WPARAM i = 0; i < 3; ++i) PostMessageA(window_, kPosted + 9, i, 0);
  EXPECT_EQ(DispatchMessages(), 3);
  EXPECT_THAT(caught, ::testing::ElementsAre("handler failed"));
  EXPECT_EQ(received_.size(), 3u);

  PostMessageA(window_, kPosted + 9, 1, 0);
  // Removed after posting but before dispatching: the handler in force when the exception leaves
  // the window's handler is what counts. With none set, the text goes to stderr with a newline.
  SetApplicationExceptionHandler(nullptr);
  ::testing::internal::CaptureStderr();
  DispatchMessages();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "handler failed\n");
}

TEST(WindowThreads, EachThreadDispatchesOnlyItsOwnWindows) {
  std::vector<std::thread::id> ranOn;
  HWND window = nullptr;
  std::thread owner([&] { window = AllocateHWnd([&](TMessage&) { ranOn.push_back(std::this_thread::get_id()); }); });
  // The join orders the write of `window` in the other thread before its use here.
  owner.join();
#ifndef _WIN32  // Windows destroys a window with its thread
  // The owning thread has ended; its queue outlives it as long as the window does.
  ASSERT_TRUE(PostMessageA(window, kPosted + 1, 0, 0));
  // The message waits in the queue of the ended thread, so a dispatch on this thread must not find
  // it.
  EXPECT_EQ(DispatchMessages(), 0);
  EXPECT_TRUE(ranOn.empty());
  DeallocateHWnd(window);
#endif

  std::thread worker([&] {
    window = AllocateHWnd([&](TMessage&) { ranOn.push_back(std::this_thread::get_id()); });
    PostMessageA(window, kPosted + 1, 0, 0);
    EXPECT_EQ(PumpMessages(10000), 1);
    DeallocateHWnd(window);
    // Adds the worker's own id after the one its handler recorded, so two equal entries prove that
    // the handler ran on the worker.
    ranOn.push_back(std::this_thread::get_id());
  });
  worker.join();
  ASSERT_EQ(ranOn.size(), 2u);
  EXPECT_EQ(ranOn[0], ranOn[1]);
}

// Registered window messages.

// A peer that registered the names and holds their numbers while it lives.
struct MessagePeer {
  // Returns once the peer has answered for each name, so a constructed peer has its numbers
  // registered. If the output ends early, `numbers` stays shorter than `names`, which the tests
  // notice by comparing size or content.
  explicit MessagePeer(const std::vector<std::string>& names) : process("win32_messages_peer", names) {
    for (size_t i = 0; i < names.size(); ++i) {
      auto line = process.ReadLine();
      if (!line) break;
      numbers.push_back(UINT(std::stoul(*line)));
    }
  }
  qvtest::ChildProcess process;
  std::vector<UINT> numbers;
};

TEST(RegisterWindowMessage, SameNameGivesTheSameNumberInEveryProcess) {
  const std::string first = qvtest::UniqueName("Qv/Test/Message/");
  const std::string second = qvtest::UniqueName("Qv/Test/Message/");
  // The first name is given twice, so the expected answer has the form a, b, a.
  MessagePeer peer({first, second, first});
  ASSERT_EQ(peer.numbers.size(), 3u);
  EXPECT_GE(peer.numbers[0], 0xC000u);
  EXPECT_GE(peer.numbers[1], 0xC000u);
  EXPECT_NE(peer.numbers[0], peer.numbers[1]);
  EXPECT_EQ(peer.numbers[2], peer.numbers[0]);
  // Asked in the opposite order to the peer's, so that numbers merely handed out in sequence could
  // not match.
  EXPECT_EQ(RegisterWindowMessageA(second.c_str()), peer.numbers[1]);
  EXPECT_EQ(RegisterWindowMessageA(first.c_str()), peer.numbers[0]);
  // Registered here first, then in another process.
  const std::string third = qvtest::UniqueName("Qv/Test/Message/");
  UINT here = RegisterWindowMessageA(third.c_str());
  EXPECT_THAT(MessagePeer({third}).numbers, ::testing::ElementsAre(here));
}

// Numbers live as long as some process holds them; once every holder has ended the
// table starts afresh instead of growing for ever. Watched on a table of its own.
TEST(RegisterWindowMessage, TableStartsAfreshOnceEveryHolderHasEnded) {
#ifdef _WIN32
  GTEST_SKIP() << "about the Linux backend's table file: Windows keeps its table of names for the session";
#else
  const std::string path = qvtest::UniqueName("/tmp/qv-test-messages-");
  // Set before any peer starts, because a child takes its environment at its start.
  ASSERT_EQ(setenv("QV_WIN32_MESSAGE_TABLE", path.c_str(), 1), 0);
  auto holder = std::make_unique<MessagePeer>(std::vector<std::string>{"Qv/Test/A", "Qv/Test/B"});
  MessagePeer second({"Qv/Test/C", "Qv/Test/A"});
  // A and B take the first two numbers; the second peer adds C as 0xC002 and finds A at 0xC000.
  EXPECT_THAT(holder->numbers, ::testing::ElementsAre(0xC000u, 0xC001u));
  EXPECT_THAT(second.numbers, ::testing::ElementsAre(0xC002u, 0xC000u));
  holder->process.Kill();
  // The holder must really have ended before the next peer looks at the table.
  holder->process.Wait();
  holder.reset();
  // The second peer still holds its numbers: nothing starts afresh.
  EXPECT_THAT(MessagePeer({"Qv/Test/C"}).numbers, ::testing::ElementsAre(0xC002u));
  second.process.Kill();
  second.process.Wait();
  // Now C comes first and A second, the reverse of their old order, which only an emptied table
  // can give.
  EXPECT_THAT(MessagePeer({"Qv/Test/C", "Qv/Test/A"}).numbers, ::testing::ElementsAre(0xC000u, 0xC001u));
  unsetenv("QV_WIN32_MESSAGE_TABLE");
  unlink(path.c_str());
#endif
}

TEST(RegisterWindowMessage, ConcurrentProcessesAgreeOnNewNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back(qvtest::UniqueName("Qv/Test/Race/"));
  std::vector<std::string> reversed(names.rbegin(), names.rend());
  std::vector<std::unique_ptr<qvtest::ChildProcess>> peers;
  // All four start before any output is read, and every other one takes the names backwards, so
  // new names are added from both ends at once.
  for (int i = 0; i < 4; ++i)
    peers.push_back(std::make_unique<qvtest::ChildProcess>("win32_messages_peer", i % 2 ? reversed : names));
  std::map<std::string, UINT> numberOf;
  for (size_t p = 0; p < peers.size(); ++p) {
    // Answers carry no name, so they must be matched in the order in which this peer was given the
    // names.
    const auto& order = p % 2 ? reversed : names;
    for (const auto& name : order) {
      auto line = peers[p]->ReadLine();
      ASSERT_TRUE(line);
      UINT number = UINT(std::stoul(*line));
      ASSERT_NE(number, 0u);
      // The first peer's number is kept; emplace changes nothing for a name already there, and
      // later peers are compared with it.
      auto [it, added] = numberOf.emplace(name, number);
      EXPECT_EQ(it->second, number) << name;
    }
  }
  std::vector<UINT> distinct;
  for (auto& [name, number] : numberOf) distinct.push_back(number);
  std::sort(distinct.begin(), distinct.end());
  // Sorting puts equal numbers side by side, so std::unique returns the end only if no two names
  // share one.
  EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
}

TEST(RegisterWindowMessage, NamesAreDataNotPathsAndMatchWithoutCase) {
  const std::string base = qvtest::UniqueName("Qv/Test/");
  for (const std::string& name : {base + "/../../etc/passwd", base + "\\back\\slash", base + " with\nline"}) {
    UINT number = RegisterWindowMessageA(name.c_str());
    EXPECT_GE(number, 0xC000u) << name;
    EXPECT_EQ(RegisterWindowMessageA(name.c_str()), number) << name;
  }
  std::string lower = base + "case";
  std::string upper = lower;
  // The whole name changes case, its prefix included.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(c)); });
  EXPECT_EQ(RegisterWindowMessageA(upper.c_str()), RegisterWindowMessageA(lower.c_str()));
}

TEST(RegisterWindowMessage, InvalidNamesFailWithALastError) {
  const std::string prefix = qvtest::UniqueName("Qv/Test/");
  // Padded to exactly 255 bytes, the longest name accepted; one more byte makes 256, which must be
  // refused.
  const std::string longest = prefix + std::string(255 - prefix.size(), 'x');
  ASSERT_EQ(longest.size(), 255u);
  EXPECT_NE(RegisterWindowMessageA(longest.c_str()), 0u);
  const std::string tooLong = longest + "x";
  for (const char* name : {static_cast<const char*>(nullptr), "", tooLong.c_str()}) {
    SetLastError(0);
    EXPECT_EQ(RegisterWindowMessageA(name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

}  // namespace

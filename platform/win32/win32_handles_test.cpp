// Handles inside one process: closed handles stay refused when their slots are reused,
// handles work from many threads at once, and closing a handle under a running call
// leaves that call's object alive.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "platform/win32/Win32Object.h"
#endif
#include "platform/win32/Win32TestSupport.h"

namespace win32 {
namespace {

using testing::Handle;

// Every call that takes a handle refuses a closed one the same way.
[[maybe_unused]] void ExpectRefused(HANDLE closed) {
  struct Call {
    const char* label;
    bool (*call)(HANDLE);
  };
  const Call calls[] = {
      {"SetEvent", [](HANDLE h) { return SetEvent(h) != FALSE; }},
      {"ResetEvent", [](HANDLE h) { return ResetEvent(h) != FALSE; }},
      {"ReleaseMutex", [](HANDLE h) { return ReleaseMutex(h) != FALSE; }},
      {"ReleaseSemaphore", [](HANDLE h) { return ReleaseSemaphore(h, 1, nullptr) != FALSE; }},
      {"MapViewOfFile", [](HANDLE h) { return MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0) != nullptr; }},
      {"WaitForSingleObject", [](HANDLE h) { return WaitForSingleObject(h, 0) != WAIT_FAILED; }},
      {"WaitForMultipleObjects", [](HANDLE h) { return WaitForMultipleObjects(1, &h, TRUE, 0) != WAIT_FAILED; }},
      {"CloseHandle", [](HANDLE h) { return CloseHandle(h) != FALSE; }},
  };
  for (const Call& c : calls) {
    SetLastError(0);
    EXPECT_FALSE(c.call(closed)) << c.label;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.label;
  }
}

TEST(Handles, AClosedHandleStaysRefusedAfterItsSlotIsReused) {
#ifdef _WIN32
  GTEST_SKIP() << "a promise of the Linux backend: Windows hands a closed handle's value out again";
#else
  const std::function<HANDLE()> creators[] = {
      [] { return CreateEventA(nullptr, TRUE, TRUE, nullptr); },
      [] { return CreateMutexA(nullptr, FALSE, nullptr); },
      [] { return CreateSemaphoreA(nullptr, 1, 5, nullptr); },
      [] { return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr); },
  };
  for (const auto& create : creators) {
    HANDLE closed = create();
    ASSERT_NE(closed, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    ExpectRefused(closed);
    // Enough new handles to take any freed slot again, each one distinct and working.
    std::vector<std::unique_ptr<Handle> > fresh;
    std::set<HANDLE> values;
    for (int i = 0; i < 64; ++i) {
      fresh.push_back(std::make_unique<Handle>(CreateEventA(nullptr, TRUE, TRUE, nullptr)));
      ASSERT_NE(fresh.back()->Get(), closed);
      values.insert(fresh.back()->Get());
      EXPECT_EQ(WaitForSingleObject(*fresh.back(), 0), WAIT_OBJECT_0);
    }
    EXPECT_EQ(values.size(), fresh.size());
    ExpectRefused(closed);
  }
#endif
}

TEST(Handles, WorkFromManyThreadsAtOnce) {
  Handle shared = CreateSemaphoreA(nullptr, 0, 1 << 20, nullptr);
  constexpr int kThreads = 8, kRounds = 2000;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        HANDLE own = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        bool ok = own != nullptr && SetEvent(own) && WaitForSingleObject(own, 0) == WAIT_OBJECT_0 &&
                  WaitForSingleObject(own, 0) == WAIT_TIMEOUT && ReleaseSemaphore(shared, 1, nullptr) &&
                  CloseHandle(own);
#ifndef _WIN32  // Windows may have handed the value to another thread's new handle by now
        ok = ok && !CloseHandle(own);
#endif
        if (!ok) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  LONG previous = 0;
  ASSERT_TRUE(ReleaseSemaphore(shared, 1, &previous));
  EXPECT_EQ(previous, kThreads * kRounds);
}

// Under the address sanitizer a wait that lost its object to the close would be caught.
TEST(Handles, ClosingAHandleDuringAWaitOnItKeepsTheObjectAlive) {
#ifdef _WIN32
  GTEST_SKIP() << "a promise of the Linux backend: on Windows a close during a wait on the handle is undefined";
#else
  std::string name = qvtest::UniqueName("qvtest/win32/handles/");
  HANDLE waited = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  Handle other = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  ASSERT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForSingleObject(waited, INFINITE); });
  {
    detail::ObjectRef object = detail::LookUp(other, detail::ObjectType::Event);
    while (object->State().waiters.load() == 0) std::this_thread::yield();  // it sleeps now
  }
  ASSERT_TRUE(CloseHandle(waited));
  ASSERT_TRUE(SetEvent(other));
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
#endif
}

}  // namespace
}  // namespace win32

/*
 * Checks the last error kept for each thread, the texts and exceptions made from error codes, the
 * reported platform and page size, and how GUIDs are made and printed. Tests that depend on the
 * last error set it themselves first, so that a value left by earlier calls cannot decide the
 * result. The descriptor test lowers a limit of the whole process and has to put it back for
 * whatever runs next. Some expectations differ between Windows and Linux, and the message texts
 * are not compared under Wine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32TestSupport.h"
#include "qvsharedevents/Exceptions.h"

namespace win32 {
namespace {

using ::testing::AllOf;
using ::testing::Property;
using ::testing::StrEq;
using ::testing::Throws;
using ::testing::ThrowsMessage;

// Looked at while both threads run: starting and joining a thread may set the last
// error themselves on Windows.
TEST(LastError, IsPerThread) {
  // Orders the two threads: 1 once this thread has set its error, 2 once the other has read its
  // own and overwritten it. Both threads therefore hold different errors when this one looks
  // again.
  std::atomic<int> step{0};
  // Starts at a value other than ERROR_SUCCESS, so the check at the end cannot pass without the
  // other thread's read.
  DWORD seenByOther = 1;
  std::thread other([&] {
    while (step.load() != 1) std::this_thread::yield();
    seenByOther = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
    step.store(2);
  });
  SetLastError(ERROR_ALREADY_EXISTS);
  step.store(1);
  while (step.load() != 2) std::this_thread::yield();
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  other.join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
}

TEST(SysErrorMessage, GivesWindowsTexts) {
  if (qvtest::RunningUnderWine()) GTEST_SKIP() << "Wine's texts for some codes are its own, not Windows'";
  EXPECT_EQ(SysErrorMessage(ERROR_ALREADY_EXISTS), "Cannot create a file when that file already exists.");
  EXPECT_EQ(SysErrorMessage(ERROR_INVALID_HANDLE), "The handle is invalid.");
  EXPECT_EQ(SysErrorMessage(ERROR_NOT_OWNER), "Attempt to release mutex not owned by caller.");
  EXPECT_EQ(SysErrorMessage(ERROR_TOO_MANY_SEMAPHORES), "Cannot create another system semaphore.");
  EXPECT_EQ(SysErrorMessage(ERROR_SUCCESS), "The operation completed successfully.");
  // A code without a text gives an empty string, not an error.
  EXPECT_EQ(SysErrorMessage(99999), "");
}

// A process out of descriptors is told so, not that memory ran out: a leak of descriptors
// is then looked for where it is.
TEST(LastError, NoDescriptorLeftIsTooManyOpenFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "about Linux descriptors, which the Linux backend spends on named objects";
#else
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  std::vector<int> taken;
  {
    const HANDLE warm = CreateMutexA(nullptr, FALSE, qvtest::UniqueName("qvtest/win32/warm/").c_str());
    ASSERT_NE(warm, nullptr);  // the layer's own files are open before the limit comes down
    CloseHandle(warm);
    rlimit lowered = before;
    // Only the soft limit is lowered; with the hard one untouched, the old value can be restored
    // without privilege.
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Copies stderr until no number below 64 is free, so the next attempt to open a descriptor
    // must fail.
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) taken.push_back(fd);
    SetLastError(ERROR_SUCCESS);
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, qvtest::UniqueName("qvtest/win32/nofd/").c_str());
    // Read at once, before the cleanup calls could change it. The descriptors and the limit are
    // then given back ahead of the checks.
    const DWORD error = GetLastError();
    for (int fd : taken) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(mutex, nullptr);
    EXPECT_EQ(error, ERROR_TOO_MANY_OPEN_FILES);
  }
  EXPECT_EQ(SysErrorMessage(ERROR_TOO_MANY_OPEN_FILES), "The system cannot open the file: too many open files.");
#endif
}

TEST(RaiseLastOSError, CarriesCodeAndMessage) {
  EXPECT_THAT(
      [] { RaiseLastOSError(ERROR_ACCESS_DENIED); },
      Throws<rtl::EOSError>(AllOf(Property("ErrorCode", &rtl::EOSError::ErrorCode, ERROR_ACCESS_DENIED),
                                  Property("Message", &rtl::EOSError::Message,
                                           "Win32 Error.  Code: 5.\n" + SysErrorMessage(ERROR_ACCESS_DENIED)))));
  // With no code passed, the thread's last error is used; 0 names no error, so the message is the
  // general one, without a code.
  SetLastError(0);
  EXPECT_THAT([] { RaiseLastOSError(); }, ThrowsMessage<rtl::EOSError>(StrEq("A Win32 API function failed")));
}

TEST(Platform, IsNtWithRealPageSize) {
  EXPECT_EQ(Win32Platform(), VER_PLATFORM_WIN32_NT);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
#ifdef _WIN32
  EXPECT_EQ(info.dwPageSize, 4096u);
#else
  EXPECT_EQ(info.dwPageSize, DWORD(sysconf(_SC_PAGESIZE)));
#endif
  EXPECT_EQ(info.dwAllocationGranularity % info.dwPageSize, 0u);
}

TEST(CoCreateGuid, GivesDistinctVersion4Guids) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    GUID guid;
    ASSERT_EQ(CoCreateGuid(&guid), 0);
    // The version is the top four bits of Data3: 0x4439 >> 12 is 4. The variant is the top two
    // bits of Data4[0], which must be binary 10: 0x8E & 0xC0 is 0x80.
    EXPECT_EQ(guid.Data3 >> 12, 4);
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
    std::string text = GUIDToString(guid);
    // By hand: GoogleTest on Windows has only simple regular expressions, without [].
    const std::string hex = "0123456789ABCDEF";
    // 32 hex digits, 4 hyphens and 2 braces make 38.
    ASSERT_EQ(text.size(), 38u) << text;
    for (size_t at = 0; at < text.size(); ++at) {
      // 0 stands for a position that must hold an upper-case hex digit.
      const char expected = at == 0 ? '{' : at == 37 ? '}' : (at == 9 || at == 14 || at == 19 || at == 24) ? '-' : 0;
      if (expected) EXPECT_EQ(text[at], expected) << text;
      else EXPECT_NE(hex.find(text[at]), std::string::npos) << text;
    }
    EXPECT_EQ(text[15], '4') << text;
    // Position 20 begins the fourth group, whose leading bits 10 leave only 8, 9, A or B.
    EXPECT_NE(std::string("89AB").find(text[20]), std::string::npos) << text;
    seen.insert(text);
  }
  // The set drops duplicates, so a size of 100 means that no GUID came twice.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(GUIDToString, FormatsFieldsInOrder) {
  // Data4 is split in the text: its first two bytes form the group 8E9D, the other six the last
  // group.
  GUID guid{0x04DC5A63, 0x86AA, 0x4439, {0x8E, 0x9D, 0xBC, 0x75, 0xC2, 0x76, 0x96, 0x8E}};
  EXPECT_EQ(GUIDToString(guid), "{04DC5A63-86AA-4439-8E9D-BC75C276968E}");
}

}  // namespace
}  // namespace win32

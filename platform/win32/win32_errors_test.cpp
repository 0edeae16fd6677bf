#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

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

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ALREADY_EXISTS);
  DWORD seenByOther = 1;
  std::thread([&] {
    seenByOther = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
  }).join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST(SysErrorMessage, GivesWindowsTexts) {
  EXPECT_EQ(SysErrorMessage(ERROR_ALREADY_EXISTS), "Cannot create a file when that file already exists.");
  EXPECT_EQ(SysErrorMessage(ERROR_INVALID_HANDLE), "The handle is invalid.");
  EXPECT_EQ(SysErrorMessage(ERROR_NOT_OWNER), "Attempt to release mutex not owned by caller.");
  EXPECT_EQ(SysErrorMessage(ERROR_SUCCESS), "The operation completed successfully.");
  EXPECT_EQ(SysErrorMessage(99999), "");
}

// A process out of descriptors is told so, not that memory ran out: a leak of descriptors
// is then looked for where it is.
TEST(LastError, NoDescriptorLeftIsTooManyOpenFiles) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  std::vector<int> taken;
  {
    const HANDLE warm = CreateMutexA(nullptr, FALSE, qvtest::UniqueName("qvtest/win32/warm/").c_str());
    ASSERT_NE(warm, nullptr);  // the layer's own files are open before the limit comes down
    CloseHandle(warm);
    rlimit lowered = before;
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) taken.push_back(fd);
    SetLastError(ERROR_SUCCESS);
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, qvtest::UniqueName("qvtest/win32/nofd/").c_str());
    const DWORD error = GetLastError();
    for (int fd : taken) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(mutex, nullptr);
    EXPECT_EQ(error, ERROR_TOO_MANY_OPEN_FILES);
  }
  EXPECT_EQ(SysErrorMessage(ERROR_TOO_MANY_OPEN_FILES), "The system cannot open the file: too many open files.");
}

TEST(RaiseLastOSError, CarriesCodeAndMessage) {
  EXPECT_THAT([] { RaiseLastOSError(ERROR_ACCESS_DENIED); },
              Throws<rtl::EOSError>(
                  AllOf(Property("ErrorCode", &rtl::EOSError::ErrorCode, ERROR_ACCESS_DENIED),
                        Property("Message", &rtl::EOSError::Message, "Win32 Error.  Code: 5.\nAccess is denied."))));
  SetLastError(0);
  EXPECT_THAT([] { RaiseLastOSError(); }, ThrowsMessage<rtl::EOSError>(StrEq("A Win32 API function failed")));
}

TEST(Platform, IsNtWithRealPageSize) {
  EXPECT_EQ(Win32Platform(), VER_PLATFORM_WIN32_NT);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwPageSize, DWORD(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(info.dwAllocationGranularity % info.dwPageSize, 0u);
}

TEST(CoCreateGuid, GivesDistinctVersion4Guids) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    GUID guid;
    ASSERT_EQ(CoCreateGuid(&guid), 0);
    EXPECT_EQ(guid.Data3 >> 12, 4);
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
    std::string text = GUIDToString(guid);
    EXPECT_THAT(text,
                ::testing::MatchesRegex("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}"));
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(GUIDToString, FormatsFieldsInOrder) {
  GUID guid{0x04DC5A63, 0x86AA, 0x4439, {0x8E, 0x9D, 0xBC, 0x75, 0xC2, 0x76, 0x96, 0x8E}};
  EXPECT_EQ(GUIDToString(guid), "{04DC5A63-86AA-4439-8E9D-BC75C276968E}");
}

}  // namespace
}  // namespace win32

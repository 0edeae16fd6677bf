// NamedMutexExists gives the answer of CreateMutexA + CloseHandle, across holders that
// close, die and come back under the same name, without creating anything itself.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <csignal>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include "platform/win32/Win32ObjectFile.h"
#endif
#include "platform/win32/Win32TestSupport.h"

namespace win32 {
namespace {

using testing::Handle;
using testing::Ok;
using testing::Peer;

// The answer of a full open and close, which the probe must match.
struct Opened {
  BOOL exists;
  DWORD error;
};
Opened OpenAndClose(const std::string& name) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return {FALSE, GetLastError()};
  const BOOL existed = GetLastError() == ERROR_ALREADY_EXISTS;
  CloseHandle(mutex);
  return {existed, ERROR_SUCCESS};
}

void ExpectProbe(const std::string& name, BOOL exists, DWORD error, const char* step) {
  SCOPED_TRACE(step);
  SetLastError(12345);
  EXPECT_EQ(NamedMutexExists(nullptr, name.c_str()), exists);
  EXPECT_EQ(GetLastError(), error);
  const Opened opened = OpenAndClose(name);
  EXPECT_EQ(opened.exists, exists);
  EXPECT_EQ(opened.error, error);
}

// Whether the Linux backend keeps a file for the name; Windows keeps its objects itself.
bool FileOfNameExists([[maybe_unused]] const std::string& name) {
#ifdef _WIN32
  return false;
#else
  struct stat info;
  return stat((detail::LayerDirectory() + "/" + detail::EncodeName(name)).c_str(), &info) == 0;
#endif
}

class MutexProbe : public ::testing::Test {
protected:
  std::string name_ = qvtest::UniqueName("qvtest/win32/probe/");
};

TEST_F(MutexProbe, FollowsHoldersThatCloseDieAndComeBack) {
  {
    Peer holder;
    ASSERT_EQ(holder.Ask("mutex x 0 " + name_), Ok(ERROR_SUCCESS));
    ExpectProbe(name_, TRUE, ERROR_SUCCESS, "held by a peer");
    ASSERT_EQ(holder.Ask("close x"), "ok");
    ExpectProbe(name_, FALSE, ERROR_SUCCESS, "closed");
    ASSERT_EQ(holder.Ask("mutex x 0 " + name_), Ok(ERROR_SUCCESS));
    ExpectProbe(name_, TRUE, ERROR_SUCCESS, "made again");
    holder.Kill();
  }
  // The killed holder's file stays behind; nobody holds it.
  EXPECT_FALSE(NamedMutexExists(nullptr, name_.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  Peer next;
  ASSERT_EQ(next.Ask("mutex x 0 " + name_), Ok(ERROR_SUCCESS));
  ExpectProbe(name_, TRUE, ERROR_SUCCESS, "a new holder after a killed one");
  next.Kill();

  // The name comes back as another kind of object: the mutex seen before is not it.
  Peer other;
  ASSERT_EQ(other.Ask("event x 1 0 " + name_), Ok(ERROR_SUCCESS));
  ExpectProbe(name_, FALSE, ERROR_INVALID_HANDLE, "an event of that name");
}

TEST_F(MutexProbe, SeesHandlesOfThisProcessAndCreatesNothing) {
  ExpectProbe(name_, FALSE, ERROR_SUCCESS, "never made");
  EXPECT_FALSE(FileOfNameExists(name_));
  {
    Handle mine = CreateMutexA(nullptr, FALSE, name_.c_str());
    ASSERT_NE(mine.Get(), nullptr);
    EXPECT_TRUE(NamedMutexExists(nullptr, name_.c_str()));
  }
  EXPECT_FALSE(NamedMutexExists(nullptr, name_.c_str()));
  EXPECT_FALSE(FileOfNameExists(name_));
}

// A mutex tells its prober without a system call that the process that made it still
// runs. A forked child is another process: its mutex ends with it, while the parent,
// whose own mutexes are there before the fork, goes on.
TEST_F(MutexProbe, AForkedChildsMutexEndsWithTheChildWhileTheParentRuns) {
#ifdef _WIN32
  GTEST_SKIP() << "about fork, which Windows lacks";
#else
  // The child starts a thread of its own, which ThreadSanitizer allows after a fork of a
  // process with threads only when asked.
  const char* sanitizer = std::getenv("TSAN_OPTIONS");
  Peer parent({"TSAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + " die_after_fork=0"});
  const std::string before = name_ + "/parent";
  ASSERT_EQ(parent.Ask("mutex p 0 " + before), Ok(ERROR_SUCCESS));
  const std::string answer = parent.Ask("forkmutex " + name_);
  ASSERT_EQ(answer.rfind("child ", 0), 0u) << answer;
  const pid_t child = std::stoi(answer.substr(6));
  EXPECT_TRUE(NamedMutexExists(nullptr, name_.c_str()));
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  ASSERT_EQ(parent.Ask("reap " + std::to_string(child)), "reaped");
  EXPECT_FALSE(NamedMutexExists(nullptr, name_.c_str()));
  EXPECT_TRUE(NamedMutexExists(nullptr, before.c_str()));
#endif
}

TEST(MutexProbeNames, BadNamesGiveTheErrorsOfCreateMutex) {
  struct Case {
    const char* label;
    std::string name;
    DWORD error;
  };
  const Case cases[] = {
      {"backslash", "qvtest\\probe", ERROR_BAD_PATHNAME},
      {"too long", std::string(300, 'x'), ERROR_FILENAME_EXCED_RANGE},
      {"empty", "", ERROR_SUCCESS},
  };
  for (const Case& c : cases) ExpectProbe(c.name, FALSE, c.error, c.label);
}

}  // namespace
}  // namespace win32

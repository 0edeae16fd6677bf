// Create-or-open, lifetime and names of named objects, across real processes.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#ifndef _WIN32
#include <sys/stat.h>

#include "platform/win32/Win32ObjectFile.h"
#endif
#include "platform/win32/Win32TestSupport.h"

namespace win32 {
namespace {

using testing::Code;
using testing::Handle;
using testing::Ok;
using testing::Peer;

struct Kind {
  const char* label;
  // Creates the object in this process with the creation arguments of a fresh one.
  std::function<HANDLE(const std::string&)> create;
  // Peer command that creates it with other creation arguments, after alias "x".
  std::string peerCreate;
  // Peer commands that change its state away from fresh.
  std::vector<std::pair<std::string, std::string>> peerDirty;
  // Peer commands that leave the object as its handle alone keeps it (mutex released).
  std::vector<std::pair<std::string, std::string>> peerUndo;
  // Checks, in this process, that the handle shows a fresh object.
  std::function<void(HANDLE)> expectFresh;
};
// Test names and failure messages show the kind by its label.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.label; }

const Kind kKinds[] = {
    {"mapping",
     [](const std::string& name) {
       return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, name.c_str());
     },
     "mapping x 65536 0 ",
     {{"map x v w", "ok"}, {"write v 0 dirty", "ok"}},
     {{"unmap v", "ok"}},
     [](HANDLE mapping) {
       auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
       ASSERT_NE(view, nullptr);
       EXPECT_EQ(std::string(view, 5), std::string(5, '\0'));
       UnmapViewOfFile(view);
     }},
    {"mutex",
     [](const std::string& name) { return CreateMutexA(nullptr, FALSE, name.c_str()); },
     "mutex x 1 ",
     {{"wait x 0", "0"}},
     {{"release x", "ok"}, {"release x", "ok"}},
     [](HANDLE mutex) {
       EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // free, not abandoned
       ReleaseMutex(mutex);
     }},
    {"event",
     [](const std::string& name) { return CreateEventA(nullptr, TRUE, FALSE, name.c_str()); },
     "event x 0 1 ",
     {{"set x", "ok"}},
     {},
     [](HANDLE event) { EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT); }},
    {"semaphore",
     [](const std::string& name) { return CreateSemaphoreA(nullptr, 0, 10, name.c_str()); },
     "sem x 5 10 0 ",
     {{"semrelease x 3", "ok 5"}},
     {},
     [](HANDLE semaphore) { EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT); }},
};

class Lifetime : public ::testing::TestWithParam<Kind> {
protected:
  std::string name_ = qvtest::UniqueName(std::string("qvtest/win32/") + GetParam().label + "/");
};

TEST_P(Lifetime, CreateOrOpenReportsExistingAndIgnoresArguments) {
  const Kind& kind = GetParam();
  Handle mine = kind.create(name_);
  ASSERT_NE(mine.Get(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  Handle again = kind.create(name_);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_NE(again.Get(), mine.Get());

  Peer peer;
  EXPECT_EQ(peer.Ask(kind.peerCreate + name_), Ok(ERROR_ALREADY_EXISTS));
  // The peer's arguments (owner, set, count 5, bigger size) did not apply.
  kind.expectFresh(mine);
}

TEST_P(Lifetime, VanishesWithTheLastCloseAnywhere) {
  const Kind& kind = GetParam();
  Peer peer;
  ASSERT_EQ(peer.Ask(kind.peerCreate + name_), Ok(ERROR_SUCCESS));
  Handle mine = kind.create(name_);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  mine.Reset();
  for (auto& [command, answer] : kind.peerDirty) ASSERT_EQ(peer.Ask(command), answer);
  for (auto& [command, answer] : kind.peerUndo) ASSERT_EQ(peer.Ask(command), answer);
  ASSERT_EQ(peer.Ask("close x"), "ok");

  mine = kind.create(name_);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  kind.expectFresh(mine);
}

TEST_P(Lifetime, VanishesWhenEveryHolderIsKilled) {
  const Kind& kind = GetParam();
  Peer first, second;
  ASSERT_EQ(first.Ask(kind.peerCreate + name_), Ok(ERROR_SUCCESS));
  ASSERT_EQ(second.Ask(kind.peerCreate + name_), Ok(ERROR_ALREADY_EXISTS));
  for (auto& [command, answer] : kind.peerDirty) ASSERT_EQ(first.Ask(command), answer);
  first.Kill();
  second.Kill();

  Handle mine = kind.create(name_);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  kind.expectFresh(mine);
}

// A second create in this process shares the first one's object; closing both must still
// let the object go.
TEST_P(Lifetime, VanishesWhenThisProcesssLastHandleOfASharedObjectCloses) {
  const Kind& kind = GetParam();
  Handle first = kind.create(name_);
  Handle second = kind.create(name_);
  ASSERT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  first.Reset();
  Peer peer;
  EXPECT_EQ(peer.Ask(kind.peerCreate + name_), Ok(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(peer.Ask("close x"), "ok");
  second.Reset();
  EXPECT_EQ(peer.Ask(kind.peerCreate + name_), Ok(ERROR_SUCCESS));
}

// Many objects of other names coming and going (the names this process let go are
// forgotten now and then) leave a held object bound to its name: it is the same object,
// still owned recursively by this thread, and a name let go opens afresh.
TEST(ProcessNames, HeldObjectKeepsItsNameWhileOthersComeAndGo) {
  const std::string prefix = qvtest::UniqueName("qvtest/win32/names/");
  Handle held = CreateMutexA(nullptr, TRUE, (prefix + "held").c_str());
  ASSERT_NE(held.Get(), nullptr);
  for (int i = 0; i < 500; ++i) {
    Handle passing = CreateEventA(nullptr, TRUE, FALSE, (prefix + std::to_string(i)).c_str());
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS) << i;
  }
  Handle again = CreateMutexA(nullptr, FALSE, (prefix + "held").c_str());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);  // recursion on the same mutex
  EXPECT_TRUE(ReleaseMutex(again));
  EXPECT_TRUE(ReleaseMutex(held));
  Peer peer;
  EXPECT_EQ(peer.Ask("event x 1 0 " + prefix + "7"), Ok(ERROR_SUCCESS));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Lifetime, ::testing::ValuesIn(kKinds),
                         [](const auto& row) { return std::string(row.param.label); });

// A handle that was only opened, never used, is still the object its creator made: used
// for the first time after the creator was killed, it shows that object's state.
TEST(FirstUse, AfterTheCreatorDiedShowsTheObjectItHeld) {
  struct Case {
    const char* label;
    std::string peerCreate;
    std::pair<std::string, std::string> peerDirty;  // command and its answer
    std::function<HANDLE(const std::string&)> open;
    DWORD expectedWait;
  };
  const Case cases[] = {
      {"set event",
       "event x 1 0 ",
       {"set x", "ok"},
       [](const std::string& name) { return OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str()); },
       WAIT_OBJECT_0},
      {"owned mutex",
       "mutex x 1 ",
       {"wait x 0", Code(WAIT_OBJECT_0)},
       [](const std::string& name) { return CreateMutexA(nullptr, FALSE, name.c_str()); },
       WAIT_ABANDONED_0},
  };
  for (const Case& c : cases) {
    std::string name = qvtest::UniqueName("qvtest/win32/firstuse/");
    Peer creator;
    ASSERT_EQ(creator.Ask(c.peerCreate + name), Ok(ERROR_SUCCESS)) << c.label;
    ASSERT_EQ(creator.Ask(c.peerDirty.first), c.peerDirty.second) << c.label;
    Handle opened = c.open(name);
    ASSERT_NE(opened.Get(), nullptr) << c.label;
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << c.label;
    creator.Kill();
    EXPECT_EQ(WaitForSingleObject(opened, 0), c.expectedWait) << c.label;
    Peer later;
    EXPECT_EQ(later.Ask(c.peerCreate + name), Ok(ERROR_ALREADY_EXISTS)) << c.label;
  }
}

TEST(OpenEvent, FailsWhenNobodyHoldsTheName) {
  std::string name = qvtest::UniqueName("qvtest/win32/open/");
  EXPECT_EQ(OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  Peer peer;
  ASSERT_EQ(peer.Ask("event x 1 0 " + name), Ok(ERROR_SUCCESS));
  Handle opened = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
  ASSERT_NE(opened.Get(), nullptr);
  EXPECT_TRUE(SetEvent(opened));
  EXPECT_EQ(peer.Ask("wait x 0"), Code(WAIT_OBJECT_0));
  opened.Reset();
  peer.Kill();
  EXPECT_EQ(OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

#ifndef _WIN32
// A sandbox may refuse getrandom, which every new object's identity comes from: creation
// then fails at once, and leaves the name free for a process that can create it.
TEST(Creation, FailsWhenTheRandomSourceIsRefusedAndLeavesTheNameUsable) {
  const std::string name = qvtest::UniqueName("qvtest/win32/norandom/");
  Peer peer;
  ASSERT_EQ(peer.Ask("norandom"), "ok");
  EXPECT_EQ(peer.Ask("mutex named 0 " + name), "fail " + Code(ERROR_INVALID_HANDLE));
  EXPECT_EQ(peer.Ask("event unnamed 1 0 "), "fail " + Code(ERROR_NOT_ENOUGH_MEMORY));

  Handle created = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(created.Get(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}
#endif

TEST(Names, InvalidNamesFailWithNullHandle) {
  struct Case {
    std::string name;
    DWORD error;
  };
  const Case cases[] = {
      {"qvtest\\backslash", ERROR_BAD_PATHNAME},
      {std::string(MAX_OBJECT_NAME_LENGTH + 1, 'n'), ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(Names, ANameTakenByAnotherTypeIsAnInvalidHandle) {
  std::string name = qvtest::UniqueName("qvtest/win32/type/");
  Handle mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(mutex.Get(), nullptr);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  Peer peer;
  EXPECT_EQ(peer.Ask("sem x 0 1 0 " + name), "fail 6");
  EXPECT_EQ(peer.Ask("mapping x 4096 0 " + name), "fail 6");
  EXPECT_EQ(peer.Ask("mutex x 0 " + name), Ok(ERROR_ALREADY_EXISTS));
}

// Windows keeps names as they are; on Linux each is a file of the layer's directory.
TEST(Names, AnyOtherStringNamesItsOwnObjectInsideTheLayerDirectory) {
  std::string base = qvtest::UniqueName("qvtest/win32/names/");
  const std::string names[] = {
      base,
      base + "/",
      base + "/../../etc/x",
      base + " with spaces ",
      base + "Ünï€",
      base + "%2F",
      base + "%2f",
      base + "CASE",
      base + "case",
      base + std::string(MAX_OBJECT_NAME_LENGTH - base.size(), 'L'),
      base + std::string(MAX_OBJECT_NAME_LENGTH - 1 - base.size(), 'L'),
  };
  [[maybe_unused]] std::set<std::string> files;
  Peer peer;
  std::vector<std::unique_ptr<Handle>> handles;
  for (const std::string& name : names) {
    handles.push_back(std::make_unique<Handle>(CreateEventA(nullptr, TRUE, FALSE, name.c_str())));
    ASSERT_NE(handles.back()->Get(), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << name;  // no two of them collide
    EXPECT_EQ(peer.Ask("openevent x " + name), Ok(ERROR_ALREADY_EXISTS)) << name;
    EXPECT_EQ(peer.Ask("close x"), "ok");
#ifndef _WIN32
    std::string file = detail::EncodeName(name);
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_TRUE(file != "." && file != ".." && file.size() < 255) << file;
    struct stat info {};
    EXPECT_EQ(stat((detail::LayerDirectory() + "/" + file).c_str(), &info), 0) << file;
    files.insert(file);
#endif
  }
#ifndef _WIN32
  EXPECT_EQ(files.size(), std::size(names));
#endif
}

}  // namespace
}  // namespace win32

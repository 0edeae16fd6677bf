// How the layer's names become Windows' names: every named object lives in Global\, where
// every session of the machine finds it, and a caller cannot pick another namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32TestSupport.h"

// Last: its macros would rename the layer's constants.
#include <windows.h>

namespace win32 {
namespace {

using testing::Handle;

struct NamedKind {
  const char* label;
  std::function<HANDLE(const char*)> create;
  // Opens the object by its full system name with Windows' own call, as a program of
  // another session would; null when there is none.
  std::function<::HANDLE(const std::string&)> openBySystemName;
};
void PrintTo(const NamedKind& kind, std::ostream* out) { *out << kind.label; }

const NamedKind kKinds[] = {
    {"mapping",
     [](const char* name) { return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name); },
     [](const std::string& name) { return ::OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()); }},
    {"mutex", [](const char* name) { return CreateMutexA(nullptr, FALSE, name); },
     [](const std::string& name) { return ::OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()); }},
    {"event", [](const char* name) { return CreateEventA(nullptr, TRUE, FALSE, name); },
     [](const std::string& name) { return ::OpenEventA(SYNCHRONIZE, FALSE, name.c_str()); }},
    {"semaphore", [](const char* name) { return CreateSemaphoreA(nullptr, 0, 1, name); },
     [](const std::string& name) { return ::OpenSemaphoreA(SYNCHRONIZE, FALSE, name.c_str()); }},
    {"undo semaphore",
     [](const char* name) { return CreateSemaphoreExA(nullptr, 0, 1, name, SEMAPHORE_UNDO_ON_EXIT, 0); },
     [](const std::string& name) { return ::OpenSemaphoreA(SYNCHRONIZE, FALSE, name.c_str()); }},
};

class GlobalNames : public ::testing::TestWithParam<NamedKind> {
protected:
  std::string name_ = qvtest::UniqueName(std::string("qvtest/names/") + GetParam().label + "/");
};

TEST_P(GlobalNames, AnObjectIsFoundUnderGlobalAndNowhereElse) {
  Handle object = GetParam().create(name_.c_str());
  ASSERT_NE(object.Get(), nullptr);
  ASSERT_EQ(SystemObjectName(name_), "Global\\" + name_);
  ::HANDLE global = GetParam().openBySystemName("Global\\" + name_);
  EXPECT_NE(global, nullptr) << "error " << ::GetLastError();
  if (global) ::CloseHandle(global);
  object.Reset();
  global = GetParam().openBySystemName("Global\\" + name_);
  EXPECT_EQ(global, nullptr) << "gone with its last handle";
  if (global) ::CloseHandle(global);
}

// The layer refuses what would leave its namespace, and what Windows would find too long
// once prefixed, with the errors the Linux build gives.
TEST_P(GlobalNames, ANameWithABackslashOrTooLongIsRefusedByTheLayer) {
  struct Refused {
    std::string name;
    DWORD error;
  };
  for (const Refused& refused :
       {Refused{"Local\\" + name_, DWORD{ERROR_BAD_PATHNAME}}, Refused{"Global\\" + name_, DWORD{ERROR_BAD_PATHNAME}},
        Refused{"qvtest\\sub", DWORD{ERROR_BAD_PATHNAME}},
        Refused{std::string(MAX_OBJECT_NAME_LENGTH + 1, 'n'), DWORD{ERROR_FILENAME_EXCED_RANGE}}}) {
    SCOPED_TRACE(refused.name);
    SetLastError(0);
    EXPECT_EQ(GetParam().create(refused.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), refused.error);
  }
  Handle longest = GetParam().create(std::string(MAX_OBJECT_NAME_LENGTH, 'n').c_str());
  EXPECT_NE(longest.Get(), nullptr) << "the longest name is one: error " << GetLastError();
}

INSTANTIATE_TEST_SUITE_P(Kinds, GlobalNames, ::testing::ValuesIn(kKinds), [](const auto& row) {
  std::string label = row.param.label;
  std::replace(label.begin(), label.end(), ' ', '_');
  return label;
});

TEST(GlobalNames, NamedMutexExistsLooksUnderGlobal) {
  const std::string name = qvtest::UniqueName("qvtest/names/probe/");
  EXPECT_FALSE(NamedMutexExists(nullptr, name.c_str()));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SUCCESS});
  ::HANDLE made = ::CreateMutexA(nullptr, FALSE, ("Global\\" + name).c_str());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(NamedMutexExists(nullptr, name.c_str()));
  ::CloseHandle(made);
  EXPECT_FALSE(NamedMutexExists(nullptr, name.c_str()));
}

}  // namespace
}  // namespace win32

// The layer's hidden windows on Windows are message-only windows: only a search among
// message-only windows finds them, no search of the desktop's windows does.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/win32/Win32Api.h"
#include "tests/support/QvTestProcess.h"

// Last: its macros would rename the layer's constants.
#include <windows.h>

namespace win32 {
namespace {

constexpr char kWindowClass[] = "QvLayerHiddenWindow";

TEST(HiddenWindows, AreMessageOnlyAndNoSearchOfTheDesktopFindsThem) {
  HWND window = AllocateHWnd([](TMessage&) {});
  ASSERT_NE(window, nullptr);
  const auto messageOnly = reinterpret_cast<::HWND>(intptr_t{-3});  // HWND_MESSAGE
  EXPECT_EQ(::FindWindowExA(messageOnly, nullptr, kWindowClass, nullptr), window);
  const bool wine = qvtest::RunningUnderWine();
  if (!wine) {
    EXPECT_EQ(::FindWindowA(kWindowClass, nullptr), nullptr);
  }
  DeallocateHWnd(window);
  if (wine) GTEST_SKIP() << "Wine departs from Windows here: FindWindowA finds message-only windows";
}

}  // namespace
}  // namespace win32

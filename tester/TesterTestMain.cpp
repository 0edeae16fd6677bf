// The tester tests' main: a private object namespace for this process and the testers it
// starts (the tester's namespace and counter block names are fixed, so tests must never
// meet the user's testers or each other), the offscreen Qt platform, and the application.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qvsharedevents/Application.h"
#include "tests/support/QvTestProcess.h"

int main(int argc, char** argv) {
  // Before any platform object exists: the object layer reads it once.
  const std::string objectDirectory = qvtest::UniqueName("/dev/shm/qv-tester-test-");
  setenv("QV_WIN32_OBJECT_DIR", objectDirectory.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  testing::InitGoogleTest(&argc, argv);
  int result;
  {
    QApplication qt(argc, argv);
    forms::TApplication& application = forms::Application();
    application.Initialize();
    // A message box would wait for a click nobody makes; a test that expects an exception
    // installs its own handler.
    application.SetOnException(
        [](const std::exception& error) { ADD_FAILURE() << "exception reached the application: " << error.what(); });
    result = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(objectDirectory, ignored);
  return result;
}

// The forms' tests run under a QApplication on the offscreen platform, with the
// application object connected to its loop. An exception that reaches the application's
// handler fails the test unless the test expects it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

#include "qvsharedevents/Application.h"
#include "qvsharedevents/FormClasses.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qtApplication(argc, argv);
  forms::Application().Initialize();
  forms::RegisterFormClasses();
  forms::Application().SetOnException(
      [](const std::exception& error) { ADD_FAILURE() << "unexpected exception: " << error.what(); });
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

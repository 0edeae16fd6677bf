// What a desktop needs of the tester: its entry names the program, its icon and its
// windows' class, and the program tells the desktop the same names and gives its windows
// the icon.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <fstream>
#include <map>
#include <string>

#include "tester/Glyphs.h"
#include "tester/testQvSharedEvents1.h"

namespace testertest {
namespace {

std::map<std::string, std::string> DesktopEntry() {
  std::ifstream in(QV_TESTER_DESKTOP_ENTRY);
  EXPECT_TRUE(in) << QV_TESTER_DESKTOP_ENTRY;
  std::map<std::string, std::string> keys;
  for (std::string line; std::getline(in, line);)
    if (const size_t equals = line.find('='); equals != std::string::npos)
      keys[line.substr(0, equals)] = line.substr(equals + 1);
  return keys;
}

TEST(TesterDesktop, TheProgramGoesByTheNamesOfItsDesktopEntry) {
  tester::PrepareForDesktop();
  std::map<std::string, std::string> entry = DesktopEntry();
  const std::string name = QGuiApplication::desktopFileName().toStdString();
  EXPECT_EQ(name, "testQvSharedEvents");
  EXPECT_EQ(entry["Exec"], name);
  EXPECT_EQ(entry["Icon"], name);
  EXPECT_EQ(entry["StartupWMClass"], name);
  const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
  for (int size : {16, 32, 48, 64, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

// The icon is the glyph's picture at any size: drawn, not a blank square.
TEST(TesterDesktop, TheIconIsDrawnAtEverySize) {
  for (int size : {16, 256}) {
    const QImage icon = tester::TesterIcon(size);
    ASSERT_EQ(icon.size(), QSize(size, size));
    int opaque = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) opaque += qAlpha(icon.pixel(x, y)) == 255;
    EXPECT_GT(opaque, size * size / 4) << size;
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "the corner stays clear";
  }
}

}  // namespace
}  // namespace testertest

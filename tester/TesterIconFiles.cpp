// Writes the tester's icon as the PNG files a desktop looks for: TesterIconFiles DIR
// SIZE... makes DIR/SIZExSIZE/apps/testQvSharedEvents.png for each size. Run by the build.
#include <QDir>
#include <QString>
#include <cstdio>
#include <string>

#include "tester/Glyphs.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: TesterIconFiles DIR SIZE...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::stoi(argv[i]);
    const QString folder = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
    if (!QDir().mkpath(folder) || !tester::TesterIcon(size).save(folder + "/testQvSharedEvents.png", "PNG")) {
      std::fprintf(stderr, "TesterIconFiles: cannot write the icon of size %d under %s\n", size, argv[1]);
      return 1;
    }
  }
  return 0;
}

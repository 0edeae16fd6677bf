/*
 * Writes stdout lines by length, so an embedded zero byte does not cut them short, and flushes
 * each.
 */
#include "tools/QvseOutput.h"

#include <cstdio>

namespace qvse {

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintError(const std::string& message) {
  std::fprintf(stderr, "qvse: %s\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace qvse

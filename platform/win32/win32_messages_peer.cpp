// Registers each name given on the command line and prints its number, one per line,
// then holds its numbers until its standard input ends.
#include <cstdio>

#include "platform/win32/Win32Api.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::printf("%u\n", win32::RegisterWindowMessageA(argv[i]));
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}

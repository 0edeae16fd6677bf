// Answering a peer's lines, on top of RunPeerLines, the same on every platform.
#include <exception>
#include <iostream>

#include "tests/support/QvPeerLoop.h"

namespace qvtest {

void AnswerPeerLines(const std::function<std::string(const std::string& line)>& answer) {
  bool exit = false;
  RunPeerLines(
      [&](const std::string& line) {
        if (line == "exit") {
          exit = true;
          return;
        }
        std::string reply;
        try {
          reply = answer(line);
        } catch (const std::exception& error) {
          reply = std::string("err ") + error.what();
        }
        std::cout << reply << std::endl;
      },
      [&] { return exit; });
}

}  // namespace qvtest

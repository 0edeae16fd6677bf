// Many subjects in one process, to die together: crowd_peer <namespace> <count> <name
// prefix>. Registers count listeners named prefix + 1, prefix + 2, ..., prints
// "ready|<first handle>|<last handle>", then dispatches its message queue until its input
// ends.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "qvsharedevents/QvSEManager.h"
#include "tests/support/QvPeerLoop.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: crowd_peer <namespace> <count> <name prefix>\n";
    return 2;
  }
  const int count = std::stoi(argv[2]);
  std::vector<std::unique_ptr<qv::TQvSharedEventManager>> crowd;
  for (int i = 1; i <= count; ++i)
    crowd.push_back(std::make_unique<qv::TQvSharedEventManager>(argv[1], false, argv[3] + std::to_string(i)));
  std::cout << "ready|" << crowd.front()->SubjectHandle() << "|" << crowd.back()->SubjectHandle() << std::endl;
  qvtest::RunPeerLines([](const std::string&) {});
  return 0;
}

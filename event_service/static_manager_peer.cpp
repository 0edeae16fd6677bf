// A manager owned by an object of static storage duration: it is destroyed at exit,
// after the tables that the platform built on first use, while the program's statics
// are torn down. Prints "ready|<subject handle>" and returns from main.
#include <iostream>
#include <memory>

#include "qvsharedevents/QvSEManager.h"

namespace {
std::unique_ptr<qv::TQvSharedEventManager> staticManager;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: static_manager_peer <namespace>\n";
    return 2;
  }
  staticManager = std::make_unique<qv::TQvSharedEventManager>(argv[1], true, "Static");
  if (!staticManager->PublishEvent("Ev")) return 1;
  std::cout << "ready|" << staticManager->SubjectHandle() << std::endl;
  return 0;
}

// Helper program of the registry tests: opens the tables of one namespace under a token
// of its own and runs commands read from stdin, one per line, answering each with one
// line ("ok ...", "fail <code> <message>" for a reported failure, "err <message>" when a
// command raised).
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "event_service/RegistryTestSupport.h"
#include "tests/support/QvPeerLoop.h"

namespace {

struct Peer {
  std::unique_ptr<qvtest::Registry> registry;
  std::map<std::string, std::unique_ptr<qv::TQvSharedMemory>> heldBlocks;
};

std::string Failure(const qv::TQvManagedClass& table) {
  return "fail " + std::to_string(table.LastError()) + " " + table.LastErrorMessage();
}

std::string Run(const std::string& line, Peer& peer) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "open") {  // open <namespace>: answers with the peer's token
    std::string nameSpace;
    in >> nameSpace;
    peer.registry = std::make_unique<qvtest::Registry>(nameSpace);
    return "ok " + peer.registry->token.Token();
  }
  if (command == "register") {  // register <count> <name prefix> <isProducer 0|1>
    int count = 0, isProducer = 0;
    std::string prefix;
    in >> count >> prefix >> isProducer;
    std::string answer = "ok";
    for (int i = 0; i < count; ++i) {
      qv::TQvSEHandle handle = peer.registry->Register(prefix + std::to_string(i), isProducer != 0);
      if (!handle) return Failure(peer.registry->subjects);
      answer += " " + std::to_string(handle);
    }
    return answer;
  }
  if (command == "events") {  // events <count> <name prefix>
    int count = 0;
    std::string prefix;
    in >> count >> prefix;
    std::string answer = "ok";
    for (int i = 0; i < count; ++i) {
      qv::TQvSEHandle handle = peer.registry->events.FindOrCreateEvent(prefix + std::to_string(i));
      if (!handle) return Failure(peer.registry->events);
      answer += " " + std::to_string(handle);
    }
    return answer;
  }
  if (command == "map") {  // map <subject> <event> <isProducer 0|1>
    qv::TQvSEHandle subject = 0, event = 0;
    int isProducer = 0;
    in >> subject >> event >> isProducer;
    qvtest::Registry& r = *peer.registry;
    return r.mappings.AddMapping(subject, event, isProducer != 0) ? "ok" : Failure(r.mappings);
  }
  if (command == "entries") {  // entries <count> <event> <sender> <recipient>...
    int count = 0;
    qv::TQvSEHandle event = 0, sender = 0, recipient = 0;
    in >> count >> event >> sender;
    qv::TQvSEHandleList recipients;
    while (in >> recipient) recipients.Add(recipient);
    std::string answer = "ok";
    for (int i = 0; i < count; ++i) {
      qv::TQvSEHandle entry = 0;
      if (!peer.registry->queue.AddEntry(event, sender, "data", 4, recipients, 0, entry))
        return Failure(peer.registry->queue);
      answer += " " + std::to_string(entry);
    }
    return answer;
  }
  if (command == "hold") {  // hold <block name> <maxSize>: holds its write lock until release
    std::string name;
    uint32_t maxSize = 0;
    in >> name >> maxSize;
    auto& block = peer.heldBlocks[name];
    block = std::make_unique<qv::TQvSharedMemory>(name, 0, maxSize, true);
    return block->Acquire(true, 10000) ? "ok" : "err not acquired";
  }
  if (command == "release") {  // lets every held block go
    for (auto& [name, block] : peer.heldBlocks) block->Release();
    return "ok";
  }
  return "err unknown command " + command;
}

}  // namespace

int main() {
  Peer peer;
  std::cout << "ready" << std::endl;
  qvtest::AnswerPeerLines([&](const std::string& line) { return Run(line, peer); });
  return 0;
}

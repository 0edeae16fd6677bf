// Helper program of the shared memory tests: holds one block object and runs commands
// read from stdin, one per line, answering each with one line ("ok ...", "null" when a
// lock was not obtained, "err <message>" when a command raised). A command that reaches
// the armed stop point answers "stopped <point>" instead and stops there.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32StopPointPeer.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "sync/QvSync.h"
#include "tests/support/QvPeerLoop.h"

namespace {

// Replaces the contents through the block's stream, as the product's writers do; false
// when the lock was not obtained.
bool StreamWrite(qv::TQvSharedMemory& block, const std::string& text) {
  if (!block.Acquire(true, 10000)) return false;
  block.AsStream().SetSize(0);
  block.AsStream().WriteBuffer(text.data(), static_cast<uint32_t>(text.size()));
  block.Release();
  return true;
}

std::string Run(const std::string& line, std::unique_ptr<qv::TQvSharedMemory>& block) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "open") {  // open <name> <size> <maxSize> <synchronize 0|1>
    std::string name;
    uint32_t size = 0, maxSize = 0;
    int synchronize = 1;
    in >> name >> size >> maxSize >> synchronize;
    block = std::make_unique<qv::TQvSharedMemory>(name, size, maxSize, synchronize != 0);
    return block->WasCreated() ? "ok created" : "ok opened";
  }
  if (command == "acquire") {  // acquire <r|w> <timeout>
    std::string mode;
    uint32_t timeout = 0;
    in >> mode >> timeout;
    return block->Acquire(mode == "w", timeout) ? "ok" : "null";
  }
  if (command == "release") {
    block->Release();
    return "ok";
  }
  if (command == "modified") return block->Modified() ? "ok 1" : "ok 0";
  if (command == "size") return "ok " + std::to_string(block->Size());
  if (command == "read") return "ok " + block->AsString();
  if (command == "write") {  // write <text to end of line>
    block->SetAsString(line.size() > 6 ? line.substr(6) : "");
    return "ok";
  }
  if (command == "stream-write") {  // stream-write <text to end of line>: replaces the contents
    return StreamWrite(*block, line.size() > 13 ? line.substr(13) : "") ? "ok" : "null";
  }
  if (command == "stream-write-turns") {  // stream-write-turns <count> <text> <text>: each in turn
    int count = 0;
    std::string texts[2];
    in >> count >> texts[0] >> texts[1];
    for (int i = 0; i < count; ++i)
      if (!StreamWrite(*block, texts[i % 2])) return "null";
    return "ok";
  }
  if (command == "stop-at") {  // stop-at <point>: stops this process when it reaches it
    std::string point;
    in >> point;
    qvtest::ArmStopPoint(point);
    return "ok";
  }
  if (command == "close") {
    block.reset();
    return "ok";
  }
  if (command == "try-lock") {  // try-lock <block name>: whether its write lock is free now
    std::string name;
    in >> name;
    qv::TQvSWMR lock(name + "$SWMR");
    if (!lock.LockForWriting(0)) return "ok 0";
    lock.Unlock();
    return "ok 1";
  }
  if (command == "hold-mutex") {  // hold-mutex <name>: owns a named mutex until the end
    std::string name;
    in >> name;
    win32::HANDLE mutex = win32::CreateMutexA(nullptr, win32::FALSE, name.c_str());
    if (!mutex || win32::WaitForSingleObject(mutex, 0) != win32::WAIT_OBJECT_0) return "err hold-mutex";
    return "ok";
  }
  return "err unknown command " + command;
}

}  // namespace

int main() {
  std::unique_ptr<qv::TQvSharedMemory> block;
  std::cout << "ready" << std::endl;
  qvtest::AnswerPeerLines([&](const std::string& line) { return Run(line, block); });
  return 0;
}

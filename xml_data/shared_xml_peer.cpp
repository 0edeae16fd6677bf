// Helper program of the shared XML tests: holds one shared document (root "Root") and
// runs commands read from stdin, one per line, answering each with one line ("ok ...",
// "null" when no document was obtained, "err <message>" when a command raised). A command
// that reaches the armed stop point answers "stopped <point>" instead and stops there.
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/win32/Win32StopPointPeer.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "sync/QvSync.h"
#include "tests/support/QvPeerLoop.h"
#include "xml_data/QvSharedXML.h"

namespace {

constexpr uint32_t kTimeout = 5000;

std::string TextOf(qv::TQvXMLDoc& document) {
  std::string text;
  (void)document.SaveToString(text, xml::ofRaw);  // a document in memory always saves
  return text;
}

std::string Run(const std::string& line, std::string& name, uint32_t& maxSize,
                std::unique_ptr<qv::TQvSharedXML>& shared) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  const std::string rest = line.size() > command.size() + 1 ? line.substr(command.size() + 1) : "";
  if (command == "open") {  // open <name> <maxSize>
    in >> name >> maxSize;
    shared = std::make_unique<qv::TQvSharedXML>(name, std::make_unique<qv::TQvXMLDoc>("Root"), maxSize);
    return "ok";
  }
  if (command == "write") {  // write <document text>: replaces the document under the write lock
    qv::TQvXMLDoc* document = shared->AcquireForWriting(kTimeout);
    if (!document) return "null";
    const bool loaded = document->LoadFromString(rest);
    shared->Release();
    return loaded ? "ok" : "err " + document->ErrorMessage();
  }
  if (command == "edit") {  // edit <text>: stores the text as text, without the document
    const auto edit = shared->EditText(kTimeout, [&](std::string_view) { return std::optional<std::string>(rest); });
    return edit == qv::TQvSharedXML::TTextEdit::Stored ? "ok" : "null";
  }
  if (command == "read") {
    qv::TQvXMLDoc* document = shared->Read(kTimeout);
    return document ? "ok " + TextOf(*document) : "null";
  }
  if (command == "parses") return "ok " + std::to_string(shared->ParseCount());
  if (command == "hold") {  // hold <r|w>: keeps the document acquired until "release"
    std::string mode;
    in >> mode;
    return shared->Acquire(mode == "w", kTimeout) ? "ok" : "null";
  }
  if (command == "release") {
    shared->Release();
    return "ok";
  }
  if (command == "try-lock") {  // whether the block's write lock is free now
    qv::TQvSWMR lock(name + "$SWMR");
    if (!lock.LockForWriting(0)) return "ok 0";
    lock.Unlock();
    return "ok 1";
  }
  if (command == "stop-at") {  // stop-at <point>: stops this process when it reaches it
    qvtest::ArmStopPoint(rest);
    return "ok";
  }
  if (command == "raw") {  // raw <text>: stores exactly this text as the block's contents
    qv::TQvSharedMemory block(name, 0, maxSize, true);
    if (!block.Acquire(true, kTimeout)) return "null";
    block.AsStream().SetSize(0);
    block.AsStream().WriteBuffer(rest.data(), static_cast<uint32_t>(rest.size()));
    block.Release();
    return "ok";
  }
  return "err unknown command " + command;
}

}  // namespace

int main() {
  std::unique_ptr<qv::TQvSharedXML> shared;
  std::string name;
  uint32_t maxSize = 0;
  std::cout << "ready" << std::endl;
  qvtest::AnswerPeerLines([&](const std::string& line) { return Run(line, name, maxSize, shared); });
  return 0;
}

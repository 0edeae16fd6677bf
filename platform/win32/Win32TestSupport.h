// Shared by the win32 tests: a peer process driven line by line, and a closing handle.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/win32/Win32Api.h"
#ifndef _WIN32
#include "platform/win32/Win32ObjectFile.h"
#endif
#include "tests/support/QvTestProcess.h"

namespace win32::testing {

class Peer {
public:
  explicit Peer(const std::vector<std::string>& environment = {})
      : process_(qvtest::PeerPath("win32_peer"), {}, environment) {}
  // Sends one command and returns its answer ("<none>" when the peer gave none in time).
  std::string Ask(const std::string& command, int timeoutMs = 10000) {
    process_.Send(command);
    return Answer(timeoutMs);
  }
  void Send(const std::string& command) { process_.Send(command); }
  std::string Answer(int timeoutMs = 10000) {
    auto line = process_.ReadLine(timeoutMs);
    return line ? *line : "<none>";
  }
  void Kill() {
    process_.Kill(9);
    process_.Wait();
  }
  qvtest::ChildProcess& Process() { return process_; }

private:
  qvtest::ChildProcess process_;
};

class Handle {
public:
  Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(HANDLE handle) {
    Reset();
    handle_ = handle;
    return *this;
  }
  HANDLE Get() const { return handle_; }
  operator HANDLE() const { return handle_; }
  void Reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

private:
  HANDLE handle_;
};

#ifndef _WIN32
// Cuts the file behind a named mapping down to `dataBytes` bytes of data, as any account
// that can write the layer's directory could.
inline bool TruncateMappingFile(const std::string& name, off_t dataBytes) {
  const std::string path = detail::LayerDirectory() + "/" + detail::EncodeName(name);
  return truncate(path.c_str(), detail::kDataOffset + dataBytes) == 0;
}
#endif

// "ok <code>" as the peer reports a successful creation.
inline std::string Ok(DWORD lastError) { return "ok " + std::to_string(lastError); }
inline std::string Code(DWORD result) { return std::to_string(result); }

}  // namespace win32::testing

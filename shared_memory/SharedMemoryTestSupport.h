// Test helpers of the shared memory tests: a peer process driven line by line, a raw
// view of a block's mapping, and an exact check of an exception's class and message.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>

#include "platform/win32/Win32Api.h"
#include "tests/support/QvTestProcess.h"

namespace qvtest {

// A shared_memory_peer process; Ask sends one command and returns its answer line.
class ShmPeer {
public:
  ShmPeer() : process_("shared_memory_peer", {}) {
    if (!process_.WaitFor("ready")) throw std::runtime_error("peer did not start");
  }
  std::string Ask(const std::string& command) {
    process_.Send(command);
    return process_.ReadLine().value_or("<no answer>");
  }
  ChildProcess& Process() { return process_; }

private:
  ChildProcess process_;
};

// The mapping of a block opened by name through the platform, with a writable view of
// its first `length` bytes; the block must exist or a new zeroed mapping is made.
class RawMapping {
public:
  RawMapping(const std::string& name, uint32_t length) {
    handle_ =
        win32::CreateFileMappingA(win32::INVALID_HANDLE_VALUE, nullptr, win32::PAGE_READWRITE, 0, length, name.c_str());
    existed_ = win32::GetLastError() == win32::ERROR_ALREADY_EXISTS;
    if (handle_) view_ = static_cast<uint8_t*>(win32::MapViewOfFile(handle_, win32::FILE_MAP_WRITE, 0, 0, length));
    if (!view_) {
      if (handle_) win32::CloseHandle(handle_);  // no destructor runs for a throwing constructor
      throw std::runtime_error("cannot map " + name);
    }
  }
  ~RawMapping() {
    win32::UnmapViewOfFile(view_);
    win32::CloseHandle(handle_);
  }
  RawMapping(const RawMapping&) = delete;
  RawMapping& operator=(const RawMapping&) = delete;

  bool Existed() const { return existed_; }
  uint8_t* Bytes() const { return view_; }
  uint32_t Le32(uint32_t offset) const {
    uint32_t value = 0;
    for (uint32_t i = 4; i-- > 0;) value = value << 8 | view_[offset + i];
    return value;
  }
  uint64_t Le64(uint32_t offset) const { return uint64_t(Le32(offset + 4)) << 32 | Le32(offset); }

private:
  win32::HANDLE handle_ = nullptr;
  uint8_t* view_ = nullptr;
  bool existed_ = false;
};

inline uint32_t PageSize() {
  win32::SYSTEM_INFO info{};
  win32::GetSystemInfo(&info);
  return info.dwPageSize;
}

inline uint32_t WholePages(uint32_t x) { return x == 0 ? 0 : ((x - 1) / PageSize() + 1) * PageSize(); }

// Expects `action` to raise an exception of exactly class E with exactly `message`.
template <typename E>
void ExpectRaises(const std::function<void()>& action, const std::string& message) {
  EXPECT_THAT(action, ::testing::Throws<E>(::testing::AllOf(
                          ::testing::Property("what", &std::exception::what, ::testing::StrEq(message)),
                          ::testing::ResultOf(
                              "its class", [](const E& error) { return std::string(typeid(error).name()); },
                              std::string(typeid(E).name())))));
}

}  // namespace qvtest

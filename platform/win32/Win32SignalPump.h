// Extension (not in Win32): the message loop of a program that a stop signal (SIGINT,
// SIGTERM, SIGPIPE) ends cleanly. The signals are read from a descriptor beside the
// thread's message queue, so that a stop never interrupts a callback or a write midway.
// On Windows the stops are Ctrl+C, Ctrl+Break, the console's closing and a set of the
// process's stop event, which another process sets as it would send SIGTERM.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace win32 {

#ifdef _WIN32
// The name of the event that stops the loop of the process with that id.
std::string ProcessStopEventName(uint32_t processId);
#endif

class TSignalPump {
public:
  using TClock = std::chrono::steady_clock;
  enum class TResult { Done, Stopped, TimedOut };

  // Blocks the stop signals on the calling thread, for good: construct it before any
  // thread that must not take them (threads inherit the mask), and keep it while the
  // program runs, so that a stop arriving during the clean-up is not acted on half-way.
  TSignalPump();
  ~TSignalPump();
  TSignalPump(const TSignalPump&) = delete;
  TSignalPump& operator=(const TSignalPump&) = delete;

  // Dispatches the calling thread's messages and serves its descriptor watches
  // (Win32DescriptorWatch.h) until done() holds (checked after every dispatch), a stop signal has arrived (then and in
  // every later call: Stopped, unless done() holds) or the deadline passes. A deadline of now makes it one step that
  // does not block.
  TResult Run(const std::function<bool()>& done, std::optional<TClock::time_point> deadline = {});
  bool Stopped() const { return stopped_; }

private:
#ifdef _WIN32
  void* stopEvent_ = nullptr;
#else
  int signalFd_ = -1;
#endif
  bool stopped_ = false;
};

}  // namespace win32

// The message loop of a qvse command: dispatches the thread's window messages (where the
// manager's callbacks run) and turns SIGINT, SIGTERM and SIGPIPE into a clean stop.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qvse {

class TQvseLoop {
public:
  using TClock = std::chrono::steady_clock;
  enum class TResult { Done, Stopped, TimedOut };

  // Blocks the stop signals and reads them from a descriptor instead. Construct it before
  // any manager: threads started later inherit the mask, so no other thread takes them.
  TQvseLoop();
  ~TQvseLoop();
  TQvseLoop(const TQvseLoop&) = delete;
  TQvseLoop& operator=(const TQvseLoop&) = delete;

  // Dispatches messages until done() holds (checked after every dispatch), a stop signal
  // has arrived (then and for every later call: Stopped, unless done() holds) or the
  // deadline passes. A deadline of now makes it one non-blocking step.
  TResult Run(const std::function<bool()>& done, std::optional<TClock::time_point> deadline = {});
  bool Stopped() const { return stopped_; }

private:
  int signalFd_ = -1;
  bool stopped_ = false;
};

// Writes the line and a line feed to stdout at once, so that pipes see it immediately.
void PrintLine(const std::string& line);
// The same on stderr, after "qvse: ".
void PrintError(const std::string& message);

}  // namespace qvse

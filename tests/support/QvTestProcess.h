// Test support: spawn helper programs, talk to them line by line over pipes, kill them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qvtest {

// Full path of a helper program built into the common binary folder.
std::string PeerPath(const std::string& program);

// A name that no other run uses: prefix + 32 random hex digits.
std::string UniqueName(const std::string& prefix);

// A child process whose stdin and stdout are pipes to the test. Killed (SIGKILL) and
// reaped on destruction if still running.
class ChildProcess {
public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // Writes one line (a line feed is appended).
  void Send(const std::string& line);
  // Next line of the child's stdout without its line feed; none on time-out or end of output.
  std::optional<std::string> ReadLine(int timeoutMs = 10000);
  // Reads lines until one equals `line`; false on time-out or end of output.
  bool WaitFor(const std::string& line, int timeoutMs = 10000);

  void Kill(int signal = 9);
  // Waits for the child to end; returns its exit code, or 128 + signal number.
  int Wait();
  bool Running() const { return pid_ > 0 && !reaped_; }

private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string buffer_;
};

}  // namespace qvtest

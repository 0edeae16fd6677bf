// Test support: spawn helper programs, talk to them line by line over pipes, kill them.
#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <csignal>
// The Linux numbers of the signals tests send that Windows has no number for; Kill maps
// each to what Windows offers (QvTestProcessWindows.cpp).
#ifndef SIGKILL
#define SIGKILL 9
#endif
#ifndef SIGCONT
#define SIGCONT 18
#endif
#ifndef SIGSTOP
#define SIGSTOP 19
#endif
#endif

namespace qvtest {

// Full path of a helper program built into the common binary folder (on Windows: the
// folder of the running program, with ".exe").
std::string PeerPath(const std::string& program);

// A name that no other run uses: prefix + 32 random hex digits.
std::string UniqueName(const std::string& prefix);

// Whether this is a Windows program that Wine runs, whose behaviour departs from Windows'
// in a few places (each test that meets one says so); false on Linux.
bool RunningUnderWine();

#ifdef _WIN32
// Windows has no SIGSTOP: a child stopped at a stop point sets the first event, and waits
// for the second, which ChildProcess::Kill(SIGCONT) sets.
std::string StoppedEventName(long processId);
std::string ContinueEventName(long processId);
#endif

// A child process whose stdin and stdout are pipes to the test. Killed (SIGKILL) and
// reaped on destruction if still running. It inherits the test's environment, with the
// "NAME=value" entries of `environment` added, each in place of an inherited one of its name.
class ChildProcess {
public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // Writes one line (a line feed is appended); throws std::runtime_error, never raises
  // SIGPIPE, when the child no longer reads its input (it has ended).
  void Send(const std::string& line);
  // Next line of the child's stdout without its line feed; none on time-out or end of output.
  // A time-out of 0 takes only what the child has written already.
  std::optional<std::string> ReadLine(int timeoutMs = 10000);
  // Reads lines until one equals `line`; false on time-out or end of output.
  bool WaitFor(const std::string& line, int timeoutMs = 10000);
  // The first line that matches, from the lines kept by earlier calls first, then from
  // the output; lines read that do not match are kept for later calls. None on time-out
  // or end of output.
  std::optional<std::string> NextWhere(const std::function<bool(const std::string&)>& match, int timeoutMs = 10000);
  // The next line that begins with prefix, in the same way.
  std::optional<std::string> NextWithPrefix(const std::string& prefix, int timeoutMs = 10000);

  void Kill(int signal = 9);
  // Waits for the child to end; returns its exit code, or 128 + signal number.
  int Wait();
  // True once the child has ended (reaping it, so that Wait returns at once); never waits.
  bool Ended();
  // Blocks until the child is stopped (SIGSTOP), leaving it stopped and unreaped; false when
  // it ended instead. A SIGCONT sent before the stop takes effect would be lost.
  bool WaitUntilStopped();
  bool Running() const { return pid_ > 0 && !reaped_; }

private:
  pid_t pid_ = -1;
#ifdef _WIN32
  void* process_ = nullptr;        // the process's handle
  void* continueEvent_ = nullptr;  // set by Kill(SIGCONT): a stop point lets the child go on
  void* stoppedEvent_ = nullptr;   // set by the child when it stops at a stop point
#endif
  int toChild_ = -1;
  int fromChild_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string buffer_;
  std::deque<std::string> kept_;
};

}  // namespace qvtest

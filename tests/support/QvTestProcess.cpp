/*
 * Starts a child with posix_spawn, its stdin and stdout joined to two pipes, and carries lines
 * over them. Send writes to toChild_; ReadLine polls fromChild_ and cuts lines out of buffer_.
 * Ended and Wait reap the child and set reaped_, while WaitUntilStopped only looks. Once reaped_
 * is set, pid_ goes into no further system call, because the kernel may give the number to another
 * process.
 */
#include "tests/support/QvTestProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qvtest {

std::string PeerPath(const std::string& program) { return std::string(QV_BIN_DIR) + "/" + program; }

bool RunningUnderWine() { return false; }

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment) {
  int in[2], out[2];
  // O_CLOEXEC keeps these ends out of the child and of other children started later; the copies
  // that dup2 makes on 0 and 1 do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string path = program.find('/') == std::string::npos ? PeerPath(program) : program;
  std::vector<char*> argv;
  argv.push_back(path.data());
  // argv needs writable char pointers, and the strings behind them must live until posix_spawn
  // returns.
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  // An entry given replaces the inherited one of its name: a child reads the first.
  const auto given = [&environment](std::string_view entry) {
    // The name includes its '=', so that a given "HOME=/tmp" replaces "HOME=/root" but leaves
    // "HOMEDIR=/x" alone.
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    return std::ranges::any_of(environment, [&](const std::string& mine) { return mine.starts_with(name); });
  };
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!given(*entry)) envp.push_back(*entry);
  std::vector<std::string> added = environment;
  for (auto& entry : added) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here: while this process held out[1] open, reading fromChild_
  // would never meet the end of output.
  close(in[0]);
  close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
  if (rc != 0) {
    close(toChild_);
    close(fromChild_);
    throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
  }
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    Kill();
    Wait();
  }
  if (toChild_ >= 0) close(toChild_);
  if (fromChild_ >= 0) close(fromChild_);
}

void ChildProcess::Send(const std::string& line) {
  // SIGPIPE is held back on this thread while writing, so that a child that has ended
  // gives the exception below instead of killing the whole test program.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  std::string text = line + "\n";
  const char* p = text.data();
  size_t left = text.size();
  bool closed = false;
  while (left > 0) {
    ssize_t n = write(toChild_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed = true;
      break;
    }
    p += n;
    left -= size_t(n);
  }
  // If the caller had SIGPIPE blocked already, a pending one is left for the caller.
  if (closed && !sigismember(&previous, SIGPIPE)) {
    // Takes the SIGPIPE this write raised, so that it does not arrive once unblocked.
    const timespec now{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (closed) throw std::runtime_error("child stdin closed");
}

static long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Lines already in buffer_ are returned before the clock is looked at. Text after the last line
// feed stays in buffer_ and is not returned when the output ends.
std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
  long long deadline = NowMs() + timeoutMs;
  for (;;) {
    size_t eol = buffer_.find('\n');
    if (eol != std::string::npos) {
      std::string line = buffer_.substr(0, eol);
      buffer_.erase(0, eol + 1);
      return line;
    }
    long long left = deadline - NowMs();
    if (left < 0) return std::nullopt;
    pollfd p{fromChild_, POLLIN, 0};
    int r = poll(&p, 1, int(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t n = read(fromChild_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, size_t(n));
  }
}

bool ChildProcess::Ended() {
  if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

bool ChildProcess::WaitUntilStopped() {
  if (!Running()) return false;
  siginfo_t info{};
  // WNOWAIT: the stop or the end is still there for a later wait to see.
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT) < 0)
    if (errno != EINTR) return false;
  // The wait also returns for a child that exited or was killed, with another si_code.
  return info.si_code == CLD_STOPPED;
}

void ChildProcess::Kill(int signal) {
  // A child that has ended but is not reaped still counts as Running; its pid is still reserved,
  // so the signal reaches no other process.
  if (Running()) ::kill(pid_, signal);
}

// Can be called again after the child was reaped, since status_ is kept. An exit with 3 gives 3; a
// death by SIGKILL (9) gives 128 + 9 = 137.
int ChildProcess::Wait() {
  if (!reaped_) {
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

}  // namespace qvtest

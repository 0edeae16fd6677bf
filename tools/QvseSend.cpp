// qvse broadcast and qvse send: publish the event, send it --count times and wait for
// every acknowledgment, printing each send's round-trip time.
#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "qvsharedevents/SysUtils.h"
#include "tools/QvseCommands.h"
#include "tools/QvseDirectory.h"
#include "tools/QvseText.h"

namespace qvse {
namespace {

using TClock = win32::TSignalPump::TClock;
using TResult = win32::TSignalPump::TResult;

#ifdef _WIN32
// Bytes as they are: no line-end translation.
constexpr int kReadFlags = O_RDONLY | O_BINARY;
#else
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC;
#endif

// Bounds the queue entries one run keeps in flight, so that a large --count cannot fill
// the namespace's queue.
constexpr size_t kMaxPending = 64;

// Every byte of the file, or of standard input for "-". A file that cannot be read is a
// mistake of the command line.
std::string ReadDataFile(const std::string& path) {
  const bool standardInput = path == "-";
#ifdef _WIN32
  if (standardInput) _setmode(STDIN_FILENO, O_BINARY);
#endif
  struct Input {
    int fd;
    ~Input() {
      if (fd > STDIN_FILENO) close(fd);
    }
  } input{standardInput ? STDIN_FILENO : open(path.c_str(), kReadFlags)};
  auto failed = [&] {
    return EQvseFailure(kExitUsage, "cannot read the data file " + Quote(standardInput ? "(standard input)" : path) +
                                        ": " + std::strerror(errno));
  };
  if (input.fd < 0) throw failed();
  std::string data;
  char buffer[65536];
  for (ssize_t got; (got = read(input.fd, buffer, sizeof buffer)) != 0;) {
    if (got > 0) data.append(buffer, static_cast<size_t>(got));
    else if (errno != EINTR) throw failed();
  }
  if (const size_t nul = data.find('\0'); nul != std::string::npos)
    throw EQvseFailure(kExitUsage, "the data file " + Quote(path) + " holds a NUL byte (at byte " +
                                       std::to_string(nul) + "), which no event can carry");
  return data;
}

qv::TQvSEHandle ResolveTarget(const TOptions& options) {
  const std::vector<TQvseSubjectInfo> subjects = TQvseDirectory(options.nameSpace).Subjects();
  if (auto handle = ParseHandle(options.subject)) {
    // The manager would drop an unknown target as gone and report a send to nobody.
    const bool registered = std::any_of(subjects.begin(), subjects.end(),
                                        [&](const TQvseSubjectInfo& subject) { return subject.handle == *handle; });
    if (!registered) throw EQvseFailure(kExitFailed, "no subject has the handle " + options.subject);
    return *handle;
  }
  std::vector<qv::TQvSEHandle> matches;
  for (const TQvseSubjectInfo& subject : subjects)
    if (rtl::SameText(subject.name, options.subject)) matches.push_back(subject.handle);
  if (matches.empty()) throw EQvseFailure(kExitFailed, "no subject is named " + Quote(options.subject));
  if (matches.size() > 1) {
    std::string handles;
    for (qv::TQvSEHandle handle : matches) handles += (handles.empty() ? "" : ", ") + std::to_string(handle);
    throw EQvseFailure(kExitFailed, "several subjects are named " + Quote(options.subject) + " (handles " + handles +
                                        "); give a handle");
  }
  return matches.front();
}

class SendRun {
public:
  SendRun(const TOptions& options, win32::TSignalPump& loop, const TQvseReport& report)
      : options_(options),
        loop_(loop),
        report_(report),
        data_(options.dataFile.empty() ? options.data : ReadDataFile(options.dataFile)),
        manager_(OpenSubject(options, true)) {
    manager_->SetOnEventSent([this](qv::TQvSharedEventManager&, qv::TQvSEHandle handle, qv::TQvSEHandle event,
                                    const std::string& eventName) { Acknowledged(handle, event, eventName); });
  }

  int Run() {
    const std::string& event = options_.events.front();
    Require(manager_->PublishEvent(event), *manager_, "cannot publish " + Quote(event));
    // 0 tells Send to broadcast. A name is resolved once, so every send of the run goes to the
    // same handle.
    const qv::TQvSEHandle target = options_.command == TCommand::Send ? ResolveTarget(options_) : 0;
    for (uint32_t i = 0; i < options_.count; ++i) {
      // Also with no interval one step runs, so that a stop signal is seen between sends.
      if (i > 0) loop_.Run([] { return false; }, TClock::now() + std::chrono::milliseconds(options_.intervalMs));
      // Waiting for at most 63 before a send keeps the total at 64 after it: with nothing
      // acknowledged, the 65th send waits here. Stopped is asked separately because the wait
      // returns Done without running the loop when few are pending.
      if (loop_.Stopped() || WaitUntilPendingAtMost(kMaxPending - 1) != TResult::Done) return Unfinished();
      Send(target, event);
    }
    if (WaitUntilPendingAtMost(0) != TResult::Done) return Unfinished();
    return kExitOk;
  }

private:
  void Send(qv::TQvSEHandle target, const std::string& event) {
    sendStart_ = TClock::now();
    qv::TQvSEHandle handle = 0;
    const bool ok = target != 0 ? manager_->SendEvent(target, event, data_, handle)
                                : manager_->BroadcastEvent(event, data_, handle);
    Require(ok, *manager_, "cannot send " + Quote(event));
    if (handle != 0) pending_[handle] = sendStart_;
  }

  // A send that found no recipient is acknowledged with handle 0 before it returns.
  void Acknowledged(qv::TQvSEHandle handle, qv::TQvSEHandle event, const std::string& eventName) {
    TClock::time_point start = sendStart_;
    if (handle != 0) {
      auto it = pending_.find(handle);
      // A handle that is not pending is neither counted nor printed.
      if (it == pending_.end()) return;
      start = it->second;
      pending_.erase(it);
    }
    ++acknowledged_;
    const double ms = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
    PrintLine(report_.Acknowledged(handle, event, eventName, ms));
  }

  // Gives up with TimedOut when no acknowledgment arrives for --timeout milliseconds.
  TResult WaitUntilPendingAtMost(size_t count) {
    while (pending_.size() > count) {
      // The deadline is set anew after each acknowledgment, so it limits the silence and not the
      // whole wait: with 10000 ms, answers 9 seconds apart keep it going.
      const uint64_t before = acknowledged_;
      auto result = loop_.Run([&] { return acknowledged_ != before; },
                              TClock::now() + std::chrono::milliseconds(options_.timeoutMs));
      if (result != TResult::Done) return result;
    }
    return TResult::Done;
  }

  int Unfinished() {
    std::string handles;
    for (const auto& [handle, start] : pending_) handles += " " + std::to_string(handle);
    // A stop is tested first and decides the exit code. It can come during an interval with
    // nothing pending, hence "none"; a time-out always leaves at least one handle to list.
    if (loop_.Stopped()) {
      PrintError("stopped after " + std::to_string(acknowledged_) + " of " + std::to_string(options_.count) +
                 " acknowledgments; unacknowledged sends:" + (handles.empty() ? " none" : handles));
      return kExitStopped;
    }
    PrintError("no acknowledgment for " + std::to_string(options_.timeoutMs) + " ms; unacknowledged sends:" + handles);
    return kExitTimeout;
  }

  const TOptions& options_;
  win32::TSignalPump& loop_;
  const TQvseReport& report_;
  // Read before the subject registers: a slow pipe keeps no subject waiting.
  std::string data_;
  std::unique_ptr<qv::TQvSharedEventManager> manager_;
  std::map<qv::TQvSEHandle, TClock::time_point> pending_;
  TClock::time_point sendStart_;
  // Includes sends acknowledged with handle 0. WaitUntilPendingAtMost watches it for a change to
  // notice progress.
  uint64_t acknowledged_ = 0;
};

}  // namespace

int RunSend(const TOptions& options, win32::TSignalPump& loop, const TQvseReport& report) {
  return SendRun(options, loop, report).Run();
}

}  // namespace qvse

// Many listener processes on one namespace, started at once or in waves, and what each
// took to register or why it could not.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/QvTestProcess.h"

namespace qvbench {

struct TCrowd {
  std::vector<std::unique_ptr<qvtest::ChildProcess>> Listeners;  // those that registered
  std::map<std::string, int> Failures;  // why the others did not ("no answer" when silent), how many each
  double SecondsToLast = 0;             // from the first start to the last "ready"

  int Failed() const;
  // "18 failed: 18 x Failed to acquire ..." or "none failed".
  std::string DescribeFailures() const;
};

// Starts one listener process, which answers "ready" once registered (qvse listen: a line
// that begins so) or "failed MESSAGE".
using TListenerStart = std::function<std::unique_ptr<qvtest::ChildProcess>()>;
// e2e_bench --listener of `event` in `nameSpace`, with the "NAME=value" entries added to
// its environment.
TListenerStart BenchListener(const std::string& nameSpace, const std::string& event,
                             const std::vector<std::string>& environment = {});

// Starts `count` listeners, `wave` at a time (each wave starts once the one before has
// answered), and waits for every answer until `timeoutMs` after the last start.
TCrowd StartCrowd(const TListenerStart& start, int count, int wave, int timeoutMs);

// Memory of a process from /proc: resident and proportional set sizes, in bytes.
struct TMemory {
  double Rss = 0;
  double Pss = 0;
};
TMemory MemoryOf(pid_t pid);

}  // namespace qvbench

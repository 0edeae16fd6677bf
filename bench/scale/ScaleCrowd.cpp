/*
 * Starts listener processes in waves and sorts them by their answers into live handles and failure
 * counts by reason. StartCrowd launches a wave through the given starter and Collect drains it
 * before the next begins, so the crowd ends up owning just the processes that registered. MemoryOf
 * stands apart and reads /proc.
 */
#include "bench/scale/ScaleCrowd.h"

#include <fstream>
#include <sstream>

#include "bench/e2e/E2EStats.h"

namespace qvbench {
namespace {

int LeftMs(int64_t deadline) { return int(std::max<int64_t>((deadline - MonotonicNs()) / 1000000, 0)); }

// Reads each listener's answer; keeps those that registered, counts the others.
void Collect(std::vector<std::unique_ptr<qvtest::ChildProcess>>& started, int timeoutMs, TCrowd& crowd) {
  // One deadline covers the whole wave: once it passes, LeftMs gives 0 and the remaining listeners
  // get no further wait.
  const int64_t deadline = MonotonicNs() + int64_t(timeoutMs) * 1000000;
  for (auto& listener : started) {
    const auto answer = listener->NextWhere(
        [](const std::string& line) { return line.starts_with("ready") || line.starts_with("failed "); },
        LeftMs(deadline));
    // Dropping the 7 characters of "failed " leaves the message as the key: "failed no memory"
    // counts under "no memory".
    if (answer && answer->starts_with("ready")) crowd.Listeners.push_back(std::move(listener));
    else ++crowd.Failures[answer ? answer->substr(7) : "no answer"];
  }
  started.clear();
}

}  // namespace

int TCrowd::Failed() const {
  int failed = 0;
  for (const auto& [why, count] : Failures) failed += count;
  return failed;
}

std::string TCrowd::DescribeFailures() const {
  if (Failures.empty()) return "none failed";
  std::string text = std::to_string(Failed()) + " failed:";
  for (const auto& [why, count] : Failures) text += " " + std::to_string(count) + " x " + why + ";";
  return text;
}

TListenerStart BenchListener(const std::string& nameSpace, const std::string& event,
                             const std::vector<std::string>& environment) {
  // Captures copies, since the starter may be called after the arguments are gone.
  return [=] {
    return std::make_unique<qvtest::ChildProcess>(
        qvtest::PeerPath("e2e_bench"), std::vector<std::string>{"--listener", nameSpace, event}, environment);
  };
}

TCrowd StartCrowd(const TListenerStart& start, int count, int wave, int timeoutMs) {
  TCrowd crowd;
  std::vector<std::unique_ptr<qvtest::ChildProcess>> started;
  const int64_t from = MonotonicNs();
  for (int i = 0; i < count; ++i) {
    started.push_back(start());
    if (int(started.size()) == wave) Collect(started, timeoutMs, crowd);
  }
  // Takes the partial last wave: 120 listeners in waves of 50 leave 20 here.
  Collect(started, timeoutMs, crowd);
  crowd.SecondsToLast = double(MonotonicNs() - from) / 1e9;
  return crowd;
}

TMemory MemoryOf(pid_t pid) {
  // Both sizes stay 0 when the file cannot be read, as for a process that has ended.
  TMemory memory;
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    std::istringstream fields(line);
    std::string key;
    double kb = 0;
    fields >> key >> kb;
    if (key == "Rss:") memory.Rss = kb * 1024;
    else if (key == "Pss:") memory.Pss = kb * 1024;
  }
  return memory;
}

}  // namespace qvbench

// What watching a namespace for dead subjects costs and how soon it finds them. Subjects
// that assigned OnSubjectUnregistered look at an interval whether every registered
// subject still lives; this measures, between real processes (manager_peer, crowd_peer):
//   idle     the CPU time per second of three watching processes in an idle namespace
//            of 10 and of 1000 subjects, in turns, next to that of a subject in the same
//            namespace that does not watch (the baseline)
//   notice   from the SIGKILL of a subject to its unregistration notice in each watcher
// and ends with the targets met or missed: at most 1 % of a core per watcher with 1000
// subjects, and every notice within 1 s.
// Run by hand: bin/subject_watch_bench [idle] [notice]
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/QvTestProcess.h"

namespace {

using qvtest::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr int kWatchers = 3;
constexpr int kTurns = 4;
constexpr auto kTurnLength = std::chrono::seconds(3);

// The CPU time of every thread of the process so far, in ns (from the scheduler's own
// count, finer than the clock ticks of /proc/PID/stat).
int64_t ProcessCpuNs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) throw std::runtime_error("no such process: " + std::to_string(pid));
  int64_t total = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    int64_t onCpu = 0;
    if (stat >> onCpu) total += onCpu;
  }
  closedir(dir);
  return total;
}

// A subject in a process of its own, watching when asked.
std::unique_ptr<ChildProcess> StartSubject(const std::string& nameSpace, const std::string& name, bool watches) {
  auto subject = std::make_unique<ChildProcess>(qvtest::PeerPath("manager_peer"),
                                                std::vector<std::string>{nameSpace, "listener", name});
  if (!subject->NextWithPrefix("ready|")) throw std::runtime_error("manager_peer did not start");
  if (watches) {
    subject->Send("set unregistered on");
    if (!subject->WaitFor("ok")) throw std::runtime_error("manager_peer did not watch");
  }
  return subject;
}

// count subjects in one process that never dispatch anything.
std::unique_ptr<ChildProcess> StartCrowd(const std::string& nameSpace, int count, const std::string& prefix) {
  auto crowd = std::make_unique<ChildProcess>(qvtest::PeerPath("crowd_peer"),
                                              std::vector<std::string>{nameSpace, std::to_string(count), prefix});
  if (!crowd->NextWithPrefix("ready|", 120000)) throw std::runtime_error("crowd_peer did not start");
  return crowd;
}

// The watchers of one namespace, its subject that does not watch, and the crowds that
// make up the rest of its subjects.
struct Namespace {
  Namespace(int subjects, const std::string& label) : Name(qvtest::UniqueName("qvbench/watch/" + label + "/")) {
    for (int i = 0; i < kWatchers; ++i) Watchers.push_back(StartSubject(Name, "Watcher " + std::to_string(i), true));
    Bystander = StartSubject(Name, "Bystander", false);
    for (int left = subjects - kWatchers - 1, n = 0; left > 0; left -= 100, ++n)
      Crowds.push_back(StartCrowd(Name, std::min(left, 100), "Crowd " + std::to_string(n) + "."));
  }
  std::string Name;
  std::vector<std::unique_ptr<ChildProcess>> Watchers;
  std::unique_ptr<ChildProcess> Bystander;
  std::vector<std::unique_ptr<ChildProcess>> Crowds;
};

struct IdleCost {
  int64_t WatcherNs = 0;  // summed over the watchers
  int64_t BystanderNs = 0;
  double Seconds = 0;
  // Per watcher and second, in % of a core.
  double WatcherPercent() const { return 100.0 * double(WatcherNs) / kWatchers / (Seconds * 1e9); }
  double BystanderPercent() const { return 100.0 * double(BystanderNs) / (Seconds * 1e9); }
};

void MeasureTurn(Namespace& ns, IdleCost& cost) {
  std::vector<int64_t> before;
  for (auto& watcher : ns.Watchers) before.push_back(ProcessCpuNs(watcher->Pid()));
  const int64_t bystanderBefore = ProcessCpuNs(ns.Bystander->Pid());
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(kTurnLength);
  cost.Seconds += std::chrono::duration<double>(Clock::now() - start).count();
  for (size_t i = 0; i < ns.Watchers.size(); ++i) cost.WatcherNs += ProcessCpuNs(ns.Watchers[i]->Pid()) - before[i];
  cost.BystanderNs += ProcessCpuNs(ns.Bystander->Pid()) - bystanderBefore;
}

bool IdlePhase() {
  std::printf("idle: %d watching processes, in namespaces of 10 and of 1000 subjects, %d turns of %llds each\n",
              kWatchers, kTurns, static_cast<long long>(kTurnLength.count()));
  Namespace small(10, "small");
  Namespace large(1000, "large");
  // The registrations are over and every watcher has looked at the full list once.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  IdleCost smallCost, largeCost;
  for (int turn = 0; turn < kTurns; ++turn) {
    MeasureTurn(small, smallCost);
    MeasureTurn(large, largeCost);
  }
  for (const auto& [label, cost] : {std::pair{"10 subjects", smallCost}, std::pair{"1000 subjects", largeCost}})
    std::printf("  %-14s watcher %.3f %% of a core   (baseline: a subject that does not watch %.3f %%)\n", label,
                cost.WatcherPercent(), cost.BystanderPercent());
  const bool met = largeCost.WatcherPercent() <= 1.0;
  std::printf("  target: a watcher with 1000 subjects <= 1 %% of a core: %s (%.3f %%)\n", met ? "met" : "MISSED",
              largeCost.WatcherPercent());
  return met;
}

bool NoticePhase() {
  constexpr int kKills = 10;
  std::printf("notice: %d subjects killed one at a time among 1000, noticed by %d watchers\n", kKills, kWatchers);
  Namespace ns(1000, "notice");
  std::vector<double> latencies;
  for (int k = 0; k < kKills; ++k) {
    auto victim = StartSubject(ns.Name, "Victim " + std::to_string(k), false);
    // Its registration has been seen by every watcher's look before it dies.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point killed = Clock::now();
    victim->Kill(9);
    victim->Wait();
    const std::string notice = "|Victim " + std::to_string(k) + "|0";
    for (auto& watcher : ns.Watchers) {
      const auto line = watcher->NextWhere(
          [&](const std::string& l) { return l.rfind("unregistered|", 0) == 0 && l.ends_with(notice); }, 10000);
      if (!line) throw std::runtime_error("a watcher was not told of a dead subject");
      latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - killed).count());
    }
  }
  std::sort(latencies.begin(), latencies.end());
  const double worst = latencies.back();
  std::printf("  kill -> notice: median %.0f ms, worst %.0f ms (the watch looks every 250 ms)\n",
              latencies[latencies.size() / 2], worst);
  const bool met = worst <= 1000.0;
  std::printf("  target: every notice within 1 s: %s (worst %.0f ms)\n", met ? "met" : "MISSED", worst);
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> phases(argv + 1, argv + argc);
  if (phases.empty()) phases = {"idle", "notice"};
  bool met = true;
  for (const std::string& phase : phases) {
    if (phase == "idle") met = IdlePhase() && met;
    else if (phase == "notice") met = NoticePhase() && met;
    else {
      std::fprintf(stderr, "usage: subject_watch_bench [idle] [notice]\n");
      return 2;
    }
  }
  std::printf("%s\n", met ? "all targets met" : "some targets MISSED");
  return met ? 0 : 1;
}

// The event service with many processes, each figure next to a baseline measured in the
// same run and checked against its target:
//   fanout   a broadcast to 100 and to 1000 listener processes, all acknowledged, in
//            turns, and the cost per listener, against a raw futex broadcast to 100
//   startup  1000 and then 2000 listener processes started at once: the time until the
//            last has registered, and which failed and why
//   open     opening a namespace (a subject registers and goes) that 1000 processes hold
//            open, against one with as many subjects in 4 processes, and an empty one
//   idle     the CPU ticks of listener processes with nothing to deliver over 10 s, and
//            the memory of each
// The listeners are e2e_bench's (--listener, --idle).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/QvBenchFutex.h"
#include "bench/bridge/BridgeBenchCpu.h"
#include "bench/e2e/E2EPeer.h"
#include "bench/e2e/E2EProducer.h"
#include "bench/e2e/E2EReport.h"
#include "bench/e2e/E2EStats.h"
#include "bench/scale/ScaleCrowd.h"
#include "tests/support/QvTestProcess.h"

using namespace qvbench;

namespace {

TTargets targets;
constexpr int kWave = 50;
constexpr int kStartMs = 120000;

// A crowd that must have started in full for its figures to mean anything.
TCrowd StartWholeCrowd(const std::string& ns, int count) {
  TCrowd crowd = StartCrowd(BenchListener(ns, "Wide"), count, kWave, kStartMs);
  if (crowd.Failed()) throw std::runtime_error("listeners did not start: " + crowd.DescribeFailures());
  return crowd;
}

void FanoutPhase() {
  constexpr int kTurns = 3;
  struct Fan {
    int Count = 0;
    std::string Ns = qvtest::UniqueName("qvbench/scale/fanout/");
    TCrowd Crowd;
    std::unique_ptr<TE2EProducer> Producer;
    TSamples RoundTrip;
  };
  std::vector<Fan> fans;
  for (int count : {100, 1000}) {
    Fan& fan = fans.emplace_back();
    fan.Count = count;
    fan.Crowd = StartWholeCrowd(fan.Ns, count);
    fan.Producer = std::make_unique<TE2EProducer>(fan.Ns, std::vector<std::string>{"Wide"});
    for (int i = 0; i < 10; ++i) fan.Producer->RoundTrip("Wide");
  }
  for (int turn = 0; turn < kTurns; ++turn)
    for (Fan& fan : fans)
      fan.RoundTrip.Add(Measure(300 / kTurns, 3.0 / kTurns, [&] { return fan.Producer->RoundTrip("Wide"); }));
  TSamples raw;
  {
    TFutexBroadcast broadcast(100, qvtest::PeerPath("e2e_bench"));
    if (!broadcast.Ready()) throw std::runtime_error("futex broadcast listeners did not start");
    for (int i = 0; i < 100; ++i) broadcast.Broadcast();
    raw = Measure(2000, 1.0, [&] {
      const int64_t start = MonotonicNs();
      broadcast.Broadcast();
      return double(MonotonicNs() - start);
    });
  }
  std::printf("broadcast to many listener processes, all acknowledged, %d turns each:\n", kTurns);
  std::printf("  %-40s median %10s p99 %10s  per listener %8s  n=%zu\n", "raw futex broadcast to 100 (baseline)",
              FormatNs(raw.Median()).c_str(), FormatNs(raw.P99()).c_str(), FormatNs(raw.Median() / 100).c_str(),
              raw.Count());
  for (const Fan& fan : fans)
    std::printf("  %-40s median %10s p99 %10s  per listener %8s  n=%zu\n",
                ("to " + std::to_string(fan.Count) + " listener processes").c_str(),
                FormatNs(fan.RoundTrip.Median()).c_str(), FormatNs(fan.RoundTrip.P99()).c_str(),
                FormatNs(fan.RoundTrip.Median() / fan.Count).c_str(), fan.RoundTrip.Count());
  const double at100 = fans[0].RoundTrip.Median() / 100, at1000 = fans[1].RoundTrip.Median() / 1000;
  targets.Check("4", at100 <= 5000,
                Format("cost per listener at 100 processes %s (target <= 5 us)", FormatNs(at100).c_str()));
  targets.Check("4", at1000 <= at100, Format("cost per listener at 1000 %.2fx at 100 (target <= 1x)", at1000 / at100));
}

void StartupPhase() {
  std::printf("listener processes started at once, each registering and monitoring an event:\n");
  for (int count : {1000, 2000}) {
    const TCrowd crowd =
        StartCrowd(BenchListener(qvtest::UniqueName("qvbench/scale/startup/"), "Wide"), count, count, kStartMs);
    std::printf("  %4d: last registered after %6.2f s; %s\n", count, crowd.SecondsToLast,
                crowd.DescribeFailures().c_str());
    std::fflush(stdout);
    targets.Check("5", crowd.Failed() == 0,
                  Format("%d listener processes started at once: %d failed (target 0)", count, crowd.Failed()));
  }
}

// One subject registering and going, which opens every block and lock of the namespace.
double OpenOnce(const std::string& ns) {
  const int64_t start = MonotonicNs();
  qv::TQvSharedEventManager opener(ns, false, "bench-opener");
  if (!opener.IsActive()) throw std::runtime_error(opener.LastErrorMessage());
  return double(MonotonicNs() - start);
}

void OpenPhase() {
  constexpr int kTurns = 3;
  const std::string empty = qvtest::UniqueName("qvbench/scale/open/"), few = qvtest::UniqueName("qvbench/scale/open/"),
                    many = qvtest::UniqueName("qvbench/scale/open/");
  const TE2EProducer keepsEmpty(empty, {"Wide"});
  std::vector<std::unique_ptr<qvtest::ChildProcess>> fewProcesses;
  for (int i = 0; i < 4; ++i) fewProcesses.push_back(StartPeer({"--idle", few, "250"}, kStartMs));
  const TCrowd crowd = StartWholeCrowd(many, 1000);
  TSamples opens[3];
  const std::string names[3] = {empty, few, many};
  for (int turn = 0; turn < kTurns; ++turn)
    for (int i = 0; i < 3; ++i) opens[i].Add(Measure(3, 30.0, [&] { return OpenOnce(names[i]); }));
  std::printf("opening a namespace (register and go), %d turns each:\n", kTurns);
  const char* what[3] = {"with 1 subject", "with 1000 subjects in 4 processes", "with 1000 listener processes"};
  for (int i = 0; i < 3; ++i)
    std::printf("  %-40s median %10s  max %10s  n=%zu\n", what[i], FormatNs(opens[i].Median()).c_str(),
                FormatNs(opens[i].Quantile(1)).c_str(), opens[i].Count());
  const double ratio = opens[2].Median() / opens[1].Median();
  targets.Check("5", ratio <= 1.5,
                Format("opening with 1000 processes holding it %.2fx with 1000 subjects in 4 (target <= 1.5x)", ratio));
}

// Listeners woken by the kernel, by their managers' notification threads, and qvse's,
// all idle through the same 10 s.
void IdlePhase() {
  constexpr int kEach = 10;
  const std::string ns = qvtest::UniqueName("qvbench/scale/idle/");
  struct TKind {
    const char* Name;
    TListenerStart Start;
    TCrowd Crowd;
    std::vector<TCpuTime> Before;
  };
  TKind kinds[] = {{"e2e_bench --listener", BenchListener(ns, "Wide"), {}, {}},
                   {"the same, notification threads", BenchListener(ns, "Wide", {"QV_WIN32_NO_IO_URING=1"}), {}, {}},
                   {"qvse listen",
                    [&] {
                      return std::make_unique<qvtest::ChildProcess>(qvtest::PeerPath("qvse"),
                                                                    std::vector<std::string>{"listen", ns, "Wide"});
                    },
                    {},
                    {}}};
  for (TKind& kind : kinds) {
    kind.Crowd = StartCrowd(kind.Start, kEach, kEach, kStartMs);
    if (kind.Crowd.Failed()) throw std::runtime_error("listeners did not start: " + kind.Crowd.DescribeFailures());
  }
  TE2EProducer producer(ns, {"Wide"});
  for (int i = 0; i < 10; ++i) producer.RoundTrip("Wide");
  for (TKind& kind : kinds)
    for (const auto& listener : kind.Crowd.Listeners) kind.Before.push_back(CpuTimeOf(listener->Pid()));
  const int64_t until = MonotonicNs() + 10000000000LL;
  while (MonotonicNs() < until) producer.WaitPendingAtMost(0, 100);  // keeps its manager pumped
  const double nsPerTick = 1e9 / double(sysconf(_SC_CLK_TCK));
  std::printf("idle listener processes over 10 s (%d of each kind), CPU ticks and memory per process:\n", kEach);
  double ticks = 0;
  for (TKind& kind : kinds) {
    double mine = 0, most = 0;
    TSamples rss, pss;
    for (size_t i = 0; i < kind.Crowd.Listeners.size(); ++i) {
      const pid_t pid = kind.Crowd.Listeners[i]->Pid();
      const double one = (CpuTimeOf(pid) - kind.Before[i]).ProcessNs / nsPerTick;
      mine += one;
      most = std::max(most, one);
      const TMemory memory = MemoryOf(pid);
      rss.Add(memory.Rss);
      pss.Add(memory.Pss);
    }
    ticks += mine;
    std::printf(
        "  %-32s %4.0f ticks in all, at most %3.0f in one; resident %5.2f MB, proportional %5.2f MB (medians)\n",
        kind.Name, mine, most, rss.Median() / 1e6, pss.Median() / 1e6);
  }
  targets.Check("6", ticks == 0, Format("%.0f CPU ticks of %d idle listeners over 10 s (target 0)", ticks, 3 * kEach));
}

struct Phase {
  const char* name;
  void (*run)();
};
constexpr Phase kPhases[] = {
    {"fanout", FanoutPhase}, {"startup", StartupPhase}, {"open", OpenPhase}, {"idle", IdlePhase}};

}  // namespace

// scale_bench [fanout] [startup] [open] [idle] (default: all)
int main(int argc, char** argv) {
  std::vector<std::string> wanted(argv + 1, argv + argc);
  for (const std::string& name : wanted)
    if (std::none_of(std::begin(kPhases), std::end(kPhases), [&](const Phase& p) { return name == p.name; })) {
      std::fprintf(stderr, "usage: scale_bench [fanout] [startup] [open] [idle]\n");
      return 2;
    }
  try {
    for (const Phase& phase : kPhases)
      if (wanted.empty() || std::find(wanted.begin(), wanted.end(), phase.name) != wanted.end()) phase.run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "scale_bench: %s\n", error.what());
    return 1;
  }
  targets.Print();
  return 0;
}

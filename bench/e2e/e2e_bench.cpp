// End-to-end figures of the event service between real processes, each printed next to
// a raw shared-futex ping-pong measured in the same run:
//   broadcast -> OnEventReceived (one way) and -> OnEventSent (round trip), median and p99;
//   acknowledged broadcasts per second, one producer to one listener;
//   a burst of ten broadcasts until all are acknowledged;
//   the round trip with 1, 2, 4 and 8 listeners;
//   the cost of a send with 10 and with 1000 registered subjects.
// The listeners and idle subjects are this program re-executed in a role (E2EPeer.h).
// Every phase stops at its own iteration and time limit, so the run stays within about
// two minutes.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/QvBenchFutex.h"
#include "bench/e2e/E2EPeer.h"
#include "bench/e2e/E2EProducer.h"
#include "bench/e2e/E2EStats.h"
#include "tests/support/QvTestProcess.h"

using namespace qvbench;

namespace {

constexpr int kWarmUp = 50;

// Runs one() until `iterations` samples are taken or `seconds` have passed.
TSamples Measure(int iterations, double seconds, const std::function<double()>& one) {
  TSamples samples;
  const int64_t deadline = MonotonicNs() + int64_t(seconds * 1e9);
  while (int(samples.Count()) < iterations && MonotonicNs() < deadline) samples.Add(one());
  return samples;
}

struct TTarget {
  std::string what;
  bool met;
};
std::vector<TTarget> targets;

void Check(const std::string& what, bool met) { targets.push_back({what, met}); }

void PrintFigure(const std::string& what, const TSamples& samples, double futexMedian, double futexP99) {
  std::printf("%-44s median %10s  p99 %10s  (%6.1fx / %6.1fx futex)  n=%zu\n", what.c_str(),
              FormatNs(samples.Median()).c_str(), FormatNs(samples.P99()).c_str(), samples.Median() / futexMedian,
              samples.P99() / futexP99, samples.Count());
  std::fflush(stdout);
}

// The listener's one-way times since its last report.
void PrintOneWay(qvtest::ChildProcess& listener, double futexMedian, double futexP99) {
  listener.Send("report");
  auto line = listener.ReadLine();
  std::istringstream in(line.value_or(""));
  std::string word;
  size_t count = 0;
  double median = 0, p99 = 0;
  in >> word >> count >> median >> p99;
  std::printf("%-44s median %10s  p99 %10s  (%6.1fx / %6.1fx futex)  n=%zu\n", "broadcast -> OnEventReceived (one way)",
              FormatNs(median).c_str(), FormatNs(p99).c_str(), median / futexMedian, p99 / futexP99, count);
}

struct TBaseline {
  double median;
  double p99;
};

TBaseline MeasureFutex() {
  TSamples futex;
  {
    TFutexPingPong pingPong;
    if (!pingPong.Ready()) throw std::runtime_error("futex ping-pong peer did not start");
    for (int i = 0; i < 1000; ++i) pingPong.RoundTrip();
    futex = Measure(50000, 2.0, [&] {
      const int64_t start = MonotonicNs();
      pingPong.RoundTrip();
      return double(MonotonicNs() - start);
    });
  }
  std::printf("%-44s median %10s  p99 %10s  n=%zu\n", "raw futex ping-pong round trip (baseline)",
              FormatNs(futex.Median()).c_str(), FormatNs(futex.P99()).c_str(), futex.Count());
  return {futex.Median(), futex.P99()};
}

void OneToOne(double fm, double fp) {
  const std::string ns = qvtest::UniqueName("qvbench/e2e/one/");
  auto listener = StartPeer({"--listener", ns, "Tick"});
  TE2EProducer producer(ns, {"Tick"});
  for (int i = 0; i < kWarmUp; ++i) producer.RoundTrip("Tick");
  listener->Send("report");
  listener->ReadLine();

  const int64_t start = MonotonicNs();
  TSamples roundTrip = Measure(3000, 15.0, [&] { return producer.RoundTrip("Tick"); });
  const double sequentialPerSecond = double(roundTrip.Count()) * 1e9 / double(MonotonicNs() - start);
  PrintOneWay(*listener, fm, fp);
  PrintFigure("broadcast -> OnEventSent (round trip)", roundTrip, fm, fp);
  Check("round trip median <= 4x futex", roundTrip.Median() <= 4 * fm);
  Check("round trip p99 <= 8x futex", roundTrip.P99() <= 8 * fp);

  // Sustained: a few broadcasts in flight keep both processes busy; many make every
  // pass walk a long queue.
  double bestPipelined = 0;
  std::string pipelined;
  for (size_t inFlight : {4, 32}) {
    uint64_t sent = 0;
    const int64_t from = MonotonicNs(), until = from + 2000000000LL;
    while (MonotonicNs() < until) {
      while (producer.Pending() < inFlight) {
        producer.Broadcast("Tick");
        ++sent;
      }
      if (!producer.WaitPendingAtMost(inFlight - 1)) throw std::runtime_error("acknowledgments stopped");
    }
    const double acked = double(sent - producer.Pending());
    const double perSecond = acked * 1e9 / double(MonotonicNs() - from);
    producer.WaitPendingAtMost(0);
    bestPipelined = std::max(bestPipelined, perSecond);
    char figure[64];
    std::snprintf(figure, sizeof figure, ", %8.0f/s with %zu in flight", perSecond, inFlight);
    pipelined += figure;
  }
  std::printf("%-44s %8.0f/s one at a time%s\n", "acknowledged broadcasts per second (1:1)", sequentialPerSecond,
              pipelined.c_str());
  Check("acknowledged broadcasts >= 20000/s (1:1)", std::max(sequentialPerSecond, bestPipelined) >= 20000);

  TSamples calls;
  TSamples burst = Measure(300, 10.0, [&] {
    const int64_t begin = MonotonicNs();
    for (int i = 0; i < 10; ++i) calls.Add(producer.Broadcast("Tick"));
    if (!producer.WaitPendingAtMost(0)) throw std::runtime_error("burst not acknowledged");
    return double(MonotonicNs() - begin);
  });
  PrintFigure("ten-broadcast burst, all acknowledged", burst, fm, fp);
  PrintFigure("  one BroadcastEvent call within the burst", calls, fm, fp);
}

// Listener i monitors FanK for every K >= i, so FanK reaches K listeners.
void FanOut(double fm, double fp) {
  const std::string ns = qvtest::UniqueName("qvbench/e2e/fan/");
  const std::vector<std::string> fans = {"Fan1", "Fan2", "Fan4", "Fan8"};
  std::vector<std::unique_ptr<qvtest::ChildProcess>> listeners;
  for (int i = 1; i <= 8; ++i) {
    std::vector<std::string> args = {"--listener", ns};
    for (int k : {1, 2, 4, 8})
      if (k >= i) args.push_back("Fan" + std::to_string(k));
    listeners.push_back(StartPeer(args));
  }
  TE2EProducer producer(ns, fans);
  for (const std::string& fan : fans) {
    for (int i = 0; i < kWarmUp; ++i) producer.RoundTrip(fan);
    TSamples roundTrip = Measure(1000, 5.0, [&] { return producer.RoundTrip(fan); });
    PrintFigure("round trip to " + fan.substr(3) + " listener(s)", roundTrip, fm, fp);
  }
}

// The producer, one listener and idle subjects: 10 in all, then 1000.
void ManySubjects(double fm, double fp) {
  const std::string ns = qvtest::UniqueName("qvbench/e2e/subjects/");
  auto listener = StartPeer({"--listener", ns, "Tick"});
  TE2EProducer producer(ns, {"Tick"});
  std::vector<std::unique_ptr<qvtest::ChildProcess>> idle;
  idle.push_back(StartPeer({"--idle", ns, "8"}));
  double roundTrip10 = 0, call10 = 0;
  for (int total : {10, 1000}) {
    if (total == 1000) {
      const int64_t start = MonotonicNs();
      for (int i = 0; i < 3; ++i) idle.push_back(StartPeer({"--idle", ns, "330"}, 90000));
      std::printf("(registering 990 more subjects took %s)\n", FormatNs(double(MonotonicNs() - start)).c_str());
    }
    for (int i = 0; i < kWarmUp; ++i) producer.RoundTrip("Tick");
    TSamples calls;
    TSamples roundTrip = Measure(1000, 8.0, [&] {
      const int64_t start = MonotonicNs();
      calls.Add(producer.Broadcast("Tick"));
      if (!producer.WaitPendingAtMost(0)) throw std::runtime_error("no acknowledgment");
      return double(MonotonicNs() - start);
    });
    PrintFigure("round trip, " + std::to_string(total) + " subjects registered", roundTrip, fm, fp);
    PrintFigure("  BroadcastEvent call, " + std::to_string(total) + " subjects", calls, fm, fp);
    if (total == 10) {
      roundTrip10 = roundTrip.Median();
      call10 = calls.Median();
    } else {
      std::printf("%-44s round trip %.2fx, BroadcastEvent call %.2fx\n", "1000 subjects / 10 subjects (medians)",
                  roundTrip.Median() / roundTrip10, calls.Median() / call10);
      Check("send cost at 1000 subjects <= 3x at 10 (round trip)", roundTrip.Median() <= 3 * roundTrip10);
      Check("send cost at 1000 subjects <= 3x at 10 (BroadcastEvent call)", calls.Median() <= 3 * call10);
    }
  }
}

struct TPhase {
  const char* name;
  void (*run)(double futexMedian, double futexP99);
};
constexpr TPhase kPhases[] = {{"one", OneToOne}, {"fan", FanOut}, {"subjects", ManySubjects}};

}  // namespace

// e2e_bench [PHASE...]: the phases one, fan, subjects (default: all); the futex baseline
// always runs first.
int main(int argc, char** argv) {
  if (IsPeerRole(argc, argv)) return RunPeerRole(argc, argv);
  std::vector<std::string> wanted(argv + 1, argv + argc);
  for (const std::string& name : wanted)
    if (std::none_of(std::begin(kPhases), std::end(kPhases), [&](const TPhase& p) { return name == p.name; })) {
      std::fprintf(stderr, "usage: e2e_bench [one] [fan] [subjects]\n");
      return 2;
    }
  try {
    const TBaseline futex = MeasureFutex();
    for (const TPhase& phase : kPhases)
      if (wanted.empty() || std::find(wanted.begin(), wanted.end(), phase.name) != wanted.end())
        phase.run(futex.median, futex.p99);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "e2e_bench: %s\n", error.what());
    return 1;
  }
  std::printf("\ntargets:\n");
  for (const TTarget& target : targets) std::printf("  %-4s %s\n", target.met ? "met" : "MISS", target.what.c_str());
  return 0;
}

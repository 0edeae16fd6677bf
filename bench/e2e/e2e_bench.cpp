// End-to-end figures of the event service between real processes, each printed next to
// a baseline measured in the same run (a raw shared-futex ping-pong; for the fan-out a raw
// futex broadcast to 8 processes that all answer), and checked against their targets:
//   one       broadcast -> OnEventReceived (one way) and -> OnEventSent (round trip)
//   trace     where the time of one round trip goes, step by step
//   rate      acknowledged broadcasts per second, one at a time, 4 and 32 in flight, in turns
//   burst     ten broadcasts back to back, until all are acknowledged
//   bursttrace when each of a burst's broadcasts reaches each step
//   fan       the round trip to 1, 2, 4 and 8 listeners, against the raw futex broadcast
//   listeners a broadcast to 10, 50 and 100 listeners in as many processes, all acknowledged, in turns
//   widetrace where a broadcast to 10 and to 100 listener processes spends its time
//   subjects  the round trip with 10 and with 1000 registered subjects, in turns
//   wake      the round trip with managers woken by notification threads and by the kernel
//   namespaces the round trip with a second namespace open in the producer's process
// The listeners and idle subjects are this program re-executed in a role (E2EPeer.h).
// Every phase stops at its own iteration and time limit, so the run stays within a few
// minutes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/QvBenchFutex.h"
#include "bench/e2e/E2EPeer.h"
#include "bench/e2e/E2EProducer.h"
#include "bench/e2e/E2EReport.h"
#include "bench/e2e/E2EStats.h"
#include "bench/e2e/E2ETrace.h"
#include "tests/support/QvTestProcess.h"

using namespace qvbench;

namespace {

constexpr int kWarmUp = 50;
TTargets targets;

// Where the scheduler puts two processes that wake each other weighs on every figure of
// the pair, and differs from pair to pair: the baseline and the round trip are each
// pooled over several fresh pairs.
constexpr int kPairs = 4;

// Raises when the pair did not start; else takes its first round trips, which are slower.
void WarmUp(TFutexPingPong& pingPong) {
  if (!pingPong.Ready()) throw std::runtime_error("futex ping-pong peer did not start");
  for (int i = 0; i < 1000; ++i) pingPong.RoundTrip();
}

TBaseline MeasureFutex() {
  TSamples futex;
  for (int pair = 0; pair < kPairs; ++pair) {
    TFutexPingPong pingPong;
    WarmUp(pingPong);
    futex.Add(Timed(50000 / kPairs, 2.0 / kPairs, [&] { pingPong.RoundTrip(); }));
  }
  std::printf("%-52s median %10s  p99 %10s  n=%zu (%d process pairs)\n", "raw futex ping-pong round trip (baseline)",
              FormatNs(futex.Median()).c_str(), FormatNs(futex.P99()).c_str(), futex.Count(), kPairs);
  return {futex.Median(), futex.P99()};
}

// One listener process and the producer in this one, in a fresh namespace.
struct OneToOne {
  OneToOne()
      : ns(qvtest::UniqueName("qvbench/e2e/one/")),
        listener(StartPeer({"--listener", ns, "Tick"})),
        producer(ns, {"Tick"}) {
    for (int i = 0; i < kWarmUp; ++i) producer.RoundTrip("Tick");
    listener->Send("report");
    listener->NextWithPrefix("oneway ");
  }
  std::string ns;
  std::unique_ptr<qvtest::ChildProcess> listener;
  TE2EProducer producer;
};

struct OneWay {
  size_t Count = 0;
  double Median = 0, P99 = 0;
};

// The listener's one-way times since its last report.
OneWay ReadOneWay(qvtest::ChildProcess& listener) {
  listener.Send("report");
  std::istringstream in(listener.NextWithPrefix("oneway ").value_or(""));
  std::string word;
  OneWay oneWay;
  in >> word >> oneWay.Count >> oneWay.Median >> oneWay.P99;
  return oneWay;
}

// Target 1 compares the round trip with a ping-pong measured in turns with it, by pairs
// that live side by side: a machine that speeds up or slows down during the phase weighs
// on both alike. Each pair sleeps while the other is measured.
void RoundTripPhase(const TBaseline&) {
  constexpr int kTurns = 5;
  TSamples pingPongs, roundTrip, oneWayMedians, oneWayP99s;
  size_t oneWays = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    TFutexPingPong pingPong;
    WarmUp(pingPong);
    OneToOne one;
    for (int turn = 0; turn < kTurns; ++turn) {
      pingPongs.Add(Timed(50000 / kPairs / kTurns, 2.0 / kPairs / kTurns, [&] { pingPong.RoundTrip(); }));
      roundTrip.Add(
          Measure(3000 / kPairs / kTurns, 15.0 / kPairs / kTurns, [&] { return one.producer.RoundTrip("Tick"); }));
    }
    const OneWay oneWay = ReadOneWay(*one.listener);
    oneWays += oneWay.Count;
    oneWayMedians.Add(oneWay.Median);
    oneWayP99s.Add(oneWay.P99);
  }
  const TBaseline futex{pingPongs.Median(), pingPongs.P99()};
  std::printf("%-52s median %10s  p99 %10s  n=%zu\n", "raw futex ping-pong, in turns with the round trip",
              FormatNs(futex.Median).c_str(), FormatNs(futex.P99).c_str(), pingPongs.Count());
  // Each listener reports its own median and p99; these are the medians of those.
  std::printf("%-52s median %10s  p99 %10s  (%6.1fx / %6.1fx futex)  n=%zu\n", "broadcast -> OnEventReceived (one way)",
              FormatNs(oneWayMedians.Median()).c_str(), FormatNs(oneWayP99s.Median()).c_str(),
              oneWayMedians.Median() / futex.Median, oneWayP99s.Median() / futex.P99, oneWays);
  PrintFigure("broadcast -> OnEventSent (round trip)", roundTrip, futex);
  std::printf("  (%d ping-pong and %d producer and listener pairs, pooled, %d turns each)\n", kPairs, kPairs, kTurns);
  const double median = roundTrip.Median() / futex.Median, p99 = roundTrip.P99() / futex.P99;
  targets.Check("1", median <= 4, Format("round trip median %.2fx futex ping-pong (target <= 4x)", median));
  targets.Check("1", median <= 3, Format("round trip median %.2fx futex ping-pong (stretch <= 3x)", median));
  targets.Check("1", p99 <= 6,
                Format("round trip p99 %.2fx futex ping-pong p99, %.2fx its median (target <= 6x)", p99,
                       roundTrip.P99() / futex.Median));
}

void TracePhase(const TBaseline& futex) {
  OneToOne one;
  one.listener->Send("trace");  // forgets the warm-up
  one.listener->NextWithPrefix("trace ");
  one.producer.KeepTimes(true);
  Measure(2000, 10.0, [&] { return one.producer.RoundTrip("Tick"); });
  PrintRoundTripPhases(one.producer.TakeTimes(), ReadListenerTimes(*one.listener), futex);
}

// The three depths take turns in short stretches, so that a machine that speeds up or
// slows down during the phase weighs on each of them alike.
void RatePhase(const TBaseline&) {
  OneToOne one;
  constexpr size_t kDepths[] = {1, 4, 32};
  constexpr int kTurns = 10;
  double acked[3] = {}, took[3] = {};
  for (int turn = 0; turn < kTurns; ++turn)
    for (int depth = 0; depth < 3; ++depth)
      one.producer.KeepInFlight("Tick", kDepths[depth], 200000000LL, acked[depth], took[depth]);
  const double single = acked[0] * 1e9 / took[0], four = acked[1] * 1e9 / took[1], many = acked[2] * 1e9 / took[2];
  std::printf("%-52s %8.0f/s one at a time, %8.0f/s with 4 in flight, %8.0f/s with 32 in flight\n",
              "acknowledged broadcasts per second (1:1)", single, four, many);
  std::printf("  (%d turns of 0.2 s at each depth)\n", kTurns);
  targets.Check("3", many >= four && four >= single,
                Format("rate with 32 in flight %.2fx with 4, with 4 %.2fx one at a time (target >= 1x each)",
                       many / four, four / single));
  targets.Check("3", many >= 40000,
                Format("%.0f acknowledged broadcasts/s with 32 in flight (target >= 40000/s)", many));
}

void BurstPhase(const TBaseline& futex) {
  OneToOne one;
  TSamples calls;
  TSamples burst = Timed(300, 10.0, [&] {
    for (int i = 0; i < 10; ++i) calls.Add(one.producer.Broadcast("Tick"));
    if (!one.producer.WaitPendingAtMost(0)) throw std::runtime_error("burst not acknowledged");
  });
  PrintFigure("ten-broadcast burst, all acknowledged", burst, futex);
  PrintFigure("  one BroadcastEvent call within the burst", calls, futex);
  targets.Check("5", burst.Median() <= 500000,
                Format("ten-broadcast burst median %s (target <= 0.50 ms)", FormatNs(burst.Median()).c_str()));
}

void BurstTracePhase(const TBaseline&) {
  OneToOne one;
  one.listener->Send("trace");  // forgets the warm-up
  one.listener->NextWithPrefix("trace ");
  one.producer.KeepTimes(true);
  Timed(300, 10.0, [&] {
    for (int i = 0; i < 10; ++i) one.producer.Broadcast("Tick");
    if (!one.producer.WaitPendingAtMost(0)) throw std::runtime_error("burst not acknowledged");
  });
  PrintBurstTimeline(one.producer.TakeTimes(), ReadListenerTimes(*one.listener), 10);
}

TSamples RawBroadcast(int listeners) {
  TFutexBroadcast broadcast(listeners, qvtest::PeerPath("e2e_bench"));
  if (!broadcast.Ready()) throw std::runtime_error("futex broadcast listeners did not start");
  for (int i = 0; i < 1000; ++i) broadcast.Broadcast();
  return Timed(20000, 2.0, [&] { broadcast.Broadcast(); });
}

// Listener i monitors FanK for every K >= i, so FanK reaches K listeners.
void FanPhase(const TBaseline& futex) {
  const std::string ns = qvtest::UniqueName("qvbench/e2e/fan/");
  const std::vector<int> fans = {1, 2, 4, 8};
  std::vector<std::unique_ptr<qvtest::ChildProcess>> listeners;
  for (int i = 1; i <= 8; ++i) {
    std::vector<std::string> args = {"--listener", ns};
    for (int k : fans)
      if (k >= i) args.push_back("Fan" + std::to_string(k));
    listeners.push_back(StartPeer(args));
  }
  std::vector<std::string> events;
  for (int k : fans) events.push_back("Fan" + std::to_string(k));
  TE2EProducer producer(ns, events);
  double toEight = 0;
  for (int k : fans) {
    const std::string fan = "Fan" + std::to_string(k);
    for (int i = 0; i < kWarmUp; ++i) producer.RoundTrip(fan);
    TSamples roundTrip = Measure(1000, 5.0, [&] { return producer.RoundTrip(fan); });
    PrintFigure("round trip to " + std::to_string(k) + " listener(s), all acknowledged", roundTrip, futex);
    toEight = roundTrip.Median();
  }
  TSamples raw = RawBroadcast(8);
  std::printf("%-52s median %10s  p99 %10s  n=%zu\n", "raw futex broadcast to 8, all answered (baseline)",
              FormatNs(raw.Median()).c_str(), FormatNs(raw.P99()).c_str(), raw.Count());
  const double ratio = toEight / raw.Median();
  targets.Check("2", ratio <= 6,
                Format("broadcast to 8, all acknowledged, %.2fx the raw futex broadcast (target <= 6x)", ratio));
}

// One listener per process, all monitoring one event, in a namespace of their own for
// each number of listeners, so that each registry holds only its own; the producer in
// this process has a manager in each. The three take turns, so that a machine that
// speeds up or slows down during the phase weighs on each of them alike.
void ListenersPhase(const TBaseline& futex) {
  constexpr int kCounts[] = {10, 50, 100};
  constexpr int kTurns = 5;
  struct Fan {
    int Count = 0;
    std::vector<std::unique_ptr<qvtest::ChildProcess>> Listeners;
    std::unique_ptr<TE2EProducer> Producer;
    TSamples RoundTrip;
  };
  std::vector<Fan> fans;
  for (int count : kCounts) {
    Fan& fan = fans.emplace_back();
    fan.Count = count;
    const std::string ns = qvtest::UniqueName("qvbench/e2e/listeners/");
    while (int(fan.Listeners.size()) < count) fan.Listeners.push_back(StartPeer({"--listener", ns, "Wide"}));
    fan.Producer = std::make_unique<TE2EProducer>(ns, std::vector<std::string>{"Wide"});
    for (int i = 0; i < kWarmUp; ++i) fan.Producer->RoundTrip("Wide");
  }
  for (int turn = 0; turn < kTurns; ++turn)
    for (Fan& fan : fans)
      fan.RoundTrip.Add(Measure(500 / kTurns, 5.0 / kTurns, [&] { return fan.Producer->RoundTrip("Wide"); }));
  double perListenerAt10 = 0;
  std::string growth;
  bool flat = true;
  for (const Fan& fan : fans) {
    const double perListener = fan.RoundTrip.Median() / fan.Count;
    PrintFigure("broadcast to " + std::to_string(fan.Count) + " listener processes, all acknowledged", fan.RoundTrip,
                futex);
    std::printf("%-52s %10s\n", "  per listener (median / listeners)", FormatNs(perListener).c_str());
    if (fan.Count == kCounts[0]) {
      perListenerAt10 = perListener;
    } else {
      flat = flat && perListener <= perListenerAt10;
      growth += Format(", at %d %.2fx", fan.Count, perListener / perListenerAt10);
    }
  }
  std::printf("  (%d turns each; each number of listeners in a namespace of its own)\n", kTurns);
  targets.Check("4", flat, Format("cost per listener against 10 listeners%s (target <= 1x)", growth.c_str()));
}

// Where a broadcast to 10 and to 100 listener processes spends its time.
void WideTracePhase(const TBaseline&) {
  const std::string ns = qvtest::UniqueName("qvbench/e2e/widetrace/");
  TE2EProducer producer(ns, {"Wide"});
  std::vector<std::unique_ptr<qvtest::ChildProcess>> listeners;
  for (size_t count : {size_t{10}, size_t{100}}) {
    while (listeners.size() < count) listeners.push_back(StartPeer({"--listener", ns, "Wide"}));
    for (int i = 0; i < kWarmUp; ++i) producer.RoundTrip("Wide");
    for (auto& listener : listeners) ReadListenerTimes(*listener);  // forgets the warm-up
    producer.KeepTimes(true);
    Measure(300, 5.0, [&] { return producer.RoundTrip("Wide"); });
    producer.KeepTimes(false);
    std::vector<std::vector<TListenerTimes>> received;
    for (auto& listener : listeners) received.push_back(ReadListenerTimes(*listener));
    PrintWideTimeline(producer.TakeTimes(), received);
  }
}

// The producer, one listener and idle subjects: 10 in all in one namespace, 1000 in
// another. The producer's process and the listener's each have a manager in both, and
// the two namespaces take turns, so that the same two processes, placed where they are,
// and the same stretches of time serve both.
void SubjectsPhase(const TBaseline& futex) {
  constexpr int kTurns = 5;
  struct Registry {
    int Subjects = 0;
    std::string Ns = qvtest::UniqueName("qvbench/e2e/subjects/");
    std::vector<std::unique_ptr<qvtest::ChildProcess>> Idle;
    std::unique_ptr<TE2EProducer> Producer;
    TSamples RoundTrip, Calls;
  };
  Registry registries[2];
  registries[0].Subjects = 10;
  registries[1].Subjects = 1000;
  auto listener = StartPeer({"--listener", registries[0].Ns + "," + registries[1].Ns, "Tick"});
  for (Registry& registry : registries) {
    registry.Producer = std::make_unique<TE2EProducer>(registry.Ns, std::vector<std::string>{"Tick"});
    registry.Idle.push_back(StartPeer({"--idle", registry.Ns, "8"}));
  }
  const int64_t start = MonotonicNs();
  for (int i = 0; i < 3; ++i) registries[1].Idle.push_back(StartPeer({"--idle", registries[1].Ns, "330"}, 90000));
  std::printf("(registering 990 more subjects took %s)\n", FormatNs(double(MonotonicNs() - start)).c_str());
  for (Registry& registry : registries)
    for (int i = 0; i < kWarmUp; ++i) registry.Producer->RoundTrip("Tick");
  for (int turn = 0; turn < kTurns; ++turn)
    for (Registry& registry : registries)
      registry.RoundTrip.Add(Timed(1000 / kTurns, 8.0 / kTurns, [&] {
        registry.Calls.Add(registry.Producer->Broadcast("Tick"));
        if (!registry.Producer->WaitPendingAtMost(0)) throw std::runtime_error("no acknowledgment");
      }));
  for (const Registry& registry : registries) {
    const std::string subjects = std::to_string(registry.Subjects) + " subjects";
    PrintFigure("round trip, " + subjects + " registered", registry.RoundTrip, futex);
    PrintFigure("  BroadcastEvent call, " + subjects, registry.Calls, futex);
  }
  std::printf("  (%d turns each; the two processes have a manager in both namespaces)\n", kTurns);
  const double ratio = registries[1].RoundTrip.Median() / registries[0].RoundTrip.Median();
  std::printf("%-52s round trip %.2fx, BroadcastEvent call %.2fx\n", "1000 subjects / 10 subjects (medians)", ratio,
              registries[1].Calls.Median() / registries[0].Calls.Median());
  targets.Check("4", ratio <= 1.5,
                Format("round trip with 1000 subjects %.2fx the one with 10 (target <= 1.5x)", ratio));
}

// The 1:1 round trip in child processes woken by their notification threads, and woken
// by the kernel itself, taking turns so that both see the same machine.
void WakePhase(const TBaseline& futex) {
  std::map<std::string, std::vector<double>> medians, p99s;
  constexpr int kRuns = 5;
  for (int run = 0; run < kRuns; ++run)
    for (bool threads : {true, false}) {
      if (threads) setenv("QV_WIN32_NO_IO_URING", "1", 1);
      qvtest::ChildProcess child(qvtest::PeerPath("e2e_bench"), {"--round-trips", "2000"});
      unsetenv("QV_WIN32_NO_IO_URING");
      std::istringstream in(child.NextWithPrefix("roundtrips ", 60000).value_or(""));
      std::string word, path;
      double median = 0, p99 = 0;
      if (!(in >> word >> path >> median >> p99)) throw std::runtime_error("no round trips from the child");
      medians[path].push_back(median);
      p99s[path].push_back(p99);
    }
  std::printf("round trip by wake-up path (%d runs of 2000 each, taking turns; medians of the runs):\n", kRuns);
  for (const auto& [path, runs] : medians) {
    TSamples median, p99;
    for (double ns : runs) median.Add(ns);
    for (double ns : p99s[path]) p99.Add(ns);
    std::string each;
    for (double ns : runs) each += " " + FormatNs(ns);
    std::printf("  %-50s median %10s  p99 %10s  (%6.1fx futex)  runs:%s\n",
                path == "ring" ? "kernel wakes the manager's thread (io_uring)" : "notification thread posts",
                FormatNs(median.Median()).c_str(), FormatNs(p99.Median()).c_str(), median.Median() / futex.Median,
                each.c_str());
  }
  std::fflush(stdout);
}

// The round trip in one namespace, with and without a second one open in the producer's
// process, and with every other send going to the second: a second namespace adds a
// watch to the thread's wake-ups, and should cost the first one nothing. A send of the
// first that follows one of the second finds its listener idle for that long, and so
// it is set against sends of the first alone with a pause as long before each. The
// processes stay the same throughout, since where they run weighs more than anything
// measured here; only the producer's manager of the second namespace comes and goes, in
// turns.
void NamespacesPhase(const TBaseline& futex) {
  constexpr int kTurns = 5;
  OneToOne first;
  const std::string otherNs = qvtest::UniqueName("qvbench/e2e/second/");
  const std::unique_ptr<qvtest::ChildProcess> otherListener = StartPeer({"--listener", otherNs, "Tick"});
  const auto firstRoundTrip = [&] { return first.producer.RoundTrip("Tick"); };
  TSamples alone, beside, inTurns, paused;
  for (int turn = 0; turn < kTurns; ++turn) {
    alone.Add(Measure(200, 1.0, firstRoundTrip));
    TE2EProducer second(otherNs, {"Tick"});
    for (int i = 0; i < kWarmUp; ++i) second.RoundTrip("Tick");
    beside.Add(Measure(200, 1.0, firstRoundTrip));
    inTurns.Add(Measure(200, 2.0, [&] {
      second.RoundTrip("Tick");
      return firstRoundTrip();
    }));
    // Spins rather than sleeps: a sleep this short would end as late as the timer allows.
    const int64_t pause = int64_t(alone.Median());
    paused.Add(Measure(200, 2.0, [&] {
      for (const int64_t until = MonotonicNs() + pause; MonotonicNs() < until;) {
      }
      return firstRoundTrip();
    }));
  }
  PrintFigure("round trip, the only namespace of its process", alone, futex);
  PrintFigure("  the same, with a second namespace open beside it", beside, futex);
  PrintFigure("  the same, each after a send in the second one", inTurns, futex);
  PrintFigure("  the same alone, each after a pause as long", paused, futex);
  std::printf("  (%d turns of each; the second namespace has a listener process of its own)\n", kTurns);
  std::printf("%-52s %.2fx open, %.2fx after its sends (a pause alone: %.2fx)\n", "second namespace / only namespace",
              beside.Median() / alone.Median(), inTurns.Median() / alone.Median(), paused.Median() / alone.Median());
}

struct Phase {
  const char* name;
  void (*run)(const TBaseline& futex);
};
constexpr Phase kPhases[] = {
    {"one", RoundTripPhase},       {"trace", TracePhase},           {"rate", RatePhase},
    {"burst", BurstPhase},         {"bursttrace", BurstTracePhase}, {"fan", FanPhase},
    {"listeners", ListenersPhase}, {"widetrace", WideTracePhase},   {"subjects", SubjectsPhase},
    {"wake", WakePhase},           {"namespaces", NamespacesPhase}};

}  // namespace

// e2e_bench [PHASE...]: the phases above (default: all); the futex ping-pong baseline
// always runs first.
int main(int argc, char** argv) {
  if (IsPeerRole(argc, argv)) return RunPeerRole(argc, argv);
  std::vector<std::string> wanted(argv + 1, argv + argc);
  for (const std::string& name : wanted)
    if (std::none_of(std::begin(kPhases), std::end(kPhases), [&](const Phase& p) { return name == p.name; })) {
      std::fprintf(stderr,
                   "usage: e2e_bench [one] [trace] [rate] [burst] [bursttrace] [fan] [listeners] [widetrace] "
                   "[subjects] [wake] [namespaces]\n");
      return 2;
    }
  try {
    const TBaseline futex = MeasureFutex();
    for (const Phase& phase : kPhases)
      if (wanted.empty() || std::find(wanted.begin(), wanted.end(), phase.name) != wanted.end()) phase.run(futex);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "e2e_bench: %s\n", error.what());
    return 1;
  }
  targets.Print();
  return 0;
}

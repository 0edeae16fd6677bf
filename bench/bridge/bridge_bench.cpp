// The bridge's figures between two sites on this machine, each a separate object namespace
// with its own `qvse bridge`, over a mosquitto broker on loopback. Each figure is set
// against baselines taken in turns with it in the same run, and checked against its target:
//   1 the cross-site round trip (a producer at A broadcasts, B's listener takes it, A's
//     OnEventSent arrives) against the least it can cost: a raw MQTT request/response of
//     the bridge's sizes over the same broker plus two local round trips
//   2 events per second through the bridge with 32 in flight, against raw MQTT
//     request/response with 32 in flight
//   3 a local round trip in the bridged namespace against one in a namespace with no bridge
//   4 the CPU time of both bridges per cross-site round trip (printed)
// Where the scheduler puts processes that wake each other moves such figures from one
// set of processes to the next, so everything is measured in several fresh worlds (a
// broker, two bridges, the listeners and the raw MQTT responder) and pooled; within a
// world the figures take turns in short stretches.
// The listeners are e2e_bench in its listener role; the raw MQTT responder is this
// program re-executed (BridgeBenchMqtt.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bridge/BridgeBenchCpu.h"
#include "bench/bridge/BridgeBenchMqtt.h"
#include "bench/bridge/BridgeBenchSites.h"
#include "bench/e2e/E2EProducer.h"
#include "bench/e2e/E2EReport.h"
#include "bench/e2e/E2EStats.h"
#include "qvsharedevents/Win32.h"
#include "tests/support/QvTestBroker.h"
#include "tests/support/QvTestProcess.h"

using namespace qvbench;

namespace {

constexpr int kWorlds = 4;
constexpr int kTurns = 8;
constexpr int kWarmUp = 200;
constexpr size_t kInFlight = 32;
constexpr int64_t kRateStretchNs = 250000000;

constexpr char kProducerName[] = "bench-producer";  // TE2EProducer's subject

std::unique_ptr<qvtest::ChildProcess> StartListener(const std::string& objects, const std::string& nameSpaces,
                                                    const std::string& event) {
  auto listener = std::make_unique<qvtest::ChildProcess>(qvtest::PeerPath("e2e_bench"),
                                                         std::vector<std::string>{"--listener", nameSpaces, event},
                                                         std::vector<std::string>{SiteEnvironment(objects)});
  if (!listener->WaitFor("ready", 60000)) throw std::runtime_error("an e2e_bench listener did not start");
  return listener;
}

std::string ListenerName(const qvtest::ChildProcess& listener) {
  return "bench-listener-" + std::to_string(listener.Pid());
}

// The median one-way time (the broadcast to OnEventReceived) of the events that reached
// an e2e_bench listener since it was last asked; it forgets them.
double OneWayMedian(qvtest::ChildProcess& listener) {
  listener.Send("report");
  const std::optional<std::string> line = listener.NextWithPrefix("oneway ");
  size_t count = 0;
  double median = 0;
  if (!line || std::sscanf(line->c_str(), "oneway %zu %lf", &count, &median) != 2)
    throw std::runtime_error("the listener at B did not report its one-way times");
  return median;
}

// Everything that the figures of one world pool into.
struct Figures {
  TSamples Raw, Local, Cross;
  TSamples OneWayMedians;  // one per world, as each listener reports its own
  TSamples BridgedLocal, PlainLocal;
  double RawAnswered = 0, RawTook = 0, BridgeAcked = 0, BridgeTook = 0;
  TCpuTime CrossCpuA, CrossCpuB, RateCpuA, RateCpuB, ResponderCpu;
  std::vector<std::string> Worlds;
};

// One broker, the bridges of sites A and B in a fresh namespace, B's listener of Tick,
// A's listener of Local in that namespace and in one that no bridge serves, the producer
// of both in this process (site A), and the raw MQTT pair.
class World {
public:
  World(const std::string& objectsA, const std::string& objectsB, const std::string& logs, int number)
      : bridgeA_("A", objectsA, bridged_, broker_.Url(), logs + "/bridge-A-" + std::to_string(number) + ".log"),
        bridgeB_("B", objectsB, bridged_, broker_.Url(), logs + "/bridge-B-" + std::to_string(number) + ".log"),
        remoteListener_(StartListener(objectsB, bridged_, "Tick")),
        localListener_(StartListener(objectsA, bridged_ + "," + plain_, "Local")),
        producer_(bridged_, {"Tick", "Local"}),
        plainProducer_(plain_, {"Local"}) {
    const std::string listener = ListenerName(*remoteListener_);
    if (!bridgeA_.WaitForLine("proxy " + listener + "@B registered") ||
        !bridgeB_.WaitForLine("proxy " + std::string(kProducerName) + "@A registered"))
      throw std::runtime_error("the proxies did not come up; A's bridge:\n" + bridgeA_.Output() + "\nB's bridge:\n" +
                               bridgeB_.Output());
    WaitUntilTickReachesB();
    const std::string rawNameSpace = qvtest::UniqueName("qvbench/raw/");
    responder_ = std::make_unique<qvtest::ChildProcess>(
        qvtest::PeerPath("bridge_bench"), std::vector<std::string>{"--mqtt-responder", std::to_string(broker_.Port()),
                                                                   rawNameSpace, kProducerName, listener});
    if (!responder_->WaitFor("ready")) throw std::runtime_error("the raw MQTT responder did not start");
    requester_ = std::make_unique<TRawRequester>("127.0.0.1", broker_.Port(),
                                                 BridgeSizedExchange(rawNameSpace, kProducerName, listener));
    for (int i = 0; i < kWarmUp; ++i) {
      requester_->RoundTrip();
      plainProducer_.RoundTrip("Local");
      producer_.RoundTrip("Local");
      producer_.RoundTrip("Tick");
    }
    crossEvents_ += uint64_t(kWarmUp);
    OneWayMedian(*remoteListener_);
  }

  void RoundTrips(Figures& figures) {
    TSamples raw, local, cross;
    for (int turn = 0; turn < kTurns; ++turn) {
      const TCpuTime responder = CpuTimeOf(responder_->Pid());
      raw.Add(Measure(2000 / kTurns, 2.0 / kTurns, [&] { return requester_->RoundTrip(); }));
      figures.ResponderCpu += CpuTimeOf(responder_->Pid()) - responder;
      local.Add(Measure(2000 / kTurns, 2.0 / kTurns, [&] { return plainProducer_.RoundTrip("Local"); }));
      const TCpuTime a = CpuTimeOf(bridgeA_.Pid()), b = CpuTimeOf(bridgeB_.Pid());
      const TSamples crossTurn = Measure(2000 / kTurns, 4.0 / kTurns, [&] { return producer_.RoundTrip("Tick"); });
      figures.CrossCpuA += CpuTimeOf(bridgeA_.Pid()) - a;
      figures.CrossCpuB += CpuTimeOf(bridgeB_.Pid()) - b;
      crossEvents_ += crossTurn.Count();
      cross.Add(crossTurn);
    }
    figures.Worlds.push_back(Format("raw MQTT %s, local %s, cross-site %s: %.2fx raw + 2 x local",
                                    FormatNs(raw.Median()).c_str(), FormatNs(local.Median()).c_str(),
                                    FormatNs(cross.Median()).c_str(),
                                    cross.Median() / (raw.Median() + 2 * local.Median())));
    figures.OneWayMedians.Add(OneWayMedian(*remoteListener_));
    figures.Raw.Add(raw);
    figures.Local.Add(local);
    figures.Cross.Add(cross);
  }

  void Rates(Figures& figures) {
    for (int turn = 0; turn < kTurns; ++turn) {
      requester_->KeepInFlight(kInFlight, kRateStretchNs, figures.RawAnswered, figures.RawTook);
      const TCpuTime a = CpuTimeOf(bridgeA_.Pid()), b = CpuTimeOf(bridgeB_.Pid());
      const double before = figures.BridgeAcked;
      producer_.KeepInFlight("Tick", kInFlight, kRateStretchNs, figures.BridgeAcked, figures.BridgeTook);
      figures.RateCpuA += CpuTimeOf(bridgeA_.Pid()) - a;
      figures.RateCpuB += CpuTimeOf(bridgeB_.Pid()) - b;
      crossEvents_ += uint64_t(figures.BridgeAcked - before);
    }
  }

  void LocalRoundTrips(Figures& figures) {
    for (int turn = 0; turn < kTurns; ++turn) {
      figures.BridgedLocal.Add(Measure(2000 / kTurns, 2.0 / kTurns, [&] { return producer_.RoundTrip("Local"); }));
      figures.PlainLocal.Add(Measure(2000 / kTurns, 2.0 / kTurns, [&] { return plainProducer_.RoundTrip("Local"); }));
    }
  }

  // A's bridge prints a report for every event that B answered, and warnings for the
  // trouble it met; the figures are only worth what those say.
  void CheckReports() {
    const auto reported = [&] { return bridgeA_.CountLines("\"type\":\"report\""); };
    for (const int64_t deadline = MonotonicNs() + 5000000000; reported() < crossEvents_ && MonotonicNs() < deadline;)
      bridgeA_.WaitForLine("\"type\":\"report\"", 10);
    if (reported() < crossEvents_)
      throw std::runtime_error(
          Format("A's bridge reported %zu of %llu events", reported(), static_cast<unsigned long long>(crossEvents_)));
    for (TBridgeProcess* bridge : {&bridgeA_, &bridgeB_})
      if (const size_t troubles = bridge->CountLines("\"type\":\"warning\"") + bridge->CountLines("\"type\":\"error\""))
        throw std::runtime_error(Format("a bridge warned %zu times:\n", troubles) + bridge->Output());
  }

private:
  // B's proxy of the listener monitors Tick once its record is applied, a moment after
  // the bridge said it registered.
  void WaitUntilTickReachesB() {
    for (const int64_t deadline = MonotonicNs() + 10000000000;;) {
      try {
        producer_.RoundTrip("Tick");
        ++crossEvents_;
        return;
      } catch (const std::runtime_error&) {
        if (MonotonicNs() > deadline) throw;
        win32::PumpMessages(10);
      }
    }
  }

  const std::string bridged_ = qvtest::UniqueName("qvbench/bridge/");
  const std::string plain_ = qvtest::UniqueName("qvbench/local/");
  qvtest::TestBroker broker_;
  TBridgeProcess bridgeA_, bridgeB_;
  std::unique_ptr<qvtest::ChildProcess> remoteListener_, localListener_;
  TE2EProducer producer_, plainProducer_;
  std::unique_ptr<qvtest::ChildProcess> responder_;
  std::unique_ptr<TRawRequester> requester_;
  // Events that crossed to B, at least: a stretch in flight ends with more.
  uint64_t crossEvents_ = 0;
};

void PrintSamples(const std::string& what, const TSamples& samples) {
  std::printf("%-62s median %10s  p90 %10s  n=%zu\n", what.c_str(), FormatNs(samples.Median()).c_str(),
              FormatNs(samples.Quantile(0.9)).c_str(), samples.Count());
}

void PrintCpu(const char* site, const TCpuTime& cpu, double events, const char* per) {
  std::printf("  bridge %s %-55s %10s  (main thread %s, other threads %s)\n", site, per,
              FormatNs(cpu.ProcessNs / events).c_str(), FormatNs(cpu.MainThreadNs / events).c_str(),
              FormatNs((cpu.ProcessNs - cpu.MainThreadNs) / events).c_str());
}

void Report(const Figures& f) {
  TTargets targets;
  std::printf("\ncross-site round trip (%d worlds, %d turns each):\n", kWorlds, kTurns);
  PrintSamples("raw MQTT request/response, QoS 1 (baseline)", f.Raw);
  PrintSamples("local broadcast round trip, no bridge (baseline)", f.Local);
  const double least = f.Raw.Median() + 2 * f.Local.Median();
  const double leastP90 = f.Raw.Quantile(0.9) + 2 * f.Local.Quantile(0.9);
  std::printf("%-62s median %10s  p90 %10s\n", "  least it can cost: raw MQTT + 2 x local", FormatNs(least).c_str(),
              FormatNs(leastP90).c_str());
  PrintSamples("A broadcast -> B listener took it -> A OnEventSent", f.Cross);
  std::printf("%-62s median %10s\n", "  of which A broadcast -> B OnEventReceived (one way)",
              FormatNs(f.OneWayMedians.Median()).c_str());
  std::printf("  %.2fx the least at the median, %.2fx at p90\n", f.Cross.Median() / least,
              f.Cross.Quantile(0.9) / leastP90);
  for (size_t i = 0; i < f.Worlds.size(); ++i) std::printf("  world %zu: %s\n", i + 1, f.Worlds[i].c_str());
  const double ratio = f.Cross.Median() / least;
  targets.Check("1", ratio <= 1.2,
                Format("cross-site round trip median %.2fx raw MQTT + 2 local round trips (target <= 1.2x)", ratio));

  const double raw = f.RawAnswered * 1e9 / f.RawTook, bridge = f.BridgeAcked * 1e9 / f.BridgeTook;
  std::printf("\nevents per second with %zu in flight (%d turns of %.2f s each per world):\n", kInFlight, kTurns,
              double(kRateStretchNs) / 1e9);
  std::printf("%-62s %10.0f/s\n", "raw MQTT request/response, QoS 1 (baseline)", raw);
  std::printf("%-62s %10.0f/s  (%.2fx raw)\n", "A broadcast -> B listener -> A OnEventSent", bridge, bridge / raw);
  targets.Check("2", bridge >= 0.5 * raw,
                Format("%.0f events/s through the bridge with %zu in flight, %.2fx raw MQTT's %.0f/s (target >= 0.5x)",
                       bridge, kInFlight, bridge / raw, raw));

  std::printf("\nlocal round trip beside a bridge (%d turns each per world):\n", kTurns);
  PrintSamples("local broadcast round trip, no bridge (baseline)", f.PlainLocal);
  PrintSamples("local broadcast round trip, in the bridged namespace", f.BridgedLocal);
  const double beside = f.BridgedLocal.Median() / f.PlainLocal.Median();
  targets.Check("3", beside <= 1.1,
                Format("local round trip in a bridged namespace %.2fx the one without (target <= 1.1x)", beside));

  std::printf("\nCPU time of the bridges (/proc/<pid>/stat):\n");
  const double crossCount = double(f.Cross.Count());
  PrintCpu("A", f.CrossCpuA, crossCount, "per cross-site round trip, one at a time");
  PrintCpu("B", f.CrossCpuB, crossCount, "per cross-site round trip, one at a time");
  std::printf("  both bridges %-51s %10s\n", "per cross-site round trip, one at a time",
              FormatNs((f.CrossCpuA.ProcessNs + f.CrossCpuB.ProcessNs) / crossCount).c_str());
  std::printf("  %-64s %10s\n", "raw MQTT responder per request (for comparison)",
              FormatNs(f.ResponderCpu.ProcessNs / double(f.Raw.Count())).c_str());
  PrintCpu("A", f.RateCpuA, f.BridgeAcked, "per event with 32 in flight");
  PrintCpu("B", f.RateCpuB, f.BridgeAcked, "per event with 32 in flight");
  targets.Print();
}

}  // namespace

// bridge_bench: every figure above; no arguments.
int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--mqtt-responder") == 0) return RunRawResponder(argc, argv);
  if (argc != 1) {
    std::fprintf(stderr, "usage: bridge_bench\n");
    return 2;
  }
  try {
    const TScratchFolder objectsA("/dev/shm", "qv-bench-site-A-"), objectsB("/dev/shm", "qv-bench-site-B-");
    const TScratchFolder logs("/tmp", "qv-bridge-bench-");
    // This process is site A's producer: its objects must be A's from the first one on.
    setenv("QV_WIN32_OBJECT_DIR", objectsA.Path().c_str(), 1);
    Figures figures;
    for (int number = 1; number <= kWorlds; ++number) {
      World world(objectsA.Path(), objectsB.Path(), logs.Path(), number);
      world.RoundTrips(figures);
      world.Rates(figures);
      world.LocalRoundTrips(figures);
      world.CheckReports();
    }
    Report(figures);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bridge_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}

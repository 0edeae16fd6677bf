// Our round trip beside its peers, with every figure next to a baseline measured in the
// same run and checked against its target:
//   peers     our broadcast -> OnEventSent against a ZeroMQ ipc REQ/REP round trip and a
//             D-Bus method call through a private dbus-daemon, at 16 B, 1 KB and 64 KB,
//             each with every process pinned to a core of its own and unpinned, in turns;
//             the better placement counts for each side
//             our own work on a round trip: the round trip less the futex ping-pong
//             taken in turns with it
//   cpu       the CPU time that the processes of each side spend per round trip
//   payloads  round trips with 1 KB .. 16 MB to one listener and MB/s with 4 in flight,
//             against a memcpy of the same size
// The repliers are this program re-executed (--zmq-replier, --dbus-replier); our
// listener is e2e_bench's. Each phase stops at its own iteration and time limits.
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
#include "bench/peers/PeersDbus.h"
#include "bench/peers/PeersPin.h"
#include "bench/peers/PeersZmq.h"
#include "tests/support/QvTestProcess.h"

using namespace qvbench;

namespace {

TTargets targets;

std::unique_ptr<qvtest::ChildProcess> StartSelf(const std::vector<std::string>& args) {
  auto peer = std::make_unique<qvtest::ChildProcess>(qvtest::PeerPath("peers_bench"), args);
  if (!peer->WaitFor("ready", 20000)) throw std::runtime_error("peers_bench " + args.front() + " did not start");
  return peer;
}

// One way of making a round trip between this process and others, kept alive through a
// phase; Processes[0] is this one.
struct TSide {
  std::string Name;
  std::vector<pid_t> Processes;
  std::function<void(const std::string& payload)> SetPayload;
  std::function<void()> RoundTrip;
};

struct Ours {
  std::string Ns = qvtest::UniqueName("qvbench/peers/");
  std::unique_ptr<qvtest::ChildProcess> Listener = StartPeer({"--listener", Ns, "Tick"});
  TE2EProducer Producer{Ns, {"Tick"}};
  TSide Side() {
    return {"QvSharedEvents broadcast -> OnEventSent",
            {getpid(), Listener->Pid()},
            [this](const std::string& payload) { Producer.SetPayloadSize(payload.size()); },
            [this] { Producer.RoundTrip("Tick"); }};
  }
};

struct Zmq {
  std::string Path = "/tmp/" + qvtest::UniqueName("qvbench-zmq-");
  std::unique_ptr<qvtest::ChildProcess> Replier = StartSelf({"--zmq-replier", "ipc://" + Path});
  TZmqRequester Requester{"ipc://" + Path};
  std::string Payload;
  ~Zmq() { std::remove(Path.c_str()); }
  TSide Side() {
    return {"ZeroMQ ipc REQ/REP",
            {getpid(), Replier->Pid()},
            [this](const std::string& payload) { Payload = payload; },
            [this] { Requester.RoundTrip(Payload); }};
  }
};

struct Dbus {
  TDbusDaemon Daemon;
  std::unique_ptr<qvtest::ChildProcess> Replier = StartSelf({"--dbus-replier", Daemon.Address()});
  TDbusCaller Caller{Daemon.Address()};
  std::string Payload;
  TSide Side() {
    return {"D-Bus method call (private dbus-daemon)",
            {getpid(), Daemon.Pid(), Replier->Pid()},
            [this](const std::string& payload) { Payload = payload; },
            [this] { Caller.RoundTrip(Payload); }};
  }
};

struct PingPong {
  TFutexPingPong Pair;
  PingPong() {
    if (!Pair.Ready()) throw std::runtime_error("futex ping-pong peer did not start");
  }
  TSide Side() {
    return {"raw futex ping-pong (baseline)",
            {getpid(), Pair.PeerPid()},
            [](const std::string&) {},
            [this] { Pair.RoundTrip(); }};
  }
};

const std::vector<int> kCores = SpreadCores(3);

// Warms the side up in its placement, then takes its round trips.
TSamples MeasureSide(const TSide& side, bool pinned, int iterations, double seconds) {
  PlaceProcesses(side.Processes, kCores, pinned);
  for (int i = 0; i < 20; ++i) side.RoundTrip();
  return Timed(iterations, seconds, side.RoundTrip);
}

void FreeThisProcess() { PlaceProcess(getpid(), -1); }

struct Placed {
  TSamples Unpinned, Pinned;
  double Best() const { return std::min(Unpinned.Median(), Pinned.Median()); }
};

void PrintPlaced(const std::string& what, const Placed& placed) {
  std::printf("  %-44s unpinned median %10s p99 %10s | pinned median %10s p99 %10s  n=%zu+%zu\n", what.c_str(),
              FormatNs(placed.Unpinned.Median()).c_str(), FormatNs(placed.Unpinned.P99()).c_str(),
              FormatNs(placed.Pinned.Median()).c_str(), FormatNs(placed.Pinned.P99()).c_str(), placed.Unpinned.Count(),
              placed.Pinned.Count());
}

// All sides live side by side through the phase and take turns, each in both placements,
// so that a machine that speeds up or slows down weighs on each alike.
void PeersPhase() {
  constexpr int kTurns = 5;
  Ours ours;
  Zmq zmq;
  Dbus dbus;
  PingPong pingPong;
  const std::vector<TSide> sides = {pingPong.Side(), ours.Side(), zmq.Side(), dbus.Side()};
  std::printf("round trips by payload, %d turns of each side in each placement (cores", kTurns);
  for (int core : kCores) std::printf(" %d", core);
  std::printf("; the ping-pong has no payload):\n");
  for (size_t size : {size_t{16}, size_t{1024}, size_t{65536}}) {
    const std::string payload(size, 'x');
    for (const TSide& side : sides) side.SetPayload(payload);
    std::vector<Placed> placed(sides.size());
    for (int turn = 0; turn < kTurns; ++turn)
      for (size_t i = 0; i < sides.size(); ++i)
        for (bool pinned : {false, true})
          (pinned ? placed[i].Pinned : placed[i].Unpinned)
              .Add(MeasureSide(sides[i], pinned, 2000 / kTurns, 0.8 / kTurns));
    FreeThisProcess();
    std::printf(" %zu B:\n", size);
    for (size_t i = 0; i < sides.size(); ++i) PrintPlaced(sides[i].Name, placed[i]);
    const double ourBest = placed[1].Best(), zmqBest = placed[2].Best(), dbusBest = placed[3].Best();
    std::printf("  %-44s %.2fx ZeroMQ, %.2fx D-Bus (best placement of each)\n", "ours /", ourBest / zmqBest,
                ourBest / dbusBest);
    targets.Check("1", ourBest <= 0.8 * zmqBest,
                  Format("%zu B: round trip %.2fx ZeroMQ REQ/REP (target <= 0.8x)", size, ourBest / zmqBest));
    targets.Check("1", ourBest <= 0.5 * dbusBest,
                  Format("%zu B: round trip %.2fx a D-Bus method call (target <= 0.5x)", size, ourBest / dbusBest));
    if (size == 16) {
      const double work = placed[1].Unpinned.Median() - placed[0].Unpinned.Median();
      std::printf("  %-44s %10s unpinned, %10s pinned\n", "our work: round trip - ping-pong (medians)",
                  FormatNs(work).c_str(), FormatNs(placed[1].Pinned.Median() - placed[0].Pinned.Median()).c_str());
      targets.Check("2", work <= 12000,
                    Format("our work per round trip %s, unpinned (target <= 12 us)", FormatNs(work).c_str()));
    }
  }
}

// CPU time of every process of a side per round trip, over a stretch long enough for
// the kernel's tick counts.
void CpuPhase() {
  Ours ours;
  Zmq zmq;
  Dbus dbus;
  std::printf("CPU time per 16 B round trip, unpinned, every thread of each process:\n");
  for (const TSide& side : {ours.Side(), zmq.Side(), dbus.Side()}) {
    side.SetPayload(std::string(16, 'x'));
    for (int i = 0; i < 200; ++i) side.RoundTrip();
    std::vector<TCpuTime> before;
    for (pid_t pid : side.Processes) before.push_back(CpuTimeOf(pid));
    const int64_t start = MonotonicNs();
    int trips = 0;
    for (; MonotonicNs() - start < 2000000000LL; ++trips) side.RoundTrip();
    std::string each;
    double total = 0;
    for (size_t i = 0; i < side.Processes.size(); ++i) {
      const double ns = (CpuTimeOf(side.Processes[i]) - before[i]).ProcessNs / trips;
      total += ns;
      each += (i ? " + " : "") + FormatNs(ns);
    }
    std::printf("  %-44s %10s = %s (n=%d, %s per round trip)\n", side.Name.c_str(), FormatNs(total).c_str(),
                each.c_str(), trips, FormatNs(2e9 / trips).c_str());
  }
}

// A memcpy between two buffers that stay allocated, so that only the copy is timed.
TSamples MemcpyOf(size_t size, int iterations) {
  std::vector<char> from(size, 'x'), to(size);
  return Timed(iterations, 1.0, [&] {
    std::memcpy(to.data(), from.data(), size);
    asm volatile("" : : "r"(to.data()) : "memory");
  });
}

void PayloadsPhase() {
  Ours ours;
  PingPong pingPong;
  std::printf("big payloads to one listener, unpinned, 3 turns of each:\n");
  for (size_t size : {size_t{1024}, size_t{65536}, size_t{1} << 20, size_t{16} << 20}) {
    ours.Producer.SetPayloadSize(size);
    for (int i = 0; i < 5; ++i) ours.Producer.RoundTrip("Tick");
    const int trips = size >= (size_t{16} << 20) ? 20 : 400;
    TSamples roundTrip, copy, pingPongs;
    for (int turn = 0; turn < 3; ++turn) {
      pingPongs.Add(Timed(3000, 0.2, [&] { pingPong.Pair.RoundTrip(); }));
      roundTrip.Add(Measure(trips, 2.0, [&] { return ours.Producer.RoundTrip("Tick"); }));
      copy.Add(MemcpyOf(size, trips));
    }
    const double copyNs = copy.Median(), limit = pingPongs.Median() + 4 * copyNs;
    std::printf(
        "  %8zu KB round trip median %10s p99 %10s  memcpy %10s (%7.0f MB/s)  = ping-pong + %.1f memcpys  n=%zu\n",
        size / 1024, FormatNs(roundTrip.Median()).c_str(), FormatNs(roundTrip.P99()).c_str(), FormatNs(copyNs).c_str(),
        double(size) / copyNs * 1e3, (roundTrip.Median() - pingPongs.Median()) / copyNs, roundTrip.Count());
    if (size == (size_t{1} << 20))
      targets.Check("3", roundTrip.Median() <= limit,
                    Format("1 MB round trip %s, ping-pong + 4 memcpys %s (target <=)",
                           FormatNs(roundTrip.Median()).c_str(), FormatNs(limit).c_str()));
  }
  for (size_t size : {size_t{1} << 20, size_t{16} << 20}) {
    ours.Producer.SetPayloadSize(size);
    double acked = 0, took = 0;
    const TSamples copy = MemcpyOf(size, 50);
    for (int turn = 0; turn < 3; ++turn) ours.Producer.KeepInFlight("Tick", 4, 700000000LL, acked, took);
    const double oursMbs = acked * double(size) / took * 1e3, copyMbs = double(size) / copy.Median() * 1e3;
    std::printf("  %8zu KB with 4 in flight %8.0f MB/s = %5.1f %% of memcpy's %7.0f MB/s (%.0f acknowledged)\n",
                size / 1024, oursMbs, 100 * oursMbs / copyMbs, copyMbs, acked);
    if (size == (size_t{16} << 20))
      targets.Check(
          "3", oursMbs >= 0.25 * copyMbs,
          Format("16 MB with 4 in flight at %.1f %% of memcpy bandwidth (target >= 25 %%)", 100 * oursMbs / copyMbs));
  }
}

struct Phase {
  const char* name;
  void (*run)();
};
constexpr Phase kPhases[] = {{"peers", PeersPhase}, {"cpu", CpuPhase}, {"payloads", PayloadsPhase}};

}  // namespace

// peers_bench [peers] [cpu] [payloads] (default: all)
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--zmq-replier") == 0) return RunZmqReplier(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--dbus-replier") == 0) return RunDbusReplier(argv[2]);
  std::vector<std::string> wanted(argv + 1, argv + argc);
  for (const std::string& name : wanted)
    if (std::none_of(std::begin(kPhases), std::end(kPhases), [&](const Phase& p) { return name == p.name; })) {
      std::fprintf(stderr, "usage: peers_bench [peers] [cpu] [payloads]\n");
      return 2;
    }
  try {
    for (const Phase& phase : kPhases)
      if (wanted.empty() || std::find(wanted.begin(), wanted.end(), phase.name) != wanted.end()) phase.run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "peers_bench: %s\n", error.what());
    return 1;
  }
  targets.Print();
  return 0;
}

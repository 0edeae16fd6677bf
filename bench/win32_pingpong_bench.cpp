// Cross-process wake-up cost of the win32 layer against a raw shared futex, measured in
// one run: SetEvent -> WaitForSingleObject ping-pong between two processes, the same
// ping-pong on one futex word, and an uncontended mutex wait + release.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/QvBenchFutex.h"
#include "platform/win32/Win32.h"
#include "tests/support/QvTestProcess.h"

using namespace win32;

namespace {

void EventPingPong(benchmark::State& state) {
  std::string name = qvtest::UniqueName("qvbench/pingpong/");
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, (name + "ping").c_str());
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, (name + "pong").c_str());
  qvtest::ChildProcess peer(qvtest::PeerPath("win32_peer"), {});
  peer.Send("event a 0 0 " + name + "ping");
  peer.Send("event b 0 0 " + name + "pong");
  peer.Send("pingpong a b");
  if (!peer.WaitFor("ready")) state.SkipWithError("peer did not start");
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  CloseHandle(ping);
  CloseHandle(pong);
}

void FutexPingPong(benchmark::State& state) {
  qvbench::TFutexPingPong pingPong;
  if (!pingPong.Ready()) return state.SkipWithError("no shared word or peer");
  for (auto _ : state) pingPong.RoundTrip();
}

void MutexWaitRelease(benchmark::State& state) {
  std::string name = qvtest::UniqueName("qvbench/mutex/");
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  for (auto _ : state) {
    WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  }
  CloseHandle(mutex);
}

void SetEventNoWaiter(benchmark::State& state) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, qvtest::UniqueName("qvbench/event/").c_str());
  for (auto _ : state) {
    SetEvent(event);
    ResetEvent(event);
  }
  CloseHandle(event);
}

BENCHMARK(FutexPingPong)->UseRealTime()->MinTime(1.0);
BENCHMARK(EventPingPong)->UseRealTime()->MinTime(1.0);
BENCHMARK(MutexWaitRelease);
BENCHMARK(SetEventNoWaiter);

// Keeps each run's time per iteration so that the ratio can be printed at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) nsPerIteration[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nsPerIteration;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto find = [&](const std::string& prefix) {
    for (auto& [name, ns] : reporter.nsPerIteration)
      if (name.rfind(prefix, 0) == 0) return ns;
    return 0.0;
  };
  double futex = find("FutexPingPong"), event = find("EventPingPong");
  if (futex > 0 && event > 0)
    std::printf("event ping-pong / raw futex ping-pong: %.2f (target <= 1.5)\n", event / futex);
  std::printf("uncontended WaitForSingleObject + ReleaseMutex: %.1f ns (target <= 500)\n",
              find("MutexWaitRelease"));
  benchmark::Shutdown();
  return 0;
}

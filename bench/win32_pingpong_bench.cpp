// Cross-process wake-up cost of the win32 layer against a raw shared futex, measured in
// one run: SetEvent -> WaitForSingleObject ping-pong between two processes, the same
// ping-pong on one futex word, and an uncontended mutex wait + release. Also what a send
// costs per recipient: the token probe (create-or-open a mutex and close it) and the wake
// of the recipient's event (open, set, close), on objects another process holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/QvBenchFutex.h"
#include "platform/win32/Win32Api.h"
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

// A peer holding one object of the given kind ("mutex x 0 " or "event x 1 0 ") by `name`.
class Holder {
public:
  Holder(const std::string& create, const std::string& name) : peer_(qvtest::PeerPath("win32_peer"), {}) {
    peer_.Send(create + name);
    ready_ = peer_.ReadLine().value_or("") == "ok 0";
  }
  bool Ready() const { return ready_; }

private:
  qvtest::ChildProcess peer_;
  bool ready_ = false;
};

// Out of line so that callgrind can count the instructions of one call
// (--toggle-collect=*ProbeToken*).
[[gnu::noinline]] bool ProbeToken(const char* name) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  bool published = GetLastError() == ERROR_ALREADY_EXISTS;
  CloseHandle(mutex);
  return published;
}

// The same question asked without opening the mutex, as tokens are probed.
[[gnu::noinline]] bool ProbeTokenWithoutOpen(const char* name) { return NamedMutexExists(nullptr, name); }

[[gnu::noinline]] bool WakeRecipient(const char* name) {
  HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
  if (event == nullptr) return false;
  SetEvent(event);
  CloseHandle(event);
  return true;
}

void ProbeHeldMutex(benchmark::State& state, bool (*probe)(const char*)) {
  std::string name = qvtest::UniqueName("qvbench/token/");
  Holder holder("mutex x 0 ", name);
  if (!holder.Ready()) return state.SkipWithError("peer did not create the mutex");
  for (auto _ : state)
    if (!probe(name.c_str())) return state.SkipWithError("the token is not seen as held");
}

// The token of a subject whose process is gone: the probe creates the mutex and drops it.
void ProbeUnheldMutex(benchmark::State& state) {
  std::string name = qvtest::UniqueName("qvbench/token/");
  for (auto _ : state)
    if (ProbeToken(name.c_str())) return state.SkipWithError("the token is seen as held");
}

void WakeHeldEvent(benchmark::State& state) {
  std::string name = qvtest::UniqueName("qvbench/notify/");
  Holder holder("event x 1 0 ", name);
  if (!holder.Ready()) return state.SkipWithError("peer did not create the event");
  for (auto _ : state)
    if (!WakeRecipient(name.c_str())) return state.SkipWithError("the event did not open");
}

// What every shared memory acquisition pays on top of its lock.
[[gnu::noinline]] void MapAndUnmapView(HANDLE mapping) {
  UnmapViewOfFile(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
}

// The handle keeps the region mapped; each acquisition makes the only view and drops it.
void ViewOfHeldMapping(benchmark::State& state) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536,
                                      qvtest::UniqueName("qvbench/view/").c_str());
  for (auto _ : state) MapAndUnmapView(mapping);
  CloseHandle(mapping);
}

BENCHMARK(FutexPingPong)->UseRealTime()->MinTime(1.0);
BENCHMARK(EventPingPong)->UseRealTime()->MinTime(1.0);
BENCHMARK(MutexWaitRelease);
BENCHMARK(SetEventNoWaiter);
BENCHMARK_CAPTURE(ProbeHeldMutex, OpenAndClose, ProbeToken);
BENCHMARK_CAPTURE(ProbeHeldMutex, WithoutOpen, ProbeTokenWithoutOpen);
BENCHMARK(ProbeUnheldMutex);
BENCHMARK(WakeHeldEvent);
BENCHMARK(ViewOfHeldMapping);

// Keeps each benchmark's time per iteration so that the ratio can be printed at the end:
// with repetitions the mean of them, never another aggregate (a deviation is no time).
class Reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && !mean)) continue;
      nsPerIteration_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Ns(const std::string& benchmark) const {
    auto it = nsPerIteration_.find(benchmark);
    return it == nsPerIteration_.end() ? 0.0 : it->second;
  }

private:
  std::map<std::string, double> nsPerIteration_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The layer sweeps its directory when it starts in a process: not part of any figure.
  CloseHandle(CreateMutexA(nullptr, FALSE, qvtest::UniqueName("qvbench/start/").c_str()));
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double futex = reporter.Ns("FutexPingPong"), event = reporter.Ns("EventPingPong");
  if (futex > 0 && event > 0)
    std::printf("event ping-pong / raw futex ping-pong: %.2f (target <= 1.5)\n", event / futex);
  std::printf("uncontended WaitForSingleObject + ReleaseMutex: %.1f ns (target <= 500)\n",
              reporter.Ns("MutexWaitRelease"));
  benchmark::Shutdown();
  return 0;
}

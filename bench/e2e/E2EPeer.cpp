/*
 * Runs the child-process side of the benchmark and holds the parent's calls for starting such a
 * child and reading its times. A role name in argv[1] picks a loop or a measurement; the process
 * then talks in text lines, taking requests on stdin and printing "ready", figures or "failed" on
 * stdout. The listener role stamps each wake, event and message pass into a log, which a "report"
 * or "trace" line prints and empties.
 */
#include "bench/e2e/E2EPeer.h"

#include <poll.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/QvBenchFutex.h"
#include "bench/e2e/E2EProducer.h"
#include "bench/e2e/E2EStats.h"
#include "platform/win32/Win32Api.h"
#include "qvsharedevents/QvSEManager.h"

namespace qvbench {
namespace {

// The calls must keep the order of the event loop: Woke, then Received for each event of the pass,
// then Passed. Received copies the latest wake time, so events of one pass share it.
class ListenerLog {
public:
  void Woke() { woke_ = MonotonicNs(); }
  void Received(const std::string& data) {
    const int64_t now = MonotonicNs();
    // stoll reads base 10 and stops at the first non-digit, so a padded payload such as "0001234
    // xxx" gives 1234.
    const int64_t stamp = std::stoll(data);
    oneWay_.Add(double(now - stamp));
    // The last field stays 0 until Passed fills it in at the end of the pass.
    times_.push_back({stamp, woke_, now, 0});
  }
  // Every event received since the last call was delivered by the pass that ends now.
  void Passed() {
    const int64_t now = MonotonicNs();
    // passed_ is the index of the first event without an end time: with 3 finished events and 2
    // new ones, entries 3 and 4 are filled.
    for (size_t i = passed_; i < times_.size(); ++i) times_[i].Passed = now;
    passed_ = times_.size();
  }

  // Other requests return before the clearing below, so they lose no samples. Since both known
  // requests clear everything, a "report" also drops the times a later "trace" would have shown.
  void Answer(const std::string& request) {
    if (request == "report") std::printf("oneway %zu %.0f %.0f\n", oneWay_.Count(), oneWay_.Median(), oneWay_.P99());
    else if (request == "trace") {
      std::printf("trace %zu\n", times_.size());
      for (const TListenerTimes& t : times_)
        std::printf("%" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "\n", t.Stamp, t.Woke, t.Received, t.Passed);
    } else return;
    std::fflush(stdout);
    oneWay_.Clear();
    times_.clear();
    passed_ = 0;
  }

private:
  int64_t woke_ = 0;
  TSamples oneWay_;
  std::vector<TListenerTimes> times_;
  size_t passed_ = 0;
};

int Listener(const std::string& nameSpaces, const std::vector<std::string>& events) {
  // Declared before the managers, so it is destroyed after them; their callbacks hold a reference
  // to it.
  ListenerLog log;
  std::vector<std::unique_ptr<qv::TQvSharedEventManager>> managers;
  std::istringstream names(nameSpaces);
  for (std::string nameSpace; std::getline(names, nameSpace, ',');) {
    auto& manager = *managers.emplace_back(
        std::make_unique<qv::TQvSharedEventManager>(nameSpace, false, "bench-listener-" + std::to_string(getpid())));
    if (!manager.IsActive()) throw std::runtime_error(manager.LastErrorMessage());
    // Set before MonitorEvent, so that no monitored event can arrive without a handler.
    manager.SetOnEventReceived([&](qv::TQvSharedEventManager&, qv::TQvSEHandle, const std::string&, qv::TQvSEHandle,
                                   const std::string&, const std::string& data) { log.Received(data); });
    for (const std::string& event : events)
      if (!manager.MonitorEvent(event)) throw std::runtime_error(manager.LastErrorMessage());
  }
  std::printf("ready\n");
  // Stdout is fully buffered when it is a pipe, so without the flush the parent would go on
  // waiting for this line.
  std::fflush(stdout);

  std::string input;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {win32::MessageQueueFd(), POLLIN, 0}};
    poll(fds, 2, -1);
    // Read straight after poll, before dispatching, so that the time spent in handlers counts as
    // the listener's own work and not as wake-up delay.
    log.Woke();
    win32::DispatchMessages();
    log.Passed();
    // A closed pipe may report POLLHUP without POLLIN. Letting it through makes read return 0,
    // which ends the role.
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    char chunk[256];
    ssize_t n = read(0, chunk, sizeof chunk);
    if (n <= 0) return 0;
    input.append(chunk, size_t(n));
    // One read may bring several lines or part of one: "report\ntr" answers the report and keeps
    // "tr" for the next read.
    for (size_t eol; (eol = input.find('\n')) != std::string::npos; input.erase(0, eol + 1))
      log.Answer(input.substr(0, eol));
  }
}

int Idle(const std::string& nameSpace, int count) {
  std::vector<std::unique_ptr<qv::TQvSharedEventManager>> subjects;
  for (int i = 0; i < count; ++i) {
    // The index keeps the names apart, as the process id is the same for all of these subjects.
    subjects.push_back(std::make_unique<qv::TQvSharedEventManager>(
        nameSpace, false, "bench-idle-" + std::to_string(getpid()) + "-" + std::to_string(i)));
    if (!subjects.back()->IsActive()) throw std::runtime_error(subjects.back()->LastErrorMessage());
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char chunk[256];
  // Input is discarded; the blocking read just keeps the subjects registered until stdin ends, and
  // no messages are dispatched meanwhile.
  while (read(0, chunk, sizeof chunk) > 0) {
  }
  return 0;
}

// Finds out by trying: it asks for a watch on a throwaway event and window, and a non-null result
// means yes.
bool KernelWakesThreads() {
  win32::HANDLE event = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
  win32::HWND window = win32::AllocateHWnd([](win32::TMessage&) {});
  const bool ring = win32::WatchEvent(event, window, 1) != nullptr;
  win32::DeallocateHWnd(window);
  win32::CloseHandle(event);
  return ring;
}

int RoundTrips(int count) {
  const std::string ns = qvtest::UniqueName("qvbench/e2e/wake/");
  // StartPeer returns only after "ready", so the listener already monitors Tick. Otherwise the
  // first Broadcast would raise because nobody monitors it.
  auto listener = StartPeer({"--listener", ns, "Tick"});
  TE2EProducer producer(ns, {"Tick"});
  // These warm-up round trips are left out of the samples.
  for (int i = 0; i < 50; ++i) producer.RoundTrip("Tick");
  TSamples roundTrip;
  for (int i = 0; i < count; ++i) roundTrip.Add(producer.RoundTrip("Tick"));
  std::printf("roundtrips %s %.0f %.0f\n", KernelWakesThreads() ? "ring" : "thread", roundTrip.Median(),
              roundTrip.P99());
  return 0;
}

}  // namespace

std::vector<TListenerTimes> ReadListenerTimes(qvtest::ChildProcess& listener) {
  listener.Send("trace");
  // A missing answer becomes an empty string, on which the parse below fails, so silence and a
  // malformed header raise the same error.
  std::istringstream header(listener.NextWithPrefix("trace ").value_or(""));
  std::string word;
  size_t count = 0;
  if (!(header >> word >> count)) throw std::runtime_error("the listener sent no times");
  std::vector<TListenerTimes> times(count);
  for (TListenerTimes& t : times) {
    std::istringstream line(listener.ReadLine().value_or(""));
    if (!(line >> t.Stamp >> t.Woke >> t.Received >> t.Passed)) throw std::runtime_error("a listener time is missing");
  }
  return times;
}

bool IsPeerRole(int argc, char** argv) {
  return argc >= 2 && (std::strcmp(argv[1], "--listener") == 0 || std::strcmp(argv[1], "--idle") == 0 ||
                       std::strcmp(argv[1], "--futex-listener") == 0 || std::strcmp(argv[1], "--round-trips") == 0);
}

// Reads argv[1] without checking argc, so call it only after IsPeerRole has returned true.
int RunPeerRole(int argc, char** argv) {
  try {
    if (std::strcmp(argv[1], "--listener") == 0 && argc >= 4)
      return Listener(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (std::strcmp(argv[1], "--idle") == 0 && argc == 4) return Idle(argv[2], std::stoi(argv[3]));
    if (std::strcmp(argv[1], "--futex-listener") == 0 && argc == 3) RunFutexBroadcastListener(argv[2]);
    if (std::strcmp(argv[1], "--round-trips") == 0 && argc == 3) return RoundTrips(std::stoi(argv[2]));
    // A known role with the wrong number of arguments gets here, for example --idle without a
    // count.
    std::fprintf(stderr, "e2e_bench: bad role arguments\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "e2e_bench %s: %s\n", argv[1], error.what());
    std::printf("failed %s\n", error.what());
  }
  return 1;
}

// args must not be empty, as its first entry names the role in the error text.
std::unique_ptr<qvtest::ChildProcess> StartPeer(const std::vector<std::string>& args, int readyTimeoutMs) {
  auto peer = std::make_unique<qvtest::ChildProcess>(qvtest::PeerPath("e2e_bench"), args);
  if (!peer->WaitFor("ready", readyTimeoutMs)) throw std::runtime_error("e2e_bench " + args.front() + " did not start");
  return peer;
}

}  // namespace qvbench

#include "bench/e2e/E2EPeer.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "bench/e2e/E2EStats.h"
#include "event_service/QvSEManager.h"
#include "platform/win32/Win32.h"

namespace qvbench {
namespace {

int Listener(const std::string& nameSpace, const std::vector<std::string>& events) {
  qv::TQvSharedEventManager manager(nameSpace, false, "bench-listener-" + std::to_string(getpid()));
  if (!manager.IsActive()) throw std::runtime_error(manager.LastErrorMessage());
  TSamples oneWay;
  manager.SetOnEventReceived([&](qv::TQvSharedEventManager&, qv::TQvSEHandle, const std::string&, qv::TQvSEHandle,
                                 const std::string&, const std::string& data) {
    oneWay.Add(double(MonotonicNs() - std::stoll(data)));
  });
  for (const std::string& event : events)
    if (!manager.MonitorEvent(event)) throw std::runtime_error(manager.LastErrorMessage());
  std::printf("ready\n");
  std::fflush(stdout);

  std::string input;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {win32::MessageQueueFd(), POLLIN, 0}};
    poll(fds, 2, -1);
    win32::DispatchMessages();
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    char chunk[256];
    ssize_t n = read(0, chunk, sizeof chunk);
    if (n <= 0) return 0;
    input.append(chunk, size_t(n));
    for (size_t eol; (eol = input.find('\n')) != std::string::npos; input.erase(0, eol + 1)) {
      if (input.compare(0, eol, "report") != 0) continue;
      std::printf("oneway %zu %.0f %.0f\n", oneWay.Count(), oneWay.Median(), oneWay.P99());
      std::fflush(stdout);
      oneWay.Clear();
    }
  }
}

int Idle(const std::string& nameSpace, int count) {
  std::vector<std::unique_ptr<qv::TQvSharedEventManager>> subjects;
  for (int i = 0; i < count; ++i) {
    subjects.push_back(std::make_unique<qv::TQvSharedEventManager>(
        nameSpace, false, "bench-idle-" + std::to_string(getpid()) + "-" + std::to_string(i)));
    if (!subjects.back()->IsActive()) throw std::runtime_error(subjects.back()->LastErrorMessage());
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char chunk[256];
  while (read(0, chunk, sizeof chunk) > 0) {
  }
  return 0;
}

}  // namespace

bool IsPeerRole(int argc, char** argv) {
  return argc >= 2 && (std::strcmp(argv[1], "--listener") == 0 || std::strcmp(argv[1], "--idle") == 0);
}

int RunPeerRole(int argc, char** argv) {
  try {
    if (std::strcmp(argv[1], "--listener") == 0 && argc >= 4)
      return Listener(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (std::strcmp(argv[1], "--idle") == 0 && argc == 4) return Idle(argv[2], std::stoi(argv[3]));
    std::fprintf(stderr, "e2e_bench: bad role arguments\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "e2e_bench %s: %s\n", argv[1], error.what());
  }
  return 1;
}

std::unique_ptr<qvtest::ChildProcess> StartPeer(const std::vector<std::string>& args, int readyTimeoutMs) {
  auto peer = std::make_unique<qvtest::ChildProcess>(qvtest::PeerPath("e2e_bench"), args);
  if (!peer->WaitFor("ready", readyTimeoutMs)) throw std::runtime_error("e2e_bench " + args.front() + " did not start");
  return peer;
}

}  // namespace qvbench

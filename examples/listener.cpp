// example_listener NAMESPACE EVENT: waits for one EVENT in the namespace and prints it.
//
// A subject receives on the thread that created its manager, while that thread
// dispatches its message queue.
#include <chrono>
#include <cstdio>
#include <string>

#include <qvsharedevents/QvSEManager.h>
#include <qvsharedevents/Win32.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: example_listener NAMESPACE EVENT\n");
    return 2;
  }
  qv::TQvSharedEventManager listener(argv[1], /*isProducer=*/false, "Example listener");
  bool received = false;
  listener.SetOnEventReceived([&](qv::TQvSharedEventManager&, qv::TQvSEHandle, const std::string& producer,
                                  qv::TQvSEHandle, const std::string& event, const std::string& data) {
    std::printf("received %s from %s: %s\n", event.c_str(), producer.c_str(), data.c_str());
    received = true;
  });
  if (!listener.IsActive() || !listener.MonitorEvent(argv[2])) {
    std::fprintf(stderr, "example_listener: %s\n", listener.LastErrorMessage().c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!received && std::chrono::steady_clock::now() < deadline) win32::PumpMessages(100);
  if (!received) std::fprintf(stderr, "example_listener: nothing arrived in 30 s\n");
  return received ? 0 : 1;
}

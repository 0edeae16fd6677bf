// example_producer NAMESPACE EVENT DATA: broadcasts EVENT with DATA once and waits until
// every listener has taken it.
#include <chrono>
#include <cstdio>
#include <string>

#include <qvsharedevents/QvSEManager.h>
#include <qvsharedevents/Win32.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: example_producer NAMESPACE EVENT DATA\n");
    return 2;
  }
  qv::TQvSharedEventManager producer(argv[1], /*isProducer=*/true, "Example producer");

  // Called once every recipient has taken the send; during the send itself, with handle
  // 0, when nobody monitors the event.
  bool acknowledged = false;
  qv::TQvSEHandle acknowledgedSend = 0;
  producer.SetOnEventSent([&](qv::TQvSharedEventManager&, qv::TQvSEHandle send, qv::TQvSEHandle, const std::string&) {
    acknowledged = true;
    acknowledgedSend = send;
  });

  qv::TQvSEHandle send = 0;
  if (!producer.IsActive() || !producer.PublishEvent(argv[2]) || !producer.BroadcastEvent(argv[2], argv[3], send)) {
    std::fprintf(stderr, "example_producer: %s\n", producer.LastErrorMessage().c_str());
    return 1;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!acknowledged && std::chrono::steady_clock::now() < deadline) win32::PumpMessages(100);
  if (!acknowledged) {
    std::fprintf(stderr, "example_producer: send %u not acknowledged in 30 s\n", send);
    return 1;
  }
  if (acknowledgedSend == 0) {
    std::printf("nobody monitors %s\n", argv[2]);
    return 3;
  }
  std::printf("acknowledged send %u\n", acknowledgedSend);
  return 0;
}

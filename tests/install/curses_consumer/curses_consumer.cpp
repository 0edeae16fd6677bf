// curses_consumer NAMESPACE: a program that includes <curses.h> before the service's
// headers, as a terminal program would, and uses both: it prints curses' version and
// publishes the event Drawn as the producer "Curses consumer".
#include <curses.h>

#include <cstdio>

#include <qvsharedevents/QvSEManager.h>
#include <qvsharedevents/QvSharedEvents.h>
#include <qvsharedevents/Win32.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: curses_consumer NAMESPACE\n");
    return 2;
  }
  qv::TQvSharedEventManager producer(argv[1], /*isProducer=*/TRUE, "Curses consumer");
  if (!producer.IsActive() || !producer.PublishEvent("Drawn")) {
    std::fprintf(stderr, "curses_consumer: %s\n", producer.LastErrorMessage().c_str());
    return 1;
  }
  win32::PumpMessages(0);
  std::printf("%s: published Drawn\n", curses_version());
  return 0;
}

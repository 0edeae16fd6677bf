/*
 * Serves standard input, the thread's window messages and descriptor watches from one poll, so
 * that callbacks and execute run on the same thread and never at the same time.
 */
#include "tests/support/QvPeerLoop.h"

#include <poll.h>
#include <unistd.h>

#include "platform/win32/Win32DescriptorWatch.h"
#include "qvsharedevents/Win32.h"

namespace qvtest {

void RunPeerLines(const std::function<void(const std::string& line)>& execute, const std::function<bool()>& done,
                  const std::function<bool()>& paused) {
  std::string buffer;
  while (!done()) {
    pollfd fds[2] = {{0, POLLIN, 0}, {win32::MessageQueueFd(), POLLIN, 0}};
    // Descriptor watches (a peer's MQTT client) are served while it waits.
    if (win32::PollWithWatches(fds, paused() ? 1 : 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) win32::PumpMessages(0);
    // POLLHUP counts too: at the end of input it may come without POLLIN, and read must then
    // return 0 to end the loop.
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    char chunk[4096];
    const ssize_t count = read(0, chunk, sizeof chunk);
    if (count <= 0) return;
    buffer.append(chunk, static_cast<size_t>(count));
    size_t end;
    while (!done() && (end = buffer.find('\n')) != std::string::npos) {
      const std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      execute(line);
    }
  }
}

}  // namespace qvtest

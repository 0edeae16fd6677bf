// Extension (not in Win32), Linux only: a file descriptor watched from the calling
// thread's message loop, so that a socket is served on the thread that owns its state
// instead of on a thread of its own that hands every event over. A Windows backend does
// not provide it; only code that is built for Linux alone (the bridge) uses it.
//
// The contract:
// - A watch belongs to the thread that made it, which must also destroy it. That
//   thread's PumpMessages and TSignalPump::Run wait for its descriptor beside the message
//   queue and run its handler there, as does a loop of one's own that waits in
//   PollWithWatches. A loop that polls MessageQueueFd alone (Qt's, asyncio's) and calls
//   DispatchMessages does not serve watches.
// - The handler gets what the descriptor is ready for, among what the watch asks for
//   (Readable, Writable), plus Failed on an error, a hang-up or a descriptor that is not
//   open, which poll reports whatever was asked; and TimedOut once its deadline has
//   passed. A deadline fires once: it is cleared before the handler runs.
// - A handler is never re-entered: a loop nested in it leaves its watch alone.
// - Watch, SetDeadline and destruction take effect at once, also from inside any
//   handler: a watch destroyed or changed while a loop has it ready is not called for
//   what it no longer asks for.
// - The descriptor stays the caller's: the watch never reads, writes or closes it, and
//   it must not be closed while watched.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct pollfd;

namespace win32 {

class TDescriptorWatch {
public:
  using TClock = std::chrono::steady_clock;
  enum TEvents : unsigned { Readable = 1, Writable = 2, Failed = 4, TimedOut = 8 };
  using THandler = std::function<void(unsigned events)>;

  // Watches nothing until Watch or SetDeadline.
  explicit TDescriptorWatch(THandler handler);
  ~TDescriptorWatch();
  TDescriptorWatch(const TDescriptorWatch&) = delete;
  TDescriptorWatch& operator=(const TDescriptorWatch&) = delete;

  // The descriptor and what to wait for (Readable | Writable); a negative descriptor or
  // no events: none. Raises std::logic_error off the watch's thread.
  void Watch(int fd, unsigned events);
  // When the handler is to run with TimedOut; nothing: never.
  void SetDeadline(std::optional<TClock::time_point> deadline);

  struct TEntry;

private:
  std::shared_ptr<TEntry> entry_;
};

// For message loops of one's own (PumpMessages and TSignalPump::Run use it): polls `fds`
// together with the calling thread's watches, the wait shortened to the earliest
// deadline, then runs the handlers of the watches that are ready or due. `fds` get their
// revents; returns how many of them have any (0 when only watches were served), or -1
// with errno when poll failed (EINTR included).
int PollWithWatches(pollfd* fds, unsigned count, int timeoutMs);

}  // namespace win32

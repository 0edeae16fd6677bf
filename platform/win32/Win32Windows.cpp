// Hidden windows and per-thread message queues.
//
// A window is a handler bound to the queue of the thread that allocated it. Posting
// appends to that queue under its lock and bumps the queue's eventfd, so any event loop
// that watches the descriptor can call DispatchMessages on the owning thread. Window
// handles are never reused: a message that names a window deallocated after the post
// finds no window at dispatch time and is dropped. A queue with watched events also has
// an io_uring whose completions the kernel signals on the same eventfd
// (Win32EventRing.h); dispatching takes them before the messages.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32DescriptorWatch.h"
#include "platform/win32/Win32EventRing.h"
#include "platform/win32/Win32Immortal.h"

namespace win32 {
namespace {

struct PostedMessage {
  uintptr_t window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class MessageQueue {
public:
  MessageQueue() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~MessageQueue() { close(fd_); }
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  int Fd() const { return fd_; }

  void Post(const PostedMessage& message) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(message);
    }
    Signal();
  }

  // The descriptor stays readable while the messages taken are dispatched: a loop nested
  // in a handler still comes here, and Settle clears it once they are done.
  std::deque<PostedMessage> TakePending() {
    std::vector<detail::RingMessage> fromRing;
    if (ring_) ring_->Collect(fromRing);
    std::lock_guard lock(mutex_);
    for (const detail::RingMessage& message : fromRing)
      pending_.push_back({reinterpret_cast<uintptr_t>(message.window), message.message, 0, 0});
    return std::exchange(pending_, {});
  }

  // After the messages taken were dispatched: the ring's waits go to the kernel only now,
  // so that a handler's work (the reply to a sender, say) is not kept waiting for them.
  // Anything that came meanwhile, a post or a completion, makes the descriptor readable
  // again, as the clear may have taken its signal.
  void Settle() {
    uint64_t count;
    [[maybe_unused]] ssize_t drained = read(fd_, &count, sizeof count);
    bool more = ring_ && ring_->SubmitWaits();
    {
      std::lock_guard lock(mutex_);
      more = more || !pending_.empty();
    }
    if (more) Signal();
  }

  // Made on the queue's own thread, on the first watch; null when refused.
  detail::EventRing* Ring() {
    if (!ring_) ring_ = detail::EventRing::Create(fd_);
    return ring_.get();
  }

private:
  void Signal() const {
    const uint64_t one = 1;
    // Only EAGAIN (counter saturated) can fail here, and then the descriptor is readable anyway.
    [[maybe_unused]] ssize_t written = write(fd_, &one, sizeof one);
  }

  int fd_;
  std::mutex mutex_;
  std::deque<PostedMessage> pending_;
  std::unique_ptr<detail::EventRing> ring_;  // only the queue's thread makes it
};

struct Window {
  std::shared_ptr<const TWndMethod> handler;
  std::shared_ptr<MessageQueue> queue;
};

class WindowTable {
public:
  HWND Add(Window window) {
    std::lock_guard lock(mutex_);
    uintptr_t id = next_++;
    windows_.emplace(id, std::move(window));
    return reinterpret_cast<HWND>(id);
  }

  void Remove(HWND window) {
    std::lock_guard lock(mutex_);
    windows_.erase(reinterpret_cast<uintptr_t>(window));
  }

  // The window's queue and handler, or nothing when no such window exists (any more).
  bool Find(uintptr_t id, Window& window) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(id);
    if (found == windows_.end()) return false;
    window = found->second;
    return true;
  }

private:
  std::mutex mutex_;
  // Starts above the values that casts of small integers (0, -1) could produce by accident.
  uintptr_t next_ = 0x10000;
  std::unordered_map<uintptr_t, Window> windows_;
};

WindowTable& Windows() {
  static detail::Immortal<WindowTable> table;
  return table.Get();
}

std::shared_ptr<MessageQueue>& ThreadQueue() {
  thread_local std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  return queue;
}

void Dispatch(const PostedMessage& posted) {
  Window window;
  if (!Windows().Find(posted.window, window) || !*window.handler) return;
  TMessage message{posted.message, posted.wParam, posted.lParam, 0};
  try {
    (*window.handler)(message);
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  } catch (...) {
    HandleApplicationException(std::runtime_error("Unknown exception in a window handler"));
  }
}

class RingWatch : public EventWatch {
public:
  RingWatch(std::shared_ptr<MessageQueue> queue, uint64_t id) : queue_(std::move(queue)), id_(id) {}
  ~RingWatch() override { queue_->Ring()->Remove(id_); }

private:
  std::shared_ptr<MessageQueue> queue_;
  uint64_t id_;
};

}  // namespace

HWND AllocateHWnd(TWndMethod handler) {
  return Windows().Add({std::make_shared<const TWndMethod>(std::move(handler)), ThreadQueue()});
}

void DeallocateHWnd(HWND window) { Windows().Remove(window); }

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window target;
  uintptr_t id = reinterpret_cast<uintptr_t>(window);
  if (!Windows().Find(id, target)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  target.queue->Post({id, message, wParam, lParam});
  return TRUE;
}

int MessageQueueFd() { return ThreadQueue()->Fd(); }

int DispatchMessages() {
  const std::shared_ptr<MessageQueue> queue = ThreadQueue();
  std::deque<PostedMessage> pending = queue->TakePending();
  for (const PostedMessage& posted : pending) Dispatch(posted);
  queue->Settle();
  return int(pending.size());
}

int PumpMessages(DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  pollfd watched{MessageQueueFd(), POLLIN, 0};
  for (;;) {
    int wait = -1;
    if (milliseconds != INFINITE) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = int(std::clamp<decltype(left)>(left, 0, INT_MAX));
    }
    if (PollWithWatches(&watched, 1, wait) >= 0 || errno != EINTR) break;
  }
  return DispatchMessages();
}

std::unique_ptr<EventWatch> WatchEvent(HANDLE event, HWND window, UINT message) {
  Window target;
  if (!Windows().Find(reinterpret_cast<uintptr_t>(window), target) || target.queue != ThreadQueue()) return nullptr;
  detail::ObjectRef object = detail::LookUp(event, detail::ObjectType::Event);
  if (!object) return nullptr;
  detail::EventRing* ring = target.queue->Ring();
  uint64_t id = 0;
  if (!ring || !ring->Add(object.Share(), window, message, id)) return nullptr;
  return std::make_unique<RingWatch>(target.queue, id);
}

}  // namespace win32

// The io_uring of one message queue: a futex wait on the sequence word of every event
// watched through the queue, whose completion the kernel signals on the queue's eventfd.
// A set event thus wakes the queue's thread itself, with no thread of its own in between.
#pragma once

#include <linux/io_uring.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32Object.h"

namespace win32::detail {

struct RingMessage {
  HWND window;
  UINT message;
};

class EventRing {
public:
  // The ring of the queue whose descriptor is `queueFd`, or null when the kernel (no
  // io_uring, or no futex wait in it: before Linux 6.7) or the environment
  // (QV_WIN32_NO_IO_URING) refuses it. Call on the thread that dispatches the queue: its
  // waits are that thread's, so their completions wake it first.
  static std::unique_ptr<EventRing> Create(int queueFd);
  ~EventRing();
  EventRing(const EventRing&) = delete;
  EventRing& operator=(const EventRing&) = delete;

  // Watches a manual-reset event: whenever it is found set it is reset and (window,
  // message) is added to what Collect hands out. A watch counts as a sleeper on the event
  // while it lives, as a thread in a wait would. False when the ring is full.
  [[nodiscard]] bool Add(ObjectPtr event, HWND window, UINT message, uint64_t& id);
  // Ends a watch: cancels its wait and takes its completion, so nothing of the event is
  // used afterwards. From any thread.
  void Remove(uint64_t id);
  // On the queue's thread, before it takes its messages: takes the completions, resets
  // the events found set, appends their messages and queues a wait again on every such
  // event. The waits go to the kernel with the next SubmitWaits: a wait keeps the count
  // read before its event's reset, so a set in between ends it at once.
  void Collect(std::vector<RingMessage>& messages);
  // Hands the queued waits to the kernel. True when completions, or watches to look at
  // (unless the kernel refused the submissions), are waiting for the next Collect.
  [[nodiscard]] bool SubmitWaits();

private:
  struct Watch {
    ObjectPtr event;
    HWND window;
    UINT message;
    bool waiting = false;  // a futex wait of this watch is in the ring
    bool failed = false;   // the kernel refused its wait: it is looked at once more, then never
  };

  EventRing() = default;
  [[nodiscard]] bool Map(const io_uring_params& params);
  // Appends a submission, submitting what is queued first when the queue is full.
  [[nodiscard]] bool Queue(const io_uring_sqe& entry);
  [[nodiscard]] bool Submit();
  // Moves every completion's watch to the ones to wait again; true when one is `id`.
  bool Reap(uint64_t id);
  void WaitAgain(uint64_t id, Watch& watch, std::vector<RingMessage>& messages);

  std::mutex mutex_;
  UniqueFd ring_;
  int queueFd_ = -1;
  void* rings_ = nullptr;
  size_t ringsSize_ = 0;
  io_uring_sqe* entries_ = nullptr;
  size_t entriesSize_ = 0;
  void Signal() const;

  unsigned* sqHead_ = nullptr;
  unsigned* sqTail_ = nullptr;
  unsigned sqMask_ = 0;
  unsigned sqSize_ = 0;
  unsigned* sqArray_ = nullptr;
  unsigned* cqHead_ = nullptr;
  unsigned* cqTail_ = nullptr;
  unsigned cqMask_ = 0;
  io_uring_cqe* completions_ = nullptr;
  size_t capacity_ = 0;

  std::unordered_map<uint64_t, Watch> watches_;
  std::vector<uint64_t> fired_;  // watches whose wait completed, to look at and wait again
  uint64_t nextId_ = 1;
};

}  // namespace win32::detail

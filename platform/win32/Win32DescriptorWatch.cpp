// Each thread keeps its watches in a list of its own; a loop polls a copy of that list,
// so that a handler may add, change or drop watches, and checks each entry again before
// it runs its handler.
#include "platform/win32/Win32DescriptorWatch.h"

#include <poll.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/Win32Api.h"

namespace win32 {

struct TDescriptorWatch::TEntry {
  THandler Handler;
  std::thread::id Owner = std::this_thread::get_id();
  int Fd = -1;
  unsigned Events = 0;
  std::optional<TClock::time_point> Deadline;
  bool Running = false;
  bool Removed = false;
};

namespace {

using TEntry = TDescriptorWatch::TEntry;
using TClock = TDescriptorWatch::TClock;

std::vector<std::shared_ptr<TEntry>>& ThreadWatches() {
  thread_local std::vector<std::shared_ptr<TEntry>> watches;
  return watches;
}

short PollEvents(unsigned events) {
  return static_cast<short>(((events & TDescriptorWatch::Readable) ? POLLIN : 0) |
                            ((events & TDescriptorWatch::Writable) ? POLLOUT : 0));
}

unsigned ReadyEvents(short revents) {
  return ((revents & POLLIN) ? unsigned(TDescriptorWatch::Readable) : 0u) |
         ((revents & POLLOUT) ? unsigned(TDescriptorWatch::Writable) : 0u) |
         ((revents & (POLLERR | POLLHUP | POLLNVAL)) ? unsigned(TDescriptorWatch::Failed) : 0u);
}

bool Polled(const TEntry& entry) { return !entry.Running && entry.Fd >= 0 && entry.Events != 0; }

int ShortenedTimeout(const std::vector<std::shared_ptr<TEntry>>& watches, int timeoutMs) {
  std::optional<TClock::time_point> earliest;
  for (const auto& entry : watches)
    if (!entry->Running && entry->Deadline && (!earliest || *entry->Deadline < *earliest)) earliest = entry->Deadline;
  if (!earliest) return timeoutMs;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*earliest - TClock::now()).count();
  const int due = int(std::clamp<decltype(left)>(left, 0, INT_MAX));
  return timeoutMs < 0 ? due : std::min(timeoutMs, due);
}

void Serve(TEntry& entry, unsigned events) {
  entry.Running = true;
  try {
    entry.Handler(events);
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  } catch (...) {
    HandleApplicationException(std::runtime_error("Unknown exception in a descriptor watch"));
  }
  entry.Running = false;
}

}  // namespace

TDescriptorWatch::TDescriptorWatch(THandler handler) : entry_(std::make_shared<TEntry>()) {
  entry_->Handler = std::move(handler);
  ThreadWatches().push_back(entry_);
}

TDescriptorWatch::~TDescriptorWatch() {
  entry_->Removed = true;
  auto& watches = ThreadWatches();
  watches.erase(std::remove(watches.begin(), watches.end(), entry_), watches.end());
}

void TDescriptorWatch::Watch(int fd, unsigned events) {
  if (entry_->Owner != std::this_thread::get_id())
    throw std::logic_error("a descriptor watch is changed only on the thread that made it");
  entry_->Fd = fd;
  entry_->Events = events & (Readable | Writable);
}

void TDescriptorWatch::SetDeadline(std::optional<TClock::time_point> deadline) {
  if (entry_->Owner != std::this_thread::get_id())
    throw std::logic_error("a descriptor watch is changed only on the thread that made it");
  entry_->Deadline = deadline;
}

int PollWithWatches(pollfd* fds, unsigned count, int timeoutMs) {
  const std::vector<std::shared_ptr<TEntry>> watches = ThreadWatches();
  if (watches.empty()) return poll(fds, count, timeoutMs);

  std::vector<pollfd> all(fds, fds + count);
  std::vector<std::pair<std::shared_ptr<TEntry>, size_t>> polled;  // entry, index in `all`
  for (const auto& entry : watches) {
    if (!Polled(*entry)) continue;
    polled.emplace_back(entry, all.size());
    all.push_back({entry->Fd, PollEvents(entry->Events), 0});
  }
  const int rc = poll(all.data(), nfds_t(all.size()), ShortenedTimeout(watches, timeoutMs));
  if (rc < 0) return rc;
  std::copy_n(all.begin(), count, fds);

  const TClock::time_point now = TClock::now();
  auto nextPolled = polled.begin();
  for (const auto& entry : watches) {
    unsigned ready = 0;
    if (nextPolled != polled.end() && nextPolled->first == entry) {
      const pollfd& result = all[nextPolled++->second];
      // What a handler that ran before this one changed decides.
      if (result.fd == entry->Fd) ready = ReadyEvents(result.revents) & (entry->Events | TDescriptorWatch::Failed);
    }
    if (entry->Removed || entry->Running) continue;
    if (entry->Deadline && *entry->Deadline <= now) {
      entry->Deadline.reset();
      ready |= TDescriptorWatch::TimedOut;
    }
    if (ready != 0) Serve(*entry, ready);
  }
  return int(std::count_if(fds, fds + count, [](const pollfd& fd) { return fd.revents != 0; }));
}

}  // namespace win32

// RunPeerLines on Windows, where a loop cannot wait for a pipe and a message at once: a
// thread reads standard input and hands its lines over behind an event, and the loop
// waits for that event or a message.
#include <io.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32Immortal.h"
#include "tests/support/QvPeerLoop.h"

namespace qvtest {
namespace {

class InputLines {
public:
  InputLines() : ready_(win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr)) {
    std::thread([this] { Read(); }).detach();
  }
  win32::HANDLE Ready() const { return ready_; }

  // The lines read so far; false once the input has ended and every line was taken.
  bool Take(std::deque<std::string>& lines) {
    std::lock_guard lock(mutex_);
    lines.swap(lines_);
    lines_.clear();
    if (!ended_) win32::ResetEvent(ready_);
    return !ended_ || !lines.empty();
  }

private:
  void Read() {
    std::string buffer;
    char chunk[4096];
    for (int count; (count = _read(0, chunk, sizeof chunk)) > 0;) {
      buffer.append(chunk, static_cast<size_t>(count));
      std::lock_guard lock(mutex_);
      for (size_t end; (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1)) {
        std::string line = buffer.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
      }
      win32::SetEvent(ready_);
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    win32::SetEvent(ready_);
  }

  win32::HANDLE ready_;
  std::mutex mutex_;
  std::deque<std::string> lines_;
  bool ended_ = false;
};

}  // namespace

void RunPeerLines(const std::function<void(const std::string& line)>& execute, const std::function<bool()>& done,
                  const std::function<bool()>& paused) {
  // Lives with the process: its thread may still be blocked in a read when the loop ends.
  static win32::detail::Immortal<InputLines> inputLines;
  InputLines* const input = &inputLines.Get();
  std::deque<std::string> lines;
  while (!done()) {
    const win32::HANDLE ready = input->Ready();
    if (paused()) {
      win32::WaitForSingleObject(ready, win32::INFINITE);
    } else {
      win32::MsgWaitForMultipleObjects(1, &ready, win32::FALSE, win32::INFINITE, win32::QS_ALLINPUT);
      win32::PumpMessages(0);
    }
    if (!input->Take(lines)) return;
    while (!done() && !lines.empty()) {
      const std::string line = std::move(lines.front());
      lines.pop_front();
      execute(line);
    }
  }
}

}  // namespace qvtest

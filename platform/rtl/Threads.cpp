#include "qvsharedevents/Threads.h"

namespace rtl {

TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::Start() {
  if (started_.exchange(true)) return;
  thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    // An exception leaving the thread function would end the process through std::terminate.
    fatalException_ = std::current_exception();
  }
  finished_ = true;
}

int32_t TThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return returnValue_;
}

}  // namespace rtl

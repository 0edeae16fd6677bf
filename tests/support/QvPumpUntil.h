// Test support: the calling thread's window messages dispatched until a condition holds,
// for tests whose managers or clients run their handlers on the test's own thread.
#pragma once

#include <chrono>

#include "qvsharedevents/Win32.h"

namespace qvtest {

// Dispatches this thread's messages until done() holds; false when it did not in time.
template <typename Condition>
bool PumpUntil(Condition done, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    win32::PumpMessages(10);
  }
  return true;
}

}  // namespace qvtest

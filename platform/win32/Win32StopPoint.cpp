/*
 * Keeps one process-wide handler in an atomic pointer; StopPoint loads it once, so a concurrent
 * removal cannot null it before the call.
 */
#include "platform/win32/Win32StopPoint.h"

#include <atomic>

namespace win32 {
namespace {
std::atomic<TStopPointHandler> stopPointHandler{nullptr};
}  // namespace

void SetStopPointHandler(TStopPointHandler handler) { stopPointHandler.store(handler); }

void StopPoint(const char* point) {
  if (TStopPointHandler handler = stopPointHandler.load(std::memory_order_relaxed)) handler(point);
}

}  // namespace win32

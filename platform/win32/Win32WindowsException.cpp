// The application's exception handler: where an exception that leaves a window handler
// ends up, so that one failing message does not stop the loop.
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32Immortal.h"

namespace win32 {
namespace {

struct ApplicationHandler {
  std::mutex mutex;
  TExceptionHandler handler;
};

ApplicationHandler& Current() {
  static detail::Immortal<ApplicationHandler> current;
  return current.Get();
}

}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler handler) {
  std::lock_guard lock(Current().mutex);
  Current().handler = std::move(handler);
}

void HandleApplicationException(const std::exception& error) {
  TExceptionHandler handler;
  {
    std::lock_guard lock(Current().mutex);
    handler = Current().handler;
  }
  if (handler) handler(error);
  else std::fprintf(stderr, "%s\n", error.what());
}

}  // namespace win32

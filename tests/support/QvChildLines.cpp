// What ChildProcess does the same way on every platform: lines found among those read,
// and fresh names.
#include <chrono>
#include <random>

#include "tests/support/QvTestProcess.h"

namespace qvtest {

// Each digit is a separate draw from the device, so 32 digits give 128 bits and two runs in
// practice never meet on a name.
std::string UniqueName(const std::string& prefix) {
  static thread_local std::random_device source;
  static const char digits[] = "0123456789ABCDEF";
  std::string name = prefix;
  for (int i = 0; i < 32; ++i) name += digits[source() % 16];
  return name;
}

// Consumes what it reads: lines before the match are dropped rather than put in kept_, and lines
// already in kept_ are not looked at. A line that NextWhere has set aside can only be had from
// NextWhere or NextWithPrefix.
bool ChildProcess::WaitFor(const std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto got = ReadLine(static_cast<int>(left.count()));
    if (!got) return false;
    if (*got == line) return true;
  }
}

std::optional<std::string> ChildProcess::NextWhere(const std::function<bool(const std::string&)>& match,
                                                   int timeoutMs) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (match(*it)) {
      std::string line = *it;
      kept_.erase(it);
      return line;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast to milliseconds rounds down, so 0.4 ms left would become a time-out of 0; the added
    // 1 keeps the last wait a real one.
    std::optional<std::string> line = ReadLine(static_cast<int>(left.count()) + 1);
    if (!line) return std::nullopt;
    if (match(*line)) return line;
    kept_.push_back(*line);
  }
  return std::nullopt;
}

std::optional<std::string> ChildProcess::NextWithPrefix(const std::string& prefix, int timeoutMs) {
  // rfind with position 0 compares at the start of the line only.
  return NextWhere([&prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; }, timeoutMs);
}

}  // namespace qvtest

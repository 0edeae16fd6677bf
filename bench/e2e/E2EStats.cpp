/*
 * Reads the monotonic clock, collects timing samples and turns them into quantiles and readable
 * text.
 */
#include "bench/e2e/E2EStats.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qvbench {

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double TSamples::Quantile(double q) const {
  if (values_.empty()) return 0;
  std::vector<double> sorted = values_;
  std::sort(sorted.begin(), sorted.end());
  // Nearest rank, with no interpolation: the median of 4 samples is the 2nd smallest. The clamp
  // keeps q = 0 from giving rank 0 and an index below the array.
  size_t rank = size_t(std::ceil(q * double(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

TSamples Measure(int iterations, double seconds, const std::function<double()>& one) {
  TSamples samples;
  // The deadline is checked only between calls, so a slow one() can overrun it and fewer samples
  // than asked may come back.
  const int64_t deadline = MonotonicNs() + int64_t(seconds * 1e9);
  while (int(samples.Count()) < iterations && MonotonicNs() < deadline) samples.Add(one());
  return samples;
}

TSamples Timed(int iterations, double seconds, const std::function<void()>& one) {
  return Measure(iterations, seconds, [&] {
    const int64_t start = MonotonicNs();
    one();
    return double(MonotonicNs() - start);
  });
}

std::string FormatNs(double ns) {
  char text[32];
  if (ns < 1e6) std::snprintf(text, sizeof text, "%.1f us", ns / 1e3);
  else std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
  return text;
}

}  // namespace qvbench

/*
 * Formats the benchmark's figures and collects the results of its target checks for one list at
 * the end.
 */
#include "bench/e2e/E2EReport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace qvbench {

// The median is set against the futex median, the p99 against the futex p99.
void PrintFigure(const std::string& what, const TSamples& samples, const TBaseline& futex) {
  std::printf("%-52s median %10s  p99 %10s  (%6.1fx / %6.1fx futex)  n=%zu\n", what.c_str(),
              FormatNs(samples.Median()).c_str(), FormatNs(samples.P99()).c_str(), samples.Median() / futex.Median,
              samples.P99() / futex.P99, samples.Count());
  std::fflush(stdout);
}

std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 255 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

void TTargets::Check(const std::string& number, bool met, const std::string& what) {
  targets_.push_back({number, met, what});
}

void TTargets::Print() const {
  std::printf("\ntargets (ratios to baselines measured in this run):\n");
  std::vector<TTarget> byNumber = targets_;
  // Numbers compare as text, and the stable sort keeps checks with the same number in the order
  // they were made.
  std::stable_sort(byNumber.begin(), byNumber.end(),
                   [](const TTarget& a, const TTarget& b) { return a.Number < b.Number; });
  for (const TTarget& target : byNumber)
    std::printf("  %-6s %-3s %s\n", target.Met ? "MET" : "MISSED", target.Number.c_str(), target.What.c_str());
}

}  // namespace qvbench

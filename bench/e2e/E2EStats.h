// Samples of one measured quantity and the figures the end-to-end report prints.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qvbench {

using TClock = std::chrono::steady_clock;

// Nanoseconds on the machine-wide monotonic clock, so that a time stamp taken in one
// process can be compared with the clock read in another.
int64_t MonotonicNs();

class TSamples {
public:
  void Add(double ns) { values_.push_back(ns); }
  void Add(const TSamples& more) { values_.insert(values_.end(), more.values_.begin(), more.values_.end()); }
  void Clear() { values_.clear(); }
  size_t Count() const { return values_.size(); }
  double Median() const { return Quantile(0.5); }
  double P99() const { return Quantile(0.99); }
  // The smallest sample such that at least q of all samples are at or below it; 0 when empty.
  double Quantile(double q) const;

private:
  std::vector<double> values_;
};

// Runs one() until `iterations` samples are taken or `seconds` have passed; its results are
// the samples.
TSamples Measure(int iterations, double seconds, const std::function<double()>& one);
// Measure with each sample the time one() takes, in nanoseconds.
TSamples Timed(int iterations, double seconds, const std::function<void()>& one);

// "12.3 us", "4.56 ms".
std::string FormatNs(double ns);

}  // namespace qvbench

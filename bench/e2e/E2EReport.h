// How the end-to-end benchmark prints its figures, and the targets it checks them against.
#pragma once

#include <string>
#include <vector>

#include "bench/e2e/E2EStats.h"

namespace qvbench {

// The futex ping-pong measured at the start of the run.
struct TBaseline {
  double Median;
  double P99;
};

// "what   median ...  p99 ...  (R x / R x futex)  n=..."
void PrintFigure(const std::string& what, const TSamples& samples, const TBaseline& futex);

// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

class TTargets {
public:
  // `what` shows the figure and the target, e.g. "round trip median 5.1x futex (target <= 4x)".
  void Check(const std::string& number, bool met, const std::string& what);
  // "MET" or "MISSED" per target, in the order checked.
  void Print() const;

private:
  struct TTarget {
    std::string Number;
    bool Met;
    std::string What;
  };
  std::vector<TTarget> targets_;
};

}  // namespace qvbench

// Where the time of one round trip goes, from the times that the producer and the
// listener saw, each on the machine-wide monotonic clock.
#pragma once

#include <vector>

#include "bench/e2e/E2EPeer.h"
#include "bench/e2e/E2EProducer.h"
#include "bench/e2e/E2EReport.h"

namespace qvbench {

// Matches the two sides by the send time stamp and prints the median of every step.
void PrintRoundTripPhases(const std::vector<TSendTimes>& sends, const std::vector<TListenerTimes>& received,
                          const TBaseline& futex);

}  // namespace qvbench

// Where the time of one round trip, or of one burst, goes, from the times that the
// producer and the listener saw, each on the machine-wide monotonic clock.
#pragma once

#include <vector>

#include "bench/e2e/E2EPeer.h"
#include "bench/e2e/E2EProducer.h"
#include "bench/e2e/E2EReport.h"

namespace qvbench {

// Matches the two sides by the send time stamp and prints the median of every step.
void PrintRoundTripPhases(const std::vector<TSendTimes>& sends, const std::vector<TListenerTimes>& received,
                          const TBaseline& futex);
// The sends, taken `size` at a time in the order they were made, as bursts: for each
// place in a burst, the median time from the burst's first send to each step of that send.
void PrintBurstTimeline(const std::vector<TSendTimes>& sends, const std::vector<TListenerTimes>& received, size_t size);
// The sends each reached every listener (one list of times per listener): for the first,
// the tenth, ..., the last listener of a send to wake, take and end its pass, the median
// time from the send.
void PrintWideTimeline(const std::vector<TSendTimes>& sends, const std::vector<std::vector<TListenerTimes>>& received);

}  // namespace qvbench

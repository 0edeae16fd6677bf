#include "bench/e2e/E2ETrace.h"

#include <cstdio>
#include <functional>
#include <unordered_map>

namespace qvbench {

namespace {

struct TRoundTrip {
  TSendTimes Send;
  TListenerTimes Listener;
};

struct TStep {
  const char* What;
  std::function<int64_t(const TRoundTrip&)> Ns;
  // Whether the steps marked so add up to the round trip.
  bool InChain;
};

}  // namespace

void PrintRoundTripPhases(const std::vector<TSendTimes>& sends, const std::vector<TListenerTimes>& received,
                          const TBaseline& futex) {
  std::unordered_map<int64_t, TListenerTimes> byStamp;
  for (const TListenerTimes& times : received) byStamp[times.Stamp] = times;
  std::vector<TRoundTrip> trips;
  for (const TSendTimes& send : sends) {
    auto found = byStamp.find(send.Start);
    if (found != byStamp.end()) trips.push_back({send, found->second});
  }
  const TStep steps[] = {
      {"producer: BroadcastEvent call (wakes the listener)", [](auto& t) { return t.Send.Called - t.Send.Start; },
       false},
      {"send -> listener's event loop wakes", [](auto& t) { return t.Listener.Woke - t.Send.Start; }, true},
      {"listener: loop wakes -> OnEventReceived", [](auto& t) { return t.Listener.Received - t.Listener.Woke; }, true},
      {"listener: OnEventReceived -> its pass ends", [](auto& t) { return t.Listener.Passed - t.Listener.Received; },
       true},
      {"listener's pass ends -> producer's loop wakes", [](auto& t) { return t.Send.Woke - t.Listener.Passed; }, true},
      {"producer: loop wakes -> OnEventSent", [](auto& t) { return t.Send.Sent - t.Send.Woke; }, true},
  };
  std::printf("phase breakdown of one round trip (medians over %zu round trips, 1 listener):\n", trips.size());
  double chain = 0;
  for (const TStep& step : steps) {
    TSamples samples;
    for (const TRoundTrip& trip : trips) samples.Add(double(step.Ns(trip)));
    if (step.InChain) chain += samples.Median();
    std::printf("  %-52s %10s  p99 %10s\n", step.What, FormatNs(samples.Median()).c_str(),
                FormatNs(samples.P99()).c_str());
  }
  TSamples roundTrip;
  for (const TRoundTrip& trip : trips) roundTrip.Add(double(trip.Send.Sent - trip.Send.Start));
  std::printf("  %-52s %10s  (round trip median %s)\n", "sum of the loop-to-loop steps", FormatNs(chain).c_str(),
              FormatNs(roundTrip.Median()).c_str());
  std::printf("  %-52s %10s  (the least a wake-up to another process costs)\n", "raw futex wake, half a ping-pong",
              FormatNs(futex.Median / 2).c_str());
  std::fflush(stdout);
}

}  // namespace qvbench

#include "bench/e2e/E2ETrace.h"

#include <algorithm>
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

std::vector<TRoundTrip> Match(const std::vector<TSendTimes>& sends, const std::vector<TListenerTimes>& received) {
  std::unordered_map<int64_t, TListenerTimes> byStamp;
  for (const TListenerTimes& times : received) byStamp[times.Stamp] = times;
  std::vector<TRoundTrip> trips;
  for (const TSendTimes& send : sends) {
    auto found = byStamp.find(send.Start);
    if (found != byStamp.end()) trips.push_back({send, found->second});
  }
  return trips;
}

}  // namespace

void PrintRoundTripPhases(const std::vector<TSendTimes>& sends, const std::vector<TListenerTimes>& received,
                          const TBaseline& futex) {
  const std::vector<TRoundTrip> trips = Match(sends, received);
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

void PrintBurstTimeline(const std::vector<TSendTimes>& sends, const std::vector<TListenerTimes>& received,
                        size_t size) {
  std::vector<TRoundTrip> trips = Match(sends, received);
  std::sort(trips.begin(), trips.end(), [](auto& a, auto& b) { return a.Send.Start < b.Send.Start; });
  const char* const columns[] = {"returned", "l. woke", "received", "l. pass", "p. woke", "sent"};
  const std::function<int64_t(const TRoundTrip&)> stamps[] = {
      [](auto& t) { return t.Send.Called; },       [](auto& t) { return t.Listener.Woke; },
      [](auto& t) { return t.Listener.Received; }, [](auto& t) { return t.Listener.Passed; },
      [](auto& t) { return t.Send.Woke; },         [](auto& t) { return t.Send.Sent; }};
  std::printf("timeline of a %zu-broadcast burst (medians over %zu bursts, from the burst's first send):\n", size,
              trips.size() / size);
  std::printf("  (l. the listener's event loop and pass, p. the producer's loop, sent its OnEventSent)\n");
  std::printf("  %-6s %10s", "send", "called");
  for (const char* column : columns) std::printf(" %10s", column);
  std::printf("\n");
  for (size_t place = 0; place < size; ++place) {
    TSamples start;
    std::vector<TSamples> steps(std::size(stamps));
    for (size_t first = 0; first + size <= trips.size(); first += size) {
      const int64_t burstStart = trips[first].Send.Start;
      const TRoundTrip& trip = trips[first + place];
      start.Add(double(trip.Send.Start - burstStart));
      for (size_t i = 0; i < std::size(stamps); ++i) steps[i].Add(double(stamps[i](trip) - burstStart));
    }
    std::printf("  %-6zu %10s", place + 1, FormatNs(start.Median()).c_str());
    for (const TSamples& step : steps) std::printf(" %10s", FormatNs(step.Median()).c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace qvbench

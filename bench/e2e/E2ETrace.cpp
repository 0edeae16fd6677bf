/*
 * Joins the producer's times with the listeners' times and prints where a broadcast spends its
 * time. The join key is the send time, which travels as the event's data and so appears in both
 * records. Both sides read the same machine-wide clock, which is what makes differences across
 * processes meaningful. The three reports cover single round trips, bursts to one listener, and
 * one broadcast to many listeners.
 */
#include "bench/e2e/E2ETrace.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_map>

namespace qvbench {

namespace {

struct RoundTrip {
  TSendTimes Send;
  TListenerTimes Listener;
};

// One printed row: its label and how to compute its duration from a matched round trip.
struct Step {
  const char* What;
  std::function<int64_t(const RoundTrip&)> Ns;
  // Whether the steps marked so add up to the round trip.
  bool InChain;
};

// Keeps the order of sends and drops those without a listener record. A stamp that occurs twice in
// received keeps its last record, so this suits the times of a single listener.
std::vector<RoundTrip> Match(const std::vector<TSendTimes>& sends, const std::vector<TListenerTimes>& received) {
  std::unordered_map<int64_t, TListenerTimes> byStamp;
  for (const TListenerTimes& times : received) byStamp[times.Stamp] = times;
  std::vector<RoundTrip> trips;
  for (const TSendTimes& send : sends) {
    auto found = byStamp.find(send.Start);
    if (found != byStamp.end()) trips.push_back({send, found->second});
  }
  return trips;
}

}  // namespace

void PrintRoundTripPhases(const std::vector<TSendTimes>& sends, const std::vector<TListenerTimes>& received,
                          const TBaseline& futex) {
  const std::vector<RoundTrip> trips = Match(sends, received);
  // The chained steps share their end points, so for one trip they add up to Sent - Start: times
  // 0, 10, 12, 15, 25, 27 give 10 + 2 + 3 + 10 + 2 = 27. The BroadcastEvent call overlaps the
  // steps after it and would be counted twice. A step can be negative if the producer wakes before
  // the listener has stamped the end of its pass; the signed type keeps the sum right.
  const Step steps[] = {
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
  for (const Step& step : steps) {
    TSamples samples;
    for (const RoundTrip& trip : trips) samples.Add(double(step.Ns(trip)));
    // A sum of medians need not equal the median of the sums, which is why the real round trip
    // median is printed beside it.
    if (step.InChain) chain += samples.Median();
    std::printf("  %-52s %10s  p99 %10s\n", step.What, FormatNs(samples.Median()).c_str(),
                FormatNs(samples.P99()).c_str());
  }
  TSamples roundTrip;
  for (const RoundTrip& trip : trips) roundTrip.Add(double(trip.Send.Sent - trip.Send.Start));
  std::printf("  %-52s %10s  (round trip median %s)\n", "sum of the loop-to-loop steps", FormatNs(chain).c_str(),
              FormatNs(roundTrip.Median()).c_str());
  // A ping-pong holds two wake-ups, one each way, so half of it stands for one.
  std::printf("  %-52s %10s  (the least a wake-up to another process costs)\n", "raw futex wake, half a ping-pong",
              FormatNs(futex.Median / 2).c_str());
  std::fflush(stdout);
}

// Expects the sends to be whole bursts of size broadcasts, each with a listener record. One
// unmatched send would shift every later burst by a place.
void PrintBurstTimeline(const std::vector<TSendTimes>& sends, const std::vector<TListenerTimes>& received,
                        size_t size) {
  std::vector<RoundTrip> trips = Match(sends, received);
  // The grouping below goes by position, and the producer stores its times in the order of
  // acknowledgment, which may differ from the order of sending.
  std::sort(trips.begin(), trips.end(), [](auto& a, auto& b) { return a.Send.Start < b.Send.Start; });
  const char* const columns[] = {"returned", "l. woke", "received", "l. pass", "p. woke", "sent"};
  // Same order as columns, since the headings and the values are matched by position only.
  const std::function<int64_t(const RoundTrip&)> stamps[] = {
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
    // Steps from burst to burst and leaves out an incomplete tail: 7 trips with size 3 use the
    // bursts at 0 and 3.
    for (size_t first = 0; first + size <= trips.size(); first += size) {
      const int64_t burstStart = trips[first].Send.Start;
      const RoundTrip& trip = trips[first + place];
      start.Add(double(trip.Send.Start - burstStart));
      // Counted from the burst's first send and not from this one, so that the rows share one time
      // axis and show how sends overlap.
      for (size_t i = 0; i < std::size(stamps); ++i) steps[i].Add(double(stamps[i](trip) - burstStart));
    }
    std::printf("  %-6zu %10s", place + 1, FormatNs(start.Median()).c_str());
    for (const TSamples& step : steps) std::printf(" %10s", FormatNs(step.Median()).c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
}

void PrintWideTimeline(const std::vector<TSendTimes>& sends, const std::vector<std::vector<TListenerTimes>>& received) {
  // The pointers refer to entries of received, which must stay unchanged while this map is in use.
  std::unordered_map<int64_t, std::vector<const TListenerTimes*>> byStamp;
  for (const std::vector<TListenerTimes>& listener : received)
    for (const TListenerTimes& times : listener) byStamp[times.Stamp].push_back(&times);
  const size_t listeners = received.size();
  const char* const columns[] = {"l. woke", "received", "l. pass"};
  const std::function<int64_t(const TListenerTimes&)> stamps[] = {
      [](auto& t) { return t.Woke; }, [](auto& t) { return t.Received; }, [](auto& t) { return t.Passed; }};
  // Zero-based ranks of the first listener, the 10, 25, 50, 75 and 90 percent points, and the
  // last. For 200 listeners they are 0, 20, 50, 100, 150, 180 and 199.
  std::vector<size_t> places = {
      0, listeners / 10, listeners / 4, listeners / 2, listeners * 3 / 4, listeners * 9 / 10, listeners - 1};
  // unique removes only neighbours, which is enough because the ranks never decrease: 10 listeners
  // give 0, 1, 2, 5, 7, 9, 9 and lose the second 9.
  places.erase(std::unique(places.begin(), places.end()), places.end());  // few listeners share places
  std::vector<std::vector<TSamples>> steps(places.size(), std::vector<TSamples>(std::size(stamps)));
  TSamples called, sent;
  for (const TSendTimes& send : sends) {
    auto found = byStamp.find(send.Start);
    // A send that some listener has no record of is left out; its sorted list would be too short
    // for the last rank.
    if (found == byStamp.end() || found->second.size() != listeners) continue;
    called.Add(double(send.Called - send.Start));
    sent.Add(double(send.Sent - send.Start));
    for (size_t i = 0; i < std::size(stamps); ++i) {
      std::vector<int64_t> at;
      for (const TListenerTimes* times : found->second) at.push_back(stamps[i](*times) - send.Start);
      // Each step is sorted on its own, so row k holds the k-th time of each column, and the
      // columns of one row may come from different listeners.
      std::sort(at.begin(), at.end());
      for (size_t p = 0; p < places.size(); ++p) steps[p][i].Add(double(at[places[p]]));
    }
  }
  std::printf("timeline of a broadcast to %zu listener processes (medians over %zu sends, from the send):\n", listeners,
              sent.Count());
  std::printf("  BroadcastEvent returned %s, OnEventSent %s; the k-th listener to reach each step:\n",
              FormatNs(called.Median()).c_str(), FormatNs(sent.Median()).c_str());
  std::printf("  %-6s", "k");
  for (const char* column : columns) std::printf(" %10s", column);
  std::printf("\n");
  for (size_t p = 0; p < places.size(); ++p) {
    std::printf("  %-6zu", places[p] + 1);
    for (const TSamples& step : steps[p]) std::printf(" %10s", FormatNs(step.Median()).c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace qvbench

// The duplicate filter for events from other sites: QoS 1 redelivers, and brokers joined
// by bridge connections may deliver one message twice. A message is known by its origin
// site, the incarnation of the bridge there and its seq, which that bridge counts up.
// Memory is bounded: a ring of bits per incarnation, and at most maxIncarnations of them.
// One thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qvbridge {

class TSeenMessages {
public:
  // window: how many seqs behind the highest seen of an incarnation are still told
  // apart; at most 2^24. The least recently offered incarnation is forgotten once there
  // are more than maxIncarnations (at least 1): its repeats would pass again.
  explicit TSeenMessages(uint64_t window = 65536, size_t maxIncarnations = 1024);

  // True the first time (origin, incarnation, seq) is offered; false for a repeat, and
  // for a seq that has fallen behind the window (too old to tell: treated as seen).
  bool FirstTime(std::string_view origin, std::string_view incarnation, uint64_t seq);

private:
  struct TIncarnation {
    std::string Key;
    uint64_t Highest = 0;
    std::vector<uint64_t> Bits;  // bit seq % ring for each seq seen in the window
  };
  using TList = std::list<TIncarnation>;

  TIncarnation& Find(std::string_view origin, std::string_view incarnation, bool& fresh);
  bool TestAndSet(TIncarnation& entry, uint64_t seq);

  uint64_t window_;
  uint64_t ring_;  // bits per incarnation: the window and the highest, in whole words
  size_t maxIncarnations_;
  TList recent_;  // most recently offered first
  std::unordered_map<std::string, TList::iterator> byKey_;
};

}  // namespace qvbridge

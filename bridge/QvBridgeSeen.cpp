/*
 * Tells whether a seq is offered for the first time. FirstTime gets the incarnation's entry from
 * Find, which also moves it to the front of the list, and TestAndSet then answers from that
 * entry's ring of bits. The map holds iterators into the list, so entries enter and leave both
 * together.
 */
#include "bridge/QvBridgeSeen.h"

#include <algorithm>
#include <stdexcept>

namespace qvbridge {

namespace {

constexpr uint64_t kMaxWindow = uint64_t{1} << 24;

// Injective for any two strings: the origin's length comes first.
std::string KeyOf(std::string_view origin, std::string_view incarnation) {
  std::string key = std::to_string(origin.size());
  key += ':';
  key += origin;
  key += incarnation;
  return key;
}

}  // namespace

// The ring is larger than the window, so two seqs that are at most a window apart have different
// bits: a window of 100 gives (1 + 1) * 64 = 128 bits.
TSeenMessages::TSeenMessages(uint64_t window, size_t maxIncarnations)
    : window_(window), ring_((window / 64 + 1) * 64), maxIncarnations_(maxIncarnations) {
  if (window > kMaxWindow) throw std::invalid_argument("a duplicate filter's window is at most 2^24 seqs");
  if (maxIncarnations == 0) throw std::invalid_argument("a duplicate filter needs room for one incarnation");
}

bool TSeenMessages::FirstTime(std::string_view origin, std::string_view incarnation, uint64_t seq) {
  bool fresh = false;
  TIncarnation& entry = Find(origin, incarnation, fresh);
  // Starting at seq instead of 0 means a new entry has nothing to clear, whatever its first seq
  // is.
  if (fresh) entry.Highest = seq;
  return TestAndSet(entry, seq);
}

TSeenMessages::TIncarnation& TSeenMessages::Find(std::string_view origin, std::string_view incarnation, bool& fresh) {
  std::string key = KeyOf(origin, incarnation);
  if (const auto found = byKey_.find(key); found != byKey_.end()) {
    recent_.splice(recent_.begin(), recent_, found->second);
    fresh = false;
    return *found->second;
  }
  fresh = true;
  if (byKey_.size() == maxIncarnations_) {
    // The least recent entry makes room, and lends its bits to the new one.
    recent_.splice(recent_.begin(), recent_, std::prev(recent_.end()));
    // Erased while Key still holds the old key; it is overwritten below.
    byKey_.erase(recent_.front().Key);
    std::fill(recent_.front().Bits.begin(), recent_.front().Bits.end(), 0);
  } else {
    recent_.push_front({{}, 0, std::vector<uint64_t>(ring_ / 64)});
  }
  recent_.front().Key = std::move(key);
  byKey_.emplace(recent_.front().Key, recent_.begin());
  return recent_.front();
}

bool TSeenMessages::TestAndSet(TIncarnation& entry, uint64_t seq) {
  const auto bit = [&](uint64_t s) -> std::pair<uint64_t&, uint64_t> {
    return {entry.Bits[(s % ring_) / 64], uint64_t{1} << (s % 64)};
  };
  // With a ring of 128 and Highest 10, seq 13 clears the bits of 11, 12 and 13. A jump of 128 or
  // more passes over every bit, so all are cleared at once.
  if (seq > entry.Highest) {
    // The seqs passed over are not seen yet; their bits may still be those of older ones.
    if (seq - entry.Highest >= ring_) {
      std::fill(entry.Bits.begin(), entry.Bits.end(), 0);
    } else {
      for (uint64_t s = entry.Highest; s != seq;) {
        const auto [word, mask] = bit(++s);
        word &= ~mask;
      }
    }
    entry.Highest = seq;
  } else if (entry.Highest - seq > window_) {
    return false;
  }
  auto [word, mask] = bit(seq);
  if (word & mask) return false;
  word |= mask;
  return true;
}

}  // namespace qvbridge

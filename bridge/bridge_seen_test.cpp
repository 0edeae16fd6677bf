/*
 * Checks that a duplicate filter says yes to a sequence number once for each pair of origin and
 * incarnation, and no to repeats and to numbers too far behind the highest seen. Each test builds
 * its own tracker and feeds it offers in a fixed order, since every answer depends on those before
 * it. A table covers the window arithmetic for one pair; the remaining tests cover the default
 * sizes, separate pairs, eviction and refused constructor arguments.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/QvBridgeSeen.h"

namespace {

using qvbridge::TSeenMessages;

struct Offer {
  uint64_t Seq;
  bool First;
};

// Offers run in order against one tracker, so inserting or moving one can change the expected
// answers after it.
struct SequenceCase {
  const char* Name;
  uint64_t Window;
  std::vector<Offer> Offers;
};

class SeenSequenceTest : public testing::TestWithParam<SequenceCase> {};

TEST_P(SeenSequenceTest, TellsFirstTimesFromRepeats) {
  TSeenMessages seen(GetParam().Window);
  for (size_t i = 0; i < GetParam().Offers.size(); ++i) {
    const Offer& offer = GetParam().Offers[i];
    EXPECT_EQ(seen.FirstTime("lab", "inc", offer.Seq), offer.First) << "offer " << i << ": seq " << offer.Seq;
  }
}

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// A false answer means repeated or too old, not always seen: with window 0, 2 is refused after 3
// though it was never offered. In StepsAlongTheRing the highest becomes 66, so the window reaches
// back to 6: 50 is a remembered repeat, while 2 is 64 behind and too old.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SeenSequenceTest,
    testing::Values(
        SequenceCase{"Repeats", 8, {{1, true}, {1, false}, {2, true}, {1, false}, {2, false}}},
        SequenceCase{"OutOfOrder", 8, {{5, true}, {3, true}, {4, true}, {3, false}, {1, true}, {2, true}, {5, false}}},
        SequenceCase{"StartsAnywhere", 8, {{1000, true}, {999, true}, {1000, false}}},
        // With the highest at 20, 12 is 8 behind and still told apart; 11 is too old.
        SequenceCase{"WindowEdge", 8, {{20, true}, {12, true}, {12, false}, {11, false}, {21, true}, {12, false}}},
        // 66 takes the bit of 2 in a ring of 64: passing over must forget 2.
        SequenceCase{"SharedBitIsNew", 8, {{2, true}, {66, true}, {66, false}, {60, true}}},
        SequenceCase{"StepsAlongTheRing", 60, {{2, true}, {50, true}, {66, true}, {65, true}, {50, false}, {2, false}}},
        SequenceCase{"JumpPastTheRing", 8, {{5, true}, {1000000, true}, {999999, true}, {5, false}}},
        SequenceCase{"OnlyTheHighest", 0, {{3, true}, {3, false}, {2, false}, {4, true}, {3, false}}},
        SequenceCase{"UpToTheLastSeq", 8, {{kMax - 3, true}, {kMax, true}, {kMax - 1, true}, {kMax, false}}}),
    [](const auto& row) { return std::string(row.param.Name); });

// The edge is 4464. The loop skips it and 4463, so the answers below depend on age alone and not
// on an earlier offer.
TEST(SeenTest, DefaultWindowReachesBack65536) {
  TSeenMessages seen;
  const uint64_t last = 70000, edge = last - 65536;
  for (uint64_t seq = 1; seq <= last; ++seq) {
    if (seq != edge && seq != edge - 1) {
      ASSERT_TRUE(seen.FirstTime("lab", "inc", seq)) << seq;
    }
  }
  EXPECT_FALSE(seen.FirstTime("lab", "inc", edge - 1));  // too old to tell
  EXPECT_TRUE(seen.FirstTime("lab", "inc", edge));
  EXPECT_FALSE(seen.FirstTime("lab", "inc", edge));
  EXPECT_FALSE(seen.FirstTime("lab", "inc", last));
}

TEST(SeenTest, KeepsOriginsAndIncarnationsApart) {
  TSeenMessages seen(8);
  EXPECT_TRUE(seen.FirstTime("lab", "one", 1));
  EXPECT_TRUE(seen.FirstTime("lab", "two", 1));
  EXPECT_TRUE(seen.FirstTime("office", "one", 1));
  // The same bytes split differently are another pair.
  EXPECT_TRUE(seen.FirstTime("ab", "c", 1));
  EXPECT_TRUE(seen.FirstTime("a", "bc", 1));
  EXPECT_FALSE(seen.FirstTime("lab", "two", 1));
  EXPECT_FALSE(seen.FirstTime("a", "bc", 1));
}

TEST(SeenTest, ForgetsTheLeastRecentIncarnation) {
  TSeenMessages seen(8, 2);
  EXPECT_TRUE(seen.FirstTime("lab", "a", 1));
  EXPECT_TRUE(seen.FirstTime("lab", "b", 1));
  EXPECT_TRUE(seen.FirstTime("lab", "a", 2));  // a is now the more recent
  EXPECT_TRUE(seen.FirstTime("lab", "c", 1));  // b makes room
  EXPECT_FALSE(seen.FirstTime("lab", "a", 1));
  EXPECT_FALSE(seen.FirstTime("lab", "c", 1));
  // Before this call a was last offered ahead of c, so a is the one evicted. Its next offer of 1
  // is then new, although it had reached 2.
  EXPECT_TRUE(seen.FirstTime("lab", "b", 1));  // forgotten: new again, and a makes room
  EXPECT_TRUE(seen.FirstTime("lab", "a", 1));
}

TEST(SeenTest, RemembersTheMostRecentOfManyIncarnations) {
  TSeenMessages seen(64, 1024);
  const auto incarnation = [](int i) { return "inc" + std::to_string(i); };
  // From the 1025th incarnation on, an entry must be given up for each newcomer; leftover bits
  // would make one of these offers fail.
  for (int i = 0; i < 5000; ++i)
    for (uint64_t seq = 1; seq <= 3; ++seq) ASSERT_TRUE(seen.FirstTime("lab", incarnation(i), seq));
  // The last 1024 are remembered, with bits of their own, whatever entry they reuse.
  for (int i = 5000 - 1024; i < 5000; ++i) {
    EXPECT_FALSE(seen.FirstTime("lab", incarnation(i), 2)) << i;
    EXPECT_TRUE(seen.FirstTime("lab", incarnation(i), 4)) << i;
  }
  // Comes last because readmitting a forgotten incarnation pushes out a remembered one.
  EXPECT_TRUE(seen.FirstTime("lab", incarnation(0), 2));
}

TEST(SeenTest, RefusesSizesItCannotKeep) {
  EXPECT_THROW(TSeenMessages(8, 0), std::invalid_argument);
  EXPECT_THROW(TSeenMessages(uint64_t{1} << 40), std::invalid_argument);
}

}  // namespace

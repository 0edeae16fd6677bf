// Registry changes announced with a name too long to go inline: the block each notice's
// text took is given back once its entry leaves the queue, whether its recipient took it
// or a purge of the recipient did, so that a subject announcing such names for a long
// time keeps its descriptors.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "event_service/ManagerTestSupport.h"
#include "qvsharedevents/QvSEManager.h"
#include "qvsharedevents/Win32.h"
#include "tests/support/QvPumpUntil.h"
#include "tests/support/QvTestProcess.h"

namespace qv {
namespace {

using qvtest::PumpUntil;

using Manager = TQvSharedEventManager;

struct RecipientCase {
  const char* name;
  // Whether the recipient stops taking its entries before the announcements, and is
  // killed after them.
  bool killed;
};

void PrintTo(const RecipientCase& recipient, std::ostream* out) { *out << recipient.name; }

class ManagerAnnouncementBlocksTest : public testing::TestWithParam<RecipientCase> {
protected:
  void SetUp() override {
    ASSERT_EQ(recipient_.Command("set published on"), "ok");
    ASSERT_EQ(recipient_.Command("set unpublished on"), "ok");
  }

  // Publishes and unpublishes the long name: two notices, each with a block of its own.
  void AnnounceTwice() {
    ASSERT_TRUE(producer_.PublishEvent(longName_)) << producer_.LastErrorMessage();
    ASSERT_TRUE(producer_.UnpublishEvent(longName_)) << producer_.LastErrorMessage();
  }

  void AwaitTaken() {
    ASSERT_TRUE(recipient_.Next("published|"));
    ASSERT_TRUE(recipient_.Next("unpublished|"));
  }

  const std::string ns_ = qvtest::UniqueName("Qv/Test/AnnouncementBlocks/");
  // Too long to go inline: each notice's text takes a block of its own.
  const std::string longName_ = std::string(2 * Manager::kMaxInlineData, 'e');
  qvtest::ManagerPeer recipient_{ns_, false, "Recipient"};
  Manager producer_{ns_, true, "Producer"};
};

TEST_P(ManagerAnnouncementBlocksTest, TheBlocksOfLongNoticesAreGivenBackOnceTheirEntriesLeaveTheQueue) {
  // One round first, so that whatever the layer keeps open for good is open before the count.
  AnnounceTwice();
  AwaitTaken();
  const int before = qvtest::OpenDescriptors();

  const bool killed = GetParam().killed;
  if (killed) {
    ASSERT_EQ(recipient_.Command("pause"), "ok");
  }
  // Each block holds a mapping and a mutex open: more than a few kept would show.
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    AnnounceTwice();
    if (!killed) AwaitTaken();
  }
  if (killed) recipient_.Kill();
  EXPECT_TRUE(PumpUntil([&] { return qvtest::OpenDescriptors() <= before; }))
      << qvtest::OpenDescriptors() - before << " descriptors more than before the announcements";
}

INSTANTIATE_TEST_SUITE_P(Recipients, ManagerAnnouncementBlocksTest,
                         testing::Values(RecipientCase{"TakesThem", false}, RecipientCase{"KilledBeforeTaking", true}),
                         [](const testing::TestParamInfo<RecipientCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qv

// Deferred takes across real processes: a listener whose callback defers its take keeps
// its sender waiting until it takes the entry, never sees it twice, and leaves nobody
// waiting for good when it goes, by unregistering or by being killed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "event_service/ManagerTestSupport.h"
#include "event_service/QvSEMessages.h"
#include "qvsharedevents/QvSEManager.h"
#include "tests/support/QvTestProcess.h"

namespace qv {
namespace {

using qvtest::ManagerPeer;
using qvtest::SplitFields;

// Drives three peer processes in one namespace through text commands and judges them by the lines
// they print: a producer of Ev, a listener told to defer, and one that takes its entries at once.
// BroadcastDeferred opens a round and leaves the send handle in sendHandle_, from which
// Acknowledged builds the expected line, so that helper only fits the latest broadcast. The
// registry view looks at the queue from outside the peers. The last test needs no peers and uses a
// manager in its own process.
class ManagerDeferralTest : public testing::Test {
protected:
  void SetUp() override {
    producer_ = std::make_unique<ManagerPeer>(ns_, true, "Producer");
    deferring_ = std::make_unique<ManagerPeer>(ns_, false, "Bridge proxy");
    other_ = std::make_unique<ManagerPeer>(ns_, false, "Plain listener");
    // Each reply is awaited before the next command, so both listeners monitor Ev before a test
    // broadcasts and both become recipients.
    ASSERT_EQ(producer_->Command("publish Ev"), "ok");
    ASSERT_EQ(deferring_->Command("monitor Ev"), "ok");
    ASSERT_EQ(other_->Command("monitor Ev"), "ok");
    ASSERT_EQ(deferring_->Command("set received defer"), "ok");
  }
  // Broadcasts and waits until both listeners have had their callbacks; the deferred entry.
  uint32_t BroadcastDeferred(const std::string& data) {
    sendHandle_ = producer_->Sent("broadcast Ev " + data);
    EXPECT_TRUE(other_->Next("received|"));
    EXPECT_TRUE(deferring_->Next("received|"));
    const std::optional<std::string> deferred = deferring_->Next("deferred|");
    EXPECT_TRUE(deferred);
    // Field 1 is the entry: "deferred|17|3,4" gives 17. Without a line the failure is already
    // recorded and 0 is returned, so the caller still runs on.
    return deferred ? static_cast<uint32_t>(std::stoul(SplitFields(*deferred)[1])) : 0;
  }
  std::string Acknowledged() const { return "eventsent|" + std::to_string(sendHandle_) + "|1|Ev"; }

  const std::string ns_ = qvtest::UniqueName("Qv/Test/ManagerDeferral/");
  qvtest::RegistryView registry_{ns_};
  std::unique_ptr<ManagerPeer> producer_, deferring_, other_;
  uint32_t sendHandle_ = 0;
};

TEST_F(ManagerDeferralTest, TheSenderLearnsSentOnlyOnceTheDeferredEntryIsTaken) {
  const uint32_t entry = BroadcastDeferred("first");
  EXPECT_EQ(entry, sendHandle_) << "the entry is the send handle its sender holds";
  // The other listener has already reported its callback, so the deferred take is what holds the
  // entry back. A passing check costs the whole 300 ms.
  EXPECT_FALSE(producer_->Next("eventsent|", 300)) << "acknowledged before the deferred take";
  // Passes run for later events, and none delivers the deferred entry again.
  const uint32_t second = BroadcastDeferred("second");
  EXPECT_NE(second, entry);
  ASSERT_EQ(deferring_->Command("take " + std::to_string(entry)), "ok");
  // Spelled out because sendHandle_ now holds the second broadcast's handle, which Acknowledged()
  // would use.
  EXPECT_EQ(producer_->Next("eventsent|"), "eventsent|" + std::to_string(entry) + "|1|Ev");
  ASSERT_EQ(deferring_->Command("take " + std::to_string(second)), "ok");
  EXPECT_EQ(producer_->Next("eventsent|"), "eventsent|" + std::to_string(second) + "|1|Ev");
  // Two broadcasts, two callbacks; a redelivery of the deferred entry would raise the count to 3.
  EXPECT_EQ(deferring_->Command("count"), "count|2");
  EXPECT_TRUE(qvtest::Eventually([this] { return registry_.Queue().empty(); }));
  // A take of an entry that is no longer deferred changes nothing.
  EXPECT_EQ(deferring_->Command("take " + std::to_string(entry)), "ok");
  EXPECT_FALSE(producer_->Next("eventsent|", 200));
}

TEST_F(ManagerDeferralTest, TheReceivedEntryListsEveryRecipientStillToTakeIt) {
  // Paused first, so that it is still listed when the deferring listener's callback runs.
  // BroadcastDeferred would not do here, as it waits for this listener's callback too.
  ASSERT_EQ(other_->Command("pause"), "ok");
  sendHandle_ = producer_->Sent("broadcast Ev listed");
  const std::optional<std::string> deferred = deferring_->Next("deferred|");
  ASSERT_TRUE(deferred);
  const uint32_t low = std::min(deferring_->Handle(), other_->Handle());
  const uint32_t high = std::max(deferring_->Handle(), other_->Handle());
  // Handles are expected in ascending order, whichever listener has the lower one: 3 and 2 read
  // "2,3".
  EXPECT_EQ(SplitFields(*deferred)[2], std::to_string(low) + "," + std::to_string(high));
  ASSERT_EQ(deferring_->Command("take " + SplitFields(*deferred)[1]), "ok");
  EXPECT_FALSE(producer_->Next("eventsent|", 200)) << "acknowledged before the paused listener took it";
  ASSERT_EQ(other_->Command("resume"), "ok");
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged());
}

TEST_F(ManagerDeferralTest, ADeferringListenerThatGoesLeavesNobodyWaiting) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "unregistered");
    BroadcastDeferred(killed ? "to the killed" : "to the leaving");
    // Shows the entry is still pending, so the acknowledgment below comes from the listener's
    // going.
    EXPECT_FALSE(producer_->Next("eventsent|", 200));
    if (killed) {
      deferring_->Kill();
    } else {
      EXPECT_EQ(deferring_->Command("quit"), "bye");
    }
    // Awaited before the replacement starts, so a newcomer's registration cannot be what brings
    // the acknowledgment.
    EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged());
    deferring_ = std::make_unique<ManagerPeer>(ns_, false, "Bridge proxy");
    ASSERT_EQ(deferring_->Command("monitor Ev"), "ok");
    ASSERT_EQ(deferring_->Command("set received defer"), "ok");
  }
  EXPECT_TRUE(qvtest::Eventually([this] { return registry_.Queue().empty(); }));
}

TEST(ManagerDeferral, DeferTakeOutsideAReceivedCallbackIsMisuse) {
  TQvSharedEventManager manager(qvtest::UniqueName("Qv/Test/ManagerDeferral/"), false, "Alone");
  // Rules out a failed start as the reason for the exception below.
  ASSERT_TRUE(manager.IsActive());
  EXPECT_EQ(manager.ReceivingEntry(), nullptr);
  EXPECT_THROW(manager.DeferTake(), EQvSharedEventManager);
}

}  // namespace
}  // namespace qv

// The role operations of the producer and listener components and what they report:
// operations while inactive, sends that find nobody or fail, sends across processes, and
// the interest that the assigned handlers give the subject.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/ComponentsTestSupport.h"
#include "event_service/ManagerTestSupport.h"
#include "qvsharedevents/QvSharedEvents.h"

namespace qv {
namespace {

using qvtest::ComponentLog;
using qvtest::ComponentPeer;
using qvtest::ManagerPeer;
using qvtest::PumpUntil;

// One row: a role operation called on subjects that were never given a namespace. Each call uses
// one of the two and ignores the other.
struct InactiveCase {
  const char* what;
  // The operation's result as a number: a send handle, or 1 for True.
  std::function<uint32_t(TQvSharedEventProducer&, TQvSharedEventListener&)> call;
};

class InactiveOperationTest : public testing::TestWithParam<InactiveCase> {};

TEST_P(InactiveOperationTest, FailsWithCode7ReportedOnce) {
  TQvSharedEventProducer producer;
  TQvSharedEventListener listener;
  // Both components share the log, so its single line also shows that the uninvolved one reported
  // nothing.
  ComponentLog log;
  log.AttachError(producer);
  log.AttachError(listener);
  // 0 stands for a failed send as well as for False, so one check fits all rows.
  EXPECT_EQ(GetParam().call(producer, listener), 0u);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"error|7|Shared event manager is not active"});
  // Picks the component whose operation failed, as the other one still has error 0. The cast gives
  // both branches the common base type, so the reference binds to the component itself.
  const TCustomQvSharedEventSubject& failed =
      producer.LastError() ? static_cast<TCustomQvSharedEventSubject&>(producer) : listener;
  EXPECT_EQ(failed.LastError(), 7);
  EXPECT_EQ(failed.LastErrorMsg(), "Shared event manager is not active");
}

// The braces turn the Boolean results into the number that the table's signature asks for.
// SendEvent is given 1 as a receiver that does not exist here, but the missing activation is what
// gets reported.
INSTANTIATE_TEST_SUITE_P(
    Operations, InactiveOperationTest,
    testing::Values(InactiveCase{"BroadcastEvent", [](auto& p, auto&) { return p.BroadcastEvent("Ev", "data"); }},
                    InactiveCase{"SendEvent", [](auto& p, auto&) { return p.SendEvent(1, "Ev", "data"); }},
                    InactiveCase{"PublishEvent", [](auto& p, auto&) { return uint32_t{p.PublishEvent("Ev")}; }},
                    InactiveCase{"UnpublishEvent", [](auto& p, auto&) { return uint32_t{p.UnpublishEvent("Ev")}; }},
                    InactiveCase{"MonitorEvent", [](auto&, auto& l) { return uint32_t{l.MonitorEvent("Ev")}; }},
                    InactiveCase{"IgnoreEvent", [](auto&, auto& l) { return uint32_t{l.IgnoreEvent("Ev")}; }}),
    [](const testing::TestParamInfo<InactiveCase>& row) { return std::string(row.param.what); });

class SubjectOperationsTest : public testing::Test {
protected:
  // The error and sent handlers are attached while the producer is inactive, so the log covers its
  // activation too.
  void SetUp() override {
    log_.AttachError(producer_);
    log_.AttachSent(producer_);
    producer_.SetPublicName("Sender");
  }
  // Kept apart from SetUp so that a test can first attach more handlers, start other processes or
  // change the name.
  void Activate() {
    producer_.SetNamespace(ns_);
    ASSERT_TRUE(producer_.Active());
  }

  const std::string ns_ = qvtest::UniqueName("Qv/Test/Components/");
  TQvSharedEventProducer producer_;
  ComponentLog log_;
};

TEST_F(SubjectOperationsTest, ABroadcastNobodyMonitorsReportsSendHandle0DuringTheCall) {
  Activate();
  ASSERT_TRUE(producer_.PublishEvent("Ev"));
  // Having no receivers is no failure: the result is 0, yet no error is reported and LastError
  // stays 0.
  EXPECT_EQ(producer_.BroadcastEvent("Ev", "nobody"), 0u);
  // No message pumped: the notice came inside the call.
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"sent|0|Ev"});
  EXPECT_EQ(producer_.LastError(), 0);
}

TEST_F(SubjectOperationsTest, FailingBroadcastsReportTheirCodeOnceAndNoSend) {
  auto other = std::make_unique<ManagerPeer>(ns_, true, "Other");
  ASSERT_EQ(other->Command("publish NotMine"), "ok");
  // Needed before the first change of interest, because the log is where the event's handle is
  // read from below.
  log_.AttachChanges(producer_);
  Activate();
  ASSERT_TRUE(producer_.PublishEvent("Mine"));
  // The event's handle, from another subject's change of it.
  ASSERT_EQ(other->Command("unpublish NotMine"), "ok");
  ASSERT_EQ(other->Command("publish NotMine"), "ok");
  ASSERT_TRUE(PumpUntil([&] { return !log_.Starting("published|").empty(); }));
  // Field 3 of the line is the event's handle. The error message contains it, and it is not known
  // beforehand.
  const std::string notMine = qvtest::SplitFields(log_.Starting("published|")[0])[3];
  // Removes the preparing notices, so that the comparison at the end covers the three broadcasts
  // alone.
  log_.Clear();

  // The name exists in the namespace but belongs to another subject, which is code 5. A name that
  // nobody has registered, such as Nope, gives code 4.
  EXPECT_EQ(producer_.BroadcastEvent("NotMine", "x"), 0u);
  EXPECT_EQ(producer_.LastError(), 5);
  EXPECT_EQ(producer_.LastErrorMsg(), "Subject doesn't publish event NotMine (" + notMine + ")");
  EXPECT_EQ(producer_.BroadcastEvent("Nope", "x"), 0u);
  EXPECT_EQ(producer_.LastError(), 4);
  // A send that nobody receives is reported at once, so this marks where the failed
  // ones would have shown theirs.
  EXPECT_EQ(producer_.BroadcastEvent("Mine", "x"), 0u);
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"error|5|Subject doesn't publish event NotMine (" + notMine + ")",
                                                    "error|4|Invalid name Nope.", "sent|0|Mine"}));
}

TEST_F(SubjectOperationsTest, WithdrawingNamesNeverRegisteredSucceedsAndClearsTheError) {
  TQvSharedEventListener listener;
  listener.SetNamespace(ns_);
  Activate();
  // Leaves an error behind on purpose. Without it, the checks for 0 and an empty message below
  // would hold even if nothing were cleared.
  EXPECT_EQ(producer_.BroadcastEvent("Nope", "x"), 0u);
  ASSERT_EQ(producer_.LastError(), 4);
  // Withdrawing asks for a state, and that state already holds, so an unknown name gives True here
  // where a broadcast gives code 4.
  EXPECT_TRUE(producer_.UnpublishEvent("Never"));
  EXPECT_EQ(producer_.LastError(), 0);
  EXPECT_EQ(producer_.LastErrorMsg(), "");
  EXPECT_TRUE(listener.IgnoreEvent("Never"));
  EXPECT_EQ(listener.LastError(), 0);
}

TEST_F(SubjectOperationsTest, ABroadcastReachesListenersHereAndInAnotherProcessAndIsAcknowledgedOnce) {
  // Two listeners of the same event: this one in another process, and one in the test's own
  // process that needs pumping.
  ComponentPeer remote({"listener", ns_, "Remote"});
  ASSERT_EQ(remote.Command("monitor Ev"), "ok");
  TQvSharedEventListener local;
  log_.AttachReceived(local);
  local.SetPublicName("Local");
  local.SetNamespace(ns_);
  ASSERT_TRUE(local.MonitorEvent("Ev"));
  Activate();
  ASSERT_TRUE(producer_.PublishEvent("Ev"));

  const TQvSEHandle sent = producer_.BroadcastEvent("Ev", "to both, blanks kept");
  ASSERT_NE(sent, 0u);
  // The acknowledgment is matched by the handle that the send returned, which ties it to this very
  // broadcast.
  ASSERT_TRUE(PumpUntil([&] { return log_.Has("sent|" + std::to_string(sent) + "|Ev"); }));
  const std::vector<std::string> received = log_.Starting("received|");
  ASSERT_EQ(received.size(), 1u);
  // The producer's handle is taken from the line itself, so the comparison below checks the name,
  // the event and the data with its comma and blanks.
  const std::string producerHandle = qvtest::SplitFields(received[0])[1];
  EXPECT_EQ(received[0], "received|" + producerHandle + "|Sender|Ev|to both, blanks kept");
  // The other process must receive the same line as the local listener, including the producer's
  // handle.
  EXPECT_EQ(remote.Next("received|"), received[0]);
  // Two listeners received the event, but the producer is told of it once.
  EXPECT_EQ(log_.Starting("sent|").size(), 1u);
}

TEST_F(SubjectOperationsTest, SendEventReachesALiveListenerThatDoesNotMonitorTheEvent) {
  // The producer needs to hear of registrations to learn the target's handle, so this comes before
  // activation and before the target starts.
  log_.AttachRegistrations(producer_);
  Activate();
  ASSERT_TRUE(producer_.PublishEvent("Direct"));
  ComponentPeer target({"listener", ns_, "Target"});
  ASSERT_TRUE(PumpUntil([&] { return !log_.Starting("registered|").empty(); }));
  const std::vector<std::string> registered = qvtest::SplitFields(log_.Starting("registered|")[0]);
  ASSERT_EQ(registered[2], "Target");
  ASSERT_EQ(registered[3], "listener");

  // The handle comes from the second field of the registration line. It addresses one listener
  // directly, whatever that listener monitors.
  const TQvSEHandle sent =
      producer_.SendEvent(static_cast<TQvSEHandle>(std::stoul(registered[1])), "Direct", "just you");
  ASSERT_NE(sent, 0u);
  const std::optional<std::string> received = target.Next("received|");
  ASSERT_TRUE(received);
  EXPECT_EQ(qvtest::SplitFields(*received)[2], "Sender");
  // Compares from the sender's name onwards and so leaves out the producer's handle in front of
  // it.
  EXPECT_EQ(received->substr(received->find("|Sender|")), "|Sender|Direct|just you");
  EXPECT_TRUE(PumpUntil([&] { return log_.Has("sent|" + std::to_string(sent) + "|Direct"); }));
  // Receiving a direct send does not make the target monitor the event, so its list stays empty.
  EXPECT_EQ(target.Command("list"), "list|");  // it still monitors nothing
}

TEST_F(SubjectOperationsTest, SnapshotsListTheNamespaceAndOnlyEventsTouchesTheErrorState) {
  TQvSharedEventListener listener;
  listener.SetPublicName("Ear");
  listener.SetNamespace(ns_);
  // Replaces the name given in SetUp. The producer is still inactive, so this causes no
  // registration.
  producer_.SetPublicName("");  // an empty name is listed as it is
  Activate();
  ASSERT_TRUE(producer_.PublishEvent("B"));
  ASSERT_TRUE(listener.MonitorEvent("A"));
  // One line that is empty, not an empty list: the producer is counted although it has no name.
  EXPECT_EQ(qvtest::Lines(producer_.Producers()), std::vector<std::string>{""});
  EXPECT_EQ(qvtest::Lines(producer_.Listeners()), std::vector<std::string>{"Ear"});

  // Sets error 4, which has to outlast Producers and Listeners and be cleared by Events.
  EXPECT_EQ(producer_.BroadcastEvent("Nope", ""), 0u);
  producer_.Producers();
  producer_.Listeners();
  EXPECT_EQ(producer_.LastError(), 4);
  std::vector<std::string> events = qvtest::Lines(producer_.Events());
  // Sorted because the test makes no claim about the order in which events are listed.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(producer_.LastError(), 0);
}

// A producer that also records what the manager delivers, before any handler sees it.
class RecordingProducer : public TQvSharedEventProducer {
public:
  std::vector<std::string> arrived;

protected:
  // Notes the name and then lets the base class call the handlers. This shows deliveries that
  // reach the component but have no handler assigned.
  void ManagerSubjectRegistered(TQvSharedEventManager& sender, TQvSEHandle subjectHandle,
                                const std::string& subjectName, bool isProducer) override {
    arrived.push_back(subjectName);
    TQvSharedEventProducer::ManagerSubjectRegistered(sender, subjectHandle, subjectName, isProducer);
  }
};

TEST(SubjectInterestTest, OneRegistrationHandlerBringsBothKindsButOnlyItsOwnReachesIt) {
  const std::string ns = qvtest::UniqueName("Qv/Test/Components/");
  RecordingProducer producer;
  ComponentLog log;
  // Asks for listeners alone, but registrations of both roles share one interest, so producers are
  // delivered too and have to be filtered out before the handler.
  producer.SetOnListenerRegistered(
      [&](vcl::TComponent&, TQvSEHandle, const std::string& name) { log.Add("listener|" + name); });
  producer.SetNamespace(ns);
  ManagerPeer otherProducer(ns, true, "P");
  ManagerPeer otherListener(ns, false, "L");
  // Waits for both deliveries. Stopping at the handler's one call would not show that the other
  // arrived and was held back.
  ASSERT_TRUE(PumpUntil([&] { return producer.arrived.size() == 2; }));
  EXPECT_EQ(producer.arrived, (std::vector<std::string>{"P", "L"}));
  // P was delivered, as the line above shows, but it is a producer and no handler for producers is
  // assigned.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"listener|L"});
}

struct InterestCase {
  const char* what;
  std::function<void(TQvSharedEventProducer&)> assign;
  // The value expected in the registry: the sum of the bits that the assigned handlers ask for.
  int32_t mask;
};

class SubjectInterestMaskTest : public testing::TestWithParam<InterestCase> {};

TEST_P(SubjectInterestMaskTest, FollowsTheAssignedChangeHandlers) {
  const std::string ns = qvtest::UniqueName("Qv/Test/Components/");
  // Started first, because its registration line is how the test learns the handle under which the
  // producer's interest is stored.
  ManagerPeer observer(ns, false, "Observer");
  ASSERT_EQ(observer.Command("set registered on"), "ok");
  TQvSharedEventProducer producer;
  producer.SetNamespace(ns);
  const std::vector<std::string> registered = qvtest::SplitFields(observer.Next("registered|").value_or(""));
  ASSERT_EQ(registered.size(), 4u);
  qvtest::RegistryView registry(ns);
  const auto handle = static_cast<uint32_t>(std::stoul(registered[1]));
  // The starting point: without handlers the producer asks for nothing, so a mask seen later comes
  // from the assignment.
  EXPECT_EQ(registry.Interest(handle), 0);

  // The producer is already active, so the assignment has to update its existing registration at
  // once.
  GetParam().assign(producer);
  EXPECT_EQ(registry.Interest(handle), GetParam().mask);
  // A new registration keeps it.
  producer.SetPublicName("Renamed");
  // The new name brings a new handle, so the interest must be looked up under that one.
  const std::vector<std::string> renamed = qvtest::SplitFields(observer.Next("registered|").value_or(""));
  ASSERT_EQ(renamed.size(), 4u);
  EXPECT_EQ(registry.Interest(static_cast<uint32_t>(std::stoul(renamed[1]))), GetParam().mask);
}

template <class Handler>
Handler Ignore() {
  return [](auto&&...) {};
}

// One bit per kind of change: 1 ignored, 2 monitored, 4 published, 8 unpublished, 16 registered
// and 32 unregistered. The last two each serve the listener and the producer handler alike, which
// is why 16 and 32 appear twice.
INSTANTIATE_TEST_SUITE_P(
    Handlers, SubjectInterestMaskTest,
    testing::Values(
        InterestCase{"OnEventIgnored", [](auto& p) { p.SetOnEventIgnored(Ignore<TQvSEEventChangeListenerNotify>()); },
                     1},
        InterestCase{"OnEventMonitored",
                     [](auto& p) { p.SetOnEventMonitored(Ignore<TQvSEEventChangeListenerNotify>()); }, 2},
        InterestCase{"OnEventPublished",
                     [](auto& p) { p.SetOnEventPublished(Ignore<TQvSEEventChangeProducerNotify>()); }, 4},
        InterestCase{"OnEventUnpublished",
                     [](auto& p) { p.SetOnEventUnpublished(Ignore<TQvSEEventChangeProducerNotify>()); }, 8},
        InterestCase{"OnListenerRegistered",
                     [](auto& p) { p.SetOnListenerRegistered(Ignore<TQvSESubjectRegistrationNotify>()); }, 16},
        InterestCase{"OnProducerRegistered",
                     [](auto& p) { p.SetOnProducerRegistered(Ignore<TQvSESubjectRegistrationNotify>()); }, 16},
        InterestCase{"OnListenerUnregistered",
                     [](auto& p) { p.SetOnListenerUnregistered(Ignore<TQvSESubjectRegistrationNotify>()); }, 32},
        InterestCase{"OnProducerUnregistered",
                     [](auto& p) { p.SetOnProducerUnregistered(Ignore<TQvSESubjectRegistrationNotify>()); }, 32},
        InterestCase{"DeliveryAndErrorHandlersAskForNothing",
                     [](auto& p) {
                       // Errors and send notices concern the producer's own calls and not changes
                       // made by other subjects, so they add no bit.
                       p.SetOnError(Ignore<TQvSharedEventErrorEvent>());
                       p.SetOnEventSent(Ignore<TQvSEEventSentNotify>());
                     },
                     0},
        InterestCase{"AnUnassignedHandlerWithdrawsItsInterest",
                     [](auto& p) {
                       p.SetOnEventPublished(Ignore<TQvSEEventChangeProducerNotify>());
                       p.SetOnProducerRegistered(Ignore<TQvSESubjectRegistrationNotify>());
                       // Published and registered together make 4 + 16 = 20. Unassigning the first
                       // takes its 4 away and leaves 16.
                       p.SetOnEventPublished(nullptr);
                     },
                     16}),
    [](const testing::TestParamInfo<InterestCase>& row) { return std::string(row.param.what); });

}  // namespace
}  // namespace qv

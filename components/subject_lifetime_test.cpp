// Components destroyed from inside their own handlers, or with an acknowledgment still on
// its way: nothing runs on the destroyed object afterwards, no handler is called again,
// the subject's unregistration reaches the others and nothing of it stays in the queue.
// Meant for the sanitizer build as much as for the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "components/ComponentsTestSupport.h"
#include "event_service/ManagerTestSupport.h"
#include "qvsharedevents/QvSharedEvents.h"

namespace qv {
namespace {

using qvtest::ManagerPeer;
using qvtest::PumpUntil;

class SubjectLifetimeTest : public testing::Test {
protected:
  // Whatever was still on its way to the destroyed subject has been dealt with.
  bool QueueEmptiesWhilePumping() {
    // Pumps while it waits, because entries addressed to this thread's subjects need its message
    // loop to be taken out of the queue.
    return PumpUntil([this] { return registry_.Queue().empty(); });
  }
  std::string UnregistrationSeenBy(ManagerPeer& observer) {
    const std::optional<std::string> line = observer.Next("unregistered|");
    return line ? qvtest::SplitFields(*line)[2] : "<none>";
  }

  const std::string ns_ = qvtest::UniqueName("Qv/Test/Components/");
  // Initialised from ns_, so it has to stay declared after it: members are constructed in the
  // order of their declaration.
  qvtest::RegistryView registry_{ns_};
  std::vector<std::string> calls_;
};

TEST_F(SubjectLifetimeTest, AListenerDestroyedInOnEventReceivedTakesNoMoreEvents) {
  ManagerPeer producer(ns_, true, "Producer");
  ASSERT_EQ(producer.Command("set unregistered on"), "ok");
  ASSERT_EQ(producer.Command("publish Ev"), "ok");
  // Held by a unique_ptr that the handler captures by reference, so that the handler can destroy
  // the component which is calling it.
  auto listener = std::make_unique<TQvSharedEventListener>();
  listener->SetOnEventReceived(
      [&](vcl::TComponent&, TQvSEHandle, const std::string&, const std::string&, const std::string& data) {
        // The data is recorded before the reset. After the reset the component is gone, so the
        // handler does nothing more.
        calls_.push_back(data);
        listener.reset();
      });
  listener->SetPublicName("Doomed");
  listener->SetNamespace(ns_);
  ASSERT_TRUE(listener->MonitorEvent("Ev"));
  // Both entries wait in the queue, so one pass meets them together.
  producer.Sent("broadcast Ev first");
  producer.Sent("broadcast Ev second");
  ASSERT_TRUE(PumpUntil([&] { return listener == nullptr; }));
  EXPECT_EQ(UnregistrationSeenBy(producer), "Doomed");
  EXPECT_TRUE(QueueEmptiesWhilePumping());
  // The second broadcast was already queued for the listener when the first one destroyed it. It
  // must vanish from the queue without another call.
  EXPECT_EQ(calls_, std::vector<std::string>{"first"});
}

TEST_F(SubjectLifetimeTest, AProducerDestroyedInOnEventSentDuringItsOwnBroadcastReturns0) {
  ManagerPeer observer(ns_, false, "Observer");
  ASSERT_EQ(observer.Command("set unregistered on"), "ok");
  auto producer = std::make_unique<TQvSharedEventProducer>();
  // Nobody monitors the event, so the notice comes with handle 0 from inside BroadcastEvent, and
  // the producer is destroyed while that call is still on the stack.
  producer->SetOnEventSent([&](vcl::TComponent&, TQvSEHandle handle, const std::string& event) {
    calls_.push_back(std::to_string(handle) + " " + event);
    producer.reset();
  });
  producer->SetPublicName("Doomed");
  producer->SetNamespace(ns_);
  ASSERT_TRUE(producer->PublishEvent("Ev"));
  // Names the object for the one call below. Once the handler has run, the reference refers to a
  // destroyed object and must not be used again.
  TQvSharedEventProducer& doomed = *producer;
  EXPECT_EQ(doomed.BroadcastEvent("Ev", "nobody listens"), 0u);
  EXPECT_EQ(producer, nullptr);
  EXPECT_EQ(calls_, std::vector<std::string>{"0 Ev"});
  EXPECT_EQ(UnregistrationSeenBy(observer), "Doomed");
}

TEST_F(SubjectLifetimeTest, AProducerDestroyedInOnEventSentOfAnAcknowledgedSend) {
  ManagerPeer listener(ns_, false, "Listener");
  ASSERT_EQ(listener.Command("set unregistered on"), "ok");
  ASSERT_EQ(listener.Command("monitor Ev"), "ok");
  auto producer = std::make_unique<TQvSharedEventProducer>();
  producer->SetOnEventSent([&](vcl::TComponent&, TQvSEHandle handle, const std::string&) {
    calls_.push_back(std::to_string(handle));
    producer.reset();
  });
  producer->SetPublicName("Doomed");
  producer->SetNamespace(ns_);
  ASSERT_TRUE(producer->PublishEvent("Ev"));
  // Nothing is pumped between the two sends, so no acknowledgment can destroy the producer before
  // the second one has gone out.
  const TQvSEHandle first = producer->BroadcastEvent("Ev", "one");
  const TQvSEHandle second = producer->BroadcastEvent("Ev", "two");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  // Waits until the other process has received both events, so that two acknowledgments are due
  // when pumping starts.
  ASSERT_TRUE(listener.Next("received|"));
  ASSERT_TRUE(listener.Next("received|"));
  ASSERT_TRUE(PumpUntil([&] { return producer == nullptr; }));
  EXPECT_TRUE(QueueEmptiesWhilePumping());
  // The handler runs for the first acknowledgment and destroys the producer. The second then has
  // no receiver and must be dropped without a call.
  EXPECT_EQ(calls_, std::vector<std::string>{std::to_string(first)});
  EXPECT_EQ(UnregistrationSeenBy(listener), "Doomed");
}

// The listener has taken the event and queued its acknowledgment, which this thread never
// pumps: the producer leaves with both in the queue, and neither may stay there.
TEST_F(SubjectLifetimeTest, AProducerDestroyedBeforeItTakesItsAcknowledgmentLeavesNothingQueued) {
  ManagerPeer listener(ns_, false, "Listener");
  ASSERT_EQ(listener.Command("monitor Ev"), "ok");
  auto producer = std::make_unique<TQvSharedEventProducer>();
  producer->SetNamespace(ns_);
  ASSERT_TRUE(producer->PublishEvent("Ev"));
  ASSERT_NE(producer->BroadcastEvent("Ev", "one"), 0u);
  ASSERT_TRUE(listener.Next("received|"));
  // Looks at the registry until the acknowledgment is there, which is recognised by event handle 0
  // and "EventSent" in its data. Destroying the producer earlier would test a different state.
  ASSERT_TRUE(qvtest::Eventually([&] {
    const std::vector<qvtest::QueueEntryView> queue = registry_.Queue();
    return std::ranges::any_of(queue, [](const qvtest::QueueEntryView& entry) {
      return entry.EventHandle == 0 && entry.Data.find("EventSent") != std::string::npos;
    });
  }));
  producer.reset();
  // Waits without pumping, so the queue has to become empty without the help of this thread's
  // message loop.
  EXPECT_TRUE(qvtest::Eventually([&] { return registry_.Queue().empty(); }));
}

TEST_F(SubjectLifetimeTest, ASubjectDestroyedInOnErrorOfAFailedActivationIsNotReportedTwice) {
  auto listener = std::make_unique<TQvSharedEventListener>();
  // The handler destroys the listener on the first report. With a handler that leaves it alive, a
  // namespace of blanks is reported twice with code 6, once by the failing step and once by the
  // activation.
  listener->SetOnError([&](vcl::TComponent&, TQvSharedEventError error, std::string) {
    calls_.push_back(std::to_string(error));
    listener.reset();
  });
  TQvSharedEventListener& doomed = *listener;
  // The component must notice on the way out that it no longer exists, and skip the second report.
  doomed.SetNamespace("   ");
  EXPECT_EQ(listener, nullptr);
  EXPECT_EQ(calls_, std::vector<std::string>{"6"});
}

TEST_F(SubjectLifetimeTest, ASubjectDestroyedInOnErrorOfARoleOperation) {
  auto producer = std::make_unique<TQvSharedEventProducer>();
  producer->SetOnError([&](vcl::TComponent&, TQvSharedEventError error, std::string message) {
    calls_.push_back(std::to_string(error) + " " + message);
    producer.reset();
  });
  producer->SetNamespace(ns_);
  TQvSharedEventProducer& doomed = *producer;
  // The call still has to return False properly although its object was destroyed in the middle of
  // it.
  EXPECT_FALSE(doomed.PublishEvent(" "));
  EXPECT_EQ(producer, nullptr);
  // The blank name stands between "Invalid name " and the full stop, which gives the two blanks in
  // the message.
  EXPECT_EQ(calls_, std::vector<std::string>{"4 Invalid name  ."});
}

TEST_F(SubjectLifetimeTest, ASubjectDestroyedInOnErrorWhileActivationPublishesItsList) {
  ManagerPeer observer(ns_, false, "Observer");
  ASSERT_EQ(observer.Command("set unregistered on"), "ok");
  auto producer = std::make_unique<TQvSharedEventProducer>();
  producer->SetOnError([&](vcl::TComponent&, TQvSharedEventError error, std::string) {
    calls_.push_back(std::to_string(error));
    producer.reset();
  });
  // An inactive list accepts the blank name without complaint. It fails when activation tries to
  // publish it.
  qvtest::AssignLines(producer->PublishedEvents(), {" ", "Never"});
  producer->SetPublicName("Doomed");
  TQvSharedEventProducer& doomed = *producer;
  doomed.SetNamespace(ns_);
  EXPECT_EQ(producer, nullptr);
  // One report means that the loop over the list ended with the component: "Never" was not tried
  // after the blank name.
  EXPECT_EQ(calls_, std::vector<std::string>{"4"});
  // The producer registers before it publishes its list, so the others have seen it come and must
  // also see it go.
  EXPECT_EQ(UnregistrationSeenBy(observer), "Doomed");
}

TEST_F(SubjectLifetimeTest, AListenerDestroyedInOnProducerRegistered) {
  auto listener = std::make_unique<TQvSharedEventListener>();
  listener->SetOnProducerRegistered([&](vcl::TComponent&, TQvSEHandle, const std::string& name) {
    calls_.push_back(name);
    listener.reset();
  });
  listener->SetNamespace(ns_);
  // Both processes register before this thread pumps, so two notices are waiting when the handler
  // destroys the listener on the first.
  ManagerPeer first(ns_, true, "First");
  ManagerPeer second(ns_, true, "Second");
  ASSERT_TRUE(PumpUntil([&] { return listener == nullptr; }));
  EXPECT_TRUE(QueueEmptiesWhilePumping());
  // The notice about "Second" is taken out of the queue without reaching the handler.
  EXPECT_EQ(calls_, std::vector<std::string>{"First"});
}

}  // namespace
}  // namespace qv

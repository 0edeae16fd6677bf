// The manager across real processes (manager_peer): delivery and acknowledgment of
// broadcasts, registry notices by interest, processes that die, callbacks that send or
// raise, and a queue that ends empty.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "event_service/ManagerTestSupport.h"
#include "platform/win32/Win32Api.h"
#include "qvsharedevents/QvOwnedHandle.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "sync/QvSync.h"
#include "tests/support/QvTestProcess.h"

namespace qv {
namespace {

using qvtest::ManagerPeer;
using qvtest::SplitFields;

class ManagerProcessTest : public testing::Test {
protected:
  std::unique_ptr<ManagerPeer> Start(bool isProducer, const std::string& name) {
    return std::make_unique<ManagerPeer>(ns_, isProducer, name);
  }
  // A producer that publishes Ev and a listener that monitors it.
  void StartPair() {
    producer_ = Start(true, "Producer 1");
    listener_ = Start(false, "Listener 1");
    ASSERT_EQ(producer_->Command("publish Ev"), "ok");
    ASSERT_EQ(listener_->Command("monitor Ev"), "ok");
  }
  std::string Received(ManagerPeer& from, const std::string& data) const {
    return "received|" + std::to_string(from.Handle()) + "|" + from.Name() + "|1|Ev|" + data;
  }
  static std::string Acknowledged(uint32_t sendHandle) { return "eventsent|" + std::to_string(sendHandle) + "|1|Ev"; }
  bool QueueEmpties() {
    return qvtest::Eventually([this] { return registry_.Queue().empty(); });
  }
  // Rewrites the queue block's text as another process could.
  void EditQueue(const std::function<std::string(const std::string&)>& edit) {
    TQvSharedMemory block(ns_ + "/EventQueue", 0, TQvSEEventQueue::kMaxSize, true);
    ASSERT_TRUE(block.Acquire(true, 10000));
    block.SetAsString(edit(block.AsString()));
    block.Release();
  }
  // Sets a subject's notification event as a sender does after queueing for it.
  void Wake(ManagerPeer& peer) {
    const TQvOwnedHandle event(win32::OpenEventA(win32::EVENT_MODIFY_STATE, win32::FALSE,
                                                 (registry_.Token(peer.Handle()) + "$NotificationEvent").c_str()));
    ASSERT_TRUE(event);
    win32::SetEvent(event.get());
  }
  static long Reached(ManagerPeer& peer, const std::string& point) {
    const std::string reply = peer.Command("reached " + point);
    return reply.rfind("reached|", 0) == 0 ? std::stol(reply.substr(8)) : -1;
  }

  const std::string ns_ = qvtest::UniqueName("Qv/Test/ManagerProcess/");
  qvtest::RegistryView registry_{ns_};
  std::unique_ptr<ManagerPeer> producer_;
  std::unique_ptr<ManagerPeer> listener_;
};

std::string Blanky(size_t length) {
  std::string data;
  for (size_t i = 0; data.size() < length; ++i) data += (i % 7 == 3) ? ' ' : static_cast<char>('a' + i % 26);
  data.front() = '[';
  data.back() = ']';
  return data;
}

struct PayloadCase {
  const char* what;
  std::string sent;
  std::string delivered;
  bool inBlock;
};

class ManagerPayloadTest : public ManagerProcessTest, public testing::WithParamInterface<PayloadCase> {};

TEST_P(ManagerPayloadTest, ArrivesAsSentAndIsAcknowledgedWithTheSendHandle) {
  const PayloadCase& c = GetParam();
  StartPair();
  ASSERT_EQ(listener_->Command("pause"), "ok");
  const uint32_t handle = producer_->Sent("broadcast Ev " + c.sent);
  ASSERT_NE(handle, 0u);
  const std::vector<qvtest::QueueEntryView> queue = registry_.Queue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].Handle, handle);
  EXPECT_EQ(queue[0].DataSize, c.sent.size());
  EXPECT_EQ(queue[0].Listeners, std::vector<uint32_t>{listener_->Handle()});
  EXPECT_EQ(queue[0].SharedMemory != 0, c.inBlock);
  if (c.inBlock) {
    EXPECT_EQ(queue[0].Data.find("Qv/QvToken/"), 0u) << queue[0].Data;
  }

  ASSERT_EQ(listener_->Command("resume"), "ok");
  EXPECT_EQ(listener_->Next("received|"), Received(*producer_, c.delivered));
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
  EXPECT_TRUE(QueueEmpties());
}

INSTANTIATE_TEST_SUITE_P(Payloads, ManagerPayloadTest,
                         testing::Values(PayloadCase{"Long", Blanky(2000), Blanky(2000), true},
                                         PayloadCase{"LongWithOuterBlanks", " " + Blanky(1500) + " ",
                                                     " " + Blanky(1500) + " ", true},
                                         PayloadCase{"LargestInline", Blanky(1024), Blanky(1024), false},
                                         PayloadCase{"SmallestInBlock", Blanky(1025), Blanky(1025), true},
                                         // Inline text is read back trimmed.
                                         PayloadCase{"ShortWithLeadingBlank", " 123456789", "123456789", false}),
                         [](const testing::TestParamInfo<PayloadCase>& row) { return std::string(row.param.what); });

// A listener copies what was sent to it without the queue's lock, so another process's
// hold keeps back only the take that acknowledges it.
TEST_F(ManagerProcessTest, AnEventArrivesWhileAnotherProcessHoldsTheQueue) {
  StartPair();
  ASSERT_EQ(listener_->Command("pause"), "ok");
  const uint32_t handle = producer_->Sent("broadcast Ev held");
  TQvSWMR queueLock(ns_ + "/EventQueue$SWMR");
  ASSERT_TRUE(queueLock.LockForWriting(10000));
  ASSERT_EQ(listener_->Command("resume"), "ok");
  EXPECT_EQ(listener_->Next("received|"), Received(*producer_, "held"));
  queueLock.Unlock();
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
  EXPECT_TRUE(QueueEmpties());
}

TEST_F(ManagerProcessTest, TenBroadcastsTakenInOnePassArriveInOrderWithOneAcknowledgmentEach) {
  StartPair();
  ASSERT_EQ(listener_->Command("pause"), "ok");
  std::vector<uint32_t> handles;
  for (int i = 0; i < 10; ++i) handles.push_back(producer_->Sent("broadcast Ev n" + std::to_string(i)));
  ASSERT_EQ(listener_->Command("resume"), "ok");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(listener_->Next("received|"), Received(*producer_, "n" + std::to_string(i)));
  for (uint32_t handle : handles) EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
  EXPECT_TRUE(QueueEmpties());
}

TEST_F(ManagerProcessTest, ThousandsOfAcknowledgedBroadcastsLeaveNoEntryBehind) {
  StartPair();
  ASSERT_EQ(listener_->Command("mute"), "ok");
  ASSERT_EQ(producer_->Command("pingpong 2000 Ev some data"), "done|2000");
  EXPECT_EQ(listener_->Command("count"), "count|2000");
  EXPECT_TRUE(registry_.Queue().empty());
}

TEST_F(ManagerProcessTest, RegistrationNoticesGoOnlyToSubjectsThatAskForThem) {
  auto quiet = Start(false, "Quiet");
  auto watcher = Start(false, "Watcher");
  ASSERT_EQ(watcher->Command("set registered on"), "ok");
  ASSERT_EQ(watcher->Command("set unregistered on"), "ok");
  ASSERT_EQ(quiet->Command("pause"), "ok");
  ASSERT_EQ(watcher->Command("pause"), "ok");
  auto newcomer = Start(true, "Newcomer");
  const std::vector<qvtest::QueueEntryView> queue = registry_.Queue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].EventHandle, 0u);
  EXPECT_EQ(queue[0].ProducerHandle, newcomer->Handle());
  EXPECT_EQ(queue[0].Listeners, std::vector<uint32_t>{watcher->Handle()});

  ASSERT_EQ(watcher->Command("resume"), "ok");
  EXPECT_EQ(watcher->Next("registered|"), "registered|" + std::to_string(newcomer->Handle()) + "|Newcomer|1");
  // Nobody acknowledges a notice: its last recipient deletes it.
  EXPECT_TRUE(QueueEmpties());
  ASSERT_EQ(newcomer->Command("quit"), "bye");
  EXPECT_EQ(watcher->Next("unregistered|"), "unregistered|" + std::to_string(newcomer->Handle()) + "|Newcomer|1");
  EXPECT_TRUE(QueueEmpties());
}

struct ChangeCase {
  const char* before;
  const char* change;
  const char* callback;
};

class ManagerChangeTest : public ManagerProcessTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(ManagerChangeTest, EventChangesReachTheMatchingCallback) {
  const ChangeCase& c = GetParam();
  auto watcher = Start(false, "Watcher");
  for (const char* kind : {"published", "unpublished", "monitored", "ignored"})
    ASSERT_EQ(watcher->Command(std::string("set ") + kind + " on"), "ok");
  auto subject = Start(true, "Changer");
  if (*c.before) {
    ASSERT_EQ(subject->Command(std::string(c.before) + " Ev"), "ok");
  }
  ASSERT_EQ(subject->Command(std::string(c.change) + " Ev"), "ok");
  const std::string expected = std::string(c.callback) + "|" + std::to_string(subject->Handle()) + "|Changer|1|Ev";
  EXPECT_EQ(watcher->Next(std::string(c.callback) + "|"), expected);
  EXPECT_TRUE(QueueEmpties());
}

INSTANTIATE_TEST_SUITE_P(Changes, ManagerChangeTest,
                         testing::Values(ChangeCase{"", "publish", "published"}, ChangeCase{"", "monitor", "monitored"},
                                         ChangeCase{"publish", "unpublish", "unpublished"},
                                         ChangeCase{"monitor", "ignore", "ignored"}),
                         [](const testing::TestParamInfo<ChangeCase>& row) { return std::string(row.param.callback); });

TEST_F(ManagerProcessTest, AKilledListenerIsDroppedByTheNextSendThatWouldReachIt) {
  StartPair();
  auto second = Start(false, "Listener 2");
  ASSERT_EQ(second->Command("monitor Ev"), "ok");
  ASSERT_EQ(listener_->Command("pause"), "ok");
  const uint32_t first = producer_->Sent("broadcast Ev first");
  EXPECT_EQ(second->Next("received|"), Received(*producer_, "first"));
  const uint32_t dead = listener_->Handle();
  listener_->Kill();
  ASSERT_TRUE(registry_.HasSubject(dead));
  ASSERT_TRUE(registry_.Listens(dead));

  const uint32_t handle = producer_->Sent("broadcast Ev second");
  EXPECT_EQ(second->Next("received|"), Received(*producer_, "second"));
  // The first entry waited only for the dead one: the rescan completes it too.
  std::set<std::string> acknowledged;
  for (int i = 0; i < 2; ++i) acknowledged.insert(producer_->Next("eventsent|").value_or("none"));
  EXPECT_EQ(acknowledged, (std::set<std::string>{Acknowledged(first), Acknowledged(handle)}));
  EXPECT_FALSE(registry_.HasSubject(dead));
  EXPECT_EQ(registry_.MappingCount(dead), 0);
  // The rescan that the drop posted takes it off the entry it had still to take.
  EXPECT_TRUE(qvtest::Eventually([&] { return !registry_.Listens(dead); }));
}

// The only recipient dies before it takes the entry: the rescan that the next send
// posts empties it, and the producer must still learn that it is done.
TEST_F(ManagerProcessTest, AnEntryWhoseOnlyRecipientDiedIsAcknowledgedAfterTheRescan) {
  StartPair();
  ASSERT_EQ(listener_->Command("pause"), "ok");
  const uint32_t first = producer_->Sent("broadcast Ev never read");
  listener_->Kill();
  // Nobody monitors any more once the dead listener is dropped: handle 0 at once.
  EXPECT_EQ(producer_->Sent("broadcast Ev to nobody"), 0u);
  EXPECT_EQ(producer_->Next("eventsent|"), "eventsent|0|1|Ev");
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(first));
  EXPECT_TRUE(QueueEmpties());
}

// The producer left cleanly before its only recipient died without taking the entry:
// nobody is left to acknowledge, and the rescan deletes the emptied entry.
TEST_F(ManagerProcessTest, AnEntryOfAProducerThatLeftGoesWhenItsOnlyRecipientDies) {
  StartPair();
  // Keeps the registry (and its handle counters) alive while the others come and go.
  auto bystander = Start(false, "Bystander");
  ASSERT_EQ(listener_->Command("pause"), "ok");
  producer_->Sent("broadcast Ev never read");
  ASSERT_EQ(producer_->Command("quit"), "bye");
  listener_->Kill();
  ASSERT_FALSE(registry_.Queue().empty());
  // A newcomer's registration asks for the rescan that finds the dead listener.
  auto observer = Start(false, "Observer");
  EXPECT_TRUE(QueueEmpties());
}

// A sender keeps the notification events of its recipients open; that must neither wake
// a subject that took a dead one's place through the dead one's event, nor keep the
// dead one's event alive once its subject is purged.
TEST_F(ManagerProcessTest, KeptNotificationEventsFollowTheSubjectsThatComeAndGo) {
  StartPair();
  const uint32_t firstHandle = producer_->Sent("broadcast Ev first");
  EXPECT_EQ(listener_->Next("received|"), Received(*producer_, "first"));
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(firstHandle));
  const std::string deadEvent = registry_.Token(listener_->Handle()) + "$NotificationEvent";
  const uint32_t dead = listener_->Handle();
  listener_->Kill();
  auto next = Start(false, "Listener 2");
  ASSERT_EQ(next->Command("monitor Ev"), "ok");

  for (const char* data : {"second", "third"}) {
    const uint32_t handle = producer_->Sent(std::string("broadcast Ev ") + data);
    EXPECT_EQ(next->Next("received|"), Received(*producer_, data));
    EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
  }
  EXPECT_FALSE(registry_.HasSubject(dead));
  qv::TQvOwnedHandle event(win32::OpenEventA(win32::EVENT_MODIFY_STATE, win32::FALSE, deadEvent.c_str()));
  EXPECT_FALSE(event) << "the purged subject's event is still held open";
}

TEST_F(ManagerProcessTest, TheLastListenerDeletesTheEntryOfAKilledProducer) {
  StartPair();
  ASSERT_EQ(listener_->Command("pause"), "ok");
  producer_->Sent("broadcast Ev " + Blanky(2000));
  const uint32_t dead = producer_->Handle();
  producer_->Kill();
  ASSERT_EQ(listener_->Command("resume"), "ok");
  // The payload's block went with its sender: the event arrives without it.
  const std::optional<std::string> received = listener_->Next("received|");
  ASSERT_TRUE(received);
  EXPECT_EQ(SplitFields(*received).back(), "");
  EXPECT_TRUE(QueueEmpties());
  EXPECT_TRUE(qvtest::Eventually([&] { return !registry_.HasSubject(dead); }));

  auto next = Start(true, "Producer 2");
  ASSERT_EQ(next->Command("publish Ev"), "ok");
  const uint32_t handle = next->Sent("broadcast Ev still here");
  EXPECT_EQ(listener_->Next("received|"), Received(*next, "still here"));
  EXPECT_EQ(next->Next("eventsent|"), Acknowledged(handle));
}

TEST_F(ManagerProcessTest, AListenerThatLeavesStillCompletesTheEntriesItHadToTake) {
  StartPair();
  ASSERT_EQ(listener_->Command("pause"), "ok");
  const uint32_t handle = producer_->Sent("broadcast Ev never read");
  ASSERT_EQ(listener_->Command("quit"), "bye");
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
  EXPECT_TRUE(QueueEmpties());
}

TEST_F(ManagerProcessTest, ACallbackThatSendsLosesNothing) {
  auto greeter = Start(true, "Greeter");
  ASSERT_EQ(greeter->Command("publish Hello"), "ok");
  ASSERT_EQ(greeter->Command("set greet Hello"), "ok");
  // Both registrations reach the greeter in one pass.
  ASSERT_EQ(greeter->Command("pause"), "ok");
  auto first = Start(false, "Listener 1");
  auto second = Start(false, "Listener 2");
  ASSERT_EQ(greeter->Command("resume"), "ok");
  std::set<std::string> greetings, acknowledgments;
  for (ManagerPeer* guest : {first.get(), second.get()}) {
    const std::optional<std::string> greeted = greeter->Next("greeted|" + std::to_string(guest->Handle()) + "|");
    ASSERT_TRUE(greeted);
    greetings.insert("eventsent|" + SplitFields(*greeted)[2] + "|1|Hello");
    EXPECT_EQ(guest->Next("received|"),
              "received|" + std::to_string(greeter->Handle()) + "|Greeter|1|Hello|hello " + guest->Name());
  }
  for (int i = 0; i < 2; ++i) acknowledgments.insert(greeter->Next("eventsent|").value_or(""));
  EXPECT_EQ(acknowledgments, greetings);
  EXPECT_TRUE(QueueEmpties());
}

TEST_F(ManagerProcessTest, OthersSendWhileACallbackRuns) {
  StartPair();
  ASSERT_EQ(listener_->Command("set received hold"), "ok");
  const uint32_t first = producer_->Sent("broadcast Ev first");
  EXPECT_EQ(listener_->Next("received|"), Received(*producer_, "first"));
  // The listener is inside its callback now; the queue must be free for others.
  const uint32_t second = producer_->Sent("broadcast Ev second");
  EXPECT_NE(second, 0u);
  listener_->Send("go");
  EXPECT_TRUE(listener_->Next("released"));
  EXPECT_EQ(listener_->Next("received|"), Received(*producer_, "second"));
  listener_->Send("go");
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(first));
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(second));
  EXPECT_TRUE(QueueEmpties());
}

struct MalformedCase {
  const char* name;
  const char* text;
};

class ManagerMalformedTest : public ManagerProcessTest, public testing::WithParamInterface<MalformedCase> {};

TEST_P(ManagerMalformedTest, AMalformedInternalMessageIsReportedAndTakenOff) {
  StartPair();
  ASSERT_EQ(producer_->Command("inject " + std::to_string(listener_->Handle()) + " " + GetParam().text), "ok");
  const std::optional<std::string> error = listener_->Next("exception|");
  ASSERT_TRUE(error);
  EXPECT_TRUE(QueueEmpties());
  const uint32_t handle = producer_->Sent("broadcast Ev after");
  EXPECT_EQ(listener_->Next("received|"), Received(*producer_, "after"));
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
}

INSTANTIATE_TEST_SUITE_P(Texts, ManagerMalformedTest,
                         testing::Values(MalformedCase{"NoXml", "not xml at all"},
                                         MalformedCase{"RootIsNoS", "<Q><M>EventSent</M></Q>"},
                                         MalformedCase{"NegativeHandle", "<S><H>-5</H></S>"},
                                         // An acknowledgment of an entry that does not exist.
                                         MalformedCase{"AcknowledgesNoEntry", "<S><M>EventSent</M><H>999</H></S>"}),
                         [](const testing::TestParamInfo<MalformedCase>& row) { return std::string(row.param.name); });

TEST_F(ManagerProcessTest, MalformedTextIsReportedWithItsText) {
  StartPair();
  ASSERT_EQ(producer_->Command("inject " + std::to_string(listener_->Handle()) + " garbage"), "ok");
  EXPECT_EQ(listener_->Next("exception|"),
            "exception|Shared event manager received malformed internal message garbage.");
}

TEST_F(ManagerProcessTest, AnAcknowledgmentOfAMissingEntryIsReportedWithItsHandleAndCostsOnlyItself) {
  StartPair();
  ASSERT_EQ(producer_->Command("pause"), "ok");
  ASSERT_EQ(listener_->Command("pause"), "ok");
  const uint32_t handle = producer_->Sent("broadcast Ev acknowledged");
  // The bogus acknowledgment is queued ahead of the genuine one, and the producer takes both in one pass.
  ASSERT_EQ(listener_->Command("inject " + std::to_string(producer_->Handle()) + " <S><M>EventSent</M><H>999</H></S>"),
            "ok");
  ASSERT_EQ(listener_->Command("resume"), "ok");
  ASSERT_EQ(listener_->Next("received|"), Received(*producer_, "acknowledged"));
  ASSERT_EQ(producer_->Command("resume"), "ok");
  EXPECT_EQ(producer_->Next("exception|"), "exception|Trying to remove unexisting event queue entry 999.");
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
  EXPECT_TRUE(QueueEmpties());
}

TEST_F(ManagerProcessTest, AnAcknowledgmentOfAnEntryStillToBeTakenDeletesItUndelivered) {
  StartPair();
  ASSERT_EQ(listener_->Command("pause"), "ok");
  const std::string target = std::to_string(listener_->Handle());
  // Entry handles come from one counter: an ignored message shows where it stands.
  ASSERT_EQ(producer_->Command("inject " + target + " <S><M>Ignored</M></S>"), "ok");
  const std::vector<qvtest::QueueEntryView> queued = registry_.Queue();
  ASSERT_EQ(queued.size(), 1u);
  const uint32_t next = queued.front().Handle + 2;
  ASSERT_EQ(producer_->Command("inject " + target + " <S><M>EventSent</M><H>" + std::to_string(next) + "</H></S>"),
            "ok");
  ASSERT_EQ(producer_->Sent("broadcast Ev never"), next);
  ASSERT_EQ(listener_->Command("resume"), "ok");
  EXPECT_TRUE(QueueEmpties());
  const uint32_t handle = producer_->Sent("broadcast Ev after");
  EXPECT_EQ(listener_->Next("received|"), Received(*producer_, "after"));
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
}

// A paused listener lets the producer fill the queue; when it resumes, the
// acknowledgments it owes do not all fit. Those that do not are not dropped: their
// entries wait until the queue has room again, and every send is acknowledged once.
TEST_F(ManagerProcessTest, AcknowledgmentsThatFindTheQueueFullStillReachTheirSender) {
  StartPair();
  ASSERT_EQ(listener_->Command("pause"), "ok");
  ASSERT_EQ(listener_->Command("mute"), "ok");
  const std::string data(1000, 'x');
  std::vector<uint32_t> handles;
  for (std::string reply; (reply = producer_->Command("broadcast Ev " + data)).rfind("sent|", 0) == 0;)
    handles.push_back(static_cast<uint32_t>(std::stoul(reply.substr(5))));
  ASSERT_GT(handles.size(), 50u);
  ASSERT_EQ(listener_->Command("resume"), "ok");
  std::set<std::string> acknowledged;
  for (size_t i = 0; i < handles.size(); ++i)
    if (std::optional<std::string> line = producer_->Next("eventsent|")) acknowledged.insert(*line);
  std::set<std::string> expected;
  for (uint32_t handle : handles) expected.insert(Acknowledged(handle));
  EXPECT_EQ(acknowledged, expected);
  EXPECT_TRUE(QueueEmpties());
  EXPECT_EQ(listener_->Command("count"), "count|" + std::to_string(handles.size())) << "each delivered once";
}

// The manager is freed inside the first of three deliveries of one pass: the pass stops
// there, and the process ends normally (a sanitizer build catches any use after free).
// The pass had taken all three entries, so their sender is still woken to learn so.
TEST_F(ManagerProcessTest, ACallbackMayDestroyItsManager) {
  StartPair();
  ASSERT_EQ(listener_->Command("pause"), "ok");
  std::vector<uint32_t> handles;
  for (const char* data : {"one", "two", "three"})
    handles.push_back(producer_->Sent(std::string("broadcast Ev ") + data));
  ASSERT_EQ(listener_->Command("set received destroy"), "ok");
  listener_->Send("resume");
  EXPECT_EQ(listener_->Next("received|"), Received(*producer_, "one"));
  EXPECT_TRUE(listener_->Next("destroyed"));
  EXPECT_EQ(listener_->Wait(), 0);
  EXPECT_FALSE(listener_->Next("received|", 200));
  for (uint32_t handle : handles) EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
  EXPECT_TRUE(QueueEmpties());
}

TEST_F(ManagerProcessTest, ACallbackThatRaisesCostsOnlyItsOwnDelivery) {
  StartPair();
  ASSERT_EQ(listener_->Command("set received throw"), "ok");
  ASSERT_EQ(listener_->Command("pause"), "ok");
  std::vector<uint32_t> handles;
  for (int i = 0; i < 3; ++i) handles.push_back(producer_->Sent("broadcast Ev r" + std::to_string(i)));
  ASSERT_EQ(listener_->Command("resume"), "ok");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(listener_->Next("received|"), Received(*producer_, "r" + std::to_string(i)));
    EXPECT_EQ(listener_->Next("exception|"), "exception|callback failed for r" + std::to_string(i));
  }
  for (uint32_t handle : handles) EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
  EXPECT_TRUE(QueueEmpties());
}

// Two listeners of one broadcast, one of them held inside its callback: the other's take
// does not complete the send; it is acknowledged once the held callback has returned, or,
// when its listener dies in it, once the sender has found that recipient dead.
class ManagerHeldCallbackTest : public ManagerProcessTest, public testing::WithParamInterface<bool> {};

TEST_P(ManagerHeldCallbackTest, TheSendIsAcknowledgedOnlyAfterTheCallbackReturnedOrItsListenerDied) {
  const bool dies = GetParam();
  StartPair();
  std::unique_ptr<ManagerPeer> other = Start(false, "Listener 2");
  ASSERT_EQ(other->Command("monitor Ev"), "ok");
  ASSERT_EQ(listener_->Command("set received hold"), "ok");
  const uint32_t handle = producer_->Sent("broadcast Ev held");
  EXPECT_EQ(listener_->Next("received|"), Received(*producer_, "held"));
  EXPECT_EQ(other->Next("received|"), Received(*producer_, "held"));
  EXPECT_FALSE(producer_->Next("eventsent|", 500)) << "acknowledged while a callback still runs";
  if (dies) {
    listener_->Kill();
  } else {
    listener_->Send("go");
    EXPECT_TRUE(listener_->Next("released"));
  }
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
  EXPECT_TRUE(QueueEmpties());
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ManagerHeldCallbackTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "ListenerDiesInIt" : "CallbackReturns");
                         });

// A listener killed before it took its entry, in a namespace where nothing else happens:
// its sender, while it waits, finds out by itself that the recipient is gone, and the
// rescan that follows acknowledges the send and clears the dead away.
TEST_F(ManagerProcessTest, ASenderWaitingOnADeadListenerInAQuietNamespaceIsAcknowledged) {
  StartPair();
  ASSERT_EQ(listener_->Command("pause"), "ok");
  const uint32_t handle = producer_->Sent("broadcast Ev never taken");
  const uint32_t dead = listener_->Handle();
  listener_->Kill();
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
  EXPECT_TRUE(QueueEmpties());
  EXPECT_FALSE(registry_.HasSubject(dead));
}

// A subject that ends without ever dispatching its messages still runs the rescan that
// its registration asked for, and so clears away a subject killed before.
TEST_F(ManagerProcessTest, AShortLivedSubjectRunsItsRescanBeforeItEnds) {
  StartPair();
  const uint32_t dead = listener_->Handle();
  listener_->Kill();
  ASSERT_TRUE(registry_.HasSubject(dead));
  qvtest::ChildProcess shortLived("static_manager_peer", {ns_});
  ASSERT_TRUE(shortLived.NextWithPrefix("ready|"));
  EXPECT_EQ(shortLived.Wait(), 0);
  EXPECT_FALSE(registry_.HasSubject(dead));
  EXPECT_EQ(registry_.MappingCount(dead), 0);
}

// Static destruction runs in the reverse order of construction, and the platform builds
// its tables on first use, after a static that owns a manager: the manager still
// unregisters at exit, with the tables it needs.
TEST_F(ManagerProcessTest, AManagerDestroyedWithTheStaticsAtExitStillUnregisters) {
  qvtest::ChildProcess holder("static_manager_peer", {ns_});
  const std::optional<std::string> ready = holder.NextWithPrefix("ready|");
  ASSERT_TRUE(ready);
  EXPECT_EQ(holder.Wait(), 0);
  const auto subject = static_cast<uint32_t>(std::stoul(SplitFields(*ready)[1]));
  EXPECT_FALSE(registry_.HasSubject(subject));
  EXPECT_EQ(registry_.MappingCount(subject), 0);
}

// Every account can write the queue block. What one process wrote there that names no
// subject, or names an entry twice, must cost only that entry, be reported once, and
// leave the rest of the queue to be delivered once to everybody.
struct HostileQueueCase {
  const char* name;
  // Edits the queue text, which holds the broadcast's entry (its text and handle given).
  std::function<std::string(std::string queue, const std::string& entry, uint32_t handle, const std::string& listener)>
      edit;
  // The report, after "Event queue <block>: ", for the broadcast's handle; "" for none.
  std::function<std::string(uint32_t handle)> report;
};

void PrintTo(const HostileQueueCase& c, std::ostream* os) { *os << c.name; }

class ManagerHostileQueueTest : public ManagerProcessTest, public testing::WithParamInterface<HostileQueueCase> {};

TEST_P(ManagerHostileQueueTest, TheBadEntryIsDroppedAndReportedOnceAndTheRestIsDeliveredOnce) {
  const HostileQueueCase& c = GetParam();
  StartPair();
  std::unique_ptr<ManagerPeer> other = Start(false, "Listener 2");
  ASSERT_EQ(other->Command("monitor Ev"), "ok");
  ASSERT_EQ(listener_->Command("pause"), "ok");
  ASSERT_EQ(other->Command("pause"), "ok");
  const uint32_t handle = producer_->Sent("broadcast Ev first");
  EditQueue([&](const std::string& queue) {
    const size_t begin = queue.find("<EQE>");
    const std::string entry = queue.substr(begin, queue.find("</EQE>") + 6 - begin);
    return c.edit(queue, entry, handle, "<L>" + std::to_string(listener_->Handle()) + "</L>");
  });
  ASSERT_EQ(listener_->Command("resume"), "ok");
  ASSERT_EQ(other->Command("resume"), "ok");
  EXPECT_EQ(listener_->Next("received|"), Received(*producer_, "first"));
  EXPECT_EQ(other->Next("received|"), Received(*producer_, "first"));
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
  EXPECT_TRUE(QueueEmpties());

  std::vector<std::string> reports;
  for (ManagerPeer* peer : {producer_.get(), listener_.get(), other.get()})
    while (std::optional<std::string> report = peer->Next("exception|", 300)) reports.push_back(*report);
  const std::string expected = c.report(handle);
  if (expected.empty()) EXPECT_EQ(reports, std::vector<std::string>{});
  else EXPECT_EQ(reports, std::vector<std::string>{"exception|Event queue " + ns_ + "/EventQueue: " + expected});
  EXPECT_FALSE(listener_->Next("received|", 300)) << "delivered twice";

  const uint32_t after = producer_->Sent("broadcast Ev after");
  EXPECT_EQ(listener_->Next("received|"), Received(*producer_, "after"));
  EXPECT_EQ(other->Next("received|"), Received(*producer_, "after"));
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(after));
}

// A queue whose text does not parse is reported once per change of the block, and its
// listener then waits for the next wake-up instead of trying again at once: each
// wake-up costs it one message, where a listener that retried at once would handle
// thousands in the same while.
TEST_F(ManagerProcessTest, AQueueThatDoesNotParseIsReportedOncePerChangeAndWaitedOut) {
  StartPair();
  const std::string corrupted = "exception|Shared memory " + ns_ + "/EventQueue: Shared memory block is corrupted";
  std::string saved;
  EditQueue([&](const std::string& queue) {
    saved = queue;
    return "<Torn><Item";
  });
  Wake(*listener_);
  EXPECT_EQ(listener_->Next("exception|"), corrupted);
  const long before = Reached(*listener_, "Manager.Message");
  for (int i = 0; i < 3; ++i) Wake(*listener_);
  EXPECT_FALSE(listener_->Next("exception|", 300)) << "reported twice for one change";
  EXPECT_LE(Reached(*listener_, "Manager.Message") - before, 3);

  EditQueue([](const std::string&) { return "<Torn><Item><"; });
  Wake(*listener_);
  EXPECT_EQ(listener_->Next("exception|"), corrupted) << "a change that still does not parse";
  EditQueue([&](const std::string&) { return saved; });
  const uint32_t handle = producer_->Sent("broadcast Ev mended");
  EXPECT_EQ(listener_->Next("received|"), Received(*producer_, "mended"));
  EXPECT_EQ(producer_->Next("eventsent|"), Acknowledged(handle));
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  return text.replace(text.find(what), what.size(), with);
}

std::string HandleElement(uint32_t handle) { return "<H>" + std::to_string(handle) + "</H>"; }

INSTANTIATE_TEST_SUITE_P(
    Edits, ManagerHostileQueueTest,
    testing::Values(
        // Ahead of the broadcast's entry, so that every pass meets it first.
        HostileQueueCase{"ListenerThatIsNoHandle",
                         [](std::string queue, const std::string& entry, uint32_t handle, const std::string& listener) {
                           const std::string bad = Replaced(Replaced(entry, "<Ls>", "<Ls><L>x</L>" + listener),
                                                            HandleElement(handle), HandleElement(handle + 1000));
                           return Replaced(queue, entry, bad + entry);
                         },
                         [](uint32_t handle) {
                           return "entry " + std::to_string(handle + 1000) +
                                  " was deleted, since a listener of it is no subject handle.";
                         }},
        HostileQueueCase{"HandleOfAnEntryBefore",
                         [](std::string queue, const std::string& entry, uint32_t, const std::string&) {
                           return Replaced(queue, entry, entry + Replaced(entry, "<D>first", "<D>copy"));
                         },
                         [](uint32_t handle) {
                           return "entry " + std::to_string(handle) +
                                  " was deleted, since an entry before it has the same handle.";
                         }},
        HostileQueueCase{"ListenerListedTwice",
                         [](std::string queue, const std::string&, uint32_t, const std::string& listener) {
                           return Replaced(queue, listener, listener + listener);
                         },
                         [](uint32_t) { return std::string(); }}),
    [](const testing::TestParamInfo<HostileQueueCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qv

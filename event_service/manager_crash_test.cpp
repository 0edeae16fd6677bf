// Subjects killed with SIGKILL at random moments, each replaced by a newcomer: every
// broadcast of a survivor is still acknowledged, notices about the dead are taken or
// purged, and the queue ends empty. Subjects killed while they unregister leave nothing
// behind once a rescan has run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "event_service/ManagerTestSupport.h"
#include "event_service/RegistryTestSupport.h"

namespace qv {
namespace {

using qvtest::ManagerPeer;
using Peers = std::vector<std::unique_ptr<ManagerPeer>>;

// A namespace, a schedule of random pauses and victims (its seed is in every failure),
// and the subjects that come and go in it.
class ManagerCrashTest : public ::testing::Test {
protected:
  std::unique_ptr<ManagerPeer> Start(bool isProducer, const std::string& kind) {
    return std::make_unique<ManagerPeer>(ns_, isProducer, kind + " " + std::to_string(++started_));
  }
  // A producer of Ev that has begun a run of acknowledged broadcasts (the run ends at
  // once when nobody monitors Ev).
  std::unique_ptr<ManagerPeer> StartProducer(int broadcasts) {
    auto producer = Start(true, "Producer");
    EXPECT_EQ(producer->Command("publish Ev"), "ok");
    producer->Send("pingpong " + std::to_string(broadcasts) + " Ev " + producer->Name());
    return producer;
  }
  // A listener of Ev that only counts what it receives.
  std::unique_ptr<ManagerPeer> StartListener() {
    auto listener = Start(false, "Listener");
    EXPECT_EQ(listener->Command("monitor Ev"), "ok");
    EXPECT_EQ(listener->Command("mute"), "ok");
    return listener;
  }
  void PauseAWhile(unsigned leastMs, unsigned spreadMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(leastMs + random_() % spreadMs));
  }
  std::unique_ptr<ManagerPeer>& Pick(Peers& peers) { return peers[random_() % peers.size()]; }

  void ExpectRunComplete(ManagerPeer& producer, int broadcasts) {
    EXPECT_EQ(producer.Next("done|", 60000), "done|" + std::to_string(broadcasts)) << producer.Name() << "\n"
                                                                                   << DescribeQueue();
  }
  void ExpectQueueEndsEmpty() {
    EXPECT_TRUE(qvtest::Eventually([&] { return registry_.Queue().empty(); })) << DescribeQueue();
  }

  const unsigned seed_ = std::random_device{}();
  ::testing::ScopedTrace trace_{__FILE__, __LINE__, "seed " + std::to_string(seed_)};
  std::mt19937 random_{seed_};

private:
  std::string DescribeQueue() {
    std::string text;
    for (const qvtest::QueueEntryView& entry : registry_.Queue()) {
      text += "entry " + std::to_string(entry.Handle) + " event " + std::to_string(entry.EventHandle) + " from " +
              std::to_string(entry.ProducerHandle) + " waits for";
      for (uint32_t listener : entry.Listeners) text += " " + std::to_string(listener);
      text += "\n";
    }
    return text;
  }

  const std::string ns_ = qvtest::UniqueName("Qv/Test/ManagerCrash/");
  qvtest::RegistryView registry_{ns_};
  int started_ = 0;
};

TEST_F(ManagerCrashTest, BroadcastsOutliveListenersKilledAtRandomMoments) {
  constexpr int kBroadcasts = 1500;
  Peers listeners;
  for (int i = 0; i < 3; ++i) listeners.push_back(StartListener());
  auto producer = StartProducer(kBroadcasts);
  for (int kill = 0; kill < 30; ++kill) {
    PauseAWhile(2, 30);
    auto& victim = Pick(listeners);
    victim->Kill();
    // The newcomer's registration asks for the rescan that finds the dead one.
    victim = StartListener();
  }
  ExpectRunComplete(*producer, kBroadcasts);
  ExpectQueueEndsEmpty();
}

// Producers die too, in the middle of their runs, with entries pending and passes under
// way; listeners take what they left, and the survivors' runs end complete.
TEST_F(ManagerCrashTest, SurvivorsFinishWhileProducersAndListenersAreKilled) {
  constexpr int kBroadcasts = 600;
  Peers listeners, producers;
  for (int i = 0; i < 3; ++i) listeners.push_back(StartListener());
  for (int i = 0; i < 2; ++i) producers.push_back(StartProducer(kBroadcasts));
  for (int kill = 0; kill < 20; ++kill) {
    PauseAWhile(5, 40);
    const bool producer = random_() % 2 == 0;
    auto& victim = Pick(producer ? producers : listeners);
    victim->Kill();
    victim = producer ? StartProducer(kBroadcasts) : StartListener();
  }
  for (auto& producer : producers) ExpectRunComplete(*producer, kBroadcasts);
  ExpectQueueEndsEmpty();
}

// Subjects that want to hear of registrations come and go, some killed, some leaving
// cleanly: the notices about them are taken or purged, and the queue ends empty.
TEST_F(ManagerCrashTest, RegistrationNoticesOutliveSubjectsThatComeAndGo) {
  auto start = [&] {
    auto subject = Start(random_() % 2 == 0, "Subject");
    EXPECT_EQ(subject->Command("set registered on"), "ok");
    EXPECT_EQ(subject->Command("set unregistered on"), "ok");
    return subject;
  };
  Peers subjects;
  for (int i = 0; i < 4; ++i) subjects.push_back(start());
  for (int round = 0; round < 40; ++round) {
    auto& victim = Pick(subjects);
    if (random_() % 2 == 0) victim->Kill();
    else EXPECT_EQ(victim->Command("quit"), "bye");
    victim = start();
  }
  for (auto& subject : subjects) EXPECT_EQ(subject->Command("publish Ev"), "ok");
  ExpectQueueEndsEmpty();
}

// A namespace with a producer of Ev and a listener that monitors it, whose subjects are
// killed at named points.
class StopPointCrashTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(producer_.Command("publish Ev"), "ok");
    ASSERT_EQ(listener_.Command("monitor Ev"), "ok");
    ASSERT_EQ(registry_.MappingCount(listener_.Handle()), 1);
  }

  const std::string ns_ = qvtest::UniqueName("Qv/Test/StopPointCrash/");
  qvtest::RegistryView registry_{ns_};
  ManagerPeer producer_{ns_, true, "Producer"};
  ManagerPeer listener_{ns_, false, "Listener"};
};

// Killed between the two steps of unregistering: its mappings are gone already, and the
// record, whose token went with the process, goes with the next rescan.
TEST_F(StopPointCrashTest, SubjectKilledWhileUnregisteringLeavesNothingAfterARescan) {
  ASSERT_EQ(listener_.Command("stop-at Manager.Unregister.Unmapped"), "ok");
  listener_.Send("quit");
  ASSERT_TRUE(listener_.Next("stopped Manager.Unregister.Unmapped"));
  listener_.Kill();
  EXPECT_EQ(registry_.MappingCount(listener_.Handle()), 0);
  EXPECT_TRUE(registry_.HasSubject(listener_.Handle())) << "killed before its record went";
  EXPECT_EQ(producer_.Command("broadcast Ev x"), "sent|0") << "nobody monitors Ev any more";
  ManagerPeer newcomer(ns_, false, "Newcomer");  // its registration asks for a rescan
  EXPECT_TRUE(qvtest::Eventually([&] { return !registry_.HasSubject(listener_.Handle()); }));
}

// Mappings whose subject's record is gone, as a process of an older build leaves them
// when killed while it unregisters, or a send that could not remove them: the rescan
// that the send which drops the missing recipient asks for removes them.
TEST_F(StopPointCrashTest, RescanRemovesMappingsWhoseSubjectIsGone) {
  listener_.Kill();
  {
    qvtest::Registry registry(ns_);
    ASSERT_TRUE(registry.subjects.UnregisterSubject(listener_.Handle()));
  }
  EXPECT_EQ(producer_.Command("broadcast Ev x"), "sent|0");
  EXPECT_TRUE(qvtest::Eventually([&] { return registry_.MappingCount(listener_.Handle()) == 0; }));
  EXPECT_EQ(registry_.MappingCount(producer_.Handle()), 1) << "the living keep theirs";
}

// A rescan that the broadcaster of Ev2 runs once its broadcast finds the listener dead,
// the listener still listed on the producer's entry of Ev.
class RescanCrashTest : public StopPointCrashTest {
protected:
  void SetUp() override {
    StopPointCrashTest::SetUp();
    ASSERT_EQ(rescanner_.Command("publish Ev2"), "ok");
    ASSERT_EQ(listener_.Command("monitor Ev2"), "ok");
    ASSERT_EQ(listener_.Command("pause"), "ok");
    sent_ = producer_.Sent("broadcast Ev x");
    listener_.Kill();
  }
  void StopRescannerAt(const std::string& point) {
    ASSERT_EQ(rescanner_.Command("stop-at " + point), "ok");
    EXPECT_EQ(rescanner_.Command("broadcast Ev2 y"), "sent|0");
    ASSERT_TRUE(rescanner_.Next("stopped " + point));
  }
  bool QueueEmpty() { return registry_.Queue().empty(); }

  ManagerPeer rescanner_{ns_, true, "Rescanner"};
  uint32_t sent_ = 0;
};

class RescanKilled : public RescanCrashTest, public ::testing::WithParamInterface<const char*> {};

// Killed inside its hold of the queue, the rescan changed nothing; killed after it, it
// had queued the acknowledgment with the change. Either way the next rescan acknowledges.
TEST_P(RescanKilled, LeavesTheSenderOfTheDeadListenersEntryToBeAcknowledged) {
  StopRescannerAt(GetParam());
  rescanner_.Kill();
  ManagerPeer newcomer(ns_, false, "Newcomer");  // its registration asks for a rescan
  EXPECT_TRUE(producer_.Next("eventsent|" + std::to_string(sent_) + "|"));
  EXPECT_TRUE(qvtest::Eventually([&] { return QueueEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(Moments, RescanKilled,
                         ::testing::Values("Manager.Rescan.Emptied", "Manager.Rescan.Acknowledged"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                           const std::string point = row.param;
                           return point.substr(point.rfind('.') + 1);
                         });

// The sender dies after the rescan collected the dead: its entry, emptied now, is
// deleted instead of acknowledged, and its record goes with the rescan that follows.
TEST_F(RescanCrashTest, EntryOfASenderThatDiedDuringTheRescanIsDeleted) {
  StopRescannerAt("Manager.Rescan.Collected");
  producer_.Kill();
  rescanner_.Continue();
  EXPECT_TRUE(qvtest::Eventually([&] { return QueueEmpty() && !registry_.HasSubject(producer_.Handle()); }));
  EXPECT_EQ(registry_.MappingCount(producer_.Handle()), 0);
}

// An entry emptied before, whose sender is no longer registered, is never emptied
// again: a rescan deletes it.
TEST_F(StopPointCrashTest, RescanDeletesEmptiedEntriesOfSendersNoLongerRegistered) {
  {
    qvtest::Registry registry(ns_);
    TQvSEHandle entry = 0;
    ASSERT_TRUE(registry.queue.AddEntry(1, 4242, "x", 1, TQvSEHandleList(), 0, entry));
  }
  ASSERT_EQ(registry_.Queue().size(), 1u);
  ManagerPeer newcomer(ns_, false, "Newcomer");
  EXPECT_TRUE(qvtest::Eventually([&] { return registry_.Queue().empty(); }));
}

}  // namespace
}  // namespace qv

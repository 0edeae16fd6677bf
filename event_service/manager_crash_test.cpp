// Subjects killed with SIGKILL at random moments, each replaced by a newcomer: every
// broadcast of a survivor is still acknowledged, notices about the dead are taken or
// purged, and the queue ends empty.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "event_service/ManagerTestSupport.h"

namespace qv {
namespace {

using qvtest::ManagerPeer;

std::string DescribeQueue(qvtest::RegistryView& registry) {
  std::string text;
  for (const qvtest::QueueEntryView& entry : registry.Queue()) {
    text += "entry " + std::to_string(entry.Handle) + " event " + std::to_string(entry.EventHandle) + " from " +
            std::to_string(entry.ProducerHandle) + " waits for";
    for (uint32_t listener : entry.Listeners) text += " " + std::to_string(listener);
    text += "\n";
  }
  return text;
}

TEST(ManagerCrashTest, BroadcastsOutliveListenersKilledAtRandomMoments) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string ns = qvtest::UniqueName("Qv/Test/ManagerCrash/");
  qvtest::RegistryView registry(ns);
  auto producer = std::make_unique<ManagerPeer>(ns, true, "Producer");
  ASSERT_EQ(producer->Command("publish Ev"), "ok");
  int started = 0;
  auto startListener = [&] {
    auto listener = std::make_unique<ManagerPeer>(ns, false, "Listener " + std::to_string(++started));
    EXPECT_EQ(listener->Command("monitor Ev"), "ok");
    EXPECT_EQ(listener->Command("mute"), "ok");
    return listener;
  };
  std::vector<std::unique_ptr<ManagerPeer>> listeners;
  for (int i = 0; i < 3; ++i) listeners.push_back(startListener());

  constexpr int kBroadcasts = 1500;
  producer->Send("pingpong " + std::to_string(kBroadcasts) + " Ev some data");
  for (int kill = 0; kill < 30; ++kill) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 30));
    auto& victim = listeners[random() % listeners.size()];
    victim->Kill();
    // The newcomer's registration asks for the rescan that finds the dead one.
    victim = startListener();
  }
  EXPECT_EQ(producer->Next("done|", 60000), "done|" + std::to_string(kBroadcasts)) << DescribeQueue(registry);
  EXPECT_TRUE(qvtest::Eventually([&] { return registry.Queue().empty(); })) << DescribeQueue(registry);
}

// Producers die too, in the middle of their runs, with entries pending and passes under
// way; listeners take what they left, and the survivors' runs end complete.
TEST(ManagerCrashTest, SurvivorsFinishWhileProducersAndListenersAreKilled) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string ns = qvtest::UniqueName("Qv/Test/ManagerCrash/");
  qvtest::RegistryView registry(ns);
  int started = 0;
  constexpr int kBroadcasts = 600;
  auto startProducer = [&] {
    auto producer = std::make_unique<ManagerPeer>(ns, true, "Producer " + std::to_string(++started));
    EXPECT_EQ(producer->Command("publish Ev"), "ok");
    producer->Send("pingpong " + std::to_string(kBroadcasts) + " Ev " + producer->Name());
    return producer;
  };
  auto startListener = [&] {
    auto listener = std::make_unique<ManagerPeer>(ns, false, "Listener " + std::to_string(++started));
    EXPECT_EQ(listener->Command("monitor Ev"), "ok");
    EXPECT_EQ(listener->Command("mute"), "ok");
    return listener;
  };
  std::vector<std::unique_ptr<ManagerPeer>> listeners, producers;
  for (int i = 0; i < 3; ++i) listeners.push_back(startListener());
  for (int i = 0; i < 2; ++i) producers.push_back(startProducer());

  for (int kill = 0; kill < 20; ++kill) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
    const bool producer = random() % 2 == 0;
    auto& group = producer ? producers : listeners;
    auto& victim = group[random() % group.size()];
    victim->Kill();
    victim = producer ? startProducer() : startListener();
  }
  for (auto& producer : producers)
    EXPECT_EQ(producer->Next("done|", 60000), "done|" + std::to_string(kBroadcasts))
        << producer->Name() << "\n" << DescribeQueue(registry);
  EXPECT_TRUE(qvtest::Eventually([&] { return registry.Queue().empty(); })) << DescribeQueue(registry);
}

// Subjects that want to hear of registrations come and go, some killed, some leaving
// cleanly: the notices about them are taken or purged, and the queue ends empty.
TEST(ManagerCrashTest, RegistrationNoticesOutliveSubjectsThatComeAndGo) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string ns = qvtest::UniqueName("Qv/Test/ManagerCrash/");
  qvtest::RegistryView registry(ns);
  int started = 0;
  auto start = [&] {
    auto subject = std::make_unique<ManagerPeer>(ns, random() % 2 == 0, "Subject " + std::to_string(++started));
    EXPECT_EQ(subject->Command("set registered on"), "ok");
    EXPECT_EQ(subject->Command("set unregistered on"), "ok");
    return subject;
  };
  std::vector<std::unique_ptr<ManagerPeer>> subjects;
  for (int i = 0; i < 4; ++i) subjects.push_back(start());
  for (int round = 0; round < 40; ++round) {
    auto& victim = subjects[random() % subjects.size()];
    if (random() % 2 == 0) victim->Kill();
    else EXPECT_EQ(victim->Command("quit"), "bye");
    victim = start();
  }
  for (auto& subject : subjects) EXPECT_EQ(subject->Command("publish Ev"), "ok");
  EXPECT_TRUE(qvtest::Eventually([&] { return registry.Queue().empty(); })) << DescribeQueue(registry);
}

}  // namespace
}  // namespace qv

// Subjects whose processes die, found by the others without anybody sending to them, and
// the notice of each purge: every subject that asked for unregistration notices hears of
// each dead subject once, whoever purged it, as it would have of its unregistration.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "event_service/ManagerTestSupport.h"
#include "tests/support/QvTestProcess.h"

namespace qv {
namespace {

using qvtest::ManagerPeer;

std::string Notice(uint32_t handle, const std::string& name, bool isProducer) {
  return "unregistered|" + std::to_string(handle) + "|" + name + (isProducer ? "|1" : "|0");
}

class ManagerPurgeTest : public testing::Test {
protected:
  std::unique_ptr<ManagerPeer> StartWatcher(const std::string& name) {
    auto watcher = std::make_unique<ManagerPeer>(ns_, false, name);
    EXPECT_EQ(watcher->Command("set unregistered on"), "ok");
    return watcher;
  }
  // A subject that registers and leaves: its notice, the line that ends NoticesBefore.
  std::string NewcomerCameAndWent() {
    ManagerPeer newcomer(ns_, true, "Newcomer");
    EXPECT_EQ(newcomer.Command("quit"), "bye");
    return Notice(newcomer.Handle(), "Newcomer", true);
  }
  // The notices the watcher printed since the lines already waited for, up to `last`: a
  // notice owed before `last` and given twice would be among them.
  static std::multiset<std::string> NoticesBefore(ManagerPeer& watcher, const std::string& last) {
    std::multiset<std::string> notices;
    for (auto line = watcher.Next("unregistered|"); line && *line != last; line = watcher.Next("unregistered|"))
      notices.insert(*line);
    return notices;
  }

  const std::string ns_ = qvtest::UniqueName("Qv/Test/ManagerPurge/");
  qvtest::RegistryView registry_{ns_};
};

struct VictimCase {
  const char* name;
  bool isProducer;
};

class ManagerKilledSubjectTest : public ManagerPurgeTest, public testing::WithParamInterface<VictimCase> {};

TEST_P(ManagerKilledSubjectTest, IsAnnouncedOnceToEveryWatcherWithoutAnySend) {
  auto first = StartWatcher("Watcher 1");
  auto second = StartWatcher("Watcher 2");
  ManagerPeer victim(ns_, GetParam().isProducer, GetParam().name);
  const std::string notice = Notice(victim.Handle(), victim.Name(), GetParam().isProducer);
  victim.Kill();
  for (ManagerPeer* watcher : {first.get(), second.get()}) EXPECT_EQ(watcher->Next("unregistered|"), notice);
  EXPECT_FALSE(registry_.HasSubject(victim.Handle()));

  const std::string last = NewcomerCameAndWent();
  for (ManagerPeer* watcher : {first.get(), second.get()})
    EXPECT_EQ(NoticesBefore(*watcher, last).count(notice), 0u) << watcher->Name() << " was told twice";
}

INSTANTIATE_TEST_SUITE_P(Roles, ManagerKilledSubjectTest,
                         testing::Values(VictimCase{"Producer 2", true}, VictimCase{"Listener 2", false}),
                         [](const testing::TestParamInfo<VictimCase>& row) {
                           return row.param.isProducer ? std::string("Producer") : std::string("Listener");
                         });

// Fifty subjects of one process die together: one rescan purges them all, and each is
// announced once.
TEST_F(ManagerPurgeTest, SubjectsKilledTogetherAreAnnouncedOnceEach) {
  constexpr uint32_t kCrowd = 50;
  auto first = StartWatcher("Watcher 1");
  auto second = StartWatcher("Watcher 2");
  qvtest::ChildProcess crowd("crowd_peer", {ns_, std::to_string(kCrowd), "Crowd "});
  const auto ready = crowd.NextWithPrefix("ready|", 30000);
  ASSERT_TRUE(ready);
  const uint32_t firstHandle = static_cast<uint32_t>(std::stoul(qvtest::SplitFields(*ready)[1]));
  std::multiset<std::string> expected;
  for (uint32_t i = 0; i < kCrowd; ++i)
    expected.insert(Notice(firstHandle + i, "Crowd " + std::to_string(i + 1), false));
  crowd.Kill();
  crowd.Wait();

  std::multiset<std::string> heard[2];
  ManagerPeer* watchers[2] = {first.get(), second.get()};
  for (int w = 0; w < 2; ++w)
    for (uint32_t i = 0; i < kCrowd; ++i) heard[w].insert(watchers[w]->Next("unregistered|").value_or("none"));
  const std::string last = NewcomerCameAndWent();
  for (int w = 0; w < 2; ++w) {
    heard[w].merge(NoticesBefore(*watchers[w], last));
    EXPECT_EQ(heard[w], expected) << watchers[w]->Name();
  }
}

// A send that finds its recipient dead purges it on the way: that purge is announced as
// well, though the sender itself asked for no notices and the watcher was busy meanwhile.
TEST_F(ManagerPurgeTest, APurgeBySendIsAnnouncedToo) {
  auto watcher = StartWatcher("Watcher");
  ManagerPeer producer(ns_, true, "Producer");
  ASSERT_EQ(producer.Command("publish Ev"), "ok");
  ManagerPeer victim(ns_, false, "Victim");
  ASSERT_EQ(victim.Command("monitor Ev"), "ok");
  ASSERT_EQ(watcher->Command("pause"), "ok");
  victim.Kill();
  EXPECT_EQ(producer.Sent("broadcast Ev to the dead"), 0u);
  EXPECT_FALSE(registry_.HasSubject(victim.Handle()));
  ASSERT_EQ(watcher->Command("resume"), "ok");
  EXPECT_EQ(watcher->Next("unregistered|"), Notice(victim.Handle(), "Victim", false));
}

}  // namespace
}  // namespace qv

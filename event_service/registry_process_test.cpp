// The registry shared by several processes: handles from the shared counters, events
// found by any process, and the purge of subjects whose process was killed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "event_service/RegistryPeer.h"
#include "event_service/RegistryTestSupport.h"

namespace qv {
namespace {

using qvtest::Handles;
using qvtest::Items;
using qvtest::RegistryPeer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RegistryProcessTest : public ::testing::Test {
protected:
  std::string nameSpace = qvtest::UniqueName("Qv/Test/Registry/");
  qvtest::Registry r{nameSpace};
};

// Each process's handles increase, and together they are 1..n without a gap or a repeat.
void ExpectInterleavedCount(const std::vector<TQvSEHandle>& a, const std::vector<TQvSEHandle>& b) {
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
  EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));
  std::set<TQvSEHandle> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  ASSERT_EQ(all.size(), a.size() + b.size());
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), a.size() + b.size());
}

TEST_F(RegistryProcessTest, TwoProcessesShareCountersAndEvents) {
  RegistryPeer a(nameSpace), b(nameSpace);
  a.Send("register 40 a 0");
  b.Send("register 40 b 1");
  const std::vector<TQvSEHandle> aSubjects = RegistryPeer::Handles(a.Answer("register"));
  ExpectInterleavedCount(aSubjects, RegistryPeer::Handles(b.Answer("register")));
  EXPECT_EQ(r.subjects.CurrentList()->Count(), 80);

  a.Send("entries 30 1 1 5 3");
  b.Send("entries 30 1 2 4");
  ExpectInterleavedCount(RegistryPeer::Handles(a.Answer("entries")), RegistryPeer::Handles(b.Answer("entries")));
  EXPECT_EQ(r.queue.CurrentList()->Count(), 60);

  // A second registration by the same name and token adds nothing.
  EXPECT_EQ(a.Expect("register 1 a 0"), std::to_string(aSubjects.at(0)));
  EXPECT_EQ(r.subjects.CurrentList()->Count(), 80);

  a.Send("events 30 Event");
  b.Send("events 30 Other");
  ExpectInterleavedCount(RegistryPeer::Handles(a.Answer("events")), RegistryPeer::Handles(b.Answer("events")));
  // Names are found whatever their case, by whichever process asks.
  EXPECT_EQ(b.Expect("events 1 EVENT"), std::to_string(r.events.GetEventHandle("event0")));
  EXPECT_EQ(r.events.FindOrCreateEvent("Third"), 61u);
}

TEST_F(RegistryProcessTest, SubjectsOfAKilledProcessArePurged) {
  ASSERT_EQ(r.Register("alive"), 1u);
  TQvSEHandle doomed = 0;
  {
    RegistryPeer peer(nameSpace);
    doomed = RegistryPeer::Handles(peer.Expect("register 1 doomed 1")).at(0);
    ASSERT_EQ(doomed, 2u);
    ASSERT_EQ(peer.Expect("events 2 Event"), "1 2");
    peer.Expect("map 2 1 1");
    peer.Expect("map 2 2 0");
    ASSERT_TRUE(r.mappings.AddMapping(1, 1, false));
    ASSERT_EQ(peer.Expect("entries 1 1 2 2"), "1");    // from the doomed subject to itself
    ASSERT_EQ(peer.Expect("entries 1 1 2 1 2"), "2");  // from it to both
    TQvSEHandle entry = 0;
    ASSERT_TRUE(r.queue.AddEntry(2, 1, "x", 1, Handles({2}), 0, entry));  // to it
    ASSERT_EQ(entry, 3u);

    TQvSEHandleList dead = Handles({99});
    ASSERT_TRUE(r.subjects.CollectDeadSubjects(dead));
    EXPECT_THAT(Items(dead), IsEmpty());
    peer.Child().Kill(SIGKILL);
    peer.Child().Wait();
  }

  TQvSEHandleList dead;
  ASSERT_TRUE(r.subjects.CollectDeadSubjects(dead));
  EXPECT_THAT(Items(dead), ElementsAre(doomed));

  TQvSEHandleList recipients = Handles({1, doomed, 8});
  r.subjects.RemoveDeadRecipients(recipients);
  EXPECT_THAT(Items(recipients), ElementsAre(1u));
  EXPECT_EQ(r.link.rescans, 1);
  EXPECT_EQ(r.subjects.GetSubjectName(doomed), "");
  EXPECT_EQ(r.subjects.CurrentList()->Count(), 1);
  ASSERT_EQ(r.mappings.CurrentList()->Count(), 1);
  EXPECT_EQ(r.mappings.CurrentList()->Items(0)->SubjectHandle(), 1u);

  // Nobody dead is left among the recipients: no rescan is asked for.
  r.subjects.RemoveDeadRecipients(recipients);
  EXPECT_EQ(r.link.rescans, 1);

  TQvSEEventSentNotices eventSent;
  ASSERT_TRUE(r.queue.RemoveSubjects(dead, eventSent));
  // Entry 3 lost its only recipient: its living sender must now be told.
  EXPECT_THAT(eventSent, ElementsAre(TQvSEEventSentNotice{1, 3}));
  TQvSEEventQueueList& queue = *r.queue.CurrentList();
  ASSERT_EQ(queue.Count(), 2);
  EXPECT_EQ(queue.Items(0)->Handle(), 2u);
  EXPECT_EQ(queue.Items(0)->Listeners().IndexOfHandle(1), 0);
  EXPECT_EQ(queue.Items(0)->Listeners().Count(), 1);
  EXPECT_EQ(queue.Items(1)->Handle(), 3u);
  EXPECT_EQ(queue.Items(1)->Listeners().Count(), 0);
}

TEST_F(RegistryProcessTest, WithdrawingTheLastListenerOfADeadSenderDeletesTheEntry) {
  ASSERT_EQ(r.Register("listener"), 1u);
  {
    RegistryPeer peer(nameSpace);
    ASSERT_EQ(peer.Expect("register 1 sender 1"), "2");
    ASSERT_EQ(peer.Expect("entries 2 1 2 1"), "1 2");
    peer.Child().Kill(SIGKILL);
    peer.Child().Wait();
  }
  TQvSEEventSentNotices eventSent;
  ASSERT_TRUE(r.queue.WithdrawListener(1, eventSent));
  EXPECT_THAT(eventSent, IsEmpty());
  EXPECT_EQ(r.queue.CurrentList()->Count(), 0);
  EXPECT_EQ(r.link.rescans, 2);
}

}  // namespace
}  // namespace qv

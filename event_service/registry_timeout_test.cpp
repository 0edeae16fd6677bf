// Registry blocks that another process holds past the time-out: every table operation
// reports error 1 naming the block and the time-out, and the counters raise; a block
// whose text does not parse is reported as corrupted instead. Most cases
// run with short time-outs; the defaults are read back, not waited for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "event_service/QvSENotificationEventName.h"
#include "event_service/RegistryPeer.h"
#include "event_service/RegistryTestSupport.h"
#include "qvsharedevents/Classes.h"
#include "qvsharedevents/QvOwnedHandle.h"
#include "sync/QvSecurity.h"

namespace qv {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using qvtest::Handles;
using qvtest::Items;
using qvtest::RegistryPeer;
using ::testing::ElementsAre;

// The two time-outs differ so that a message quoting the wrong one, the tables' for the counters'
// or the reverse, fails the comparison.
constexpr qvtest::Timeouts kShort{200, 100};

// Builds the whole expected message. The block is its full name, namespace included, not just the
// table's.
std::string NotAcquired(const std::string& block, uint32_t timeout) {
  return "Failed to acquire shared memory " + block + " in " + std::to_string(timeout) + " milliseconds.";
}

// The peer takes the blocks and the test's own registry runs into them. Any setup that needs a
// block must come before Hold, as operations after it can only time out until the peer releases
// it.
class HeldBlockTest : public ::testing::Test {
protected:
  // May be called for several tables in one test; the peer then holds them all at once.
  void Hold(const std::string& table, uint32_t maxSize) {
    holder.Expect("hold " + nameSpace + "/" + table + " " + std::to_string(maxSize));
  }

  // Declared before holder, which is built from it.
  std::string nameSpace = qvtest::UniqueName("Qv/Test/Registry/");
  RegistryPeer holder{nameSpace};
};

struct OperationCase {
  // Also used as the suffix of the test name, so it must be unique and made only of letters,
  // digits and underscores. That is why the RemoveSubjects cases carry their table in the name.
  std::string name;
  std::string table;
  uint32_t maxSize;
  // Runs the operation; returns its success and the table whose error state tells why.
  std::function<bool(qvtest::Registry&, const TQvManagedClass*&)> run;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case by name instead
// of dumping its bytes.
void PrintTo(const OperationCase& c, std::ostream* out) { *out << c.name; }

std::vector<OperationCase> Operations() {
  using R = qvtest::Registry;
  using T = const TQvManagedClass*&;
  const uint32_t subjects = TQvSESubjects::kMaxSize, events = TQvSEEvents::kMaxSize;
  const uint32_t mappings = TQvSESEMappings::kMaxSize, queue = TQvSEEventQueue::kMaxSize;
  // The lambdas capture nothing and run long after this function has returned, so the arguments
  // they fill must have static storage. The cases share them, and none depends on what they hold.
  static TQvSEHandleList set;
  static rtl::TStringList names;
  static TQvSEEventSentNotices notices;
  return {
      {"RegisterSubject", "Subjects", subjects,
       [](R& r, T t) {
         // The table is handed out before the operation starts, so the test can read its error
         // state however the call ends. The other cases do the same.
         t = &r.subjects;
         // Registration answers with a handle, where 0 means failure, so it is turned into a plain
         // success flag.
         return r.Register("s") != 0;
       }},
      {"UnregisterSubject", "Subjects", subjects,
       [](R& r, T t) {
         t = &r.subjects;
         return r.subjects.UnregisterSubject(1);
       }},
      {"SetInterest", "Subjects", subjects,
       [](R& r, T t) {
         t = &r.subjects;
         return r.subjects.SetInterest(1, 16);
       }},
      {"CollectDeadSubjects", "Subjects", subjects,
       [](R& r, T t) {
         t = &r.subjects;
         return r.subjects.CollectDeadSubjects(set);
       }},
      {"RemoveSubjectsOfSubjects", "Subjects", subjects,
       [](R& r, T t) {
         t = &r.subjects;
         return r.subjects.RemoveSubjects(set);
       }},
      {"GetSubjectsByInterest", "Subjects", subjects,
       [](R& r, T t) {
         t = &r.subjects;
         return r.subjects.GetSubjectsByInterest(0, set);
       }},
      {"GetSubjectNames", "Subjects", subjects,
       [](R& r, T t) {
         t = &r.subjects;
         return r.subjects.GetSubjectNames(names, true, true);
       }},
      // A subject this object does not know yet needs the block.
      {"NotifySubjects", "Subjects", subjects,
       [](R& r, T t) {
         t = &r.subjects;
         return r.subjects.NotifySubjects(Handles({1}));
       }},
      {"FindOrCreateEvent", "Events", events,
       [](R& r, T t) {
         t = &r.events;
         // As with registration, a handle of 0 is the failure.
         return r.events.FindOrCreateEvent("e") != 0;
       }},
      {"GetEventNames", "Events", events,
       [](R& r, T t) {
         t = &r.events;
         return r.events.GetEventNames(names);
       }},
      {"AddMapping", "SEMappings", mappings,
       [](R& r, T t) {
         t = &r.mappings;
         return r.mappings.AddMapping(1, 1, true);
       }},
      {"RemoveMapping", "SEMappings", mappings,
       [](R& r, T t) {
         t = &r.mappings;
         return r.mappings.RemoveMapping(1, 1);
       }},
      {"RemoveSubjectMappings", "SEMappings", mappings,
       [](R& r, T t) {
         t = &r.mappings;
         return r.mappings.RemoveSubjectMappings(1);
       }},
      {"RemoveSubjectsOfMappings", "SEMappings", mappings,
       [](R& r, T t) {
         t = &r.mappings;
         return r.mappings.RemoveSubjects(set);
       }},
      {"GetSubjectEvents", "SEMappings", mappings,
       [](R& r, T t) {
         t = &r.mappings;
         // The last argument asks for the current list. The cached one could be answered without
         // the block, and nothing would fail.
         return r.mappings.GetSubjectEvents(1, set, true, true, false);
       }},
      {"GetEventListeners", "SEMappings", mappings,
       [](R& r, T t) {
         t = &r.mappings;
         return r.mappings.GetEventListeners(1, set);
       }},
      {"MappingExists", "SEMappings", mappings,
       [](R& r, T t) {
         t = &r.mappings;
         bool exists = true;
         // exists starts as true and is part of the result: the case counts as failed only if the
         // call returns false and also sets exists to false.
         return r.mappings.MappingExists(1, 1, exists, false) || exists;
       }},
      {"AddEntry", "EventQueue", queue,
       [](R& r, T t) {
         t = &r.queue;
         TQvSEHandle entry = 99;
         // The same check for an output: 99 must have been replaced by 0, or the case would look
         // successful.
         return r.queue.AddEntry(1, 1, "d", 1, Handles({2}), 0, entry) || entry != 0;
       }},
      {"RemoveEntry", "EventQueue", queue,
       [](R& r, T t) {
         t = &r.queue;
         TQvSEHandle event = 0;
         uint32_t sharedMemory = 0;
         return r.queue.RemoveEntry(1, event, sharedMemory);
       }},
      {"RemoveSubjectsOfQueue", "EventQueue", queue,
       [](R& r, T t) {
         t = &r.queue;
         return r.queue.RemoveSubjects(set, notices);
       }},
      {"WithdrawListener", "EventQueue", queue,
       [](R& r, T t) {
         t = &r.queue;
         return r.queue.WithdrawListener(1, notices);
       }},
  };
}

class HeldBlockOperationTest : public HeldBlockTest, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(HeldBlockOperationTest, ReportsErrorOne) {
  // Built before the block is taken, so that it is the operation under test that meets the held
  // block.
  qvtest::Registry r(nameSpace, kShort);
  Hold(GetParam().table, GetParam().maxSize);
  const TQvManagedClass* table = nullptr;
  EXPECT_FALSE(GetParam().run(r, table));
  // Guards the two reads below, which go through the pointer.
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->LastError(), 1);
  EXPECT_EQ(table->LastErrorMessage(), NotAcquired(nameSpace + "/" + GetParam().table, kShort.tables));
}

// The suite's cases apply to each TEST_P of the fixture, including the one defined further down.
INSTANTIATE_TEST_SUITE_P(EveryOperation, HeldBlockOperationTest, ::testing::ValuesIn(Operations()),
                         [](const auto& row) { return row.param.name; });

// A block whose text does not parse fails at once, and says so rather than time out.
TEST_P(HeldBlockOperationTest, ReportsErrorOneForAnUnparsableBlock) {
  const std::string block = nameSpace + "/" + GetParam().table;
  {
    // The inner scope closes this object before the registry is made, so the operation finds the
    // block free and only its text at fault.
    TQvSharedMemory raw(block, 0, GetParam().maxSize, true);
    ASSERT_TRUE(raw.Acquire(true, 1000));
    // Drops any earlier content first; the text is then written raw, so no document is built or
    // checked on the way.
    raw.AsStream().SetSize(0);
    // The 11 characters are the 6 of the first tag and the 5 of a second one that breaks off
    // before its closing bracket.
    raw.AsStream().WriteBuffer("<Torn><Item", 11);
    raw.Release();
  }
  qvtest::Registry r(nameSpace, kShort);
  const TQvManagedClass* table = nullptr;
  EXPECT_FALSE(GetParam().run(r, table));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->LastError(), 1);
  // The error number is 1 here as well; only the message tells a corrupted block from a time-out.
  EXPECT_EQ(table->LastErrorMessage(), "Shared memory " + block + ": Shared memory block is corrupted");
}

TEST_F(HeldBlockTest, LookupsAndThePurgeYieldNothingAndRecordNothing) {
  // These rows exist in the blocks, so the empty answers below come from the blocks being held and
  // not from missing data.
  qvtest::Registry other(nameSpace);
  ASSERT_EQ(other.Register("registered elsewhere"), 1u);
  ASSERT_EQ(other.events.FindOrCreateEvent("created elsewhere"), 1u);
  // Made after the rows were written and never used to read them, so its cached lists are empty
  // and each lookup has to turn to a held block.
  qvtest::Registry r(nameSpace, kShort);
  Hold("Subjects", TQvSESubjects::kMaxSize);
  Hold("Events", TQvSEEvents::kMaxSize);
  EXPECT_EQ(r.subjects.GetSubjectName(1), "");
  EXPECT_EQ(r.subjects.GetSubjectToken(1), "");
  EXPECT_EQ(r.events.GetEventHandle("created elsewhere"), 0u);
  EXPECT_EQ(r.events.GetEventName(1), "");
  TQvSEHandleList recipients = Handles({1, 5});
  r.subjects.RemoveDeadRecipients(recipients);
  // Neither recipient is dropped, not even 5, which was never registered: without the block nobody
  // can be shown to be dead, and a recipient is removed only on proof.
  EXPECT_THAT(Items(recipients), ElementsAre(1u, 5u));
  EXPECT_EQ(r.link.rescans, 0);
  // Lookups answer with an empty value and leave the error state alone, unlike the operations
  // tested above.
  EXPECT_EQ(r.subjects.LastError(), 0);
  EXPECT_EQ(r.events.LastError(), 0);
}

// A subject's token never changes: the subjects this object knows are woken, and found
// alive, without the block.
TEST_F(HeldBlockTest, KnownSubjectsAreWokenAndFoundAliveWhileTheBlockIsHeld) {
  qvtest::Registry r(nameSpace, kShort);
  // Must come before Hold: registering is what makes the subject and its token known to this
  // object.
  ASSERT_EQ(r.Register("alive"), 1u);
  // Stands in for a running subject: the event carries the name derived from its token, and its
  // existence is what makes the subject count as alive.
  const TQvOwnedHandle event(CreateEventAllAccess(true, false, NotificationEventName(r.token.Token())));
  ASSERT_TRUE(event);
  Hold("Subjects", TQvSESubjects::kMaxSize);
  EXPECT_TRUE(r.subjects.NotifySubjects(Handles({1})));
  EXPECT_EQ(win32::WaitForSingleObject(event.get(), 0), win32::WAIT_OBJECT_0);
  TQvSEHandleList recipients = Handles({1});
  r.subjects.RemoveDeadRecipients(recipients);
  EXPECT_THAT(Items(recipients), ElementsAre(1u));
}

TEST_F(HeldBlockTest, AcquireQueueGivesNothingAndRecordsNothing) {
  qvtest::Registry r(nameSpace, kShort);
  Hold("EventQueue", TQvSEEventQueue::kMaxSize);
  // The null result is the only sign of failure here, so a caller cannot learn the reason from
  // LastError.
  EXPECT_EQ(r.queue.AcquireQueue(), nullptr);
  EXPECT_EQ(r.queue.LastError(), 0);
}

// A counter that cannot be had passes out of the operation that needed it, which leaves
// its own block as it was and lets it go.
TEST_F(HeldBlockTest, HeldCountersRaiseOutOfRegistrationAndQueueingLeavingNoTrace) {
  qvtest::Registry r(nameSpace, kShort);
  TQvSEHandle entry = 0;
  ASSERT_EQ(r.Register("first"), 1u);
  ASSERT_TRUE(r.queue.AddEntry(1, 1, "d", 1, Handles({2}), 0, entry));
  const std::string subjectsBefore = qvtest::BlockText(r.subjects.BlockName(), TQvSESubjects::kMaxSize);
  const std::string queueBefore = qvtest::BlockText(r.queue.BlockName(), TQvSEEventQueue::kMaxSize);
  Hold("Counters", TQvSECounters::kMaxSize);
  const std::string message = NotAcquired(nameSpace + "/Counters", kShort.counters);
  EXPECT_THAT([&] { r.Register("s"); }, ThrowsMessage<EQvSharedEventManager>(StrEq(message)));
  entry = 99;
  EXPECT_THAT([&] { (void)r.queue.AddEntry(1, 1, "d", 1, Handles({2}), 0, entry); },
              ThrowsMessage<EQvSharedEventManager>(StrEq(message)));
  EXPECT_EQ(entry, 0u);
  EXPECT_EQ(qvtest::BlockText(r.subjects.BlockName(), TQvSESubjects::kMaxSize), subjectsBefore);
  EXPECT_EQ(qvtest::BlockText(r.queue.BlockName(), TQvSEEventQueue::kMaxSize), queueBefore);

  holder.Expect("release");
  EXPECT_EQ(r.Register("s"), 2u);
  ASSERT_TRUE(r.queue.AddEntry(1, 1, "d", 1, Handles({2}), 0, entry));
  EXPECT_EQ(entry, 2u);
}

// Those with another way when no handle comes (a pass's acknowledgments, which then go
// the long way) get the refusal as a result, nothing queued and nothing recorded.
TEST_F(HeldBlockTest, HeldCountersAreARefusalForThoseWhoTryAndLeaveNoTrace) {
  qvtest::Registry r(nameSpace, kShort);
  TQvSEHandle entry = 0;
  ASSERT_TRUE(r.queue.AddEntry(1, 1, "d", 1, Handles({2}), 0, entry));
  const std::string queueBefore = qvtest::BlockText(r.queue.BlockName(), TQvSEEventQueue::kMaxSize);
  Hold("Counters", TQvSECounters::kMaxSize);
  EXPECT_EQ(r.counters.TryNextValues("EQ", 2).Refusal, TQvSECounters::TRefusal::NotAcquired);
  std::vector<TQvSENewEntry> entries{{1, 1, "d", 1, Handles({2}), 0}, {0, 1, "m", 1, Handles({3}), 0}};
  const TQvSEEventQueue::TAdded added = r.queue.TryAddEntries(entries);
  EXPECT_EQ(added.Result, TQvSEEventQueue::TAdded::TResult::NoHandles);
  EXPECT_EQ(added.Handles, TQvSECounters::TRefusal::NotAcquired);
  EXPECT_EQ(entries[0].EntryHandle, 0u);
  EXPECT_EQ(entries[1].EntryHandle, 0u);
  EXPECT_EQ(r.queue.LastError(), 0);
  EXPECT_EQ(qvtest::BlockText(r.queue.BlockName(), TQvSEEventQueue::kMaxSize), queueBefore);

  holder.Expect("release");
  EXPECT_EQ(r.queue.TryAddEntries(entries).Result, TQvSEEventQueue::TAdded::TResult::Queued);
  EXPECT_EQ(entries[0].EntryHandle, 2u);
  EXPECT_EQ(entries[1].EntryHandle, 3u);
}

TEST_F(HeldBlockTest, AHoldOfAQueueHeldElsewhereIsBusyAndRunsNeitherWay) {
  qvtest::Registry r(nameSpace, kShort);
  Hold("EventQueue", TQvSEEventQueue::kMaxSize);
  bool ran = false;
  EXPECT_EQ(r.queue.Hold(
                [&](const TQvSEQueueCodec&) {
                  ran = true;
                  return TQvSEEventQueue::TTextWork{TQvSEEventQueue::TTextWork::TKind::Unchanged};
                },
                [&](TQvSEEventQueueList&) {
                  ran = true;
                  return false;
                }),
            TQvSEEventQueue::THeld::Busy);
  EXPECT_FALSE(ran);
  EXPECT_EQ(r.queue.LastError(), 0);
}

// The defaults are read back rather than waited for: the short cases above show that
// the time-out a table holds is the one it waits and reports. The tables are made as the
// manager makes them, without a time-out of their own.
TEST(RegistryDefaultTimeouts, AreThirtySecondsForTheCountersAndTenForEveryTable) {
  const std::string nameSpace = qvtest::UniqueName("Qv/Test/Registry/");
  qvtest::TestManagerLink link;
  // The order of these declarations matters: subjects needs the counters, the mappings and the
  // link, and the queue needs subjects, so each must exist before the object built on it.
  TQvSECounters counters(nameSpace);
  TQvSEEvents events(nameSpace);
  TQvSESEMappings mappings(nameSpace);
  TQvSESubjects subjects(nameSpace, counters, mappings, link);
  TQvSEEventQueue queue(nameSpace, counters, subjects, link);
  EXPECT_EQ(counters.Timeout(), 30000u);
  EXPECT_EQ(events.Timeout(), 10000u);
  EXPECT_EQ(mappings.Timeout(), 10000u);
  EXPECT_EQ(subjects.Timeout(), 10000u);
  EXPECT_EQ(queue.Timeout(), 10000u);
}

}  // namespace
}  // namespace qv

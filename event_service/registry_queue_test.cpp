// The event queue in one process: entries and their listeners, removal, withdrawal of a
// subject that goes away, and a queue whose block is full.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "event_service/RegistryTestSupport.h"
#include "qvsharedevents/Win32.h"
#include "tests/support/QvTestProcess.h"

namespace qv {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using qvtest::Handles;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class QueueTest : public ::testing::Test {
protected:
  TQvSEHandle Add(TQvSEHandle event, std::initializer_list<TQvSEHandle> recipients, std::string_view data = "d") {
    TQvSEHandle entry = 0;
    EXPECT_TRUE(r.queue.AddEntry(event, sender, data, 0, Handles(recipients), 0, entry)) << r.queue.LastErrorMessage();
    return entry;
  }
  std::vector<TQvSEHandle> ListenersOf(TQvSEHandle entry) {
    std::vector<TQvSEHandle> handles;
    TQvSEEventQueueEntry* item = r.queue.CurrentList()->FindEntry(entry);
    if (!item) return {0};
    for (int32_t i = 0; i < item->Listeners().Count(); ++i) handles.push_back(item->Listeners().Items(i)->Handle());
    return handles;
  }
  std::vector<TQvSEHandle> Entries() {
    std::vector<TQvSEHandle> handles;
    TQvSEEventQueueList& list = *r.queue.CurrentList();
    for (int32_t i = 0; i < list.Count(); ++i) handles.push_back(list.Items(i)->Handle());
    return handles;
  }
  std::string QueueText() { return qvtest::BlockText(r.queue.BlockName(), TQvSEEventQueue::kMaxSize); }
  // Writes the entries in at the end of the queue's text, as another process may.
  void AppendElsewhere(const std::string& entries) {
    const std::string text = QueueText(), end = "</EQ></EQT>";
    ASSERT_TRUE(text.ends_with("</EQE>" + end));
    qvtest::SetBlockText(r.queue.BlockName(), TQvSEEventQueue::kMaxSize,
                         text.substr(0, text.size() - end.size()) + entries + end);
  }
  // What work reports through the application's exception handler.
  template <typename Work>
  std::vector<std::string> Reports(Work work) {
    std::vector<std::string> reports;
    win32::SetApplicationExceptionHandler([&](const std::exception& error) { reports.push_back(error.what()); });
    work();
    win32::SetApplicationExceptionHandler({});
    return reports;
  }
  static constexpr char kBadEntry[] =
      "<EQE><Ls><L>x</L></Ls><H>50</H><EH>1</EH><PH>1</PH><D>bad</D><DS>0</DS><SM>0</SM></EQE>";
  static constexpr char kGoodEntry[] =
      "<EQE><Ls><L>4</L></Ls><H>51</H><EH>1</EH><PH>1</PH><D>good</D><DS>0</DS><SM>0</SM></EQE>";

  std::string nameSpace = qvtest::UniqueName("Qv/Test/Registry/");
  qvtest::Registry r{nameSpace};
  TQvSEHandle sender = r.Register("sender", true);
};

// Entries written in at the end of the queue by another process, after this object
// wrote it last, are checked as a load of the whole queue checks them: a copied handle
// or a listener that is no number costs only that entry, reported in queue order, and
// the entries this object had are kept.
TEST_F(QueueTest, EntriesAppendedElsewhereAreCheckedAsInAWholeQueue) {
  Add(1, {2}, "first");
  Add(1, {3});
  TQvSEEventSentNotices eventSent;
  ASSERT_TRUE(r.queue.WithdrawListener(99, eventSent));  // written back by this object
  const std::string written = QueueText();
  const std::string first = written.substr(written.find("<EQE>"), written.find("</EQE>") + 6 - written.find("<EQE>"));
  ASSERT_NO_FATAL_FAILURE(AppendElsewhere(first.substr(0, first.find("<D>")) + "<D>copy</D>" +
                                          first.substr(first.find("<DS>")) + kBadEntry + kGoodEntry));

  bool withdrawn = false;
  const std::vector<std::string> reports = Reports([&] { withdrawn = r.queue.WithdrawListener(99, eventSent); });
  ASSERT_TRUE(withdrawn);
  const std::string block = "Event queue " + r.queue.BlockName() + ": ";
  EXPECT_THAT(reports, ElementsAre(block + "entry 1 was deleted, since an entry before it has the same handle.",
                                   block + "entry 50 was deleted, since a listener of it is no subject handle."));
  EXPECT_THAT(Entries(), ElementsAre(1u, 2u, 51u));
  EXPECT_EQ(r.queue.CurrentList()->FindEntry(1)->Data(), "first");
  EXPECT_THAT(ListenersOf(51), ElementsAre(4u));
}

// A read between two such appends checks nothing: the write after them checks both.
TEST_F(QueueTest, EntriesAppendedBeforeAReadAreCheckedByTheNextWrite) {
  Add(1, {2});
  TQvSEEventSentNotices eventSent;
  ASSERT_TRUE(r.queue.WithdrawListener(99, eventSent));
  ASSERT_NO_FATAL_FAILURE(AppendElsewhere(kBadEntry));
  ASSERT_NE(nullptr, r.queue.CurrentList());
  ASSERT_NO_FATAL_FAILURE(AppendElsewhere(kGoodEntry));

  bool withdrawn = false;
  const std::vector<std::string> reports = Reports([&] { withdrawn = r.queue.WithdrawListener(99, eventSent); });
  ASSERT_TRUE(withdrawn);
  EXPECT_THAT(reports, ElementsAre("Event queue " + r.queue.BlockName() +
                                   ": entry 50 was deleted, since a listener of it is no subject handle."));
  EXPECT_THAT(Entries(), ElementsAre(1u, 51u));
}

// A hold that changes nothing leaves the block alone, unless its acquisition took a bad
// entry out: that must reach the block, or every later load would find it again.
TEST_F(QueueTest, AHoldThatChangesNothingWritesOnlyWhatItsAcquisitionMended) {
  Add(1, {2});
  TQvSEEventSentNotices eventSent;
  ASSERT_TRUE(r.queue.WithdrawListener(99, eventSent));
  const std::string written = QueueText();
  auto holdUnchanged = [&] {
    ASSERT_NE(nullptr, r.queue.AcquireQueue());
    r.queue.ReleaseQueueUnchanged();
  };
  ASSERT_NO_FATAL_FAILURE(AppendElsewhere(kBadEntry));
  const std::vector<std::string> reports = Reports([&] {
    holdUnchanged();
    holdUnchanged();
  });
  EXPECT_EQ(written, QueueText());
  EXPECT_EQ(1u, reports.size());
}

// A read without the lock that would have to drop an entry gives no list: only a hold can
// write the drop, and it drops and reports it, once.
TEST_F(QueueTest, AReadWithoutTheLockLeavesADropToTheNextHold) {
  Add(1, {2});
  ASSERT_NE(nullptr, r.queue.ReadQueueWithoutLock());
  ASSERT_NO_FATAL_FAILURE(AppendElsewhere(kBadEntry));
  std::vector<std::string> reports = Reports([&] { EXPECT_EQ(nullptr, r.queue.ReadQueueWithoutLock()); });
  EXPECT_THAT(reports, IsEmpty());

  reports = Reports([&] {
    ASSERT_NE(nullptr, r.queue.AcquireQueue());
    r.queue.ReleaseQueueUnchanged();
  });
  EXPECT_THAT(reports, ElementsAre("Event queue " + r.queue.BlockName() +
                                   ": entry 50 was deleted, since a listener of it is no subject handle."));
  reports = Reports([&] {
    TQvSEEventQueueList* list = r.queue.ReadQueueWithoutLock();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(nullptr, list->FindEntry(50));
    EXPECT_NE(nullptr, list->FindEntry(1));
  });
  EXPECT_THAT(reports, IsEmpty());
}

TEST_F(QueueTest, EntriesGetIncreasingHandlesAndAscendingListeners) {
  EXPECT_EQ(Add(1, {9, 2, 5}), 1u);
  EXPECT_EQ(Add(1, {}), 2u);
  EXPECT_THAT(ListenersOf(1), ElementsAre(2u, 5u, 9u));
  EXPECT_THAT(ListenersOf(2), IsEmpty());
}

TEST_F(QueueTest, RemoveEntryTwiceRaisesWithTheHandleAndReleasesTheBlock) {
  TQvSEHandle entry = Add(3, {2});
  TQvSEHandle event = 0;
  uint32_t sharedMemory = 9;
  ASSERT_TRUE(r.queue.RemoveEntry(entry, event, sharedMemory));
  EXPECT_EQ(event, 3u);
  EXPECT_EQ(sharedMemory, 0u);
  EXPECT_THAT([&] { (void)r.queue.RemoveEntry(entry, event, sharedMemory); },
              ThrowsMessage<EQvSharedEventManager>(
                  StrEq("Trying to remove unexisting event queue entry " + std::to_string(entry) + ".")));
  EXPECT_EQ(Add(3, {2}), entry + 1);
}

TEST_F(QueueTest, WithdrawListenerTakesTheSubjectOffWithoutDelivering) {
  const TQvSEHandle shared = Add(1, {2, 3});
  Add(0, {2});  // an internal message
  const TQvSEHandle last = Add(1, {2});
  const TQvSEHandle other = Add(1, {3});
  TQvSEEventSentNotices eventSent{{7, 7}};
  ASSERT_TRUE(r.queue.WithdrawListener(2, eventSent));
  // The sender of the event entry that nobody has still to take learns it as after a
  // delivery; an internal message nobody has still to take is gone.
  EXPECT_THAT(eventSent, ElementsAre(TQvSEEventSentNotice{sender, last}));
  EXPECT_THAT(Entries(), ElementsAre(shared, last, other));
  EXPECT_THAT(ListenersOf(shared), ElementsAre(3u));
  EXPECT_THAT(ListenersOf(last), IsEmpty());
  EXPECT_THAT(ListenersOf(other), ElementsAre(3u));
  EXPECT_EQ(r.link.rescans, 0);

  const std::string before = QueueText();
  ASSERT_TRUE(r.queue.WithdrawListener(2, eventSent));
  EXPECT_THAT(eventSent, IsEmpty());
  EXPECT_EQ(QueueText(), before);
}

TEST_F(QueueTest, WithdrawListenerReportsInQueueOrder) {
  const TQvSEHandle first = Add(1, {2});
  const TQvSEHandle second = Add(4, {2});
  TQvSEEventSentNotices eventSent;
  ASSERT_TRUE(r.queue.WithdrawListener(2, eventSent));
  EXPECT_THAT(eventSent, ElementsAre(TQvSEEventSentNotice{sender, first}, TQvSEEventSentNotice{sender, second}));
}

TEST_F(QueueTest, AFullQueueRefusesTheEntryAndKeepsItsBlock) {
  const std::string kilobyte(1000, 'x');
  while (QueueText().size() < TQvSEEventQueue::kMaxSize - 3000) Add(1, {2}, kilobyte);
  TQvSEHandle next = Entries().back() + 1;
  // The text an entry adds: everything but its payload is fixed by its handle.
  auto entryText = [&](TQvSEHandle handle, const std::string& data) {
    return "<EQE><Ls><L>2</L></Ls><H>" + std::to_string(handle) + "</H><EH>1</EH><PH>" + std::to_string(sender) +
           "</PH><D>" + data + "</D><DS>0</DS><SM>0</SM></EQE>";
  };
  auto payloadFilling = [&](TQvSEHandle handle) {
    const size_t room = TQvSEEventQueue::kMaxSize - QueueText().size();
    return std::string(room - entryText(handle, "").size(), 'y');
  };

  const std::string before = QueueText();
  TQvSEHandle entry = 99;
  ASSERT_FALSE(r.queue.AddEntry(1, sender, payloadFilling(next) + "y", 0, Handles({2}), 0, entry));
  EXPECT_EQ(entry, 0u);
  EXPECT_EQ(r.queue.LastError(), 8);
  EXPECT_EQ(r.queue.LastErrorMessage(), "Event queue " + nameSpace + "/EventQueue is full.");
  EXPECT_EQ(QueueText(), before);

  // The refused entry used up its handle; one that fills the block exactly fits.
  ++next;
  const std::string filling = payloadFilling(next);
  ASSERT_EQ(Add(1, {2}, filling), next);
  const std::string kEnd = "</EQ></EQT>";
  EXPECT_EQ(QueueText(), before.substr(0, before.size() - kEnd.size()) + entryText(next, filling) + kEnd);
  EXPECT_EQ(QueueText().size(), TQvSEEventQueue::kMaxSize);
  ASSERT_FALSE(r.queue.AddEntry(0, sender, "", 0, Handles({}), 0, entry));
  EXPECT_EQ(r.queue.LastError(), 8);
}

// Entries queued together take their handles at once and are measured together: each
// against the text that the ones before it added.
TEST_F(QueueTest, EntriesQueuedTogetherGetConsecutiveHandlesAndStopWhereTheBlockIsFull) {
  const TQvSEHandle first = Add(1, {2}) + 1;
  const std::string payload((TQvSEEventQueue::kMaxSize - QueueText().size()) / 2 - 200, 'p');
  std::vector<TQvSENewEntry> entries;
  for (TQvSEHandle recipient : {3u, 4u, 5u}) entries.push_back({1, sender, payload, 0, Handles({recipient}), 0});
  EXPECT_FALSE(r.queue.AddEntries(entries));
  EXPECT_EQ(r.queue.LastError(), 8);
  EXPECT_EQ(entries[0].EntryHandle, first);
  EXPECT_EQ(entries[1].EntryHandle, first + 1);
  EXPECT_EQ(entries[2].EntryHandle, 0u);
  EXPECT_THAT(Entries(), ElementsAre(first - 1, first, first + 1));
  EXPECT_THAT(ListenersOf(first + 1), ElementsAre(4u));
  EXPECT_EQ(Add(1, {2}), first + 3) << "the refused entry used up its handle";
}

// Another process may leave a counter at its end: the next handle would wrap to 0
// ("none") and then to handles still in use.
TEST_F(QueueTest, ACounterAtItsEndRaisesTheOverflowErrorAndChangesNothing) {
  auto countersText = [&] { return qvtest::BlockText(r.counters.BlockName(), TQvSECounters::kMaxSize); };
  auto setEntryCounter = [&](const std::string& value) {
    TQvSharedMemory block(r.counters.BlockName(), 0, TQvSECounters::kMaxSize, true);
    ASSERT_TRUE(block.Acquire(true, 10000));
    block.SetAsString(
        "<CountersTable><Counters><Counter><Name>Subjects</Name><Value>4294967295</Value></Counter>"
        "<Counter><Name>EQ</Name><Value>" +
        value + "</Value></Counter></Counters></CountersTable>");
    block.Release();
  };
  auto entries = [&](std::initializer_list<const char*> payloads) {
    std::vector<TQvSENewEntry> list;
    for (const char* payload : payloads) list.push_back({1, sender, payload, 0, Handles({2}), 0});
    return list;
  };
  setEntryCounter("4294967293");
  std::vector<TQvSENewEntry> lastTwo = entries({"a", "b"});
  ASSERT_TRUE(r.queue.AddEntries(lastTwo));
  EXPECT_EQ(lastTwo[1].EntryHandle, 4294967295u);

  const std::string queue = QueueText();
  const std::string counters = countersText();
  TQvSEHandle entry = 99;
  EXPECT_THROW((void)r.queue.AddEntry(1, sender, "c", 0, Handles({2}), 0, entry), rtl::EIntOverflow);
  EXPECT_EQ(entry, 0u);
  EXPECT_THROW(r.Register("another"), rtl::EIntOverflow);
  EXPECT_EQ(countersText(), counters);

  // One value left, two asked for: none is taken.
  setEntryCounter("4294967294");
  const std::string oneLeft = countersText();
  std::vector<TQvSENewEntry> beyond = entries({"d", "e"});
  EXPECT_THROW((void)r.queue.AddEntries(beyond), rtl::EIntOverflow);
  EXPECT_EQ(countersText(), oneLeft);
  EXPECT_EQ(QueueText(), queue);
}

TEST_F(QueueTest, APayloadLargerThanTheBlockIsRefusedInAnEmptyQueue) {
  TQvSEHandle entry = 99;
  ASSERT_FALSE(r.queue.AddEntry(1, sender, std::string(TQvSEEventQueue::kMaxSize, 'z'), 0, Handles({2}), 0, entry));
  EXPECT_EQ(entry, 0u);
  EXPECT_EQ(r.queue.LastError(), 8);
  EXPECT_THAT(Entries(), IsEmpty());
  EXPECT_GT(Add(1, {2}), 0u);
}

}  // namespace
}  // namespace qv

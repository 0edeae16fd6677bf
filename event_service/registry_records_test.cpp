// Records and list documents in memory: handle sets, field defaults and text forms, the
// searches and the removals the tables run while they hold a document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "event_service/RegistryTestSupport.h"

namespace qv {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using qvtest::Handles;
using qvtest::Items;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(HandleList, KeepsDistinctHandlesAscending) {
  TQvSEHandleList handles;
  for (TQvSEHandle handle : {7u, 3u, 5u, 3u}) handles.Add(handle);
  EXPECT_THAT(Items(handles), ElementsAre(3u, 5u, 7u));
  // Past 2^31, where a signed order would put the newest handles first.
  for (TQvSEHandle handle : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x80000000u}) handles.Add(handle);
  EXPECT_THAT(Items(handles), ElementsAre(3u, 5u, 7u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu));
  EXPECT_TRUE(handles.Contains(0x80000000u));
  EXPECT_FALSE(handles.Contains(0x80000001u));
  EXPECT_EQ(handles.IndexOf(5u), 1);
  EXPECT_EQ(handles.IndexOf(4u), -1);
}

TEST(Records, MissingFieldsReadAsDefaultsAndTextIsTrimmed) {
  TQvSESubjectList list;
  ASSERT_TRUE(
      list.LoadFromString("<SubjectsTable><Subjects><Subject><Handle>4</Handle><Name> Padded </Name></Subject>"
                          "</Subjects></SubjectsTable>"));
  TQvSESubject* subject = list.Items(0);
  EXPECT_EQ(subject->Handle(), 4u);
  EXPECT_EQ(subject->Name(), "Padded");
  EXPECT_EQ(subject->Token(), "");
  EXPECT_EQ(subject->Interest(), 0);
  EXPECT_FALSE(subject->IsProducer());
}

TEST(Records, HandlesAreUnsignedDecimal) {
  TQvSEEventQueueList list;
  TQvSEEventQueueEntry* entry = list.Add();
  entry->SetHandle(4294967295u);
  entry->SetSharedMemory(4000000000u);
  EXPECT_EQ(entry->Handle(), 4294967295u);
  EXPECT_EQ(entry->SharedMemory(), 4000000000u);
  EXPECT_THAT(list.AsString(), ::testing::HasSubstr("<H>4294967295</H><SM>4000000000</SM>"));
}

TEST(Records, ListenerTextThatIsNoNumberRaisesConversionError) {
  TQvSEEventQueueList list;
  ASSERT_TRUE(list.LoadFromString("<EQT><EQ><EQE><Ls><L>x</L></Ls><H>1</H></EQE></EQ></EQT>"));
  EXPECT_THROW(list.Items(0)->Listeners().Items(0)->Handle(), rtl::EConvertError);
}

TEST(EventList, NameSearchIgnoresCaseButNotPadding) {
  TQvSEEventList list;
  ASSERT_TRUE(
      list.LoadFromString("<EventsTable><Events><Event><Handle>1</Handle><Name>Shutdown</Name></Event>"
                          "<Event><Handle>2</Handle><Name> Hello </Name></Event></Events></EventsTable>"));
  EXPECT_EQ(list.HandleOf("shutdown"), 1u);
  EXPECT_EQ(list.HandleOf("HELLO"), 2u);
  EXPECT_EQ(list.IndexOfName(" Hello "), -1);
  EXPECT_EQ(list.HandleOf("missing"), 0u);
  EXPECT_EQ(list.GetName(2), "Hello");
  EXPECT_EQ(list.GetName(9), "");
}

class MappingListTest : public ::testing::Test {
protected:
  void Map(TQvSEHandle subject, TQvSEHandle event, bool isProducer) {
    TQvSESEMapping* mapping = list.Add();
    mapping->SetSubjectHandle(subject);
    mapping->SetEventHandle(event);
    mapping->SetIsProducer(isProducer);
  }
  std::vector<std::pair<TQvSEHandle, TQvSEHandle>> Pairs() {
    std::vector<std::pair<TQvSEHandle, TQvSEHandle>> pairs;
    for (int32_t i = 0; i < list.Count(); ++i)
      pairs.emplace_back(list.Items(i)->SubjectHandle(), list.Items(i)->EventHandle());
    return pairs;
  }
  TQvSESEMappingList list;
};

TEST_F(MappingListTest, RemoveSubjectsDeletesBothKindsOfEverySubjectInTheSet) {
  Map(4, 1, true);
  Map(4, 2, false);
  Map(5, 1, false);
  Map(4, 3, false);
  Map(6, 2, true);
  EXPECT_EQ(list.IndexOfMapping(5, 1), 2);
  EXPECT_EQ(list.IndexOfMapping(1, 5), -1);
  list.RemoveSubjects(Handles({4, 6}));
  EXPECT_THAT(Pairs(), ElementsAre(std::pair<TQvSEHandle, TQvSEHandle>(5, 1)));
}

class QueueListTest : public ::testing::Test {
protected:
  TQvSEEventQueueEntry* Entry(TQvSEHandle handle, TQvSEHandle sender, std::initializer_list<TQvSEHandle> listeners) {
    TQvSEEventQueueEntry* entry = list.Add();
    entry->SetHandle(handle);
    entry->SetEventHandle(1);
    entry->SetProducerHandle(sender);
    for (TQvSEHandle listener : listeners) entry->Listeners().Add()->SetHandle(listener);
    return entry;
  }
  std::vector<TQvSEHandle> ListenersOf(TQvSEHandle entry) {
    std::vector<TQvSEHandle> handles;
    TQvSEEventQueueEntryListeners& listeners = list.FindEntry(entry)->Listeners();
    for (int32_t i = 0; i < listeners.Count(); ++i) handles.push_back(listeners.Items(i)->Handle());
    return handles;
  }
  std::vector<TQvSEHandle> EntryHandles() {
    std::vector<TQvSEHandle> handles;
    for (int32_t i = 0; i < list.Count(); ++i) handles.push_back(list.Items(i)->Handle());
    return handles;
  }
  TQvSEEventQueueList list;
};

TEST_F(QueueListTest, RemoveSubjectsDropsDeadListenersThenEmptyEntriesOfDeadSenders) {
  Entry(1, 4, {4});                     // dead sender, nobody else: goes
  Entry(2, 4, {4, 9});                  // dead sender, a living listener: stays for 9
  Entry(3, 9, {4});                     // living sender: stays empty, its sender is told and removes it
  Entry(4, 4, {});                      // dead sender, already taken by all: goes
  Entry(5, 7, {9, 8});                  // untouched
  Entry(6, 9, {});                      // living sender, already told by its last recipient: no second notice
  Entry(7, 9, {8})->SetEventHandle(0);  // internal message emptied: nobody acknowledges it
  TQvSEEventSentNotices eventSent{{1, 1}};
  list.RemoveSubjects(Handles({4, 8}), eventSent);
  EXPECT_THAT(EntryHandles(), ElementsAre(2u, 3u, 5u, 6u));
  EXPECT_THAT(ListenersOf(2), ElementsAre(9u));
  EXPECT_THAT(ListenersOf(3), IsEmpty());
  EXPECT_THAT(ListenersOf(5), ElementsAre(9u));
  EXPECT_THAT(eventSent, ElementsAre(TQvSEEventSentNotice{9, 3}));
}

// Another process may have written a listener twice into one entry: removing the subject
// takes every occurrence, and the entry counts as emptied by it.
TEST_F(QueueListTest, RemoveSubjectsTakesEveryOccurrenceOfAListener) {
  Entry(1, 9, {4, 5, 4});
  Entry(2, 9, {4, 4});
  TQvSEEventSentNotices eventSent;
  list.RemoveSubjects(Handles({4}), eventSent);
  EXPECT_THAT(ListenersOf(1), ElementsAre(5u));
  EXPECT_THAT(ListenersOf(2), IsEmpty());
  EXPECT_THAT(eventSent, ElementsAre(TQvSEEventSentNotice{9, 2}));
}

TEST_F(QueueListTest, EntriesForListenerFindsEveryEntryThatListsTheSubject) {
  Entry(3, 1, {2, 5});
  Entry(1, 1, {5});
  Entry(2, 1, {2});
  TQvSEHandleList entries = Handles({99});
  list.EntriesForListener(5, entries);
  EXPECT_THAT(Items(entries), ElementsAre(1u, 3u));
}

// Searches over text another process wrote read listeners and handles as the records do.
TEST(QueueListSearches, ReadListenersAndHandlesAsTheRecordsDo) {
  TQvSEEventQueueList list;
  ASSERT_TRUE(
      list.LoadFromString("<EQT><EQ><EQE><Ls><L>x</L><Y>5</Y></Ls><H>1</H></EQE>"
                          "<EQE><Ls><L>x</L><L> $5</L></Ls><H> 4294967298 </H></EQE>"
                          "<EQE><H>3</H></EQE>"
                          "<EQE><Ls><L>2</L><L>5<!--c--></L></Ls><H>4</H></EQE></EQ></EQT>"));
  TQvSEHandleList entries;
  list.EntriesForListener(5, entries);
  EXPECT_THAT(Items(entries), ElementsAre(2u, 4u));
  list.EntriesForListener(3, entries);
  EXPECT_THAT(Items(entries), IsEmpty());
  EXPECT_EQ(list.IndexOfHandle(2), 1);
  EXPECT_EQ(list.IndexOfHandle(4294967298u & 0xFFFFFFFFu), 1);
  EXPECT_EQ(list.IndexOfHandle(7), -1);
  ASSERT_NE(list.FindEntry(4), nullptr);
  EXPECT_EQ(list.FindEntry(4)->Listeners().IndexOfHandle(5), 1);
  EXPECT_EQ(list.FindEntry(2)->Listeners().IndexOfHandle(5), 1);
  EXPECT_EQ(list.FindEntry(1)->Listeners().IndexOfHandle(5), -1);
  // The search gave the entry without a list element the one its object would add.
  EXPECT_THAT(list.AsString(), testing::HasSubstr("<EQE><H>3</H><Ls/></EQE>"));
}

// Searches by handle keep what they read of the handles between calls: every way the
// list changes after a search must still give the entry that has the handle now.
TEST_F(QueueListTest, FindEntryFollowsEveryChangeOfTheList) {
  Entry(3, 1, {2});
  Entry(5, 1, {2});
  Entry(7, 1, {2});
  EXPECT_EQ(list.IndexOfHandle(5), 1);
  list.Delete(list.FindEntry(3));
  EXPECT_EQ(list.IndexOfHandle(5), 0);
  EXPECT_EQ(list.IndexOfHandle(7), 1);
  EXPECT_EQ(list.FindEntry(3), nullptr);
  Entry(9, 1, {2});
  EXPECT_EQ(list.IndexOfHandle(9), 2);
  // A handle written over after it was read.
  list.Items(0)->SetHandle(11);
  EXPECT_EQ(list.IndexOfHandle(5), -1);
  EXPECT_EQ(list.IndexOfHandle(11), 0);
  ASSERT_TRUE(list.LoadFromString("<EQT><EQ><EQE><H>7</H></EQE><EQE><H>5</H></EQE></EQ></EQT>"));
  EXPECT_EQ(list.IndexOfHandle(11), -1);
  EXPECT_EQ(list.IndexOfHandle(5), 1);
  EXPECT_EQ(list.IndexOfHandle(7), 0);
  EXPECT_EQ(list.FindEntry(7)->Handle(), 7u);
}

// The subjects are searched by handle once per recipient of every send: the same kept
// handles, under the changes a table makes while it holds the subjects.
TEST(SubjectList, IndexOfHandleFollowsEveryChangeOfTheList) {
  TQvSESubjectList list;
  ASSERT_TRUE(list.LoadFromString(
      "<SubjectsTable><Subjects><Subject><Handle>4</Handle></Subject><Subject><Handle> 6 </Handle></Subject>"
      "<Subject><Handle>4</Handle><Name>Second</Name></Subject></Subjects></SubjectsTable>"));
  EXPECT_EQ(list.IndexOfHandle(6), 1);
  EXPECT_EQ(list.IndexOfHandle(4), 0);  // the first of two with the handle
  // Registration appends a subject and only then sets its handle.
  TQvSESubject* added = list.Add();
  EXPECT_EQ(list.IndexOfHandle(8), -1);
  added->SetHandle(8);
  EXPECT_EQ(list.IndexOfHandle(8), 3);
  list.Delete(list.Items(0));
  EXPECT_EQ(list.IndexOfHandle(4), 1);
  EXPECT_EQ(list.GetName(4), "Second");
  EXPECT_EQ(list.IndexOfHandle(8), 2);
  list.Items(0)->SetHandle(9);
  EXPECT_EQ(list.IndexOfHandle(6), -1);
  EXPECT_EQ(list.IndexOfHandle(9), 0);
  ASSERT_TRUE(list.LoadFromString(
      "<SubjectsTable><Subjects><Subject><Handle>8</Handle></Subject></Subjects></SubjectsTable>"));
  EXPECT_EQ(list.IndexOfHandle(9), -1);
  EXPECT_EQ(list.IndexOfHandle(8), 0);
}

TEST_F(QueueListTest, RemoveListenerReportsTheLastOneAndKeepsTheEntry) {
  Entry(1, 1, {2, 3});
  bool empty = true;
  list.RemoveListener(1, 3, empty);
  EXPECT_FALSE(empty);
  list.RemoveListener(1, 2, empty);
  EXPECT_TRUE(empty);
  EXPECT_THAT(ListenersOf(1), IsEmpty());
  EXPECT_EQ(list.Count(), 1);
}

TEST_F(QueueListTest, RemovalsOfWhatIsGoneRaise) {
  Entry(1, 1, {2});
  bool empty = false;
  TQvSEHandle event = 0;
  uint32_t sharedMemory = 0;
  struct Case {
    std::function<void()> removal;
    std::string message;
  } cases[] = {
      {[&] { list.RemoveListener(7, 2, empty); }, "Trying to remove a listener from unexisting event queue entry."},
      {[&] { list.RemoveListener(1, 3, empty); }, "Trying to remove unexisting listener from the event queue entry."},
      {[&] { list.RemoveEntry(7, event, sharedMemory); }, "Trying to remove unexisting event queue entry 7."},
  };
  for (const Case& c : cases) EXPECT_THAT(c.removal, ThrowsMessage<EQvSharedEventManager>(StrEq(c.message)));
  EXPECT_THAT(ListenersOf(1), ElementsAre(2u));
}

TEST_F(QueueListTest, RemoveEntryReturnsEventAndSharedMemory) {
  Entry(1, 1, {2});
  TQvSEEventQueueEntry* entry = Entry(2, 1, {2});
  entry->SetEventHandle(6);
  entry->SetSharedMemory(77);
  TQvSEHandle event = 0;
  uint32_t sharedMemory = 0;
  list.RemoveEntry(2, event, sharedMemory);
  EXPECT_EQ(event, 6u);
  EXPECT_EQ(sharedMemory, 77u);
  EXPECT_THAT(EntryHandles(), ElementsAre(1u));
}

// Which queues a write hold mends by dropping entries, case by case: the queue text left
// behind (kept entries get their list element, repeated listeners go) and the drops in
// queue order, each with whether its handle was an earlier kept entry's.
struct MalformedCase {
  const char* name;
  std::string entries;
  bool malformed;
  std::string kept;
  std::vector<std::pair<TQvSEHandle, bool>> drops;
};

class QueueListMalformedTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(QueueListMalformedTest, DropsAnEntryExactlyWhenOneIsMalformed) {
  TQvSEEventQueueList list;
  ASSERT_TRUE(list.LoadFromString("<EQT><EQ>" + GetParam().entries + "</EQ></EQT>"));
  const std::vector<TQvSEEventQueueList::TDroppedEntry> dropped = list.DropMalformedEntries();
  EXPECT_EQ(!dropped.empty(), GetParam().malformed);
  std::vector<std::pair<TQvSEHandle, bool>> drops;
  for (const TQvSEEventQueueList::TDroppedEntry& entry : dropped)
    drops.emplace_back(entry.Handle, entry.DuplicateHandle);
  EXPECT_EQ(drops, GetParam().drops);
  const std::string kept = GetParam().kept.empty() ? "<EQ/>" : "<EQ>" + GetParam().kept + "</EQ>";
  EXPECT_EQ(list.AsString(), "<EQT>" + kept + "</EQT>");
  // What is left is what the entries' own objects see.
  for (int32_t i = 0; i < list.Count(); ++i) {
    TQvSEEventQueueEntryListeners& listeners = list.Items(i)->Listeners();
    for (int32_t l = 0; l < listeners.Count(); ++l) EXPECT_EQ(listeners.IndexOfHandle(listeners.Items(l)->Handle()), l);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Queues, QueueListMalformedTest,
    testing::Values(
        MalformedCase{"Empty", "", false, "", {}},
        MalformedCase{"WellFormed",
                      "<EQE><Ls><L>2</L><L>3</L></Ls><H>1</H></EQE><EQE><Ls/><H>2</H></EQE>",
                      false,
                      "<EQE><Ls><L>2</L><L>3</L></Ls><H>1</H></EQE><EQE><Ls/><H>2</H></EQE>",
                      {}},
        // Kept once by the drop, which deletes no entry for it.
        MalformedCase{"ListenerTwice",
                      "<EQE><Ls><L>2</L><L>2</L></Ls><H>1</H></EQE>",
                      false,
                      "<EQE><Ls><L>2</L></Ls><H>1</H></EQE>",
                      {}},
        MalformedCase{"ListenerRepeatedInAnotherSpelling",
                      "<EQE><Ls><L>10</L><L>3</L><L> $A</L><L>1<!--c-->0</L><L><![CDATA[3]]></L></Ls><H>1</H></EQE>",
                      false,
                      "<EQE><Ls><L>10</L><L>3</L></Ls><H>1</H></EQE>",
                      {}},
        MalformedCase{"ListenerNoNumber",
                      "<EQE><Ls><L>2</L></Ls><H>1</H></EQE><EQE><Ls><L>x</L></Ls><H>2</H></EQE>",
                      true,
                      "<EQE><Ls><L>2</L></Ls><H>1</H></EQE>",
                      {{2, false}}},
        MalformedCase{
            "ListenerEmptyAfterARepeat", "<EQE><Ls><L>2</L><L>2</L><L/></Ls><H>1</H></EQE>", true, "", {{1, false}}},
        MalformedCase{"HandleOfAnEntryBefore",
                      "<EQE><Ls><L>2</L></Ls><H>1</H></EQE><EQE><Ls><L>3</L></Ls><H>1</H></EQE>",
                      true,
                      "<EQE><Ls><L>2</L></Ls><H>1</H></EQE>",
                      {{1, true}}},
        // Only kept entries claim their handle.
        MalformedCase{"HandleOfADroppedEntryBefore",
                      "<EQE><Ls><L>x</L></Ls><H>1</H></EQE><EQE><Ls><L>3</L></Ls><H>1</H></EQE>",
                      true,
                      "<EQE><Ls><L>3</L></Ls><H>1</H></EQE>",
                      {{1, false}}},
        // Handles read as the low 32 bits of a 64-bit number, 0 when they are none.
        MalformedCase{"HandlesThatReadAlike",
                      "<EQE><H>x</H></EQE><EQE><H/></EQE><EQE><H> 4294967297 </H></EQE><EQE><H>1</H></EQE>",
                      true,
                      "<EQE><H>x</H><Ls/></EQE><EQE><H> 4294967297 </H><Ls/></EQE>",
                      {{0, true}, {1, true}}},
        MalformedCase{"OtherElementsStay",
                      "<X/><EQE><Ls><Y>x</Y><L>2</L></Ls><H>1</H><L>x</L></EQE><EQE2><Ls><L>x</L></Ls></EQE2>",
                      false,
                      "<X/><EQE><Ls><Y>x</Y><L>2</L></Ls><H>1</H><L>x</L></EQE><EQE2><Ls><L>x</L></Ls></EQE2>",
                      {}}),
    [](const testing::TestParamInfo<MalformedCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qv

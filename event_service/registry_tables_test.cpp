// The tables of one namespace in one process: the exact text of every block, and the
// rules of registration, event creation, interests, names and mappings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "event_service/RegistryTestSupport.h"
#include "qvsharedevents/Classes.h"
#include "sync/QvSecurity.h"
#include "tests/support/QvTestProcess.h"

namespace qv {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using qvtest::Handles;
using qvtest::Items;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the list's order, so matchers such as ElementsAre check the order of names as well as
// their presence.
std::vector<std::string> Lines(const rtl::TStrings& list) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

// Each test works in a namespace of its own, so handles start from 1 and no block left by another
// test shows through.
class TablesTest : public ::testing::Test {
protected:
  // Reads the block itself rather than asking a table object, so a test sees the document other
  // processes would parse.
  std::string Text(const char* table, uint32_t maxSize) { return qvtest::BlockText(nameSpace + "/" + table, maxSize); }
  // Replaces a block's document behind the tables' back, as another process would.
  void WriteBlock(const char* table, uint32_t maxSize, const std::string& text) {
    TQvSharedMemory block(nameSpace + "/" + table, 0, maxSize, true);
    // A failed ASSERT leaves only this helper, not the calling test; the block then keeps its old
    // text.
    ASSERT_TRUE(block.Acquire(true, 1000));
    block.SetAsString(text);
    block.Release();
  }

  // Must stay above r: members are initialised in declaration order, and r is built from this
  // name.
  std::string nameSpace = qvtest::UniqueName("Qv/Test/Registry/");
  qvtest::Registry r{nameSpace};
};

TEST_F(TablesTest, BlocksHoldExactlyTheDocumentsWritten) {
  const std::string token = r.token.Token();
  ASSERT_EQ(r.subjects.RegisterSubject("Producer 1", token, true, 7), 1u);
  ASSERT_EQ(r.subjects.RegisterSubject("Listener 1", token, false, 0), 2u);
  ASSERT_TRUE(r.subjects.SetInterest(2, 48));
  ASSERT_EQ(r.events.FindOrCreateEvent("Hello"), 1u);
  ASSERT_EQ(r.events.FindOrCreateEvent("Shutdown"), 2u);
  ASSERT_TRUE(r.mappings.AddMapping(1, 1, true));
  ASSERT_TRUE(r.mappings.AddMapping(2, 1, false));
  TQvSEHandle entry = 0;
  // The listeners go in as 3, 2 and are written as 2, 3, because the handle list keeps them
  // sorted.
  ASSERT_TRUE(r.queue.AddEntry(1, 1, "hi", 2, Handles({3, 2}), 0, entry));
  // 4000000000 is beyond the range of a signed 32-bit integer, so this entry also checks that the
  // last number is written unsigned. The size 2000 is stored as given, not measured from the three
  // characters of "blk".
  ASSERT_TRUE(r.queue.AddEntry(0, 2, "blk", 2000, Handles({1}), 4000000000u, entry));

  // Only subjects and queue entries draw their handles from counters. Two of each were made, so
  // both stand at 2; events and mappings leave no counter here.
  EXPECT_EQ(Text("Counters", 1024),
            "<CountersTable><Counters>"
            "<Counter><Name>Subjects</Name><Value>2</Value></Counter>"
            "<Counter><Name>EQ</Name><Value>2</Value></Counter>"
            "</Counters></CountersTable>");
  // Interest is written only for the subject that had it set: subject 1 has no such element,
  // rather than one holding 0.
  EXPECT_EQ(Text("Subjects", 655360),
            "<SubjectsTable><Subjects>"
            "<Subject><Handle>1</Handle><Name>Producer 1</Name><Token>" +
                token +
                "</Token><CommID>7</CommID><IsProducer>1</IsProducer></Subject>"
                "<Subject><Handle>2</Handle><Name>Listener 1</Name><Token>" +
                token +
                "</Token><CommID>0</CommID><IsProducer>0</IsProducer><Interest>48</Interest></Subject>"
                "</Subjects></SubjectsTable>");
  EXPECT_EQ(Text("Events", 262144),
            "<EventsTable><Events>"
            "<Event><Handle>1</Handle><Name>Hello</Name></Event>"
            "<Event><Handle>2</Handle><Name>Shutdown</Name></Event>"
            "</Events></EventsTable>");
  EXPECT_EQ(
      Text("SEMappings", 655360),
      "<SEMapTable><SEMappings>"
      "<SEMapping><SubjectHandle>1</SubjectHandle><EventHandle>1</EventHandle><IsProducer>1</IsProducer></SEMapping>"
      "<SEMapping><SubjectHandle>2</SubjectHandle><EventHandle>1</EventHandle><IsProducer>0</IsProducer></SEMapping>"
      "</SEMappings></SEMapTable>");
  // The first two arguments of AddEntry land in EH and PH: the second entry was added with 0 and
  // 2.
  EXPECT_EQ(Text("EventQueue", 102400),
            "<EQT><EQ>"
            "<EQE><Ls><L>2</L><L>3</L></Ls><H>1</H><EH>1</EH><PH>1</PH><D>hi</D><DS>2</DS><SM>0</SM></EQE>"
            "<EQE><Ls><L>1</L></Ls><H>2</H><EH>0</EH><PH>2</PH><D>blk</D><DS>2000</DS><SM>4000000000</SM></EQE>"
            "</EQ></EQT>");

  TQvSEHandle event = 0;
  uint32_t sharedMemory = 0;
  ASSERT_TRUE(r.queue.RemoveEntry(1, event, sharedMemory));
  ASSERT_TRUE(r.queue.RemoveEntry(2, event, sharedMemory));
  // Taking out the last entry keeps the empty EQ element, in its short form, inside the root.
  EXPECT_EQ(Text("EventQueue", 102400), "<EQT><EQ/></EQT>");
}

TEST_F(TablesTest, RegistrationByNameAndTokenIsIdempotent) {
  EXPECT_EQ(r.Register("Listener 1"), 1u);
  EXPECT_EQ(r.Register("Producer 1", true), 2u);
  // The name is compared without regard to case, so this finds subject 1 again and adds nothing.
  EXPECT_EQ(r.Register("LISTENER 1"), 1u);
  // The same name under another token is a different subject, as name and token identify it
  // together.
  EXPECT_EQ(r.subjects.RegisterSubject("Listener 1", "another token", false, 0), 3u);
  EXPECT_EQ(r.subjects.CurrentList()->Count(), 3);
  EXPECT_EQ(r.subjects.GetSubjectToken(3), "another token");
  EXPECT_TRUE(r.subjects.UnregisterSubject(1));
  // Removing a subject that is already gone still counts as success.
  EXPECT_TRUE(r.subjects.UnregisterSubject(1));
  // Handle 1 is not given out again. Two subjects remain, but three handles have been used, so the
  // next is 4.
  EXPECT_EQ(r.Register("Listener 1"), 4u);
}

// The largest handle, 5, stands in the middle on purpose: the next must be 5 + 1 = 6, not 3 from
// the last element or 4 from the number of events.
TEST_F(TablesTest, FindOrCreateEventIgnoresCaseAndNumbersAfterTheLargestHandle) {
  WriteBlock("Events", 262144,
             "<EventsTable><Events><Event><Handle>1</Handle><Name>A</Name></Event>"
             "<Event><Handle>5</Handle><Name>Shutdown</Name></Event>"
             "<Event><Handle>2</Handle><Name>B</Name></Event></Events></EventsTable>");
  EXPECT_EQ(r.events.FindOrCreateEvent("shutDOWN"), 5u);
  EXPECT_EQ(r.events.FindOrCreateEvent("New Event"), 6u);
  EXPECT_EQ(r.events.GetEventHandle("new event"), 6u);
  EXPECT_EQ(r.events.GetEventName(6), "New Event");
  rtl::TStringList names;
  ASSERT_TRUE(r.events.GetEventNames(names));
  // Names follow the order of the block, neither alphabetical nor by handle; the new event is
  // appended at the end.
  EXPECT_THAT(Lines(names), ElementsAre("A", "Shutdown", "B", "New Event"));
}

TEST_F(TablesTest, LookupsFallBackFromTheCachedToTheCurrentList) {
  // A second registry on the same namespace does the writing, so r's own cached lists know nothing
  // of these rows and the lookups have to read the blocks.
  qvtest::Registry other(nameSpace);
  ASSERT_EQ(other.events.FindOrCreateEvent("Later"), 1u);
  ASSERT_EQ(other.Register("Other"), 1u);
  EXPECT_EQ(r.events.GetEventHandle("later"), 1u);
  EXPECT_EQ(r.events.GetEventName(1), "Later");
  EXPECT_EQ(r.subjects.GetSubjectName(1), "Other");
  EXPECT_EQ(r.subjects.GetSubjectToken(1), other.token.Token());
  // A handle or name found in neither list is answered with 0 or an empty string, not with an
  // exception.
  EXPECT_EQ(r.events.GetEventHandle("none"), 0u);
  EXPECT_EQ(r.subjects.GetSubjectName(9), "");
}

TEST_F(TablesTest, GetEventNamesOfReadsTheCachedListAndRaisesForUnknownHandles) {
  ASSERT_EQ(r.events.FindOrCreateEvent("One"), 1u);
  ASSERT_EQ(r.events.FindOrCreateEvent("Two"), 2u);
  rtl::TStringList names;
  names.Add("stale");
  ASSERT_TRUE(r.events.GetEventNamesOf(Handles({2, 1}), names));
  EXPECT_THAT(Lines(names), ElementsAre("One", "Two"));
  EXPECT_THAT(
      [&] {
        (void)r.events.GetEventNamesOf(Handles({1, 3}), names);
      },
      ThrowsMessage<EQvSharedEventManager>(StrEq("Trying to retrieve name for invalid handle 3")));
}

TEST_F(TablesTest, InterestSelectsSubjectsWithAllBitsOfTheMask) {
  ASSERT_EQ(r.Register("none"), 1u);
  ASSERT_EQ(r.Register("registered"), 2u);
  ASSERT_EQ(r.Register("both", true), 3u);
  ASSERT_TRUE(r.subjects.SetInterest(2, 16));
  ASSERT_TRUE(r.subjects.SetInterest(3, 16 | 32));
  struct Case {
    int32_t mask;
    std::vector<TQvSEHandle> expected;
  } cases[] = {{0, {1, 2, 3}}, {16, {2, 3}}, {48, {3}}, {4, {}}};
  for (const Case& c : cases) {
    TQvSEHandleList subjects = Handles({99});
    ASSERT_TRUE(r.subjects.GetSubjectsByInterest(c.mask, subjects));
    EXPECT_EQ(Items(subjects), c.expected) << "mask " << c.mask;
  }
  EXPECT_THAT([&] { (void)r.subjects.SetInterest(7, 1); },
              ThrowsMessage<EQvSharedEventManager>(StrEq("Subject 7 does not exist")));
  // The exception released the block on its way out.
  EXPECT_TRUE(r.subjects.SetInterest(1, 1));
}

TEST_F(TablesTest, SubjectNamesByKind) {
  ASSERT_EQ(r.Register("Listener 1"), 1u);
  ASSERT_EQ(r.Register("Producer 1", true), 2u);
  ASSERT_EQ(r.Register("Listener 2"), 3u);
  // The two flags select independently. With both false the call still succeeds and empties the
  // list; with both true the names keep the order of registration.
  struct Case {
    bool producers, listeners;
    std::vector<std::string> expected;
  } cases[] = {{false, false, {}},
               {true, false, {"Producer 1"}},
               {false, true, {"Listener 1", "Listener 2"}},
               {true, true, {"Listener 1", "Producer 1", "Listener 2"}}};
  for (const Case& c : cases) {
    rtl::TStringList names;
    names.Add("stale");
    ASSERT_TRUE(r.subjects.GetSubjectNames(names, c.producers, c.listeners));
    EXPECT_EQ(Lines(names), c.expected) << c.producers << c.listeners;
  }
}

TEST_F(TablesTest, MappingsKeepTheirFirstKindAndAnswerByKind) {
  ASSERT_TRUE(r.mappings.AddMapping(1, 10, true));
  ASSERT_TRUE(r.mappings.AddMapping(1, 10, false));  // stays a producer mapping
  ASSERT_TRUE(r.mappings.AddMapping(1, 11, false));
  ASSERT_TRUE(r.mappings.AddMapping(2, 10, false));
  ASSERT_TRUE(r.mappings.AddMapping(3, 10, false));
  // Five calls leave four mappings: the second one for subject 1 and event 10 succeeds but adds no
  // row and does not change the kind.
  EXPECT_EQ(r.mappings.CurrentList()->Count(), 4);

  TQvSEHandleList listeners = Handles({7});
  ASSERT_TRUE(r.mappings.GetEventListeners(10, listeners));
  // Subject 1 is left out because its mapping to event 10 is still a producer's. The 7 passed in
  // stays, so a caller can gather listeners over several calls.
  EXPECT_THAT(Items(listeners), ElementsAre(2u, 3u, 7u));  // not cleared first

  struct Case {
    bool published, monitored, cached;
    std::vector<TQvSEHandle> expected;
  } cases[] = {
      {true, false, true, {10}}, {false, true, false, {11}}, {true, true, true, {10, 11}}, {false, false, false, {}}};
  for (const Case& c : cases) {
    // Unlike GetEventListeners, this call clears the list first, so 99 must vanish.
    TQvSEHandleList events = Handles({99});
    ASSERT_TRUE(r.mappings.GetSubjectEvents(1, events, c.published, c.monitored, c.cached));
    EXPECT_EQ(Items(events), c.expected) << c.published << c.monitored;
  }

  bool exists = false;
  ASSERT_TRUE(r.mappings.MappingExists(1, 11, exists, true));
  EXPECT_TRUE(exists);
  ASSERT_TRUE(r.mappings.RemoveMapping(1, 10));
  ASSERT_TRUE(r.mappings.MappingExists(1, 10, exists, false));
  EXPECT_FALSE(exists);
  ASSERT_TRUE(r.mappings.RemoveSubjectMappings(1));
  // By now subject 1 has no mappings and this removes the one of subject 3, so only subject 2
  // still listens to event 10.
  ASSERT_TRUE(r.mappings.RemoveSubjects(Handles({3})));
  TQvSEHandleList left;
  ASSERT_TRUE(r.mappings.GetEventListeners(10, left));
  EXPECT_THAT(Items(left), ElementsAre(2u));
  // left still holds 2 from the call before; the empty result shows both that it was cleared and
  // that event 11 went with subject 1.
  ASSERT_TRUE(r.mappings.GetSubjectEvents(1, left, true, true, false));
  EXPECT_THAT(Items(left), IsEmpty());
}

TEST_F(TablesTest, CachedListsSeeOtherWritersOnlyAfterARead) {
  qvtest::Registry other(nameSpace);
  ASSERT_TRUE(other.mappings.AddMapping(1, 10, true));
  // Starts as true so that the first answer, false, must have been written by the call. A mapping
  // that is not found is still a successful call.
  bool exists = true;
  ASSERT_TRUE(r.mappings.MappingExists(1, 10, exists, true));
  EXPECT_FALSE(exists);
  // Asking for the current list reads the block and also refreshes the cached one, which is why
  // the third, cached query now finds the mapping.
  ASSERT_TRUE(r.mappings.MappingExists(1, 10, exists, false));
  EXPECT_TRUE(exists);
  ASSERT_TRUE(r.mappings.MappingExists(1, 10, exists, true));
  EXPECT_TRUE(exists);
}

TEST_F(TablesTest, NotifySubjectsSetsTheEventsThatCanBeOpened) {
  ASSERT_EQ(r.Register("alive"), 1u);
  ASSERT_EQ(r.subjects.RegisterSubject("gone", TQvToken::NewToken(), false, 0), 2u);
  TQvOwnedHandle event(CreateEventAllAccess(true, false, r.token.Token() + "$NotificationEvent"));
  ASSERT_TRUE(event);
  // Only subject 1 has a notification event: subject 2 is registered but never created one, and 3
  // is not registered. Neither makes the call fail or keeps subject 1 from being woken.
  ASSERT_TRUE(r.subjects.NotifySubjects(Handles({1, 2, 3})));
  // A wait of 0 ms only tests the state, so a missed notification fails at once instead of
  // hanging.
  EXPECT_EQ(win32::WaitForSingleObject(event.get(), 0), win32::WAIT_OBJECT_0);
}

}  // namespace
}  // namespace qv

// The queue codec against the document way: for every queue text it takes, it must write
// exactly what the document way writes (parse, the check after a load, the entries added,
// serialisation), and every other text must be left to the document way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "event_service/QvSEQueueCodec.h"
#include "event_service/RegistryTestSupport.h"
#include "tests/support/QvTestProcess.h"

namespace qv {
namespace {

using qvtest::Handles;

// Whether the codec took the text as the writer's.
bool Taken(TQvSETextRead read) { return read == TQvSETextRead::Taken; }

// The data size is a number of its own and is never taken from the length of data, so a case can
// pair empty data with any size. Entry(0, 2, "", {3}, 0, 5) has data size 0 and shared memory 5.
// Left out, both are 0.
TQvSENewEntry Entry(TQvSEHandle event, TQvSEHandle sender, std::string data, std::initializer_list<TQvSEHandle> to,
                    uint32_t dataSize = 0, uint32_t sharedMemory = 0) {
  return {event, sender, std::move(data), dataSize, Handles(to), sharedMemory};
}

// The queue after the document work, as the next process to load and write it leaves it.
std::string Written(const std::function<void(TQvSEEventQueueList&)>& work) {
  // Two lists are used so that the result has been through a load. Text taken straight from the
  // first list could still hold something that a load and a second write would put differently,
  // and the comparisons below are byte for byte.
  TQvSEEventQueueList list, loaded;
  work(list);
  EXPECT_TRUE(loaded.LoadFromString(list.AsString()));
  return loaded.AsString();
}

// The document way: the text parsed and checked as after a load, the entries added under
// first, first + 1, ..., while the text stays within maxSize, and the list written.
std::string DocumentWay(const std::string& text, const std::vector<TQvSENewEntry>& entries, TQvSEHandle first,
                        size_t maxSize = SIZE_MAX) {
  // This is the reference the codec is compared with, so it works through the list class alone and
  // never calls the codec.
  TQvSEEventQueueList list;
  EXPECT_TRUE(list.LoadFromString(text)) << text;
  // A text in which the check drops something would make the result differ from its input for
  // reasons unrelated to the added entries. Callers therefore pass texts that the check leaves
  // whole.
  EXPECT_TRUE(list.DropMalformedEntries().empty()) << text;
  for (const TQvSENewEntry& added : entries) {
    // Handles go up by one per entry from first: with first = 100, three entries get 100, 101 and
    // 102. The caller picks a start that is not in the text already.
    TQvSEEventQueueEntry* entry = list.AddNewEntry(added, first++);
    // The size is measured on the whole serialised list after the entry is in, because escaping
    // and the digits of the handle count too. A text of exactly maxSize bytes still fits.
    if (list.AsString().size() > maxSize) {
      // The entry that went over the limit is taken out again and the loop ends, so the result
      // holds an unbroken run from the start of entries. A shorter entry further on is not tried
      // in its place.
      list.Delete(entry);
      break;
    }
  }
  return list.AsString();
}

// A read of the whole text, with nothing taken before.
std::optional<TQvSEQueueCodec> Whole(std::string_view text) {
  // A new codec per call keeps earlier texts from having any influence, which makes this the
  // yardstick for the reads that do build on an earlier one.
  TQvSEQueueCodec read;
  if (!Taken(read.Read(text))) return std::nullopt;
  return read;
}

// The queue is given as work on a list, not as text, so that the text under test comes from the
// document's own writer. The name becomes part of a test name, where gtest accepts letters, digits
// and underscores.
struct QueueCase {
  const char* name;
  std::function<void(TQvSEEventQueueList&)> build;
};

// The handles used here are 5 to 9 and 2147483646, which keeps them clear of 100 and up, the
// handles the tests give to added entries.
const QueueCase kQueues[] = {
    {"Empty", [](TQvSEEventQueueList&) {}},
    {"OneEntry",
     [](TQvSEEventQueueList& l) {
       // Two listeners under one entry, so the list of listeners has more than one element to be
       // read and kept.
       l.AddNewEntry(Entry(1, 2, "d1", {3, 4}), 7);
     }},
    {"TakenEntryWithoutListeners",
     [](TQvSEEventQueueList& l) {
       // An entry without listeners is made by adding one and withdrawing it, the way it comes
       // about in use. What RemoveListener reports in empty does not matter here.
       l.AddNewEntry(Entry(1, 2, "d1", {3}), 7);
       bool empty = false;
       l.RemoveListener(7, 3, empty);
     }},
    {"EscapedAndQuotedData", [](TQvSEEventQueueList& l) { l.AddNewEntry(Entry(1, 2, "a&b<c>d\"e'f", {3}), 7); }},
    {"EmptyData", [](TQvSEEventQueueList& l) { l.AddNewEntry(Entry(0, 2, "", {3}, 0, 5), 7); }},
    {"LargestPlainNumbers",
     [](TQvSEEventQueueList& l) {
       // 2147483647 is the largest signed 32-bit number, the last value the codec takes;
       // 2147483648 is among the refused texts further down. The entry's own handle is one lower.
       l.AddNewEntry(Entry(2147483647, 2147483647, "x", {2147483647}, 2147483647, 2147483647), 2147483646);
     }},
    {"SeveralEntries",
     [](TQvSEEventQueueList& l) {
       // The handles run downwards, 9 for the first entry to 5 for the last, so a codec that
       // expected or restored ascending handles would be caught. The data still runs from d1 to
       // d5.
       for (TQvSEHandle h = 1; h <= 5; ++h) l.AddNewEntry(Entry(h, 2, "d" + std::to_string(h), {3, 4, 5}), 10 - h);
     }},
};

// Entries to append to a queue. They carry no handle, since that is given when they are written.
struct EntriesCase {
  const char* name;
  std::vector<TQvSENewEntry> entries;
};

// The recipients 9, 3, 3, 5 are unsorted and hold a repeat, so the codec has to treat them just as
// the list does. The set of three is what lets the room test stop between two entries.
const EntriesCase kEntries[] = {
    {"Plain", {Entry(1, 2, "1734567890123", {3})}},
    {"DataToEscape", {Entry(1, 2, "<S><M>EventSent</M><H>12</H></S> & more", {3})}},
    {"EmptyDataNoRecipients", {Entry(0, 2, "", {})}},
    {"RecipientsAsGiven", {Entry(1, 2, "x", {9, 3, 3, 5})}},
    {"Several", {Entry(1, 2, "a", {3}), Entry(0, 2, "b c", {4, 5}), Entry(2, 2, "", {})}},
};

// Queues and entries are combined in full: 7 queues with 5 sets of entries give 35 cases for each
// test on this fixture.
class QueueTextTest : public ::testing::TestWithParam<std::tuple<QueueCase, EntriesCase>> {};

// Both ways start from the same text and number the new entries from 100, so the results can be
// compared as whole strings. The document way is first run with no entries: if it altered the text
// by itself, the comparison would say nothing about appending.
TEST_P(QueueTextTest, WritesWhatTheDocumentWayWrites) {
  const auto& [queue, added] = GetParam();
  const std::string text = Written(queue.build);
  // What the writer gave comes back from the document way unchanged.
  ASSERT_EQ(DocumentWay(text, {}, 1), text);
  const std::optional<TQvSEQueueCodec> read = Whole(text);
  ASSERT_TRUE(read) << text;
  // WithEntries is meant for entries that Writable accepts, so that is established before it is
  // called.
  for (const TQvSENewEntry& entry : added.entries) ASSERT_TRUE(TQvSEQueueCodec::Writable(entry));
  size_t count = 0;
  EXPECT_EQ(read->WithEntries(added.entries, 100, SIZE_MAX, count), DocumentWay(text, added.entries, 100));
  EXPECT_EQ(count, added.entries.size());
}

// The limits are derived from the document way instead of being written down, so they stay exact
// whatever the escaping adds. For the set of three and k = 2, room is the size with two entries:
// that limit must give count 2, and one byte less must give count 1.
TEST_P(QueueTextTest, StopsWhereTheDocumentWayStopsForRoom) {
  const auto& [queue, added] = GetParam();
  const std::string text = Written(queue.build);
  const std::optional<TQvSEQueueCodec> read = Whole(text);
  // Read once and used for all the limits below: WithEntries is called on a const codec, so one
  // call leaves nothing behind for the next.
  ASSERT_TRUE(read);
  // Room for exactly k of the entries, and one byte less.
  for (size_t k = 1; k <= added.entries.size(); ++k) {
    const std::vector<TQvSENewEntry> first(added.entries.begin(), added.entries.begin() + static_cast<long>(k));
    const size_t room = DocumentWay(text, first, 100).size();
    // With k = 1, the limit room - 1 admits no entry at all; count must then be 0 and the text
    // must come back as it was.
    for (const size_t maxSize : {room, room - 1}) {
      size_t count = 0;
      EXPECT_EQ(read->WithEntries(added.entries, 100, maxSize, count), DocumentWay(text, added.entries, 100, maxSize))
          << "room " << maxSize;
      EXPECT_EQ(count, maxSize == room ? k : k - 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Queues, QueueTextTest,
                         ::testing::Combine(::testing::ValuesIn(kQueues), ::testing::ValuesIn(kEntries)),
                         [](const auto& test) {
                           // Joins both names, as in OneEntry_Plain. Each pair must give a
                           // different name, because gtest refuses duplicates within a suite.
                           return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name;
                         });

// The text is spelled out by hand, because the list's writer would not produce these forms.
struct OtherTextCase {
  const char* name;
  std::string text;
};

// Texts that are no queue the writer wrote, or that the check after a load would change:
// the document way must have them.
const OtherTextCase kOtherTexts[] = {
    {"Nothing", ""},
    {"RootOnly", "<EQT/>"},
    {"EmptyListWritten", "<EQT><EQ></EQ></EQT>"},
    {"Declaration", "<?xml version=\"1.0\"?><EQT><EQ/></EQT>"},
    {"BlankBetweenElements",
     "<EQT><EQ> <EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>d</D><DS>0</DS><SM>0</SM></EQE></EQ></EQT>"},
    {"Comment",
     "<EQT><EQ><!--c--><EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>d</D><DS>0</DS><SM>0</SM></EQE></EQ></"
     "EQT>"},
    {"RepeatedEntryHandle",
     "<EQT><EQ><EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>d</D><DS>0</DS><SM>0</SM></EQE>"
     "<EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>e</D><DS>0</DS><SM>0</SM></EQE></EQ></EQT>"},
    {"RepeatedListener",
     "<EQT><EQ><EQE><Ls><L>3</L><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>d</D><DS>0</DS><SM>0</SM></EQE></EQ></"
     "EQT>"},
    {"ListenerNoNumber",
     "<EQT><EQ><EQE><Ls><L>x</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>d</D><DS>0</DS><SM>0</SM></EQE></EQ></EQT>"},
    {"LeadingZero",
     "<EQT><EQ><EQE><Ls><L>03</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>d</D><DS>0</DS><SM>0</SM></EQE></EQ></EQT>"},
    {"NegativeHandle",
     "<EQT><EQ><EQE><Ls><L>3</L></Ls><H>-7</H><EH>1</EH><PH>2</PH><D>d</D><DS>0</DS><SM>0</SM></EQE></EQ></EQT>"},
    {"NumberPastTheSignedRange",
     "<EQT><EQ><EQE><Ls><L>2147483648</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>d</D><DS>0</DS><SM>0</SM></EQE></EQ></"
     "EQT>"},
    {"QuoteReference",
     "<EQT><EQ><EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>&quot;</D><DS>0</DS><SM>0</SM></EQE></EQ></EQT>"},
    {"CharacterReference",
     "<EQT><EQ><EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>&#65;</D><DS>0</DS><SM>0</SM></EQE></EQ></EQT>"},
    {"UnescapedGreaterThan",
     "<EQT><EQ><EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>a>b</D><DS>0</DS><SM>0</SM></EQE></EQ></EQT>"},
    {"TabInData",
     "<EQT><EQ><EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>a\tb</D><DS>0</DS><SM>0</SM></EQE></EQ></EQT>"},
    {"NonAsciiData",
     "<EQT><EQ><EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>\xC3\xA9</D><DS>0</DS><SM>0</SM></EQE></EQ></EQT>"},
    {"EmptyDataWritten",
     "<EQT><EQ><EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D></D><DS>0</DS><SM>0</SM></EQE></EQ></EQT>"},
    {"Cdata",
     "<EQT><EQ><EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D><![CDATA[d]]></D><DS>0</DS><SM>0</SM></EQE></EQ>"
     "</EQT>"},
    {"OtherFieldOrder",
     "<EQT><EQ><EQE><H>7</H><Ls><L>3</L></Ls><EH>1</EH><PH>2</PH><D>d</D><DS>0</DS><SM>0</SM></EQE></EQ></EQT>"},
    {"FieldMissing", "<EQT><EQ><EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>d</D><DS>0</DS></EQE></EQ></EQT>"},
    {"ExtraField",
     "<EQT><EQ><EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>d</D><DS>0</DS><SM>0</SM><X/></EQE></EQ></EQT>"},
    {"Attribute",
     "<EQT><EQ><EQE "
     "a=\"1\"><Ls><L>3</L></Ls><H>7</H><EH>1</EH><PH>2</PH><D>d</D><DS>0</DS><SM>0</SM></EQE></EQ></EQT>"},
    {"TextAfterTheRoot", "<EQT><EQ/></EQT>x"},
    {"CutShort", "<EQT><EQ><EQE><Ls><L>3</L></Ls><H>7</H><EH>1</EH>"},
};

class QueueOtherTextTest : public ::testing::TestWithParam<OtherTextCase> {};

// The refusal is all that is checked. The document way is not run on these texts, as some of them,
// such as the one cut short, are not complete XML.
TEST_P(QueueOtherTextTest, IsLeftToTheDocumentWay) { EXPECT_FALSE(Whole(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(Texts, QueueOtherTextTest, ::testing::ValuesIn(kOtherTexts),
                         [](const auto& test) { return std::string(test.param.name); });

// A read that passes over the entries a text shares with one read before must take and
// refuse exactly what a read of the whole text does.
std::string QueueOf(std::initializer_list<std::string> entries) {
  // An empty list of entries would give "<EQ></EQ>", a form the codec refuses, so the case with an
  // emptied queue spells out "<EQ/>" itself.
  std::string text = "<EQT><EQ>";
  for (const std::string& entry : entries) text += entry;
  return text + "</EQ></EQT>";
}

// Listeners and data go into the text as they stand. Listeners are given as markup such as
// "<L>3</L>", and data must be escaped already unless the case wants a damaged entry. No listeners
// gives "<Ls/>", the short form the writer uses. Event 1, producer 2 and the two zeros are the
// same throughout, so entries differ in handle, listeners and data.
std::string EntryText(TQvSEHandle handle, std::string listeners, std::string data = "d") {
  return "<EQE>" + (listeners.empty() ? std::string("<Ls/>") : "<Ls>" + listeners + "</Ls>") + "<H>" +
         std::to_string(handle) + "</H><EH>1</EH><PH>2</PH><D>" + data + "</D><DS>0</DS><SM>0</SM></EQE>";
}

// One codec reads earlier and then text. The flag taken is the expected outcome for text, both for
// that codec and for one that never saw earlier.
struct SeenTextCase {
  const char* name;
  // May itself be a text the codec refuses, as "<EQT/>" is; the second read then has nothing to
  // build on and must still work.
  std::string earlier;
  std::string text;
  bool taken;
};

// The refused cases put the fault where a shortcut over shared entries could miss it: in the last
// bytes of a shared entry, right behind a run of them, or in a handle that was already passed
// over.
const SeenTextCase kSeenTexts[] = {
    {"EntryAppended", QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L>")}),
     QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L>"), EntryText(3, "<L>4</L>")}), true},
    {"ListenerTakenInTheMiddle",
     QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L><L>4</L>"), EntryText(3, "<L>3</L>")}),
     QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>4</L>"), EntryText(3, "<L>3</L>")}), true},
    {"SameText", QueueOf({EntryText(1, "<L>3</L>")}), QueueOf({EntryText(1, "<L>3</L>")}), true},
    {"Emptied", QueueOf({EntryText(1, "<L>3</L>")}), "<EQT><EQ/></EQT>", true},
    {"FirstEntryChanged", QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "")}),
     QueueOf({EntryText(1, "<L>4</L>"), EntryText(2, "")}), true},
    {"EarlierNoQueue", "<EQT/>", QueueOf({EntryText(1, "<L>3</L>")}), true},
    {"HandleOfASharedEntryAgain", QueueOf({EntryText(7, "<L>3</L>"), EntryText(8, "<L>3</L>")}),
     QueueOf({EntryText(7, "<L>3</L>"), EntryText(8, "<L>3</L>"), EntryText(7, "<L>4</L>")}), false},
    {"SharedEntryDamagedAtItsEnd", QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L>")}),
     [] {
       // Searching from the back finds the last "<SM>0</SM>", which belongs to entry 2. The
       // replacement is also 10 characters long, so the text keeps its length and everything
       // before that number is the same as in the earlier text.
       std::string text = QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L>")});
       return text.replace(text.rfind("<SM>0</SM>"), 10, "<SM>x</SM>");
     }(),
     false},
    {"DamagedAfterTheSharedEntries", QueueOf({EntryText(1, "<L>3</L>")}),
     QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>x</L>")}), false},
    {"CutShortInASharedEntry", QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L>")}),
     QueueOf({EntryText(1, "<L>3</L>")}).substr(0, 60), false},
    {"TextAfterTheSharedEntries", QueueOf({EntryText(1, "<L>3</L>")}), QueueOf({EntryText(1, "<L>3</L>")}) + "x",
     false},
    {"DataWithBlanksAndEscapes", QueueOf({EntryText(1, "<L>3</L>")}),
     QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L>", "  a &amp; &lt;b&gt; ")}), true},
    {"EntryDeletedInTheMiddle", QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L>"), EntryText(3, "<L>3</L>")}),
     QueueOf({EntryText(1, "<L>3</L>"), EntryText(3, "<L>3</L>")}), true},
    {"FirstEntryTakenFromThenEntriesAppended", QueueOf({EntryText(1, "<L>3</L><L>4</L>"), EntryText(2, "")}),
     QueueOf({EntryText(1, "<L>4</L>"), EntryText(2, ""), EntryText(5, "<L>2</L>"), EntryText(6, "<L>2</L>")}), true},
    {"EntriesDeletedAndChanged",
     QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L>"), EntryText(3, "<L>3</L><L>4</L>"),
              EntryText(4, "<L>3</L>")}),
     QueueOf({EntryText(3, "<L>4</L>"), EntryText(4, "<L>3</L>")}), true},
    {"EntriesInAnotherOrder", QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>4</L>")}),
     QueueOf({EntryText(2, "<L>4</L>"), EntryText(1, "<L>3</L>")}), true},
    {"SharedEntryAgainAfterAChangedOne", QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L>")}),
     QueueOf({EntryText(1, "<L>4</L>"), EntryText(2, "<L>3</L>"), EntryText(2, "<L>3</L>")}), false},
    {"DamagedAfterADeletedEntry", QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L>"), EntryText(3, "")}),
     QueueOf({EntryText(1, "<L>3</L>"), EntryText(3, "<L>3</L><L>3</L>")}), false},
    {"RunAfterAChangedEntryEndsInADamagedOne",
     QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L>"), EntryText(3, "<L>3</L>"), EntryText(4, "<L>3</L>")}),
     QueueOf({EntryText(1, "<L>4</L>"), EntryText(2, "<L>3</L>"), EntryText(3, "<L>3</L>"),
              EntryText(4, "<L>3</L>", "&bad;")}),
     false},
    {"RunsAroundADeletedAndAChangedEntry",
     QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L>"), EntryText(3, "<L>3</L><L>4</L>"),
              EntryText(4, "<L>3</L>"), EntryText(5, "<L>3</L>")}),
     QueueOf({EntryText(1, "<L>3</L>"), EntryText(3, "<L>4</L>"), EntryText(4, "<L>3</L>"), EntryText(5, "<L>3</L>"),
              EntryText(6, "<L>2</L>")}),
     true},
    {"SharedEntryCutShortAtTheEnd", QueueOf({EntryText(1, "<L>3</L>"), EntryText(2, "<L>3</L>")}),
     "<EQT><EQ>" + EntryText(1, "<L>3</L>") + EntryText(2, "<L>3</L>").substr(0, 30), false},
    {"SharedEntriesThenNoEnd", QueueOf({EntryText(1, "<L>3</L>")}), "<EQT><EQ>" + EntryText(1, "<L>3</L>") + "</EQ>",
     false},
};

class QueueSeenTextTest : public ::testing::TestWithParam<SeenTextCase> {};

// One entry told as text: the handle it is listed under, its listeners, its fields.
std::string Told(uint32_t listed, const std::vector<uint32_t>& listeners, const TQvSEQueueTextEntry& fields,
                 const std::string& data) {
  // Entry 7 with listeners 3 and 4 becomes "7:3,4,7/1/2/d/0/0". The handle appears twice on
  // purpose: once as the codec lists it and once as the entry's own field, so a mismatch between
  // the two shows up. Data is passed separately because the document's entries have it unescaped
  // and have no written form to offer.
  std::string told = std::to_string(listed) + ":";
  for (const uint32_t listener : listeners) told += std::to_string(listener) + ",";
  return told + std::to_string(fields.Handle) + "/" + std::to_string(fields.EventHandle) + "/" +
         std::to_string(fields.ProducerHandle) + "/" + data + "/" + std::to_string(fields.DataSize) + "/" +
         std::to_string(fields.SharedMemory);
}

// What a read learnt of each entry.
std::vector<std::string> EntriesRead(const TQvSEQueueCodec& read) {
  std::vector<std::string> entries;
  for (size_t i = 0; i < read.Count(); ++i) {
    // Copied into a vector before being told, so the strings returned do not depend on the codec's
    // storage and can be compared after further reads.
    const std::span<const uint32_t> listeners = read.ListenersAt(i);
    const TQvSEQueueTextEntry entry = read.EntryAt(i);
    entries.push_back(Told(read.HandleAt(i), {listeners.begin(), listeners.end()}, entry, entry.Data()));
  }
  return entries;
}

// The same as the document's entries hold it.
std::vector<std::string> EntriesOfDocument(const std::string& text) {
  // Goes through the list class alone, so that an error made by both kinds of codec read would
  // still be noticed.
  TQvSEEventQueueList list;
  EXPECT_TRUE(list.LoadFromString(text));
  std::vector<std::string> entries;
  for (int32_t i = 0; i < list.Count(); ++i) {
    TQvSEEventQueueEntry& entry = *list.Items(i);
    std::vector<uint32_t> listeners;
    for (int32_t l = 0; l < entry.Listeners().Count(); ++l) listeners.push_back(entry.Listeners().Items(l)->Handle());
    // The written data stays empty, since a loaded entry offers its data in plain form; Told takes
    // that from its own parameter and does not look at this field.
    const TQvSEQueueTextEntry fields{.Handle = entry.Handle(),
                                     .EventHandle = entry.EventHandle(),
                                     .ProducerHandle = entry.ProducerHandle(),
                                     .WrittenData = {},
                                     .DataSize = entry.DataSize(),
                                     .SharedMemory = entry.SharedMemory()};
    entries.push_back(Told(entry.Handle(), listeners, fields, entry.Data()));
  }
  return entries;
}

// The codec that has seen the earlier text is compared with a fresh one and with the document,
// first in what it learnt of the entries and then in what it writes from them. Offsets left over
// from the earlier text could pass the first comparison and fail the second.
TEST_P(QueueSeenTextTest, TakesWhatAWholeReadTakes) {
  const SeenTextCase& c = GetParam();
  TQvSEQueueCodec passed;
  // The result is not checked, because in one case the earlier text is meant to be refused.
  passed.Read(c.earlier);
  // Kept as a string of its own, so that it still holds the earlier text once the codec has read
  // the next one.
  const std::string earlier = passed.Text();
  const std::optional<TQvSEQueueCodec> whole = Whole(c.text);
  // Checks the table itself: if a whole read disagrees with the expected flag, comparing the other
  // read with it would prove nothing.
  ASSERT_EQ(whole.has_value(), c.taken) << c.text;
  ASSERT_EQ(Taken(passed.Read(c.text)), c.taken);
  if (!c.taken) {
    // What was taken before stays for the next read.
    EXPECT_EQ(passed.Text(), earlier);
    // There is no whole read to compare with here, and using the empty optional below would be
    // undefined behaviour.
    return;
  }
  EXPECT_EQ(EntriesRead(passed), EntriesRead(*whole));
  EXPECT_EQ(EntriesRead(passed), EntriesOfDocument(c.text));
  const std::vector<TQvSENewEntry> added{Entry(1, 2, "x", {3})};
  size_t count = 0;
  const std::string appended = passed.WithEntries(added, 100, SIZE_MAX, count);
  EXPECT_EQ(appended, whole->WithEntries(added, 100, SIZE_MAX, count));
  EXPECT_EQ(appended, DocumentWay(c.text, added, 100));
  // Writing an appended text does not move the codec on to it; that takes a read, which follows.
  EXPECT_EQ(passed.Text(), c.text);
  ASSERT_TRUE(Taken(passed.Read(appended)));
  EXPECT_EQ(passed.Text(), appended);
  // A refusal straight after a successful read must not disturb what that read took. The added "x"
  // leaves all the entries shared, so the fault shows only behind the end of the root.
  EXPECT_FALSE(Taken(passed.Read(appended + "x")));
  EXPECT_EQ(passed.Text(), appended);
}

INSTANTIATE_TEST_SUITE_P(Texts, QueueSeenTextTest, ::testing::ValuesIn(kSeenTexts),
                         [](const auto& test) { return std::string(test.param.name); });

// Covers line breaks, tabs, the delete character and bytes outside ASCII in the data, then
// 2147483648, one past the signed range, as recipient, event, data size and shared memory in turn.
// Characters that merely need escaping are accepted, from the blank up to the tilde.
TEST(QueueTextEntry, DataOrNumbersTheWriterWouldWriteOtherwiseAreLeftToTheDocumentWay) {
  EXPECT_TRUE(TQvSEQueueCodec::Writable(Entry(1, 2, " ~!&<>\"'", {3})));
  for (const TQvSENewEntry& entry :
       {Entry(1, 2, "line\nbreak", {3}), Entry(1, 2, "tab\t", {3}), Entry(1, 2, "\x7F", {3}),
        Entry(1, 2, "caf\xC3\xA9", {3}), Entry(1, 2, "x", {2147483648u}), Entry(2147483648u, 2, "x", {3}),
        Entry(1, 2, "x", {3}, 2147483648u), Entry(1, 2, "x", {3}, 0, 2147483648u)})
    EXPECT_FALSE(TQvSEQueueCodec::Writable(entry)) << entry.Data;
}

// A listener's take on the text: the subject off the entries taken and the entries
// deleted, after the acknowledgments appended, must be what the document way writes.
struct TakeCase {
  const char* name;
  std::function<void(TQvSEEventQueueList&)> build;
  // The listener that takes its entries: it is withdrawn from those in taken, while those in
  // deleted go as a whole.
  TQvSEHandle subject;
  // Handles, not positions, and in any order; the test turns them into positions for the codec.
  std::vector<TQvSEHandle> taken;
  // Appended under 100 and up before the subject is withdrawn, so they must come through the take
  // unchanged.
  std::vector<TQvSENewEntry> acknowledgments;
  std::vector<TQvSEHandle> deleted{};
};

// Several cases hold the subject's number in places that must stay: inside other listeners'
// numbers, in data, or in entries that were not taken.
const TakeCase kTakes[] = {
    {"OneOfTwoListeners",
     [](TQvSEEventQueueList& l) {
       l.AddNewEntry(Entry(1, 2, "d", {3, 4}), 7);
     },
     3,
     {7},
     {}},
    {"LastListenerWithItsAcknowledgment",
     [](TQvSEEventQueueList& l) { l.AddNewEntry(Entry(1, 2, "d", {3}), 7); },
     3,
     {7},
     {Entry(0, 3, "<S><N>EventSent</N><H>7</H></S>", {2})}},
    {"InTheMiddleOfTheList",
     [](TQvSEEventQueueList& l) {
       l.AddNewEntry(Entry(1, 2, "d", {4, 3, 5}), 7);
     },
     3,
     {7},
     {}},
    {"NextToListenersWhoseNumbersEndTheSame",
     [](TQvSEEventQueueList& l) {
       // Looking for "3</L>" alone would also hit 13 and 33, and the data holds the element
       // itself, escaped in the text. Just the third listener may go, which leaves 13, 33 and 31.
       l.AddNewEntry(Entry(1, 2, "<L>3</L>", {13, 33, 3, 31}), 7);
     },
     3,
     {7},
     {}},
    {"SomeEntriesOfSeveral",
     [](TQvSEEventQueueList& l) {
       // Subject 3 is the last listener of entries 2 and 4, so those two are acknowledged to their
       // senders, 2 and 5. Entries 1 and 5 still have listener 4, and entry 3 never listed the
       // subject and must stay as it is.
       l.AddNewEntry(Entry(1, 2, "a", {3, 4}), 1);
       l.AddNewEntry(Entry(1, 2, "b", {3}), 2);
       l.AddNewEntry(Entry(1, 2, "c", {4}), 3);
       l.AddNewEntry(Entry(1, 5, "d", {3}), 4);
       l.AddNewEntry(Entry(1, 2, "e", {4, 3}), 5);
     },
     3,
     {5, 2, 4, 1},
     {Entry(0, 3, "<S><N>EventSent</N><H>2</H></S>", {2}), Entry(0, 3, "<S><N>EventSent</N><H>4</H></S>", {5})}},
    {"BeforeEntriesThatListTheSubjectToo",
     [](TQvSEEventQueueList& l) {
       // Entry 9 lists subject 3 as well but is not among those taken, so its listener has to
       // remain.
       l.AddNewEntry(Entry(1, 2, "a", {3}), 8);
       l.AddNewEntry(Entry(1, 2, "b", {3}), 9);
     },
     3,
     {8},
     {Entry(0, 3, "<S><N>EventSent</N><H>8</H></S>", {2})}},
    {"MessageTakenWithTheEntryItAcknowledges",
     [](TQvSEEventQueueList& l) {
       // Entry 3 tells subject 3 that its entry 1 has been sent. Both are deleted, given in
       // reverse order, while entry 2 between them stays and loses one of its two listeners.
       l.AddNewEntry(Entry(1, 3, "a", {}), 1);
       l.AddNewEntry(Entry(1, 2, "b", {3, 4}), 2);
       l.AddNewEntry(Entry(0, 4, "<S><N>EventSent</N><H>1</H></S>", {3}), 3);
     },
     3,
     {2},
     {},
     {3, 1}},
    {"EveryEntryDeleted",
     [](TQvSEEventQueueList& l) {
       // With no entry left, the result must be the writer's form of an empty list, not an opening
       // and a closing tag with nothing between them.
       l.AddNewEntry(Entry(1, 3, "a", {}), 1);
       l.AddNewEntry(Entry(0, 4, "<S><N>EventSent</N><H>1</H></S>", {3}), 2);
     },
     3,
     {},
     {},
     {1, 2}},
    {"EveryEntryDeletedButAnAcknowledgmentAppended",
     [](TQvSEEventQueueList& l) {
       // Entries 1 and 3 go from both sides of entry 2, and the appended acknowledgment follows
       // directly where entry 3 was cut out.
       l.AddNewEntry(Entry(1, 3, "a", {}), 1);
       l.AddNewEntry(Entry(1, 2, "b", {3}), 2);
       l.AddNewEntry(Entry(0, 4, "<S><N>EventSent</N><H>1</H></S>", {3}), 3);
     },
     3,
     {2},
     {Entry(0, 3, "<S><N>EventSent</N><H>2</H></S>", {2})},
     {1, 3}},
};

class QueueTextTakeTest : public ::testing::TestWithParam<TakeCase> {};

TEST_P(QueueTextTakeTest, WritesWhatTheDocumentWayWrites) {
  const TakeCase& c = GetParam();
  const std::string text = Written(c.build);
  TQvSEQueueCodec queue;
  ASSERT_TRUE(Taken(queue.Read(text)));
  // Positions are sorted because the cases name handles in any order. In the case with five
  // entries, the handles 5, 2, 4, 1 are found at 4, 1, 3, 0 and passed on as 0, 1, 3, 4.
  const auto indices = [&](const std::vector<TQvSEHandle>& handles) {
    std::vector<size_t> found;
    for (const TQvSEHandle handle : handles) found.push_back(queue.IndexOf(handle));
    std::sort(found.begin(), found.end());
    return found;
  };
  size_t count = 0;
  // Without acknowledgments the text is passed on as read, and count stays 0.
  const std::string appended =
      c.acknowledgments.empty() ? text : queue.WithEntries(c.acknowledgments, 100, SIZE_MAX, count);
  // The positions count entries of the text the codec has read. They also hold for appended,
  // because new entries come after the old ones and shift none of them.
  const std::string taken = queue.Taken(appended, c.subject, indices(c.taken), indices(c.deleted));

  TQvSEEventQueueList list;
  ASSERT_TRUE(list.LoadFromString(text));
  // Matches the first handle given to WithEntries above; any other start would make the two texts
  // differ.
  TQvSEHandle handle = 100;
  for (const TQvSENewEntry& acknowledgment : c.acknowledgments) list.AddNewEntry(acknowledgment, handle++);
  for (const TQvSEHandle entry : c.taken) {
    bool empty = false;
    list.RemoveListener(entry, c.subject, empty);
  }
  for (const TQvSEHandle entry : c.deleted) {
    TQvSEHandle event = 0;
    uint32_t sharedMemory = 0;
    list.RemoveEntry(entry, event, sharedMemory);
  }
  EXPECT_EQ(taken, list.AsString());
  // And the next read takes it, as it takes what the writer writes.
  EXPECT_TRUE(Taken(queue.Read(taken)));
}

INSTANTIATE_TEST_SUITE_P(Takes, QueueTextTakeTest, ::testing::ValuesIn(kTakes),
                         [](const auto& test) { return std::string(test.param.name); });

// Position 0 is entry 7, which lists 4 only, while entry 8 behind it lists 3. A search that ran
// past the end of the first entry would find that one and withdraw the subject from the wrong
// entry, so the call has to throw.
TEST(QueueTextTake, AnEntryThatDoesNotListTheSubjectIsRefused) {
  TQvSEQueueCodec queue;
  ASSERT_TRUE(Taken(queue.Read(Written([](TQvSEEventQueueList& l) {
    l.AddNewEntry(Entry(1, 2, "d", {4}), 7);
    l.AddNewEntry(Entry(1, 2, "d", {3}), 8);
  }))));
  EXPECT_THROW(queue.Taken(queue.Text(), 3, {0}), std::invalid_argument);
}

// The same through the table: an entry appended after another object wrote the queue (the
// text way) leaves the block as the document way would have left it.
TEST(QueueTextTable, AppendAfterAnotherWriterStoresTheDocumentWaysText) {
  // Both registries are opened on one namespace and so share the blocks, as two processes would.
  const std::string nameSpace = qvtest::UniqueName("Qv/Test/Registry/");
  qvtest::Registry a{nameSpace}, b{nameSpace};
  const TQvSEHandle sender = a.Register("sender", true);
  TQvSEHandle entry = 0;
  ASSERT_TRUE(a.queue.AddEntry(1, sender, "first & <one>", 0, Handles({5, 6}), 0, entry));
  // Taken between the two appends, since it is the text the second one starts from and the input
  // for the document way below.
  const std::string before = qvtest::BlockText(a.queue.BlockName(), TQvSEEventQueue::kMaxSize);
  // Overwrites entry with the handle of the second entry, which the expected text then uses as its
  // first handle.
  ASSERT_TRUE(b.queue.AddEntry(2, sender, "second", 0, Handles({6}), 0, entry));
  const std::vector<TQvSENewEntry> added{Entry(2, sender, "second", {6})};
  EXPECT_EQ(qvtest::BlockText(a.queue.BlockName(), TQvSEEventQueue::kMaxSize), DocumentWay(before, added, entry));
  // Both objects read the queue with both entries, the writer's own copy included.
  for (qvtest::Registry* r : {&a, &b}) {
    TQvSEEventQueueList& list = *r->queue.CurrentList();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(1)->Data(), "second");
    EXPECT_EQ(list.Items(0)->Data(), "first & <one>");
  }
}

// One hold through the queue: the text way on a text in the writer's form, the document
// way for any other text and for the work the text way hands on, and only one of them.
struct HoldCase {
  const char* name;
  // False puts an XML declaration before the text: it still parses, but the codec does not take
  // it.
  bool writersForm;
  // What the text way answers when it runs. In the last row it is not asked, so the value there
  // has no effect.
  TQvSEEventQueue::TTextWork::TKind textWay;
  bool textWayRuns;
  bool documentWayRuns;
};

const HoldCase kHolds[] = {
    {"TextStored", true, TQvSEEventQueue::TTextWork::TKind::Store, true, false},
    {"TextUnchanged", true, TQvSEEventQueue::TTextWork::TKind::Unchanged, true, false},
    {"TextHandedToTheDocument", true, TQvSEEventQueue::TTextWork::TKind::ToDocument, true, true},
    {"OtherFormToTheDocument", false, TQvSEEventQueue::TTextWork::TKind::Store, false, true},
};

class QueueHoldTest : public ::testing::TestWithParam<HoldCase> {};

// The two callbacks do the same work, adding one entry under 100, so the block must end up with
// that entry once. Had both results been applied, it would be there twice.
TEST_P(QueueHoldTest, TakesOneWayAndStoresWhatItGives) {
  const HoldCase& c = GetParam();
  qvtest::Registry r{qvtest::UniqueName("Qv/Test/Registry/")};
  const std::string written = Written([](TQvSEEventQueueList& l) { l.AddNewEntry(Entry(1, 2, "d", {3}), 7); });
  const std::string text = c.writersForm ? written : "<?xml version=\"1.0\"?>" + written;
  qvtest::SetBlockText(r.queue.BlockName(), TQvSEEventQueue::kMaxSize, text);
  const std::vector<TQvSENewEntry> added{Entry(1, 2, "x", {3})};
  bool textWayRan = false, documentWayRan = false;
  const TQvSEEventQueue::THeld held = r.queue.Hold(
      [&](const TQvSEQueueCodec& queue) {
        textWayRan = true;
        size_t count = 0;
        // The text with the added entry is handed over for all three kinds. Storing it in spite of
        // Unchanged would therefore show in the block.
        return TQvSEEventQueue::TTextWork{c.textWay, queue.WithEntries(added, 100, SIZE_MAX, count)};
      },
      [&](TQvSEEventQueueList& list) {
        documentWayRan = true;
        list.AddNewEntry(added.front(), 100);
        return true;
      });
  EXPECT_EQ(held, TQvSEEventQueue::THeld::Done);
  EXPECT_EQ(textWayRan, c.textWayRuns);
  EXPECT_EQ(documentWayRan, c.documentWayRuns);
  // The block is expected to stay as it was only if the text way ran and answered Unchanged; in
  // the other rows the new entry must be there, whichever way put it in.
  const bool unchanged = c.textWay == TQvSEEventQueue::TTextWork::TKind::Unchanged && c.writersForm;
  EXPECT_EQ(qvtest::BlockText(r.queue.BlockName(), TQvSEEventQueue::kMaxSize),
            unchanged ? text : DocumentWay(text, added, 100));
}

INSTANTIATE_TEST_SUITE_P(Holds, QueueHoldTest, ::testing::ValuesIn(kHolds),
                         [](const auto& test) { return std::string(test.param.name); });

// The elements are never closed, so the text way refuses the text and the document way cannot load
// it. Hold has to report this without running a callback and leave the block's text alone, as the
// last check shows.
TEST(QueueHold, AQueueThatDoesNotParseIsCorruptedAndRunsNeitherWay) {
  qvtest::Registry r{qvtest::UniqueName("Qv/Test/Registry/")};
  qvtest::SetBlockText(r.queue.BlockName(), TQvSEEventQueue::kMaxSize, "<EQT><EQ>");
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
            TQvSEEventQueue::THeld::Corrupted);
  EXPECT_FALSE(ran);
  EXPECT_EQ(qvtest::BlockText(r.queue.BlockName(), TQvSEEventQueue::kMaxSize), "<EQT><EQ>");
}

}  // namespace
}  // namespace qv

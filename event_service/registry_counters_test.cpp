// The counters taken straight on the block's text: exactly the text the document would
// have written, only for text in the writer's own form, and without leaving any object a
// stale copy of the document or a changed block after an overflow.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "event_service/QvSERegistryTables.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "qvsharedevents/SysUtils.h"
#include "tests/support/QvTestProcess.h"

namespace qv {
namespace {

using Counters = std::vector<std::pair<std::string, std::string>>;  // name and value text

// A counters document as the XML writer writes it.
std::string Document(const Counters& counters) {
  std::string text = "<CountersTable><Counters>";
  for (const auto& [name, value] : counters)
    text += "<Counter><Name>" + name + "</Name><Value>" + value + "</Value></Counter>";
  return text + "</Counters></CountersTable>";
}

std::string NewNamespace() { return qvtest::UniqueName("Qv/Test/Counters/"); }

std::string BlockName(const std::string& nameSpace) { return nameSpace + "/Counters"; }

// Stores exactly these bytes as the namespace's counters block, as another process would;
// the block lasts only while some object has it open.
void StoreBytes(const std::string& nameSpace, const std::string& bytes) {
  TQvSharedMemory block(BlockName(nameSpace), 0, TQvSECounters::kMaxSize, true);
  ASSERT_TRUE(block.Acquire(true, 1000));
  block.AsStream().SetSize(0);
  block.AsStream().WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  block.Release();
}

// Every byte the block holds, an end mark included.
std::string Bytes(const std::string& nameSpace) {
  TQvSharedMemory block(BlockName(nameSpace), 0, TQvSECounters::kMaxSize, true);
  if (!block.Acquire(false, 1000)) return "<not acquired>";
  std::string bytes(static_cast<const char*>(block.DataPointer()), block.Size());
  block.Release();
  return bytes;
}

// Whether the object's copy of the document has ever been filled from the block: a
// counter taken on the text leaves it as it started, empty.
bool Parsed(const TQvSECounters& counters) { return counters.CachedList().Count() > 0; }

struct TextCase {
  const char* Name;
  std::string Text;
  uint32_t Count;
  TQvSEHandle Expected;
};
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.Name; }

class CounterTakenOnTheText : public ::testing::TestWithParam<TextCase> {};

// The same document goes through the document on a second block, sent there by the end
// mark that a C string leaves and the writer never writes; the two blocks must end up
// byte for byte alike.
TEST_P(CounterTakenOnTheText, WritesWhatTheDocumentWrites) {
  const TextCase& c = GetParam();
  const std::string onText = NewNamespace(), onDocument = NewNamespace();
  TQvSECounters byText(onText), byDocument(onDocument);
  StoreBytes(onText, c.Text);
  StoreBytes(onDocument, c.Text + '\0');

  EXPECT_EQ(c.Expected, byText.NextValues("EQ", c.Count));
  EXPECT_EQ(c.Expected, byDocument.NextValues("EQ", c.Count));
  EXPECT_FALSE(Parsed(byText)) << "taken on the text";
  EXPECT_TRUE(Parsed(byDocument)) << "taken through the document";
  EXPECT_EQ(Bytes(onDocument), Bytes(onText));
}

INSTANTIATE_TEST_SUITE_P(
    Documents, CounterTakenOnTheText,
    ::testing::Values(TextCase{"Alone", Document({{"EQ", "0"}}), 1, 1},
                      TextCase{"First", Document({{"EQ", "5"}, {"Subjects", "2"}, {"Other", "7"}}), 1, 6},
                      TextCase{"Middle", Document({{"Subjects", "2"}, {"EQ", "5"}, {"Other", "7"}}), 1, 6},
                      TextCase{"Last", Document({{"Subjects", "2"}, {"Other", "7"}, {"EQ", "5"}}), 1, 6},
                      TextCase{"NineToTen", Document({{"Subjects", "1"}, {"EQ", "9"}}), 1, 10},
                      TextCase{"ToTenDigits", Document({{"EQ", "999999999"}, {"Subjects", "1"}}), 1, 1000000000},
                      TextCase{"ToTheLargest", Document({{"EQ", "4294967294"}}), 1, 4294967295u},
                      TextCase{"SeveralToTheLargest", Document({{"Subjects", "3"}, {"EQ", "4294967290"}}), 5,
                               4294967291u},
                      TextCase{"OtherAtTheLargest", Document({{"Subjects", "4294967295"}, {"EQ", "3"}}), 1, 4},
                      TextCase{"NamesHoldingEQ",
                               Document({{"EQEQ", "1"}, {"AEQ", "2"}, {"EQ_", "3"}, {"eq", "4"}, {"EQ", "5"}}), 2, 6},
                      TextCase{"PunctuatedNames", Document({{"a.b-c/d:e", "8"}, {"EQ", "0"}}), 1, 1}),
    [](const ::testing::TestParamInfo<TextCase>& row) { return std::string(row.param.Name); });

struct FallbackCase {
  const char* Name;
  std::string Text;
  std::string Counter;
  TQvSEHandle Expected;
};
void PrintTo(const FallbackCase& c, std::ostream* out) { *out << c.Name; }

class CounterLeftToTheDocument : public ::testing::TestWithParam<FallbackCase> {};

// Text the writer would not have written, a counter still to be added and a name read
// twice are the document's to decide.
TEST_P(CounterLeftToTheDocument, ParsesAndTakesWhatTheDocumentReads) {
  const FallbackCase& c = GetParam();
  const std::string nameSpace = NewNamespace();
  TQvSECounters counters(nameSpace);
  StoreBytes(nameSpace, c.Text);
  EXPECT_EQ(c.Expected, counters.NextValue(c.Counter));
  EXPECT_TRUE(Parsed(counters));
  EXPECT_EQ(c.Expected + 1, TQvSECounters(nameSpace).NextValue(c.Counter)) << "what the document wrote";
}

const std::string kEQ5 = "<Counter><Name>EQ</Name><Value>5</Value></Counter>";

INSTANTIATE_TEST_SUITE_P(
    Texts, CounterLeftToTheDocument,
    ::testing::Values(
        FallbackCase{"SpaceBetweenElements", "<CountersTable> <Counters>" + kEQ5 + "</Counters></CountersTable>", "EQ",
                     6},
        FallbackCase{"Indented", "<CountersTable>\n  <Counters>\n    " + kEQ5 + "\n  </Counters>\n</CountersTable>\n",
                     "EQ", 6},
        FallbackCase{"PaddedName", Document({{" EQ ", "5"}}), "EQ", 6},
        FallbackCase{"PaddedValue", Document({{"EQ", "5 "}}), "EQ", 6},
        FallbackCase{"Attribute",
                     "<CountersTable><Counters><Counter id=\"1\"><Name>EQ</Name><Value>5</Value></Counter>"
                     "</Counters></CountersTable>",
                     "EQ", 6},
        FallbackCase{"Comment", "<CountersTable><Counters><!--c-->" + kEQ5 + "</Counters></CountersTable>", "EQ", 6},
        FallbackCase{"Declaration", "<?xml version=\"1.0\"?>" + Document({{"EQ", "5"}}), "EQ", 6},
        FallbackCase{"EndMark", Document({{"EQ", "5"}}) + '\0', "EQ", 6},
        FallbackCase{"LeadingZero", Document({{"EQ", "007"}}), "EQ", 8},
        FallbackCase{"LeadingZeroElsewhere", Document({{"Subjects", "01"}, {"EQ", "5"}}), "EQ", 6},
        FallbackCase{"PlusSign", Document({{"EQ", "+7"}}), "EQ", 8},
        FallbackCase{"MinusZero", Document({{"EQ", "-0"}}), "EQ", 1},
        FallbackCase{"CharacterReference", Document({{"E&#81;", "5"}}), "EQ", 6},
        FallbackCase{"EscapedNameElsewhere", Document({{"A&amp;B", "1"}, {"EQ", "5"}}), "EQ", 6},
        FallbackCase{"NameNeedingEscapes", Document({{"A&amp;B", "4"}}), "A&B", 5},
        FallbackCase{"NameWithASpace", Document({{"A B", "4"}}), "A B", 5},
        FallbackCase{"Missing", Document({{"Subjects", "3"}}), "EQ", 1},
        FallbackCase{"EmptyList", "<CountersTable><Counters/></CountersTable>", "EQ", 1},
        FallbackCase{"Twice", Document({{"EQ", "5"}, {"EQ", "9"}}), "EQ", 6},
        FallbackCase{"ValueFirst",
                     "<CountersTable><Counters><Counter><Value>5</Value><Name>EQ</Name></Counter>"
                     "</Counters></CountersTable>",
                     "EQ", 6},
        FallbackCase{"ExtraChild",
                     "<CountersTable><Counters><Counter><Name>EQ</Name><Value>5</Value><X/></Counter>"
                     "</Counters></CountersTable>",
                     "EQ", 6},
        FallbackCase{"CData", Document({{"EQ", "<![CDATA[5]]>"}}), "EQ", 6}),
    [](const ::testing::TestParamInfo<FallbackCase>& row) { return std::string(row.param.Name); });

class CounterCopies : public ::testing::Test {
protected:
  std::string Text() { return Bytes(nameSpace); }
  // Whether anybody counted a change of the block since the last call.
  bool Changed() {
    if (!watcher.Acquire(false, 1000)) return false;
    const bool changed = watcher.Modified();
    watcher.Release();
    return changed;
  }

  std::string nameSpace = NewNamespace();
  TQvSECounters counters{nameSpace};
  TQvSECounters other{nameSpace};
  TQvSharedMemory watcher{BlockName(nameSpace), 0, TQvSECounters::kMaxSize, true};
};

// A counter taken on the text leaves the object's parsed copy behind the block: the next
// change through the document and the next read must start from the block.
TEST_F(CounterCopies, ACopyBehindItsOwnTextWriteIsReadAgain) {
  ASSERT_EQ(1u, counters.NextValue("EQ"));  // added through the document
  ASSERT_EQ(2u, counters.NextValue("EQ"));
  ASSERT_EQ(3u, counters.NextValue("EQ"));
  TQvSECounterList* list = counters.CurrentList();
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(1, list->Count());
  EXPECT_EQ(3u, list->Items(0)->Value());

  ASSERT_EQ(4u, counters.NextValue("EQ"));
  ASSERT_EQ(1u, counters.NextValue("Subjects"));  // added through the document
  EXPECT_EQ(Document({{"EQ", "4"}, {"Subjects", "1"}}), Text());
}

// Another object's write makes this object's copy stale, also when this object then
// leaves the text alone (a counter to add, an overflow) and its release would otherwise
// pass for having seen the write.
TEST_F(CounterCopies, AnotherWriteSeenOnlyAsTextStillMakesTheCopyStale) {
  ASSERT_EQ(1u, counters.NextValue("EQ"));
  ASSERT_EQ(2u, other.NextValue("EQ"));
  ASSERT_EQ(1u, counters.NextValue("Subjects"));
  EXPECT_EQ(Document({{"EQ", "2"}, {"Subjects", "1"}}), Text());

  ASSERT_EQ(2u, counters.NextValue("Subjects"));
  ASSERT_NE(nullptr, counters.CurrentList());  // current again
  StoreBytes(nameSpace, Document({{"EQ", "4294967295"}, {"Subjects", "7"}}));
  const std::string atTheEnd = Text();
  Changed();
  EXPECT_THROW(counters.NextValue("EQ"), rtl::EIntOverflow);
  EXPECT_THROW(counters.NextValues("Subjects", 4294967289u), rtl::EIntOverflow);
  EXPECT_EQ(atTheEnd, Text());
  EXPECT_FALSE(Changed()) << "an overflow counts no change";
  TQvSECounterList* list = counters.CurrentList();
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(2, list->Count());
  EXPECT_EQ(7u, list->Items(1)->Value());
  EXPECT_EQ(8u, counters.NextValue("Subjects"));
  EXPECT_TRUE(Changed());
}

// A counter at its end, in the writer's form or not, is a refusal for those who try: the
// block and the object's copy stay as they were.
TEST_F(CounterCopies, ACounterAtItsEndIsARefusalForThoseWhoTry) {
  for (const std::string& text :
       {Document({{"EQ", "4294967294"}}), "<?xml version=\"1.0\"?>" + Document({{"EQ", "4294967294"}})}) {
    StoreBytes(nameSpace, text);
    const std::string before = Text();
    Changed();
    EXPECT_EQ(counters.TryNextValues("EQ", 2).Refusal, TQvSECounters::TRefusal::AtItsEnd) << text;
    EXPECT_EQ(before, Text());
    EXPECT_FALSE(Changed()) << text;
    const TQvSECounters::TTaken last = counters.TryNextValues("EQ", 1);
    EXPECT_EQ(last.Refusal, TQvSECounters::TRefusal::None) << text;
    EXPECT_EQ(last.First, 4294967295u) << text;
  }
}

}  // namespace
}  // namespace qv

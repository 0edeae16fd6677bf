/*
 * Checks how XML documents and document lists load, save, filter and copy themselves, using small
 * local document classes with literal XML as input and expected output. A call that fails returns
 * false and leaves its reason in ErrorMessage, so many tests check both, and then check that the
 * earlier content survived. Text, streams, files and the registry are each tried as a source, and
 * the expected behaviour differs between them: a missing file is a successful load, a missing
 * registry value is not.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/xml/XmlNodeOps.h"
#include "qvsharedevents/Streams.h"
#include "xml_data/QvXMLDocList.h"

namespace qv {
namespace {

// The order of the names fixes the child indexes used below: 0 is Name with default "", 1 is Value
// with default 0.
class Counter : public TQvXMLData {
public:
  explicit Counter(xml::Node node) : TQvXMLData(node) { InitChildNodes({"Name", "Value"}, {"", 0u}); }
  std::string Name() { return GetChildString(0); }
};

// The three tags are the root, the list element below it and the item element inside the list.
class CounterList : public TQvXMLDocListOf<Counter> {
public:
  CounterList() : TQvXMLDocListOf("CountersTable", "Counters", "Counter") {}
};

// Counts its hook, which runs after every successful load and every Reset.
class CountingDoc : public TQvXMLDoc {
public:
  CountingDoc() : TQvXMLDoc("Root") {}
  void DocumentLoaded() override { ++loads; }
  int loads = 0;
};

// The raw form adds no layout, so results can be compared with one-line literals. The check is an
// EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
std::string Saved(TQvXMLDoc& doc) {
  std::string text;
  EXPECT_TRUE(doc.SaveToString(text, xml::ofRaw));
  return text;
}

TEST(XMLDocList, StartsAsTheRootWithAnEmptyList) {
  CounterList list;
  EXPECT_EQ(list.AsString(), "<CountersTable><Counters/></CountersTable>");
  EXPECT_EQ(list.Count(), 0);
  list.Add()->SetChildString(0, "EQ");
  EXPECT_EQ(list.Items(0)->Name(), "EQ");
  EXPECT_EQ(list.ListNode(), list.RootNode().firstChild());
}

// Four Counter elements stand in the text. The one beside the list and the one inside x are passed
// over, which leaves a at index 0 and b at index 1.
TEST(XMLDocList, CountsOnlyItemsDirectlyBelowTheListElement) {
  CounterList list;
  ASSERT_TRUE(
      list.LoadFromString("<CountersTable><Counter/><Counters><Counter><Name>a</Name></Counter><x><Counter/></x>"
                          "<Counter><Name>b</Name></Counter></Counters></CountersTable>"));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1)->Name(), "b");
}

// The root tag is not a condition for loading: the foreign root keeps its name and attribute, and
// the empty list element is added to it.
TEST(XMLDocList, ARootOfAnotherTagStaysAndGetsTheList) {
  CounterList list;
  ASSERT_TRUE(list.LoadFromString("<Other a=\"1\"/>"));
  EXPECT_EQ(list.AsString(), "<Other a=\"1\"><Counters/></Other>");
  EXPECT_EQ(list.Count(), 0);
}

TEST(XMLDocList, MalformedTextFailsAndKeepsDocumentAndItems) {
  CounterList list;
  ASSERT_TRUE(
      list.LoadFromString("<CountersTable><Counters><Counter><Name>kept</Name></Counter></Counters></CountersTable>"));
  // The address is kept so that the loop can show that a failed load leaves the very same item
  // object in place, not merely an equal one.
  Counter* item = list.Items(0);
  // In turn: no text at all, a root that is never closed, two roots, and text without an element.
  for (const char* text : {"", "<CountersTable>", "<a/><b/>", "plain text"}) {
    EXPECT_FALSE(list.LoadFromString(text)) << text;
    EXPECT_EQ(list.ErrorMessage(), "XML file is corrupt.");
    EXPECT_EQ(list.Items(0), item);
    EXPECT_EQ(item->Name(), "kept");
  }
  ASSERT_TRUE(list.LoadFromString("<CountersTable/>"));
  EXPECT_EQ(list.ErrorMessage(), "");
  EXPECT_EQ(list.Count(), 0);
  // The result comes only from ErrorMessage here, and the successful load above has emptied it, so
  // the message must stem from this call.
  list.SetAsString("<broken");
  EXPECT_EQ(list.ErrorMessage(), "XML file is corrupt.");
}

TEST(XMLDoc, TheHookRunsAfterSuccessfulLoadsAndResets) {
  CountingDoc doc;
  EXPECT_EQ(doc.loads, 0);  // a constructor cannot reach the override
  EXPECT_TRUE(doc.LoadFromString("<Root/>"));
  EXPECT_FALSE(doc.LoadFromString("<Root>"));
  rtl::TStringStream stream("<Root/>");
  EXPECT_TRUE(doc.LoadFromStream(stream));
  doc.Reset();
  // The string load, the stream load and Reset make three; the failed load in between adds
  // nothing.
  EXPECT_EQ(doc.loads, 3);
}

// Saves drop marked elements at any depth and the root's attributes; the text form drops
// only Private elements and keeps the root as it is.
TEST(XMLDoc, PrivateAndVolatileFiltering) {
  const char* body =
      "<L><I><N>a</N><P Private=\"1\"><x/></P><V Volatile=\"1\"/></I>"
      "<I Volatile=\"1\"><N>v</N></I><I Private=\"1\"/><I Private=\"0\" Volatile=\"yes\"/></L>";
  // A null saved or asString means that the output equals the loaded text. Filtering depends on
  // the root: with neither attribute, marked elements stay. Either attribute set to "1" makes a
  // save drop both kinds of element, while AsString drops Private ones only under
  // ContainsPrivateNodes="1". The values "0" and "true" switch nothing on.
  struct Case {
    const char* rootAttributes;
    const char* saved;
    const char* asString;
  } cases[] = {
      {"",
       "<R><L><I><N>a</N><P Private=\"1\"><x/></P><V Volatile=\"1\"/></I><I Volatile=\"1\"><N>v</N></I>"
       "<I Private=\"1\"/><I Private=\"0\" Volatile=\"yes\"/></L></R>",
       nullptr},
      {" ContainsVolatileNodes=\"1\" Other=\"x\"", "<R><L><I><N>a</N></I><I Private=\"0\" Volatile=\"yes\"/></L></R>",
       nullptr},
      {" ContainsPrivateNodes=\"1\"", "<R><L><I><N>a</N></I><I Private=\"0\" Volatile=\"yes\"/></L></R>",
       "<R ContainsPrivateNodes=\"1\"><L><I><N>a</N><V Volatile=\"1\"/></I>"
       "<I Volatile=\"1\"><N>v</N></I><I Private=\"0\" Volatile=\"yes\"/></L></R>"},
      {" ContainsVolatileNodes=\"0\" ContainsPrivateNodes=\"true\"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("<R") + c.rootAttributes + ">" + body + "</R>";
    TQvXMLDoc doc("R");
    ASSERT_TRUE(doc.LoadFromString(text));
    EXPECT_EQ(Saved(doc), c.saved ? c.saved : text) << text;
    EXPECT_EQ(doc.AsString(), c.asString ? c.asString : text) << text;
    rtl::TMemoryStream stream;
    ASSERT_TRUE(doc.SaveToStream(stream, xml::ofRaw));
    // The stream holds plain bytes, so its size sets the length of the string instead of a
    // terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Size()), Saved(doc));
  }
}

class XMLDocFiles : public ::testing::Test {
protected:
  // Runs after a failed assertion too, and remove_all accepts a directory that was never created.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) {
    // Creates the test directory only, not directories named inside the argument; the failing save
    // below depends on that.
    std::filesystem::create_directories(dir_);
    return (dir_ / name).string();
  }
  // The process id keeps test processes that run at the same time out of each other's files.
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() / ("qv_xml_doc_" + std::to_string(getpid()));
};

TEST_F(XMLDocFiles, AMissingFileLoadsAsReset) {
  CounterList list;
  ASSERT_TRUE(list.LoadFromString("<CountersTable><Counters><Counter/></Counters></CountersTable>"));
  // Leaves one item and an error message behind, so the checks below show that loading a missing
  // file clears both.
  list.SetAsString("<bad");
  EXPECT_TRUE(list.LoadFromFile(Path("missing.xml")));
  EXPECT_EQ(list.ErrorMessage(), "");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.AsString(), "<CountersTable><Counters/></CountersTable>");
}

TEST_F(XMLDocFiles, SavedFilesLoadBackAndFailuresReportTheReason) {
  CounterList list;
  list.Add()->SetChildString(0, "Instance");
  const std::string file = Path("counters.xml");
  ASSERT_TRUE(list.SaveToFile(file, xml::ofIndented));
  CounterList loaded;
  ASSERT_TRUE(loaded.LoadFromFile(file));
  ASSERT_EQ(loaded.Count(), 1);
  EXPECT_EQ(loaded.Items(0)->Name(), "Instance");

  // The directories no/such do not exist and saving does not create them. The message is only
  // required to be non-empty.
  EXPECT_FALSE(list.SaveToFile(Path("no/such/dir.xml"), xml::ofRaw));
  EXPECT_NE(list.ErrorMessage(), "");
  Saved(list);
  EXPECT_EQ(list.ErrorMessage(), "");  // emptied when the next save starts
}

TEST(XMLDoc, StreamsCarryTheStreamForm) {
  CounterList list;
  list.Add()->SetChildString(0, "\xC3\xA9");
  // The old content is longer than the document, so a save that merely wrote over its start would
  // leave a tail.
  rtl::TStringStream stream("previous content that is longer than the document");
  ASSERT_TRUE(list.SaveToStream(stream, xml::ofRaw));
  EXPECT_EQ(stream.DataString(),
            "<CountersTable><Counters><Counter><Name>\xC3\xA9</Name></Counter></Counters>"
            "</CountersTable>");
  // Little-endian UTF-16: a two-byte order mark and eight characters of two bytes make 18. The
  // length must be given because the text contains zero bytes.
  const std::string utf16("\xFF\xFE<\0R\0>\0\xE9\0<\0/\0R\0>\0", 18);
  rtl::TStringStream wide(utf16);
  TQvXMLDoc doc("R");
  ASSERT_TRUE(doc.LoadFromStream(wide));
  EXPECT_EQ(doc.AsString(), "<R>\xC3\xA9</R>");
}

TEST(XMLDoc, ACopyOfAPlainDocumentTakesItsWholeText) {
  TQvXMLDoc source("R");
  ASSERT_TRUE(source.LoadFromString("<Other ContainsPrivateNodes=\"1\"><P Private=\"1\"/></Other>"));
  TQvXMLDoc copy(source);
  EXPECT_EQ(copy.RootTag(), "R");
  // Compared through DocumentToText because AsString would leave out the Private element and hide
  // its loss in the copy. The copy also takes the root tag R, although the loaded root is Other.
  EXPECT_EQ(xml::DocumentToText(copy.XMLDoc(), xml::ofRaw),
            "<Other ContainsPrivateNodes=\"1\"><P Private=\"1\"/></Other>");
}

// Unlike a missing file, a missing value is a failed load, and the document keeps its initial
// empty root.
TEST(XMLDoc, MissingRegistryValuesAreCorruptLoads) {
  TQvXMLDoc doc("R");
  EXPECT_FALSE(doc.LoadFromRegistry(xml::rkCurrentUser, "Software\\QvTests\\7c1d0b5e", "None"));
  EXPECT_EQ(doc.ErrorMessage(), "XML file is corrupt.");
  EXPECT_EQ(doc.AsString(), "<R/>");
}

}  // namespace
}  // namespace qv

/*
 * Checks how typed records and lists of records map onto XML elements, by comparing both the
 * values read and the exact text left in the document. Most record tests load a small document,
 * wrap an element in a Record, then read or write fields through the typed accessors. A field is
 * addressed by its index, which selects both the child tag and the default used when the child is
 * absent or its text does not convert. The list tests share a fixture whose list wraps the
 * matching child elements of one container. Records and lists work on the live document, so a
 * write or delete shows up in its text at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/xml/XmlNodeOps.h"
#include "qvsharedevents/Exceptions.h"
#include "xml_data/QvXMLData.h"
#include "xml_data/QvXMLList.h"

namespace qv {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A record with one property of every accessor type.
class Record : public TQvXMLData {
public:
  // The values index the tag and default arrays passed to InitChildNodes, so all three must keep
  // the same order. Inserting a field in only one of them would pair later fields with the wrong
  // tag or default.
  enum { Name, Value, Count, Flag, Stamp, Ratio, Big, Dword };
  explicit Record(xml::Node node) : TQvXMLData(node) {
    InitChildNodes({"Name", "Value", "Count", "Flag", "Stamp", "Ratio", "Big", "Dword"},
                   {"none", 7u, -3, true, 2.5, 0.25, 4294967295u, 9});
  }
};

// The check is non-fatal: if the text does not parse, the failure is reported with the text and
// the caller still gets the document.
xml::Document Load(std::string_view text) {
  xml::Document doc;
  EXPECT_TRUE(doc.loadXML(text)) << text;
  return doc;
}

std::string Text(const xml::Document& doc) { return xml::DocumentToText(doc, xml::ofRaw); }

TEST(XMLData, AnEmptyElementReadsDefaultsAndTheFirstWriteCreatesTheChild) {
  xml::Document doc = Load("<r><Rec/></r>");
  Record record(doc.documentElement().firstChild());
  EXPECT_EQ(record.GetChildString(Record::Name), "none");
  EXPECT_EQ(record.GetChildCardinal(Record::Value), 7u);
  EXPECT_EQ(record.GetChildInt(Record::Count), -3);
  EXPECT_TRUE(record.GetChildBool(Record::Flag));
  EXPECT_EQ(record.GetChildDateTime(Record::Stamp), 2.5);
  EXPECT_EQ(record.GetChildReal(Record::Ratio), 0.25);
  EXPECT_EQ(record.GetChildDWORD(Record::Dword), 9u);
  // A 64-bit default passes through its text read as a 32-bit integer.
  EXPECT_EQ(record.GetChildInt64(Record::Big), 0);
  EXPECT_EQ(record.GetChildCardinal(Record::Big), 0u);
  // Reading a default must not create the child: after all the reads above the element is still
  // empty.
  EXPECT_EQ(Text(doc), "<r><Rec/></r>");

  record.SetChildString(Record::Name, "  spaced  ");
  record.SetChildInt(Record::Count, -5);
  record.SetChildString(Record::Name, "x");
  // Only written fields appear, in the order of their first write. The second write to Name
  // replaces the text of the existing child, so Name stays ahead of Count and is not duplicated.
  EXPECT_EQ(Text(doc), "<r><Rec><Name>x</Name><Count>-5</Count></Rec></r>");
}

TEST(XMLData, WrittenValuesReadBackInTheirForms) {
  xml::Document doc = Load("<Rec/>");
  Record record(doc.documentElement());
  record.SetChildString(Record::Name, "  spaced  ");
  record.SetChildCardinal(Record::Value, 4294967295u);
  record.SetChildBool(Record::Flag, false);
  record.SetChildDateTime(Record::Stamp, 38061.5);
  record.SetChildReal(Record::Ratio, -1.5e-7);
  record.SetChildInt64(Record::Big, -9000000000LL);
  record.SetChildDWORD(Record::Dword, 2147483647u);
  // The stored forms are fixed here because other readers of the text depend on them: false is 0,
  // and 38061.5 is day 38061 plus half a day, written as noon on 2004-03-15.
  EXPECT_EQ(Text(doc),
            "<Rec><Name>  spaced  </Name><Value>4294967295</Value><Flag>0</Flag>"
            "<Stamp>2004-03-15T12:00:00.000</Stamp><Ratio>-1.5E-7</Ratio>"
            "<Big>-9000000000</Big><Dword>2147483647</Dword></Rec>");
  // The spaces are kept in the stored text, as the check above shows, and trimmed only when the
  // string is read.
  EXPECT_EQ(record.GetChildString(Record::Name), "spaced");
  EXPECT_EQ(record.GetChildCardinal(Record::Value), 4294967295u);
  EXPECT_FALSE(record.GetChildBool(Record::Flag));
  EXPECT_EQ(record.GetChildDateTime(Record::Stamp), 38061.5);
  // A date read of a stored date-time drops the time of day, so 38061.5 gives 38061.0.
  EXPECT_EQ(record.GetChildDate(Record::Stamp), 38061.0);
  EXPECT_EQ(record.GetChildTime(Record::Stamp), 2.5);  // a date-time is no time
  EXPECT_EQ(record.GetChildReal(Record::Ratio), -1.5e-7);
  EXPECT_EQ(record.GetChildInt64(Record::Big), -9000000000LL);
  EXPECT_EQ(record.GetChildDWORD(Record::Dword), 2147483647u);
}

TEST(XMLData, ReadsOfUnconvertibleTextGiveTheDefault) {
  xml::Document doc = Load(
      "<Rec><Flag>true</Flag><Count>4294967295</Count><Stamp>13:05</Stamp>"
      "<Ratio>1,5</Ratio><Value>4294967297</Value><Dword>-1</Dword></Rec>");
  Record record(doc.documentElement());
  EXPECT_TRUE(record.GetChildBool(Record::Flag));
  // 4294967295 does not fit a signed 32-bit integer, so the read falls back to the default of -3
  // rather than wrapping to -1.
  EXPECT_EQ(record.GetChildInt(Record::Count), -3);
  // A time alone does not count as a date-time, so the default 2.5 comes back.
  EXPECT_EQ(record.GetChildDateTime(Record::Stamp), 2.5);
  EXPECT_EQ(record.GetChildReal(Record::Ratio), 0.25);
  // 4294967297 is 2^32 + 1, and keeping the low 32 bits leaves 1. Unlike the signed read above,
  // this one wraps and does not use the default.
  EXPECT_EQ(record.GetChildCardinal(Record::Value), 1u);  // low 32 bits
  // The stored -1 is reinterpreted as unsigned, which gives 2^32 - 1.
  EXPECT_EQ(record.GetChildDWORD(Record::Dword), 4294967295u);
}

// A floating or 64-bit default read by an integer accessor rounds half to even and raises
// beyond 32 bits.
TEST(XMLDefault, ReadAsIntegerRoundsHalfToEvenWithin32Bits) {
  // The ties show the rounding rule: 2.5 goes down to 2 and 3.5 up to 4, both to the even
  // neighbour. 2147483647.4 rounds down to the largest 32-bit value and so still fits.
  const struct {
    TQvXMLDefault value;
    int32_t expected;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.6, 3}, {-0.6, -1}, {2147483647.4, 2147483647}, {int64_t{-7}, -7}};
  for (const auto& c : cases) EXPECT_EQ(c.value.AsInt(), c.expected) << c.value.AsString();
  // The range applies to the rounded value: 2147483647.5 is a tie that goes to the even
  // 2147483648, one past the maximum. -2147483649 is one below the minimum.
  for (const TQvXMLDefault& tooBig : {TQvXMLDefault(2147483647.5), TQvXMLDefault(int64_t{-2147483649})})
    EXPECT_THAT([&] { tooBig.AsInt(); }, ThrowsMessage<rtl::ERangeError>(StrEq("Range check error")))
        << tooBig.AsString();
}

TEST(XMLData, RangeErrors) {
  xml::Document doc = Load("<Rec/>");
  Record record(doc.documentElement());
  // The setter accepts values up to 2147483647, although a read can return larger ones, as with
  // the stored -1 in the test of unconvertible text.
  EXPECT_THROW(record.SetChildDWORD(Record::Dword, 2147483648u), rtl::ERangeError);
  // The value is checked before the child is created, so a refused write leaves no empty element
  // behind.
  EXPECT_EQ(Text(doc), "<Rec/>");
  // Record has eight fields, so 8 is the first index past the end.
  EXPECT_THROW(record.GetChildString(8), rtl::ERangeError);
  EXPECT_THROW(record.SetChildInt(-1, 0), rtl::ERangeError);
}

TEST(XMLData, ConstructionErrors) {
  EXPECT_THAT([] { Record record{xml::Node()}; },
              ThrowsMessage<rtl::EAssertionFailed>(StrEq("Node is not assigned in TQvXMLData.Create")));
  xml::Document doc = Load("<Rec/>");
  Record record(doc.documentElement());
  EXPECT_THAT([&] { record.InitChildNodes({"A"}, {}); },
              ThrowsMessage<rtl::Exception>(
                  StrEq("TQvXMLData.InitChildNodes: Size of 'tags' and 'defaults' arrays doesn't match")));
  // The size mismatch is detected before anything is replaced, so the eight tags set by the
  // constructor survive the failed call.
  EXPECT_EQ(record.ChildTags().size(), 8u);
}

TEST(XMLData, EveryConstructorSetsTheSubclassTags) {
  xml::Document doc = Load("<r/>");
  auto below = TQvXMLData::Create<Record>(doc.documentElement(), "Rec");
  auto standalone = TQvXMLData::CreateStandalone<Record>();
  auto fromText = TQvXMLData::CreateFromString<Record>("<Count>4</Count>");
  for (Record* record : {below.get(), standalone.get(), fromText.get()}) EXPECT_EQ(record->ChildTags().size(), 8u);
  // Only Create adds an element to the given parent; the other two records live in documents of
  // their own.
  EXPECT_EQ(Text(doc), "<r><Rec/></r>");
  EXPECT_EQ(below->Node(), doc.documentElement().firstChild());
  EXPECT_EQ(standalone->Node().nodeName(), "_");
  EXPECT_EQ(fromText->GetChildInt(Record::Count), 4);
}

TEST(XMLData, StandaloneTextForms) {
  auto record = TQvXMLData::CreateStandalone<Record>();
  // The text form holds the children without the root element, so a record with nothing written
  // gives an empty string.
  EXPECT_EQ(record->AsString(), "");
  record->SetChildString(Record::Name, "a<b");
  record->SetChildCardinal(Record::Value, 4294967295u);
  record->SetChildDateTime(Record::Stamp, 38061.5);
  const std::string text = record->AsString();
  EXPECT_EQ(text, "<Name>a&lt;b</Name><Value>4294967295</Value><Stamp>2004-03-15T12:00:00.000</Stamp>");

  auto copy = TQvXMLData::CreateFromString<Record>(text);
  EXPECT_EQ(copy->GetChildString(Record::Name), "a<b");
  EXPECT_EQ(copy->GetChildCardinal(Record::Value), 4294967295u);
  EXPECT_EQ(copy->GetChildDateTime(Record::Stamp), 38061.5);
  // The root names differ between the two ways of making a record, but the root is not part of the
  // text, so the round trip is exact.
  EXPECT_EQ(copy->AsString(), text);
  EXPECT_EQ(copy->Node().nodeName(), "standalone");
}

TEST(XMLData, StandaloneTextLeavesOutPrivateElementsWhenTheRootAsks) {
  auto record = TQvXMLData::CreateFromString<Record>(
      "<Name>n</Name><Secret Private=\"1\">s</Secret><V Volatile=\"1\">v</V>"
      "<Deep><Secret Private=\"1\"/><Kept Private=\"0\"/></Deep>");
  const std::string all = record->AsString();
  EXPECT_NE(all.find("Secret"), std::string::npos);
  // The filter is switched on by this attribute on the root; without it private elements are
  // written out as well. It works at any depth here and goes by the value, so Private="0" is kept,
  // and Volatile has no effect on it.
  record->Node().setAttribute("ContainsPrivateNodes", "1");
  EXPECT_EQ(record->AsString(), "<Name>n</Name><V Volatile=\"1\">v</V><Deep><Kept Private=\"0\"/></Deep>");
}

TEST(XMLData, MalformedTextKeepsThePreviousContent) {
  auto record = TQvXMLData::CreateFromString<Record>("<Name>kept</Name>");
  const xml::Node node = record->Node();
  for (const char* text : {"<Name>", "</x>", "<a></b>", "<a x=1/>"}) {
    EXPECT_FALSE(record->SetAsString(text)) << text;
    // The node is compared too, since a failed parse must not swap the root: handles taken earlier
    // have to stay valid for the record.
    EXPECT_EQ(record->Node(), node);
    EXPECT_EQ(record->GetChildString(Record::Name), "kept");
  }
  // Creating from malformed text does not throw. It yields a usable record with an empty root, so
  // a caller cannot tell it from one made of empty text.
  auto fromBadText = TQvXMLData::CreateFromString<Record>("<Name>");
  EXPECT_TRUE(fromBadText->Node());
  EXPECT_EQ(fromBadText->AsString(), "");
}

// Each test gets a fresh fixture. The document is declared before the list because members are
// initialised in that order and the list is built from its root element.
class XMLList : public ::testing::Test {
protected:
  // The Other element and the Item outside List are there to be ignored: only Item elements
  // directly under List count, which makes two.
  xml::Document doc = Load(
      "<Table><List><Item><Name>a</Name></Item><Other/><Item><Name>b</Name></Item></List>"
      "<Item><Name>elsewhere</Name></Item></Table>");
  TQvXMLList list{doc.documentElement(), "List", "Item", XMLDataClass<Record>};

  std::string Name(int32_t index) { return list.Items(index)->GetChildString(Record::Name); }
};

TEST_F(XMLList, BuildsOneItemPerDirectItemElement) {
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(Name(0), "a");
  EXPECT_EQ(Name(1), "b");
  EXPECT_EQ(list.Items(1)->OwnerList(), &list);
  EXPECT_EQ(list.IndexOf(list.Items(1)), 1);
  EXPECT_EQ(list.IndexOf(nullptr), -1);
  EXPECT_THROW(list.Items(2), rtl::EListError);
  EXPECT_THROW(list.Items(-1), rtl::EListError);
}

TEST_F(XMLList, ItemNodeIsTheElementItsObjectMapsOnto) {
  const xml::Node second = list.ItemNode(1);
  EXPECT_EQ(list.Items(1)->Node(), second);
  EXPECT_EQ(list.ItemNode(1), second);  // also once the object is made
  EXPECT_THROW(list.ItemNode(2), rtl::EListError);
  EXPECT_THROW(list.ItemNode(-1), rtl::EListError);
  // Deleting shifts the later items down, so the element that was at index 1 is now found at index
  // 0.
  list.Delete(list.Items(0));
  EXPECT_EQ(list.ItemNode(0), second);
}

TEST_F(XMLList, AMissingListElementIsAppended) {
  TQvXMLList other(doc.documentElement(), "New", "Item", XMLDataClass<Record>);
  EXPECT_EQ(other.Count(), 0);
  // Building a list over an absent container changes the document: the element is created under
  // the parent even though the list is empty.
  EXPECT_EQ(doc.documentElement().selectSingleNode("New"), other.ListNode());
  EXPECT_THROW(TQvXMLList(xml::Node(), "L", "I", XMLDataClass<Record>), rtl::EAssertionFailed);
}

TEST_F(XMLList, AddAppendsAnItemThatReadsDefaults) {
  TQvXMLData* added = list.Add();
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(added->OwnerList(), &list);
  EXPECT_EQ(added->GetChildString(Record::Name), "none");
  EXPECT_EQ(list.ListNode().selectNodes("Item").back(), added->Node());
}

TEST_F(XMLList, DeleteRemovesTheElementAndASecondDeleteFails) {
  TQvXMLData* first = list.Items(0);
  list.Delete(first);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(Text(doc),
            "<Table><List><Other/><Item><Name>b</Name></Item></List>"
            "<Item><Name>elsewhere</Name></Item></Table>");
  // The item is no longer in the list, so its lookup fails and the call raises before it touches
  // the count or the document.
  EXPECT_THAT([&] { list.Delete(first); },
              ThrowsMessage<rtl::EAssertionFailed>(StrEq("Idx is <= 0 in TQvXMLList.Delete")));
  EXPECT_EQ(list.Count(), 1);
}

TEST_F(XMLList, ClearKeepsTheElementsSoANewListRebuildsTheItems) {
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Clear drops the items but leaves their elements in the document, so a second list over the
  // same container finds both again. Delete, in contrast, removes the element too.
  TQvXMLList again(doc.documentElement(), "List", "Item", XMLDataClass<Record>);
  ASSERT_EQ(again.Count(), 2);
  EXPECT_EQ(again.Items(1)->GetChildString(Record::Name), "b");
}

TEST_F(XMLList, ItemTextFormsGoThroughTheOwnerList) {
  TQvXMLData* item = list.Items(0);
  item->Node().setAttribute("x", "1");
  item->SetChildInt(Record::Count, 5);
  // The attribute set on the item is missing here because the text form covers only the element's
  // content.
  EXPECT_EQ(item->AsString(), "<Name>a</Name><Count>5</Count>");

  // The element loses its attributes; names in the text replace all children of that
  // name; others stay; the text's text nodes are appended.
  ASSERT_TRUE(item->SetAsString("<Name>new</Name>tail<Name>second</Name><Flag>0</Flag>"));
  // Count is not named in the text and stays first, while the old Name "a" is gone. Both new Name
  // elements remain, so the second does not replace the first.
  EXPECT_EQ(item->Node().xml(xml::ofRaw),
            "<Item><Count>5</Count><Name>new</Name>tail<Name>second</Name><Flag>0</Flag></Item>");
  EXPECT_FALSE(item->SetAsString("<Name>"));
  EXPECT_EQ(item->GetChildInt(Record::Count), 5);

  // This record is neither in a list nor standalone, so it has no owner to produce or take its
  // text, and both directions raise.
  xml::Document loose = Load("<Rec/>");
  Record orphan(loose.documentElement());
  EXPECT_THROW(orphan.GetAsString(), rtl::Exception);
  EXPECT_THROW(orphan.SetAsString("<Name/>"), rtl::Exception);
}

}  // namespace
}  // namespace qv

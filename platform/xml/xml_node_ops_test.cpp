/*
 * Checks the XML node helpers by parsing short literals, running a helper and comparing either the
 * node it returns or the document's raw text. Raw output adds no whitespace, so one string
 * comparison covers names, attributes, text and order together. Every test builds its own
 * documents, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/xml/XmlNodeOps.h"
#include "qvsharedevents/StringLists.h"

namespace xml {
namespace {

Document Load(std::string_view text) {
  Document doc = NewDocument();
  // EXPECT records a parse failure without stopping the test; the streamed text shows which
  // literal failed.
  EXPECT_TRUE(DocumentFromText(doc, text)) << text;
  return doc;
}

TEST(XmlNodeOps, ADocumentParentStandsForItsRoot) {
  Document doc = Load("<Counters><Instance>1</Instance></Counters>");
  Node document = doc.documentNode();
  EXPECT_EQ(FindChild(document, "Counters"), doc.documentElement());
  // Instance is a child of the root, not of the document node, so this lookup succeeds only
  // because the document stands for its root. The check above shows that the root's own name
  // matches too.
  EXPECT_EQ(FindChild(document, "Instance").text(), "1");
  EXPECT_EQ(FindChild(document, "Missing"), Node());
  EXPECT_EQ(FindOrAddChild(document, "Counters"), doc.documentElement());
  // The root exists under another name, and a document can hold just one root element, so the new
  // element goes inside it.
  FindOrAddChild(document, "CustomEvent");
  EXPECT_EQ(DocumentToText(doc, ofRaw), "<Counters><Instance>1</Instance><CustomEvent/></Counters>");
}

TEST(XmlNodeOps, FindOrAddChildOnAnEmptyDocumentCreatesTheRoot) {
  Document doc = NewDocument();
  EXPECT_EQ(FindChild(doc.documentNode(), "_"), Node());
  Node root = FindOrAddChild(doc.documentNode(), "_");
  EXPECT_EQ(root, doc.documentElement());
  EXPECT_EQ(FindOrAddChild(doc.documentNode(), "_"), root);
  EXPECT_EQ(DocumentToText(doc, ofRaw), "<_/>");
}

TEST(XmlNodeOps, FindChildTakesTheFirstElementOfThatName) {
  // Plain text and a processing instruction, both spelled Name, come before the elements: the
  // match must consider the node's type as well as its name.
  Document doc = Load("<r>Name<?Name pi?><Name>1</Name><Name>2</Name></r>");
  EXPECT_EQ(FindChild(doc.documentElement(), "Name").text(), "1");
  EXPECT_EQ(FindChild(doc.documentElement(), "name"), Node());
  // The explicit length keeps the embedded null in the string. A comparison that stopped there
  // would see just Name and wrongly match.
  EXPECT_EQ(FindChild(doc.documentElement(), std::string("Name\0x", 6)), Node());
  EXPECT_EQ(FindChild(doc.documentElement(), std::string("Name\0", 5)), Node());
  // Covers partial matches both ways: Nam is shorter than the wanted name, Names is longer, and Na
  // is a prefix of all three.
  Document prefixes = Load("<r><Nam>1</Nam><Names>2</Names><Name>3</Name></r>");
  EXPECT_EQ(FindChild(prefixes.documentElement(), "Name").text(), "3");
  EXPECT_EQ(FindChild(prefixes.documentElement(), "Na"), Node());
  const std::string longTag(100, 'L');
  Document longDoc = Load("<r><" + longTag + ">3</" + longTag + "></r>");
  EXPECT_EQ(FindChild(longDoc.documentElement(), longTag).text(), "3");
}

TEST(XmlNodeOps, ReadChildTextTakesTheFirstTextNodeUntrimmed) {
  struct Case {
    const char* xml;
    bool found;
    const char* text;
  } cases[] = {
      {"<r><v> a </v></r>", true, " a "},
      {"<r><v><x>inner</x>first<y/>second</v></r>", true, "first"},
      {"<r><v><![CDATA[c]]></v></r>", true, "c"},
      {"<r><v><x>inner</x></v></r>", false, ""},
      {"<r><v/></r>", false, ""},
      {"<r/>", false, ""},
  };
  for (const Case& c : cases) {
    Document doc = Load(c.xml);
    // A marker value: when nothing is found the output must stay untouched, which an empty
    // starting string could not show.
    std::string text = "unchanged";
    EXPECT_EQ(ReadChildText(doc.documentElement(), "v", text), c.found) << c.xml;
    EXPECT_EQ(text, c.found ? c.text : "unchanged") << c.xml;
  }
}

TEST(XmlNodeOps, WriteChildTextReplacesOnlyTheText) {
  Document doc = Load("<r><v a=\"1\">old<x>keep</x>older</v></r>");
  WriteChildText(doc.documentElement(), "v", "new");
  WriteChildText(doc.documentElement(), "w", "added");
  // Both old text nodes are gone and the single new one follows the kept element; the attribute
  // survives, and the missing w is created.
  EXPECT_EQ(DocumentToText(doc, ofRaw), "<r><v a=\"1\"><x>keep</x>new</v><w>added</w></r>");
  std::string text;
  // Writing an empty string still leaves a text node, so the read reports true, unlike the parsed
  // empty element in the cases above.
  WriteChildText(doc.documentElement(), "e", "");
  EXPECT_TRUE(ReadChildText(doc.documentElement(), "e", text));
  EXPECT_EQ(text, "");
}

TEST(XmlNodeOps, ChildLists) {
  Document doc = Load("<S><M>x</M><D> one </D><D>two</D><x><D>nested</D></x></S>");
  rtl::TStringList lines;
  lines.Add("stale");
  ReadChildList(doc.documentNode(), "D", lines);
  // The stale line is cleared, " one " is trimmed, and the D nested inside x is left out because
  // only direct children count.
  EXPECT_EQ(lines.Text(), "one\ntwo\n");

  Document out = NewDocument();
  Node root = FindOrAddChild(out.documentNode(), "S");
  rtl::TStringList source;
  source.SetText("a\r\n\r\nb");
  AppendChildList(root, "D", source);
  // The source splits into three lines, and the blank middle one still gets its own element, so
  // positions are kept.
  EXPECT_EQ(DocumentToText(out, ofRaw), "<S><D>a</D><D/><D>b</D></S>");
}

TEST(XmlNodeOps, ReadBoolAttribute) {
  // Only the exact values 1 and 0 decide. With "true" the result follows the default in both
  // directions, " 1" is not read as true, and the attribute name is case-sensitive.
  struct Case {
    const char* xml;
    bool defaultValue;
    bool expected;
  } cases[] = {
      {"<r m=\"1\"/>", false, true},   {"<r m=\"0\"/>", true, false},   {"<r m=\"true\"/>", false, false},
      {"<r m=\"true\"/>", true, true}, {"<r m=\" 1\"/>", false, false}, {"<r/>", true, true},
      {"<r M=\"1\"/>", false, false},
  };
  for (const Case& c : cases) {
    Document doc = Load(c.xml);
    EXPECT_EQ(ReadBoolAttribute(doc.documentElement(), "m", c.defaultValue), c.expected) << c.xml;
  }
}

TEST(XmlNodeOps, CopyElementReplacesChildrenByNameAndKeepsOthers) {
  Document source = Load("<s x=\"1\">t1<a>new a1</a><b><c>deep</c></b><a>new a2</a>t2</s>");
  Document target = Load("<t y=\"2\">old<a>old a</a><k>kept</k><a>old a again</a><b/></t>");
  // The target's a and b elements go because the source has those names, while k and the text
  // stay. Removal must not repeat for the second source a, or new a1 would be lost. Attributes are
  // replaced as a set: y disappears and x arrives.
  CopyElement(source.documentElement(), target.documentElement(), true);
  EXPECT_EQ(DocumentToText(target, ofRaw),
            "<t x=\"1\">old<k>kept</k>t1<a>new a1</a><b><c>deep</c></b><a>new a2</a>t2</t>");
}

TEST(XmlNodeOps, ShallowCopyAppendsEmptyElements) {
  Document source = Load("<s><a q=\"1\">text<b/></a></s>");
  Document target = Load("<t/>");
  CopyElement(source.documentElement(), target.documentElement(), false);
  // Without the deep flag the child arrives by name alone, with neither its attribute q nor its
  // content.
  EXPECT_EQ(DocumentToText(target, ofRaw), "<t><a/></t>");
}

TEST(XmlNodeOps, CopyElementConsultsTheFilterAtEveryDepth) {
  Document source = Load("<s><a>1</a><p>drop</p><n><p>drop</p><a>2</a></n></s>");
  Document target = Load("<t><p>target's own</p></t>");
  int asked = 0;
  CopyElement(source.documentElement(), target.documentElement(), true, [&asked](Node node, bool& accept) {
    // The flag arrives as true, so a filter that leaves it alone accepts the node.
    EXPECT_TRUE(accept);
    ++asked;
    accept = !node.hasName("p");
  });
  // Three children of s plus two inside n make five; the text nodes and the source element itself
  // are not offered to the filter.
  EXPECT_EQ(asked, 5);
  // A refused name never replaces the target's children of that name.
  EXPECT_EQ(DocumentToText(target, ofRaw), "<t><p>target's own</p><a>1</a><n><a>2</a></n></t>");
}

TEST(XmlNodeOps, CloneFilteredKeepsRootNameAndAttributes) {
  Document source = Load("<?xml version=\"1.0\"?><r m=\"1\"><a/><b/></r>");
  Document clone = CloneFiltered(source, [](Node node, bool& accept) { accept = !node.hasName("b"); });
  // The XML declaration is not carried into the clone.
  EXPECT_EQ(DocumentToText(clone, ofRaw), "<r m=\"1\"><a/></r>");
  EXPECT_EQ(DocumentToText(CloneFiltered(NewDocument(), {}), ofRaw), "");
}

}  // namespace
}  // namespace xml

/*
 * Pins down how documents and nodes load, refuse, write and edit XML, through their public
 * interface. Most tests compare raw output: it adds no whitespace, so equal raw texts stand for
 * equal trees. Tests of refused input load known content first and then check that it survived.
 * Small helpers build UTF-16 bytes and nested elements, and each test makes its own documents, so
 * the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/xml/XmlDom.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/Streams.h"

namespace xml {
namespace {

// Written exactly as the raw writer writes it, so raw output must equal it byte for byte. It holds
// an attribute, an empty element, an escape and two levels of nesting.
const char kSample[] = "<r a=\"1\"><e/><t>x &amp; y</t><n><m>z</m></n></r>";

TEST(XmlDocument, OutputFormats) {
  Document doc;
  ASSERT_TRUE(doc.loadXML(kSample));
  EXPECT_EQ(doc.xml(ofRaw), kSample);
  // The formats with line breaks write an empty element as "<e />", with a blank; raw writes
  // "<e/>". Text stays on the line of its tags, because a break there would become part of the
  // value.
  EXPECT_EQ(doc.xml(ofLineBreaks), "<r a=\"1\">\n<e />\n<t>x &amp; y</t>\n<n>\n<m>z</m>\n</n>\n</r>\n");
  EXPECT_EQ(doc.xml(ofIndented), "<r a=\"1\">\n  <e />\n  <t>x &amp; y</t>\n  <n>\n    <m>z</m>\n  </n>\n</r>\n");
}

TEST(XmlDocument, EveryFormatLoadsBackToTheSameDocument) {
  Document doc;
  Node root = doc.documentNode().appendElement("r");
  // The parser turns a literal line break or tab in an attribute into a blank, so this value
  // survives when the writer escapes them.
  root.setAttribute("q", "v\n\"<>&\t");
  // Leading and trailing blanks and the carriage return belong to the value and must come back
  // unchanged.
  root.appendElement("a").SetText("  line 1\r\nline 2 <&> \"\t ");
  root.appendElement("b").appendCData("raw <text>");
  for (TOutputFormat format : {ofRaw, ofLineBreaks, ofIndented}) {
    Document copy;
    ASSERT_TRUE(copy.loadXML(doc.xml(format))) << format;
    EXPECT_EQ(copy.xml(ofRaw), doc.xml(ofRaw)) << format;
  }
}

// A blank value is a value: lost on load, it would read as its default in every other
// process. Blanks between nodes are layout and stay out of the tree.
TEST(XmlDocument, BlankTextSurvivesEveryFormatWhereItIsTheOnlyChild) {
  Document doc;
  ASSERT_TRUE(doc.loadXML("<r>\n  <s>   </s>\n  <t> \r\n\t</t>\n  <u><v/> </u>\n</r>"));
  // The three blanks in s are its only child and stay. The blank in u stands beside v, so it is
  // layout and goes.
  EXPECT_EQ(doc.xml(ofRaw), "<r><s>   </s><t> \r\n\t</t><u><v/></u></r>");
  for (TOutputFormat format : {ofRaw, ofLineBreaks, ofIndented}) {
    Document copy;
    ASSERT_TRUE(copy.loadXML(doc.xml(format))) << format;
    EXPECT_EQ(copy.xml(ofRaw), doc.xml(ofRaw)) << format;
    EXPECT_EQ(copy.documentElement().selectSingleNode("s").text(), "   ") << format;
  }
}

TEST(XmlDocument, DeclarationOnlyWhenTheDocumentHoldsOne) {
  Document doc;
  doc.documentNode().appendElement("r");
  // A document built in memory holds no declaration, so none is written.
  EXPECT_EQ(doc.xml(ofRaw), "<r/>");
  ASSERT_TRUE(doc.loadXML("<?xml version=\"1.0\"?><r/>"));
  EXPECT_EQ(doc.xml(ofRaw), "<?xml version=\"1.0\"?><r/>");
}

TEST(XmlDocument, MalformedTextFailsAndKeepsThePreviousContent) {
  // The empty and blank inputs have no root, "<a/><b/>" has two, and text beside or instead of a
  // root is refused as well. The rest break the syntax: a cut-off tag, a wrong end tag, an
  // unquoted attribute value.
  const char* cases[] = {"",         "   ",      "<a><b>1</b><c", "<a></b>", "<a/><b/>",
                         "text<a/>", "<a/>text", "<a x=1/>",      "no xml"};
  for (const char* text : cases) {
    Document doc;
    ASSERT_TRUE(doc.loadXML("<keep><me/></keep>"));
    // Held across the failed load. Comparing the output alone would not show whether the tree had
    // been replaced by an equal one; the handle ties the check to the same nodes.
    Node kept = doc.documentElement().firstChild();
    EXPECT_FALSE(doc.loadXML(text)) << text;
    EXPECT_EQ(doc.xml(ofRaw), "<keep><me/></keep>") << text;
    EXPECT_EQ(kept.nodeName(), "me");  // nodes taken before stay valid
  }
}

// Latin-1 text as little-endian UTF-16 with its byte-order mark.
std::string Utf16Le(std::string_view latin1) {
  std::string bytes = "\xFF\xFE";
  // Low byte first: "A" becomes 41 00. Latin-1 codes equal the first 256 Unicode code points, so a
  // zero high byte is right for each. The braces build a two-character string, where a literal
  // would end at the zero.
  for (char c : latin1) bytes += std::string{c, '\0'};
  return bytes;
}

std::string Nested(int depth, const std::string& inner) {
  // Nested(2, "x") gives "<e><e>x</e></e>".
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<e>";
  text += inner;
  for (int i = 0; i < depth; ++i) text += "</e>";
  return text;
}

// Walks over the tree recurse once per level; a document nested deeper than they can
// afford is refused at the door, through every way in.
TEST(XmlDocument, NestingBeyondTheLimitIsRefusedLikeMalformedText) {
  Document doc;
  // Exactly at the limit. The text and the comment inside the innermost element are no elements
  // and add no level.
  ASSERT_TRUE(doc.loadXML(Nested(kMaxElementDepth, "text<!--c-->")));
  EXPECT_EQ(doc.documentElement().text(), "text");
  // The first text has 257 levels. The second has 256 elements around one more, which also makes
  // 257, with text before it. The third is so deep that the check itself must not depend on one
  // stack frame per level.
  for (const std::string& text :
       {Nested(kMaxElementDepth + 1, ""), Nested(kMaxElementDepth, "text<e/>"), Nested(200000, "")}) {
    // Traces the last 20 characters, as the longest text has 1.4 million. The subtraction needs
    // texts of at least 20 characters; the shortest here has 1799.
    SCOPED_TRACE(text.substr(text.size() - 20));
    ASSERT_TRUE(doc.loadXML("<keep/>"));
    EXPECT_FALSE(doc.loadXML(text));
    EXPECT_FALSE(doc.loadBytes(text));
    rtl::TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<uint32_t>(text.size()));
    // Writing leaves the position at the end, and load reads from the position, so without the
    // rewind it would see an empty stream.
    stream.SetPosition(0);
    EXPECT_FALSE(doc.load(stream));
    EXPECT_EQ(doc.xml(ofRaw), "<keep/>");
  }
}

// The parser would end the value at the character, so it would read shorter now and
// change again when the document is written back.
TEST(XmlDocument, AReferenceToCharacterZeroIsRefusedWhereverItIsAReference) {
  // Covers decimal and hexadecimal forms, extra zeros, an attribute value, and a reference that
  // follows two permitted ones.
  const std::string refused[] = {"<r>a&#0;b</r>", "<r>&#x00;</r>", "<r><e a=\"x&#000;y\"/></r>",
                                 "<r>&#1;&amp;&#0;</r>"};
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    Document doc;
    ASSERT_TRUE(doc.loadXML("<keep/>"));
    EXPECT_FALSE(doc.loadXML(text));
    EXPECT_FALSE(doc.loadBytes(text));
    // In UTF-16 a zero byte lies between the characters, so a search of the raw bytes for the
    // reference would miss it.
    EXPECT_FALSE(doc.loadBytes(Utf16Le(text)));
    EXPECT_EQ(doc.xml(ofRaw), "<keep/>");
  }
  // The same characters where they are no reference stay as written.
  const std::string kept[] = {"<r>&amp;#0;<![CDATA[&#0;]]><!--&#0;--></r>", "<r>&#10;&#x0A;&#0</r>"};
  // "&amp;#0;" is an escaped ampersand followed by plain text, CDATA and comments hold no
  // references, "&#10;" and "&#x0A;" contain a zero digit but mean character 10, and "&#0" lacks
  // its semicolon.
  for (const std::string& text : kept) {
    Document doc;
    ASSERT_TRUE(doc.loadXML(text)) << text;
    Document again;
    ASSERT_TRUE(again.loadXML(doc.xml(ofRaw))) << text;
    // Compared with the first document's output rather than with the source, since "&#10;" need
    // not be written back in that spelling.
    EXPECT_EQ(again.xml(ofRaw), doc.xml(ofRaw)) << text;
  }
}

TEST(XmlDocument, BytesAcceptUtf8AndByteOrderMarkedUtf16) {
  const std::string utf8 = "<r>\xC3\xA9</r>";  // é
  const std::string bom8 = "\xEF\xBB\xBF" + utf8;
  // The length is given because the literal contains zero bytes: 2 for the byte-order mark and 8
  // characters of 2 bytes make 18.
  const std::string utf16le("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18);
  const std::string utf16be("\xFE\xFF\0<\0r\0>\0\xE9\0<\0/\0r\0>", 18);
  for (const std::string& bytes : {utf8, bom8, utf16le, utf16be}) {
    Document doc;
    ASSERT_TRUE(doc.loadBytes(bytes));
    // All four inputs end as the same UTF-8 text, and the byte-order mark is not kept.
    EXPECT_EQ(doc.xml(ofRaw), utf8);
  }
}

// The document is written back as UTF-8 whatever it declares; following the declaration
// on load would convert the same bytes once more on every rewrite.
TEST(XmlDocument, ADeclaredEncodingNeitherConvertsTheBytesNorSurvivesAsAFalseClaim) {
  struct Case {
    std::string bytes;
    std::string stored;
  };
  const std::string text = "<r>\xC3\xA9</r>";  // é
  // A declared "utf-8" is true of the output and stays. Other encoding names go while the rest of
  // the declaration, such as standalone, is kept. The last case is real UTF-16, converted because
  // of its byte-order mark and not its declaration.
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + text, "<?xml version=\"1.0\"?>" + text},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?>" + text,
       "<?xml version=\"1.0\" standalone=\"yes\"?>" + text},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>" + text, "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + text},
      {Utf16Le("<?xml version='1.0' encoding='UTF-16'?><r>\xE9</r>"), "<?xml version=\"1.0\"?>" + text},
  };
  for (const Case& c : cases) {
    Document doc;
    std::string stored = c.bytes;
    // Each round loads what the last one wrote. If the declaration were followed, C3 A9 read as
    // Latin-1 would become C3 83 C2 A9 in the first round and grow again in the next.
    for (int rewrite = 0; rewrite < 3; ++rewrite) {
      ASSERT_TRUE(doc.loadBytes(stored)) << c.stored;
      stored = doc.xml(ofRaw);
      EXPECT_EQ(stored, c.stored);
    }
    ASSERT_TRUE(doc.loadXML(c.stored));
    EXPECT_EQ(doc.xml(ofRaw), c.stored);
  }
}

TEST(XmlDocument, StreamFormEmptiesTheTargetAndReadsFromThePosition) {
  Document doc;
  ASSERT_TRUE(doc.loadXML("<r><a>1</a></r>"));
  // Longer than the 15 characters written, so old text would show behind the document if the
  // stream were not emptied.
  rtl::TStringStream stream("a much longer previous content than the document");
  doc.save(stream, ofRaw);
  EXPECT_EQ(stream.DataString(), "<r><a>1</a></r>");

  rtl::TStringStream prefixed("junk<s/>");
  // Skips "junk"; read from the start, that text before the root would make the load fail.
  prefixed.SetPosition(4);
  ASSERT_TRUE(doc.load(prefixed));
  EXPECT_EQ(doc.xml(ofRaw), "<s/>");
}

TEST(XmlDocument, FilesRoundTripAndAMissingFileFails) {
  // The process id keeps test runs that go on at the same time from sharing a file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qv_xml_dom_" + std::to_string(getpid()));
  Document doc;
  ASSERT_TRUE(doc.loadXML(kSample));
  doc.save(path.string(), ofIndented);
  Document loaded;
  ASSERT_TRUE(loaded.load(path.string()));
  // Saved with indentation yet equal in raw form: the added blanks are dropped on load.
  EXPECT_EQ(loaded.xml(ofRaw), kSample);
  std::filesystem::remove(path);
  EXPECT_FALSE(loaded.load(path.string()));
  // The parent folders do not exist. A failed save raises, whereas a failed load returns false.
  EXPECT_THROW(doc.save((path / "no" / "such" / "dir").string(), ofRaw), rtl::EStreamError);
}

// `levels` elements each within the one before, as the writer writes them.
std::string Nested(int levels) {
  std::string text;
  // Both loops start at 1 because the innermost "<a/>" is itself a level: Nested(3) gives
  // "<a><a><a/></a></a>". It is written closed because the raw form of an empty element is
  // required here.
  for (int i = 1; i < levels; ++i) text += "<a>";
  text += "<a/>";
  for (int i = 1; i < levels; ++i) text += "</a>";
  return text;
}

struct WrittenElementsCase {
  std::string name;
  std::string text;
  bool taken;
};

// Taken exactly when the elements are written as the raw writer writes them; what is
// taken gives the document that the whole text loads to.
TEST(XmlNode, AppendWrittenElementsTakesOnlyWhatTheWriterWrites) {
  // r is level 1, l level 2 and an appended i level 3, so 253 levels inside it reach 256, the
  // limit, and 254 exceed it.
  const std::string before = "<r><l><i>1</i></l></r>";
  // The list lies two levels below the document node: its items' contents may nest 253 deep.
  const std::vector<WrittenElementsCase> cases = {
      {"OneElement", "<i>2</i>", true},
      {"TwoElementsOneEmpty", "<i>2</i><i/>", true},
      {"AttributesAndEscapes", "<i a=\"&lt;&quot;\">x &amp; y &gt;</i>", true},
      {"DeepestTheDocumentTakes", "<i>" + Nested(253) + "</i>", true},
      {"Empty", "", false},
      {"BlankBefore", " <i/>", false},
      {"BlankAfter", "<i/> ", false},
      {"Comment", "<i/><!--c-->", false},
      {"OtherTag", "<i/><j/>", false},
      {"Text", "x", false},
      {"CharacterReference", "<i>&#65;</i>", false},
      {"ReferenceToZero", "<i>a&#0;b</i>", false},
      {"CDataAsTheWriterWritesIt", "<i><![CDATA[x]]></i>", true},
      {"SingleQuotes", "<i a='1'/>", false},
      {"EmptyElementWrittenOpen", "<i></i>", false},
      {"Unclosed", "<i>", false},
      {"StrayEndTag", "<i/></l><l>", false},
      {"DeeperThanTheDocumentTakes", "<i>" + Nested(254) + "</i>", false},
  };
  // StrayEndTag shows why the text must be judged by itself: pasted into the list, "<i/></l><l>"
  // would leave a well-formed document, but with a second list.
  for (const WrittenElementsCase& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    ASSERT_TRUE(doc.loadXML(before));
    Node list = doc.documentElement().childElement("l");
    EXPECT_EQ(c.taken, list.appendWrittenElements(c.text, "i"));
    const std::string after = "<r><l><i>1</i>" + c.text + "</l></r>";
    // A refused text must leave no part behind, even when its first elements were fine, as in
    // OtherTag.
    EXPECT_EQ(c.taken ? after : before, doc.xml(ofRaw));
    if (!c.taken) continue;
    Document whole;
    // Loads the pasted text in the ordinary way, to show that appending and parsing lead to the
    // same document.
    ASSERT_TRUE(whole.loadXML(after));
    EXPECT_EQ(whole.xml(ofRaw), doc.xml(ofRaw));
  }
  Document doc;
  ASSERT_TRUE(doc.loadXML(before));
  // The first child of l is the element i, and that one's first child is the text "1".
  EXPECT_FALSE(doc.documentElement().childElement("l").firstChild().firstChild().appendWrittenElements("<i/>", "i"))
      << "a text node takes no elements";
}

TEST(XmlNode, TextConcatenatesDescendantsAndSetTextReplacesChildren) {
  Document doc;
  ASSERT_TRUE(doc.loadXML("<r>a<b>b<c>c</c></b><![CDATA[d]]><!--x-->e</r>"));
  Node root = doc.documentElement();
  // CDATA counts as text and the comment does not, so "d" is in the result and "x" is missing.
  EXPECT_EQ(root.text(), "abcde");
  root.SetText("new");
  EXPECT_EQ(doc.xml(ofRaw), "<r>new</r>");
  // Empty text leaves no text node behind, so the element is written as an empty one.
  root.SetText("");
  EXPECT_EQ(doc.xml(ofRaw), "<r/>");
  EXPECT_EQ(root.firstChild(), Node());
}

TEST(XmlNode, TextInPlaceOnlyWhenOneNodeHoldsIt) {
  Document doc;
  ASSERT_TRUE(doc.loadXML("<r><a>one</a><b/><c><![CDATA[two]]></c><d>x<!--c-->y</d><e><f>z</f></e></r>"));
  struct Case {
    const char* child;
    bool inPlace;
    const char* text;
  } cases[] = {{"a", true, "one"}, {"b", true, ""}, {"c", true, "two"}, {"d", false, ""}, {"e", false, ""}};
  for (const Case& c : cases) {
    // Preset so that the empty element b has to set the view to empty rather than leave it alone.
    std::string_view text = "unset";
    const Node node = doc.documentElement().selectSingleNode(c.child);
    ASSERT_EQ(node.textInPlace(text), c.inPlace) << c.child;
    // The view is not checked after false. In d a comment splits the text into two nodes, and in e
    // it lies one element further down.
    if (!c.inPlace) continue;
    EXPECT_EQ(text, c.text) << c.child;
    EXPECT_EQ(node.text(), c.text) << c.child;
  }
  std::string_view text;
  ASSERT_TRUE(doc.documentElement().selectSingleNode("a").firstChild().textInPlace(text));
  EXPECT_EQ(text, "one");
}

TEST(XmlNode, TypesNamesAndOwner) {
  Document doc;
  ASSERT_TRUE(doc.loadXML("<r>t<e/><!--c--></r>"));
  Node root = doc.documentElement();
  Node text = root.firstChild();
  Node element = text.nextSibling();
  Node comment = element.nextSibling();
  EXPECT_EQ(root.nodeType(), ntElement);
  EXPECT_EQ(text.nodeType(), ntText);
  EXPECT_EQ(text.nodeName(), "#text");
  EXPECT_EQ(text.nodeValue(), "t");
  EXPECT_EQ(comment.nodeType(), ntComment);
  EXPECT_EQ(doc.documentNode().nodeType(), ntDocument);
  EXPECT_EQ(element.ownerDocument(), doc.documentNode());
  // The document node is the owner of the others and has none itself.
  EXPECT_EQ(doc.documentNode().ownerDocument(), Node());
  EXPECT_EQ(element.parentNode(), root);
}

TEST(XmlNode, SelectMatchesDirectChildrenByExactName) {
  Document doc;
  // "A" tests that case matters, and the a inside b that deeper levels are not searched.
  ASSERT_TRUE(doc.loadXML("<r><a>1</a><A>x</A><b><a>deep</a></b><a>2</a></r>"));
  Node root = doc.documentElement();
  EXPECT_EQ(root.selectSingleNode("a").text(), "1");
  std::vector<Node> all = root.selectNodes("a");
  // An assertion that stops the test, since the next line indexes the second entry.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].text(), "2");
  EXPECT_EQ(root.selectSingleNode("c"), Node());
  EXPECT_TRUE(root.selectNodes("c").empty());
}

TEST(XmlNode, Attributes) {
  Document doc;
  Node root = doc.documentNode().appendElement("r");
  root.setAttribute("a", "1");
  root.setAttribute("b", "2");
  // Setting an existing name changes its value where it stands, so a is still written before b.
  root.setAttribute("a", "3");
  EXPECT_EQ(doc.xml(ofRaw), "<r a=\"3\" b=\"2\"/>");
  EXPECT_TRUE(root.hasAttribute("b"));
  // A missing attribute reads as empty text; hasAttribute tells it apart from one that is empty.
  EXPECT_EQ(root.getAttribute("missing"), "");
  root.removeAttribute("a");
  ASSERT_EQ(root.attributes().size(), 1u);
  EXPECT_EQ(root.attributes()[0].name, "b");
  root.removeAllAttributes();
  EXPECT_EQ(doc.xml(ofRaw), "<r/>");
}

TEST(XmlNode, RemoveChildAndChildNodes) {
  Document doc;
  ASSERT_TRUE(doc.loadXML("<r><a/><b/><c/></r>"));
  Node root = doc.documentElement();
  root.removeChild(root.selectSingleNode("b"));
  std::string names;
  // Walking the siblings after the removal shows that a now leads straight to c.
  for (Node child : root.childNodes()) names += child.nodeName();
  EXPECT_EQ(names, "ac");
}

}  // namespace
}  // namespace xml

// The internal message text: its exact form, how lines split into D elements, and what
// decoding accepts and refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "event_service/QvSEInternalMessages.h"
#include "event_service/QvSEMessages.h"
#include "qvsharedevents/Exceptions.h"

namespace qv {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Pins the literal text, which the comparison with EncodeMessageDocument further down cannot do:
// if both writers changed alike, that test would still pass and this one would fail.
TEST(InternalMessageTest, EncodesTheRootSWithNameHandleAndOneDPerLine) {
  EXPECT_EQ(EncodeMessage("SubjectRegistered", 3, "Producer 1", "1"),
            "<S><M>SubjectRegistered</M><H>3</H><D>Producer 1</D><D>1</D></S>");
}

struct LinesCase {
  // Becomes the suffix of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  const char* line1;
  const char* line2;
  // Counts the D elements in the encoded text, which can be more than the two that decoding hands
  // back: "a\nb" with "Ignored" gives three.
  int dCount;
  const char* decoded1;
  const char* decoded2;
};

class InternalMessageLinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(InternalMessageLinesTest, SplitsLinesAsAStringListAndDecodesTheFirstTwo) {
  const LinesCase& c = GetParam();
  // The largest 32-bit unsigned value as handle: a signed conversion on either side would fail to
  // bring it back.
  const std::string text = EncodeMessage("EventModified", 4294967295u, c.line1, c.line2);
  int dCount = 0;
  // Searching for "<D" without the bracket counts both <D>text</D> and the empty <D/>, but not the
  // closing </D>. The ++at steps past the match just found; without it the search would find the
  // same one forever.
  for (size_t at = 0; (at = text.find("<D", at)) != std::string::npos; ++at) ++dCount;
  EXPECT_EQ(dCount, c.dCount) << text;
  const TQvSEInternalMessage message = DecodeMessage(text);
  EXPECT_EQ(message.Name, "EventModified");
  EXPECT_EQ(message.Handle, 4294967295u);
  EXPECT_EQ(message.Line1, c.decoded1);
  EXPECT_EQ(message.Line2, c.decoded2);
}

INSTANTIATE_TEST_SUITE_P(Lines, InternalMessageLinesTest,
                         testing::Values(LinesCase{"TwoLines", "Ev", "Published", 2, "Ev", "Published"},
                                         // An empty line 2 makes no D of its own.
                                         LinesCase{"EmptySecondLine", "Ev", "", 1, "Ev", ""},
                                         LinesCase{"BothLinesEmpty", "", "", 1, "", ""},
                                         // A line break inside line 1 pushes line 2 out of the first two.
                                         LinesCase{"LineBreakInFirstLine", "a\nb", "Ignored", 3, "a", "b"},
                                         // Texts are trimmed on the way in.
                                         LinesCase{"OuterBlanks", "  padded  ", " 1 ", 2, "padded", "1"}),
                         [](const testing::TestParamInfo<LinesCase>& row) { return std::string(row.param.name); });

// A bare root is a valid message. A missing H reads as 0, so the decoded handle alone does not
// tell an absent H from <H>0</H>.
TEST(InternalMessageTest, MissingElementsDecodeAsEmpty) {
  const TQvSEInternalMessage message = DecodeMessage("<S/>");
  EXPECT_EQ(message.Name, "");
  EXPECT_EQ(message.Handle, 0u);
  EXPECT_EQ(message.Line1, "");
  EXPECT_EQ(message.Line2, "");
}

TEST(InternalMessageTest, RefusesTextThatIsNoMessage) {
  // In turn: no text, no markup, an S that is not the root, and a root never closed. The error
  // must quote the refused text whole, so for the empty text it ends in "message ." with a blank
  // before the period.
  for (const char* text : {"", "not xml at all", "<X><S/></X>", "<S><M>x</M>"})
    EXPECT_THAT([text] { DecodeMessage(text); },
                ThrowsMessage<EQvSharedEventManager>(
                    StrEq(std::string("Shared event manager received malformed internal message ") + text + ".")));
  // Nesting that would take the text collection down a level per element.
  std::string deep = "<S><D>";
  // As many closing tags as opening ones, so the text is well formed and its depth is what gets it
  // refused.
  for (int i = 0; i < 60000; ++i) deep += "<e>";
  for (int i = 0; i < 60000; ++i) deep += "</e>";
  deep += "</D></S>";
  EXPECT_THROW(DecodeMessage(deep), EQvSharedEventManager);
  // A number outside 0 to 4294967295 raises ERangeError, here one below and one above the limits,
  // while text that is no number raises EConvertError. The XML itself is fine in all three.
  EXPECT_THROW(DecodeMessage("<S><H>-1</H></S>"), rtl::ERangeError);
  EXPECT_THROW(DecodeMessage("<S><H>4294967296</H></S>"), rtl::ERangeError);
  EXPECT_THROW(DecodeMessage("<S><H>seven</H></S>"), rtl::EConvertError);
}

// EXPECT rather than ASSERT, so one run shows every field that differs. Failures are reported at
// these lines, not the caller's, which is why callers put the text in a SCOPED_TRACE first.
void ExpectSameMessage(const TQvSEInternalMessage& quick, const TQvSEInternalMessage& parsed) {
  EXPECT_EQ(quick.Name, parsed.Name);
  EXPECT_EQ(quick.Handle, parsed.Handle);
  EXPECT_EQ(quick.Line1, parsed.Line1);
  EXPECT_EQ(quick.Line2, parsed.Line2);
}

// Holds no expected text: the document functions supply it, so a new row needs only the input.
struct WrittenCase {
  const char* name;
  const char* message;
  TQvSEHandle handle;
  const char* line1;
  const char* line2;
};

class InternalMessageWrittenTest : public testing::TestWithParam<WrittenCase> {};

// EncodeMessage writes what the document would be written as, and the text decodes as
// the parse of the document reads it, whichever way each side takes.
TEST_P(InternalMessageWrittenTest, WritesAndReadsAsTheDocument) {
  const WrittenCase& c = GetParam();
  const std::string text = EncodeMessage(c.message, c.handle, c.line1, c.line2);
  SCOPED_TRACE(text);
  EXPECT_EQ(text, EncodeMessageDocument(c.message, c.handle, c.line1, c.line2));
  ExpectSameMessage(DecodeMessage(text), DecodeMessageDocument(text));
  // Checked against the input as well, since two decoders could agree on a wrong handle. The lines
  // cannot be checked this way: "  padded  " comes back as "padded".
  EXPECT_EQ(DecodeMessage(text).Handle, c.handle);
}

// The rows cover both ends of the handle range, characters XML must escape, blanks, a line break,
// bytes outside ASCII and each text left empty.
INSTANTIATE_TEST_SUITE_P(Messages, InternalMessageWrittenTest,
                         testing::Values(WrittenCase{"EventSent", "EventSent", 7, "", ""},
                                         WrittenCase{"HandleZero", "EventSent", 0, "", ""},
                                         WrittenCase{"LargestHandle", "EventSent", 4294967295u, "", ""},
                                         WrittenCase{"Registered", "SubjectRegistered", 3, "Producer 1", "1"},
                                         WrittenCase{"FirstLineOnly", "EventModified", 12, "Hello", ""},
                                         WrittenCase{"SecondLineOnly", "EventModified", 12, "", "Published"},
                                         WrittenCase{"Punctuation", "EventModified", 5, "a\"b'c=d/e", "x;y"},
                                         WrittenCase{"Escaped", "EventModified", 5, "<tag> & </tag>", "a>b"},
                                         WrittenCase{"OuterBlanks", "EventModified", 5, "  padded  ", " 1 "},
                                         WrittenCase{"ThreeLines", "EventModified", 5, "a\nb", "c"},
                                         WrittenCase{"NotAscii", "EventModified", 5, "Gr\xC3\xBC\xC3\x9F", "\t"},
                                         WrittenCase{"EmptyName", "", 9, "x", "y"}),
                         [](const testing::TestParamInfo<WrittenCase>& row) { return std::string(row.param.name); });

// Texts in other forms than the writer's go to the parse, and read as it reads them.
TEST(InternalMessageTest, OtherFormsDecodeAsTheParsedDocument) {
  // Each text strays from the written form in some detail, such as a leading zero or plus sign in
  // H, swapped elements, <D></D> for <D/>, a third D or a trailing blank. Some are refused, for
  // instance the handle above 32 bits and the unclosed D.
  for (const char* text : {"<S><M>EventSent</M><H>07</H><D/></S>", "<S><M>EventSent</M><H>4294967296</H></S>",
                           "<S><M>EventSent</M><H>+7</H></S>", "<S><H>7</H><M>EventSent</M><D/></S>",
                           "<S><M> EventSent </M><H>7</H><D/></S>", "<S><M>EventSent</M><H>7</H><D></D></S>",
                           "<S><M>EventSent</M><H>7</H><X/><D>a</D></S>", "<S><M>Event&amp;Sent</M><H>7</H></S>",
                           "<S><M>EventSent</M><H>7</H><D>a</D><D>b</D><D>c</D></S>", "<S><M>EventSent</M></S>",
                           "<S><M>EventSent</M><H>7</H><D>a</D></S> ", "<S><M>E</M><H>7</H><D>a</D><D>b</S>"}) {
    SCOPED_TRACE(text);
    // Stays empty when the parse throws, so it is read only after the catch has been passed by.
    std::optional<TQvSEInternalMessage> parsed;
    try {
      parsed = DecodeMessageDocument(text);
    } catch (const rtl::Exception&) {
      // The parse decides what is expected: where it refuses, DecodeMessage must refuse too. Any
      // rtl::Exception will do; the two types are not compared.
      EXPECT_THROW(DecodeMessage(text), rtl::Exception);
      continue;
    }
    ExpectSameMessage(DecodeMessage(text), *parsed);
  }
}

}  // namespace
}  // namespace qv

/*
 * Checks how names become MQTT topic levels and how whole topics are built and parsed. Tables
 * settle which byte sequences count as UTF-8 and then which bytes of a name get percent-escaped,
 * while IsTopicLevel judges the escaped text independently of the expected column. Names and
 * topics are tested in both directions: what was built has to give back the names it was built
 * from. Text that escaping would not write has to be refused, so that a name keeps exactly one
 * spelling.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/QvBridgeTopics.h"
#include "bridge/QvBridgeUtf8.h"
#include "bridge/QvBridgeWire.h"

namespace {

using qvbridge::EscapeTopicLevel;
using qvbridge::TTopics;
using qvbridge::UnescapeTopicLevel;
using TKind = TTopics::TParsed::TKind;

// What a broker takes as one level of a topic name: well-formed UTF-8, no separator or
// wildcard, no control character or noncharacter (the client library refuses both).
bool IsTopicLevel(std::string_view level) {
  // The length is tested before the prefix is removed: a malformed sequence has length 0, and
  // removing nothing would keep the loop running forever. An empty level passes.
  while (!level.empty()) {
    char32_t c = 0;
    const size_t length = qvbridge::Utf8Sequence(level, c);
    if (length == 0 || c == '/' || c == '+' || c == '#' || qvbridge::IsControl(c) || qvbridge::IsNonCharacter(c))
      return false;
    level.remove_prefix(length);
  }
  return true;
}

struct Utf8Case {
  const char* Name;
  std::string Bytes;
  size_t Length;  // 0: not well formed
  char32_t CodePoint;
};

class Utf8SequenceTest : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8SequenceTest, ReadsWellFormedSequencesOnly) {
  // No code point has this value, so a call that returns a length but leaves the output unwritten
  // fails, even in the Nul row, where 0 is expected.
  char32_t codePoint = 0xFFFFFFFF;
  EXPECT_EQ(qvbridge::Utf8Sequence(GetParam().Bytes, codePoint), GetParam().Length);
  if (GetParam().Length) {
    EXPECT_EQ(codePoint, GetParam().CodePoint);
  }
}

// The overlong and out-of-range rows have bits that would decode to something: C0 AF to 0x2F, a
// slash, ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000, one past the last code
// point. Nul is built from a count, since a plain literal would end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8SequenceTest,
    testing::Values(Utf8Case{"Ascii", "A!", 1, 'A'}, Utf8Case{"Nul", std::string(1, '\0'), 1, 0},
                    Utf8Case{"TwoBytes", "\xC3\x9F", 2, 0xDF}, Utf8Case{"ThreeBytes", "\xE2\x82\xAC", 3, 0x20AC},
                    Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
                    Utf8Case{"Highest", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF}, Utf8Case{"Empty", "", 0, 0},
                    Utf8Case{"StrayContinuation", "\x80", 0, 0}, Utf8Case{"CutShort", "\xE2\x82", 0, 0},
                    Utf8Case{"NotAContinuation",
                             "\xE2\x82"
                             "A",
                             0, 0},
                    Utf8Case{"OverlongSlash", "\xC0\xAF", 0, 0}, Utf8Case{"OverlongThree", "\xE0\x80\xAF", 0, 0},
                    Utf8Case{"OverlongFour", "\xF0\x80\x80\xAF", 0, 0}, Utf8Case{"Surrogate", "\xED\xA0\x80", 0, 0},
                    Utf8Case{"PastTheLast", "\xF4\x90\x80\x80", 0, 0},
                    Utf8Case{"FiveByteLead", "\xF8\x88\x80\x80\x80", 0, 0}, Utf8Case{"ByteFF", "\xFF", 0, 0}),
    [](const auto& row) { return std::string(row.param.Name); });

struct LevelCase {
  const char* Name;
  std::string Raw;
  std::string Level;
};

class TopicLevelCaseTest : public testing::TestWithParam<LevelCase> {};

TEST_P(TopicLevelCaseTest, EscapesIntoOneLevelAndBack) {
  const std::string level = EscapeTopicLevel(GetParam().Raw);
  EXPECT_EQ(level, GetParam().Level);
  EXPECT_TRUE(IsTopicLevel(level));
  EXPECT_EQ(UnescapeTopicLevel(level), GetParam().Raw);
}

// A percent sign is escaped too, so the name %2F becomes %252F and stays distinct from a slash,
// which becomes %2F. Escapes go byte by byte: U+0085 is C2 85 and becomes %C2%85, while U+00A0,
// just after the C1 range, stays. A cut sequence must not swallow the slash that follows it.
INSTANTIATE_TEST_SUITE_P(
    Names, TopicLevelCaseTest,
    testing::Values(LevelCase{"Plain", "Producer 1", "Producer 1"},
                    LevelCase{"SeparatorsAndWildcards", "a/b+c#d", "a%2Fb%2Bc%23d"},
                    LevelCase{"Percent", "100%", "100%25"}, LevelCase{"AlreadyEscapedLooking", "%2F", "%252F"},
                    LevelCase{"Utf8StaysAsItIs", "Straße/Ü+#", "Straße%2FÜ%2B%23"},
                    LevelCase{"FourByteUtf8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                    LevelCase{"Blanks", " a  b ", " a  b "},
                    LevelCase{"ControlCharacters", std::string("\0\t\n\x1F\x7F", 5), "%00%09%0A%1F%7F"},
                    LevelCase{"C1Control",
                              "a\xC2\x85"
                              "b",
                              "a%C2%85b"},
                    LevelCase{"NoBreakSpaceAfterC1", "\xC2\xA0", "\xC2\xA0"},
                    LevelCase{"Noncharacters", "\xEF\xBF\xBE\xEF\xB7\x90", "%EF%BF%BE%EF%B7%90"},
                    LevelCase{"InvalidBytes", "a\xFF\x80", "a%FF%80"}, LevelCase{"CutSequence", "\xE2\x82", "%E2%82"},
                    LevelCase{"CutSequenceBeforeAscii", "\xE2\x82/", "%E2%82%2F"},
                    LevelCase{"Overlong", "\xC0\xAF", "%C0%AF"}, LevelCase{"Surrogate", "\xED\xA0\x80", "%ED%A0%80"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Every name of up to four bytes over bytes that interact: escapes and their hex digits,
// separators, lead and continuation bytes of every length, C1 and a noncharacter.
TEST(TopicLevelTest, EveryShortNameHasALevelOfItsOwn) {
  // These are 20 bytes, so the four rounds try 20 + 400 + 8000 + 160000 = 168420 names, with
  // complete sequences such as E2 82 AC among the broken ones.
  const std::string alphabet = "%2F/+A \x7F\xC2\x85\xA0\xE2\x82\xAC\xEF\xBF\xBE\xF0\x9F\x98";
  std::vector<std::string> names{""};
  // Kept across all lengths, so a short and a long name that share a level collide as well.
  std::set<std::string> levels;
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& name : names)
      for (const char c : alphabet) longer.push_back(name + c);
    for (const std::string& name : longer) {
      const std::string level = EscapeTopicLevel(name);
      ASSERT_TRUE(IsTopicLevel(level)) << level;
      ASSERT_TRUE(levels.insert(level).second) << level;
      ASSERT_EQ(UnescapeTopicLevel(level), name) << level;
    }
    names = std::move(longer);
  }
}

TEST(TopicLevelTest, RefusesWhatEscapingNeverWrites) {
  // Some of these are readable but not what escaping writes: %41 would be a second spelling of A,
  // and %2f differs from %2F only in case. Taking them would let two topics stand for one name.
  for (const std::string level : {"", "%", "%2", "a%2", "%2f", "%GG", "%41", "%C3%9F", "a/b", "a+b", "#", " \x01",
                                  "\x7F", "\xC2\x85", "\xFF", "\xE2\x82", "\xEF\xBF\xBE"})
    EXPECT_EQ(UnescapeTopicLevel(level), std::nullopt) << testing::PrintToString(level);
}

class TopicsTest : public testing::Test {
protected:
  TTopics topics{"Qv/QvSharedEvents/Test"};
};

TEST_F(TopicsTest, BuildsTheTreeOfItsNamespace) {
  EXPECT_EQ(topics.Root(), "qv/1/Qv%2FQvSharedEvents%2FTest");
  EXPECT_EQ(topics.SiteRecord("lab/1"), "qv/1/Qv%2FQvSharedEvents%2FTest/site/lab%2F1");
  EXPECT_EQ(topics.SubjectRecord("lab", "Producer #1"),
            "qv/1/Qv%2FQvSharedEvents%2FTest/site/lab/subject/Producer %231");
  EXPECT_EQ(topics.Inbox("lab"), "qv/1/Qv%2FQvSharedEvents%2FTest/inbox/lab");
  // These two are subscription filters, so their + is a real wildcard and not escaped. It matches
  // exactly one level: site/+ covers site/lab but not site/lab/subject/x.
  EXPECT_EQ(topics.SiteRecords(), "qv/1/Qv%2FQvSharedEvents%2FTest/site/+");
  EXPECT_EQ(topics.SubjectRecords(), "qv/1/Qv%2FQvSharedEvents%2FTest/site/+/subject/+");
}

TEST_F(TopicsTest, ParsesWhatItBuilds) {
  for (const std::string site : {"lab", "a/b", "+", "#", "%41", "Straße/Ü+#", "\xFF\x01"}) {
    // The subject contains the very text that separates levels. For lab it has to travel as the
    // single level lab%2Fsubject%2Fx.
    const std::string subject = site + "/subject/x";
    EXPECT_EQ(topics.Parse(topics.SiteRecord(site)), (TTopics::TParsed{TKind::SiteRecord, site, ""}));
    EXPECT_EQ(topics.Parse(topics.SubjectRecord(site, subject)),
              (TTopics::TParsed{TKind::SubjectRecord, site, subject}));
    EXPECT_EQ(topics.Parse(topics.Inbox(site)), (TTopics::TParsed{TKind::Inbox, site, ""}));
  }
}

TEST_F(TopicsTest, RefusesTopicsOutsideItsTree) {
  const std::string root = topics.Root();
  // The root has to match as whole levels, so root + "X" is outside the tree. The wildcard rows
  // fail because a filter is not a topic, and the last row because parsing keeps the same name
  // limit as building.
  for (const std::string& topic : {std::string(),
                                   root,
                                   root + "/",
                                   root + "/site",
                                   root + "/site/",
                                   root + "/site/a/",
                                   root + "/site/a/b",
                                   root + "/site/a/subject",
                                   root + "/site/a/subject/",
                                   root + "/site/a/subject/b/c",
                                   root + "/site/a/other/b",
                                   root + "/inbox",
                                   root + "/inbox/a/b",
                                   root + "/other/a",
                                   root + "/site/a%2f",
                                   root + "/inbox/+",
                                   root + "/site/+/subject/+",
                                   root + "X/site/a",
                                   std::string("qv/2/Qv%2FQvSharedEvents%2FTest/site/a"),
                                   TTopics("Qv/Other").SiteRecord("a"),
                                   root + "/site/" + std::string(qvbridge::kMaxNameBytes + 1, 'a')})
    EXPECT_EQ(topics.Parse(topic), std::nullopt) << topic;
}

TEST(TopicsLimitsTest, TheLongestTopicFitsMqtt) {
  const std::string worst(qvbridge::kMaxNameBytes, '\x01');  // every byte escaped
  const TTopics topics(worst);
  const std::string topic = topics.SubjectRecord(worst, worst);
  // With a limit of 4096 bytes, each of the three names grows to 3 * 4096 = 12288 characters. The
  // fixed parts qv/1/, /site/ and /subject/ add 20, which makes 36884.
  EXPECT_LE(topic.size(), 65535u);
  EXPECT_EQ(topics.Parse(topic), (TTopics::TParsed{TKind::SubjectRecord, worst, worst}));
}

TEST(TopicsLimitsTest, RefusesNamesItCannotCarry) {
  const std::string tooLong(qvbridge::kMaxNameBytes + 1, 'a');
  EXPECT_THROW(TTopics(""), std::invalid_argument);
  // Braces are needed: as a statement, TTopics(tooLong) would declare a variable called tooLong
  // instead of passing the string to the constructor.
  EXPECT_THROW(TTopics{tooLong}, std::invalid_argument);
  const TTopics topics("ns");
  EXPECT_THROW(topics.SiteRecord(""), std::invalid_argument);
  EXPECT_THROW(topics.SubjectRecord("lab", tooLong), std::invalid_argument);
  EXPECT_THROW(topics.Inbox(""), std::invalid_argument);
}

}  // namespace

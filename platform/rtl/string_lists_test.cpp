#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "qvsharedevents/Classes.h"
#include "qvsharedevents/Exceptions.h"

namespace rtl {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

std::vector<std::string> Lines(const TStrings& list) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

using V = std::vector<std::string>;

TEST(StringListText, SplitsAtCrLfOrCrLfAndJoinsWithLf) {
  struct Case {
    std::string text;
    V lines;
  };
  // A line break ends a line instead of separating two, so "a\n" is one line and "\n" is one empty
  // line. CR LF counts as one break: in "a\r\r\nb" the first CR ends "a" and the CR LF ends an
  // empty line.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\nb\r\n", {"a", "", "b"}},
      {"\n", {""}},
      {"a\n\r", {"a", ""}},  // LF then CR: the CR ends an empty line
      {"a\r\r\nb", {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    // This entry has to vanish, as SetText replaces the contents.
    list.Add("old");
    list.SetText(c.text);
    EXPECT_EQ(Lines(list), c.lines) << c.text;
  }
  TStringList list;
  list.SetText("x\r\ny");
  // Text puts LF after the last line too, so it need not equal the string that was set.
  EXPECT_EQ(list.Text(), "x\ny\n");
}

TEST(StringListCommaText, QuotesWhatNeedsIt) {
  struct Case {
    V lines;
    std::string text;
  };
  // A single empty item is written as two quotes to differ from an empty list, while among other
  // items it stays bare, here as the trailing comma. Quotes inside an item are doubled.
  const Case cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a b", "c,d", "say \"hi\"", ""}, "\"a b\",\"c,d\",\"say \"\"hi\"\"\","},
      {{"\xc3\xa4"}, "\xc3\xa4"},
  };
  for (const auto& c : cases) {
    TStringList list;
    for (const auto& line : c.lines) list.Add(line);
    EXPECT_EQ(list.CommaText(), c.text);
    TStringList back;
    back.SetCommaText(c.text);
    EXPECT_EQ(Lines(back), c.lines) << c.text;
  }
}

TEST(StringListCommaText, SplitsAtUnquotedBlanksAndKeepsEmptyItems) {
  TStringList list;
  // Leading blanks are skipped, the blank after a separates, and the two commas enclose an empty
  // item. The blank between the closing quote and its comma adds no item, while the final comma
  // does.
  list.SetCommaText("  a b,,\"c \"\" d\" ,e,");
  EXPECT_EQ(Lines(list), (V{"a", "b", "", "c \" d", "e", ""}));
  // Without a closing quote the item runs to the end of the text.
  list.SetCommaText("\"unterminated");
  EXPECT_EQ(Lines(list), (V{"unterminated"}));
}

TEST(StringList, IndexOfIgnoresCase) {
  TStringList list;
  // The bytes C3 84 and C3 A4 are the two cases of one non-ASCII letter in UTF-8, so the search
  // has to fold more than ASCII.
  list.SetText("Hello\nShutdown\n\xc3\x84rger");
  EXPECT_EQ(list.IndexOf("shutdown"), 1);
  EXPECT_EQ(list.IndexOf("\xc3\xa4RGER"), 2);
  EXPECT_EQ(list.IndexOf(" Hello"), -1);
}

TEST(StringList, SortedAddFollowsDuplicates) {
  struct Case {
    TDuplicates duplicates;
    V expected;
  };
  // "b" arrives when "B" is already there. dupIgnore drops the newcomer, and dupAccept puts it in
  // front of its equal.
  for (const auto& c : {Case{dupIgnore, {"a", "B", "c"}}, Case{dupAccept, {"a", "b", "B", "c"}}}) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(c.duplicates);
    for (const char* s : {"c", "B", "a", "b"}) list.Add(s);
    EXPECT_EQ(Lines(list), c.expected);
  }
  TStringList list;
  list.SetDuplicates(dupError);
  list.SetSorted(true);
  list.Add("x");
  EXPECT_THAT([&] { list.Add("X"); }, ThrowsMessage<EListError>(StrEq("String list does not allow duplicates")));
}

TEST(StringList, SortedModeSortsFindsAndRefusesPositionalWrites) {
  TStringList list;
  list.SetText("pear\nApple\nbanana\napple");
  list.SetSorted(true);
  // "Apple" and "apple" compare as equal and keep the order they had before sorting.
  EXPECT_EQ(Lines(list), (V{"Apple", "apple", "banana", "pear"}));
  int32_t index;
  EXPECT_TRUE(list.Find("BANANA", index));
  EXPECT_EQ(index, 2);
  // On a miss the index is the place to insert: "cherry" belongs after "banana" at 2, hence 3.
  EXPECT_FALSE(list.Find("cherry", index));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(list.IndexOf("PEAR"), 3);
  EXPECT_THROW(list.Insert(0, "x"), EListError);
  EXPECT_THROW(list.SetStrings(0, "x"), EListError);
  // Switching sorting off permits positional writes again, even one that breaks the order.
  list.SetSorted(false);
  list.Insert(0, "zz");
  EXPECT_EQ(list.Strings(0), "zz");
}

TEST(StringList, InvalidIndexesRaise) {
  TStringList list;
  list.Add("a");
  const auto expectIndexError = [](auto call, int32_t index) {
    EXPECT_THAT(call, ThrowsMessage<EListError>(StrEq("List index out of bounds (" + std::to_string(index) + ")")));
  };
  expectIndexError([&] { list.Strings(1); }, 1);
  expectIndexError([&] { list.Strings(-1); }, -1);
  expectIndexError([&] { list.Delete(1); }, 1);
  expectIndexError([&] { list.Insert(2, "x"); }, 2);
  expectIndexError([&] { list.SetStrings(5, "x"); }, 5);
  // Index 0 is valid, so the message has to name the second index.
  expectIndexError([&] { list.Exchange(0, 3); }, 3);
  // Insert accepts an index equal to the count and appends there; one further, as above, is
  // refused.
  list.Insert(1, "end");
  EXPECT_EQ(Lines(list), (V{"a", "end"}));
}

TEST(StringList, MoveExchangeAndEquals) {
  TStringList list;
  list.SetText("a\nb\nc\nd");
  // The target index applies after the removal: b, c, d remain, and "a" goes in at 2.
  list.Move(0, 2);
  EXPECT_EQ(Lines(list), (V{"b", "c", "a", "d"}));
  list.Exchange(0, 3);
  EXPECT_EQ(Lines(list), (V{"d", "c", "a", "b"}));
  TStringList other;
  other.Assign(list);
  EXPECT_TRUE(other.Equals(list));
  // Equals respects letter case, unlike IndexOf.
  other.SetStrings(0, "D");
  EXPECT_FALSE(other.Equals(list));
}

TEST(StringList, NameValueLines) {
  TStringList list;
  // The first "=" splits a line, so the value of the last one is "a=b".
  list.SetText("17=38061.5\nplain\n=empty name\nKey=a=b");
  EXPECT_EQ(list.Names(0), "17");
  EXPECT_EQ(list.Names(1), "");
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.ValueFromIndex(3), "a=b");
  EXPECT_EQ(list.Values("key"), "a=b");
  EXPECT_EQ(list.Values("plain"), "");
  EXPECT_EQ(list.IndexOfName("KEY"), 3);
  EXPECT_EQ(list.IndexOfName("plain"), -1);
  // Names returns an empty string for "plain" and for "=empty name" alike, but searching for an
  // empty name finds just the line that has a "=".
  EXPECT_EQ(list.IndexOfName(""), 2);
  list.SetValues("17", "1.5");
  list.SetValues("new", "v");
  EXPECT_EQ(Lines(list), (V{"17=1.5", "plain", "=empty name", "Key=a=b", "new=v"}));
  // Setting an empty value deletes the line, and for an unknown name it adds nothing.
  list.SetValues("KEY", "");
  list.SetValues("absent", "");
  EXPECT_EQ(Lines(list), (V{"17=1.5", "plain", "=empty name", "new=v"}));
}

// Records every notification as "changing" / "changed" with the count at that moment.
class StringListNotification : public ::testing::Test {
protected:
  void SetUp() override {
    list.SetOnChanging([this](TStringList& sender) {
      EXPECT_EQ(&sender, &list);
      events.push_back("changing " + std::to_string(sender.Count()));
    });
    list.SetOnChange([this](TStringList& sender) { events.push_back("changed " + std::to_string(sender.Count())); });
  }

  TStringList list;
  V events;
};

TEST_F(StringListNotification, EveryChangeNotifiesBeforeAndAfter) {
  list.Add("a");
  list.SetStrings(0, "b");
  list.Delete(0);
  list.Clear();  // already empty: no change
  EXPECT_EQ(events, (V{"changing 0", "changed 1", "changing 1", "changed 1", "changing 1", "changed 0"}));
}

TEST_F(StringListNotification, UpdatesReportOneChange) {
  TStringList source;
  source.SetText("x\ny\nz");
  list.Assign(source);
  // Assign replaces the contents as one update: one event with the old count, one with the new.
  EXPECT_EQ(events, (V{"changing 0", "changed 3"}));
  events.clear();
  list.BeginUpdate();
  // Updates nest, so the inner EndUpdate must not report the change; the "changed" event waits for
  // the outer one.
  list.BeginUpdate();
  list.Add("w");
  list.SetText("1\n2");
  list.EndUpdate();
  EXPECT_EQ(events, (V{"changing 3"}));
  list.EndUpdate();
  EXPECT_EQ(events, (V{"changing 3", "changed 2"}));
}

TEST_F(StringListNotification, SwitchedOffHandlerSeesNothing) {
  // This is a copy of the handler, so it outlives the reset below and can be put back.
  const auto saved = list.OnChange();
  list.SetOnChange(nullptr);
  list.SetOnChanging(nullptr);
  list.Add("quiet");
  list.SetOnChange(saved);
  list.Add("loud");
  // The count is 2 because "quiet" was added unreported; no "changing" appears because that
  // handler stays off.
  EXPECT_EQ(events, (V{"changed 2"}));
}

TEST(StringListStreams, SaveAndLoadText) {
  TStringList list;
  list.SetText("one\ntwo");
  TMemoryStream stream;
  stream.WriteBuffer("head|", 5);
  list.SaveToStream(stream);
  // Both directions work from the stream's current position, so loading has to start after the 5
  // header bytes.
  stream.SetPosition(5);
  TStringList back;
  back.LoadFromStream(stream);
  EXPECT_EQ(Lines(back), (V{"one", "two"}));
}

}  // namespace
}  // namespace rtl

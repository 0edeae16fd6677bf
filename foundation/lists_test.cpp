#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/QvLists.h"

namespace qv {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using V = std::vector<int32_t>;

V Items(const TIntegerList& list) {
  V items;
  for (int32_t i = 0; i < list.Count(); ++i) items.push_back(list.Items(i));
  return items;
}

// Goes through Add, so on a sorted list the values are placed in order and the duplicates rule
// applies.
void Fill(TIntegerList& list, const V& values) {
  for (int32_t v : values) list.Add(v);
}

// Matches a call that raises EListError with exactly this message.
auto RaisesListError(const std::string& message) { return ThrowsMessage<rtl::EListError>(StrEq(message)); }

TEST(IntegerList, Defaults) {
  TIntegerList list;
  EXPECT_FALSE(list.Sorted());
  EXPECT_EQ(list.Duplicates(), DuplicatesIgnore);
  EXPECT_EQ(list.Count(), 0);
}

TEST(IntegerList, SortedAddFollowsTheDuplicatesRule) {
  struct Case {
    TIntegerListDuplicates duplicates;
    V added;
    V indexes;  // what each Add returned
    V items;
  };
  // In the third row the second 3 goes in at 1, before its equal, giving 1 3 3; then 2 takes index
  // 1, the next 3 lands at 2 and 4 at 5. The last row compares 2147483647 with -1, where ordering
  // by subtraction would overflow.
  const Case cases[] = {
      {DuplicatesIgnore, {5, 3, 5}, {0, 0, 1}, {3, 5}},
      {DuplicatesAccept, {5, 5}, {0, 0}, {5, 5}},
      {DuplicatesAccept, {1, 3, 3, 2, 3, 4}, {0, 1, 1, 1, 2, 5}, {1, 2, 3, 3, 3, 4}},
      {DuplicatesIgnore, {-1, 2147483647, -2147483647 - 1, 0}, {0, 1, 0, 2}, {-2147483647 - 1, -1, 0, 2147483647}},
  };
  for (const auto& c : cases) {
    TIntegerList list;
    list.SetDuplicates(c.duplicates);
    list.SetSorted(true);
    V indexes;
    for (int32_t v : c.added) indexes.push_back(list.Add(v));
    EXPECT_EQ(indexes, c.indexes);
    EXPECT_EQ(Items(list), c.items);
  }
}

TEST(IntegerList, DuplicatesErrorNamesTheValueInHex) {
  TIntegerList list;
  list.SetDuplicates(DuplicatesError);
  list.SetSorted(true);
  Fill(list, {42, 7});
  // The 0 after the dollar sign is a literal part of the message, not padding: 42 is 2a in hex,
  // which gives $02a.
  EXPECT_THAT([&] { list.Add(42); }, RaisesListError("List does not allow duplicates ($02a)"));
  EXPECT_EQ(Items(list), (V{7, 42}));
}

TEST(IntegerList, UnsortedAddAppendsAndDuplicatesIsIgnored) {
  TIntegerList list;
  list.SetDuplicates(DuplicatesError);
  EXPECT_EQ(list.Add(5), 0);
  EXPECT_EQ(list.Add(5), 1);
  EXPECT_EQ(list.Add(1), 2);
  EXPECT_EQ(Items(list), (V{5, 5, 1}));
}

TEST(IntegerList, IndexOf) {
  TIntegerList unsorted;
  Fill(unsorted, {4, 2, 4});
  EXPECT_EQ(unsorted.IndexOf(4), 0);
  EXPECT_EQ(unsorted.IndexOf(2), 1);
  EXPECT_EQ(unsorted.IndexOf(3), -1);

  TIntegerList accept;
  accept.SetDuplicates(DuplicatesAccept);
  accept.SetSorted(true);
  // Sorted this becomes 1 5 5 5 9, so the first 5 is at index 1.
  Fill(accept, {5, 1, 5, 5, 9});
  EXPECT_EQ(accept.IndexOf(5), 1);  // the first of the equal items
  EXPECT_EQ(accept.IndexOf(6), -1);
}

TEST(IntegerList, FindGivesTheInsertPositionWhenAbsent) {
  TIntegerList list;
  // The values are added in ascending order because the list is not Sorted and Find's binary
  // search relies on the order without checking it.
  Fill(list, {10, 20, 30});
  struct Case {
    int32_t value;
    bool found;
    int32_t index;
  };
  for (const auto& c :
       {Case{5, false, 0}, Case{10, true, 0}, Case{25, false, 2}, Case{30, true, 2}, Case{31, false, 3}}) {
    // -7 can be neither an index nor an insert position, so the check below also proves that Find
    // sets index when it returns false.
    int32_t index = -7;
    EXPECT_EQ(list.Find(c.value, index), c.found) << c.value;
    EXPECT_EQ(index, c.index) << c.value;
  }
  TIntegerList empty;
  int32_t index = -7;
  EXPECT_FALSE(empty.Find(1, index));
  EXPECT_EQ(index, 0);
}

TEST(IntegerList, SortingOnAndOff) {
  TIntegerList list;
  Fill(list, {3, 1, 2});
  list.SetSorted(true);
  EXPECT_EQ(Items(list), (V{1, 2, 3}));
  list.SetItems(0, 9);  // never re-sorts
  list.Sort();          // does nothing while Sorted
  EXPECT_EQ(Items(list), (V{9, 2, 3}));
  list.SetSorted(false);
  // Insert takes the position literally, so 100 stays in front of smaller values until Sort runs.
  list.Insert(0, 100);
  EXPECT_EQ(Items(list), (V{100, 9, 2, 3}));
  list.Sort();
  EXPECT_EQ(Items(list), (V{2, 3, 9, 100}));
}

TEST(IntegerList, SortMatchesStdSortOnRandomData) {
  // The fixed seed repeats the same data on each run, so a failure can be reproduced.
  std::mt19937 random(12345);
  for (int32_t size : {2, 3, 17, 1000}) {
    // The range 3 allows only the seven values from -3 to 3, so 1000 items are full of equal
    // values; the wide range has few repeats.
    for (int32_t range : {3, 1000000}) {
      std::uniform_int_distribution<int32_t> value(-range, range);
      V values(static_cast<size_t>(size));
      for (auto& v : values) v = value(random);
      TIntegerList list;
      Fill(list, values);
      list.Sort();
      std::sort(values.begin(), values.end());
      EXPECT_EQ(Items(list), values) << size << " " << range;
    }
  }
}

TEST(IntegerList, TextIsOneDecimalPerCrLfLine) {
  TIntegerList list;
  Fill(list, {1, -2});
  EXPECT_EQ(list.Text(), "1\r\n-2\r\n");
  TIntegerList back;
  back.SetText(list.Text());
  EXPECT_EQ(Items(back), (V{1, -2}));
  EXPECT_EQ(TIntegerList().Text(), "");

  struct Case {
    const char* text;
    V items;
  };
  // LF, CR and CR LF each end one line, the last line needs no ending, and a final CR LF does not
  // start another, empty line.
  for (const auto& c : {Case{"", {}}, Case{"7", {7}}, Case{"1\n2\r3\r\n4", {1, 2, 3, 4}}, Case{"5\r\n", {5}}}) {
    TIntegerList parsed;
    // The 99 must be gone afterwards, even when the text is empty.
    parsed.Add(99);
    parsed.SetText(c.text);
    EXPECT_EQ(Items(parsed), c.items) << c.text;
  }
}

TEST(IntegerList, SetTextObeysSortedAndKeepsItemsBeforeABadLine) {
  TIntegerList sorted;
  sorted.SetSorted(true);
  sorted.SetText("3\r\n1\r\n3\r\n2");
  EXPECT_EQ(Items(sorted), (V{1, 2, 3}));

  // Only one CR LF is skipped after a line, so the second pair in the first text leaves an empty
  // line, which raises just as x does. The 1 is already added by then and the 2 is never reached.
  for (const char* bad : {"1\r\n\r\n2", "1\r\nx\r\n2", "1\n\n2"}) {
    TIntegerList list;
    EXPECT_THROW(list.SetText(bad), rtl::EConvertError) << bad;
    EXPECT_EQ(Items(list), (V{1})) << bad;
  }
}

TEST(IntegerList, EditingOperations) {
  TIntegerList list;
  Fill(list, {0, 1, 0, 2});
  list.Pack();
  EXPECT_EQ(Items(list), (V{1, 2}));
  Fill(list, {3, 4});
  // The new index counts in the finished list: 1 is taken out and ends up at index 3, behind 2 3
  // 4.
  list.Move(0, 3);
  EXPECT_EQ(Items(list), (V{2, 3, 4, 1}));
  list.Move(3, 0);
  EXPECT_EQ(Items(list), (V{1, 2, 3, 4}));
  // Exchange turns 1 2 3 4 into 4 2 3 1, and Delete then removes the 2.
  list.Exchange(0, 3);
  list.Delete(1);
  EXPECT_EQ(Items(list), (V{4, 3, 1}));
  EXPECT_EQ(list.First(), 4);
  EXPECT_EQ(list.Last(), 1);
  list.Insert(3, 8);
  EXPECT_EQ(Items(list), (V{4, 3, 1, 8}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(IntegerList, CountAndCapacity) {
  TIntegerList list;
  Fill(list, {5, 6, 7});
  list.SetCount(1);
  list.SetCount(3);  // grows with zeros, not with the old values
  EXPECT_EQ(Items(list), (V{5, 0, 0}));
  list.SetCapacity(50);
  EXPECT_EQ(list.Capacity(), 50);
  list.SetCapacity(3);
  EXPECT_EQ(list.Capacity(), 3);
  list.Add(1);
  // The list was full at 3, so Add had to grow it; the amount of growth is left open.
  EXPECT_GE(list.Capacity(), 4);
  // Count is 4 by now, so the capacity of 3 accepted before the Add is refused.
  EXPECT_THAT([&] { list.SetCapacity(3); }, RaisesListError("List capacity out of bounds (3)"));
  EXPECT_THAT([&] { list.SetCount(-1); }, RaisesListError("List count out of bounds (-1)"));
  EXPECT_EQ(Items(list), (V{5, 0, 0, 1}));
}

TEST(IntegerList, InvalidIndexesRaise) {
  TIntegerList list;
  EXPECT_THAT([&] { list.First(); }, RaisesListError("List index out of bounds (0)"));
  // Last asks for index Count - 1, which is -1 in an empty list, and that is the number reported.
  EXPECT_THAT([&] { list.Last(); }, RaisesListError("List index out of bounds (-1)"));
  Fill(list, {1, 2});
  struct Case {
    std::function<void()> call;
    int32_t index;
  };
  // With two items, Insert would still accept index 2, so its first bad index is 3, while the
  // other calls already fail at 2. Exchange and Move report whichever of their two indexes is out
  // of range.
  const Case cases[] = {
      {[&] { list.Items(2); }, 2},       {[&] { list.Items(-1); }, -1},   {[&] { list.SetItems(2, 0); }, 2},
      {[&] { list.Delete(2); }, 2},      {[&] { list.Insert(3, 0); }, 3}, {[&] { list.Insert(-1, 0); }, -1},
      {[&] { list.Exchange(0, 2); }, 2}, {[&] { list.Move(0, 2); }, 2},   {[&] { list.Move(5, 0); }, 5},
  };
  for (const auto& c : cases)
    EXPECT_THAT(c.call, RaisesListError("List index out of bounds (" + std::to_string(c.index) + ")"));
  EXPECT_EQ(Items(list), (V{1, 2}));
}

}  // namespace
}  // namespace qv

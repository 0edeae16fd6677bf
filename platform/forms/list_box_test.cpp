/*
 * Checks that a TListBox and the QListWidget behind it stay in step: items go in through the box's
 * string list, and the tests read them back from that list, from the widget's rows, or from both.
 * Parameterised cases cover sort order and exact search, plain tests cover edits, selection and
 * hints, and a fixture covers item tooltips and the window with a whole text. The tests build
 * QWidgets, so a QApplication has to exist before they run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolTip>
#include <ostream>
#include <string>
#include <vector>

#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/StdCtrls.h"

namespace forms {
namespace {

std::vector<std::string> ShownItems(const TListBox& box) {
  std::vector<std::string> shown;
  for (int i = 0; i < box.ListWidget()->count(); ++i) shown.push_back(box.ListWidget()->item(i)->text().toStdString());
  return shown;
}

std::vector<std::string> Items(const TListBox& box) {
  std::vector<std::string> items;
  for (int32_t i = 0; i < box.Items().Count(); ++i) items.push_back(box.Items().Strings(i));
  return items;
}

struct OrderCase {
  const char* name;
  bool sorted;
  bool sortAfterAdding;  // Sorted switched on once the items are in
  std::vector<std::string> added;
  std::vector<std::string> expected;
  friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

class ListBoxOrder : public testing::TestWithParam<OrderCase> {};

// With Sorted set first, Add has to place each item; with it set afterwards, SetSorted has to
// reorder what is present. Both paths must leave the list and the widget equal.
TEST_P(ListBoxOrder, ItemsAndWidgetShowTheSameOrder) {
  const OrderCase& c = GetParam();
  TListBox box(nullptr);
  if (!c.sortAfterAdding) box.SetSorted(c.sorted);
  for (const auto& item : c.added) box.Items().Add(item);
  if (c.sortAfterAdding) box.SetSorted(c.sorted);
  EXPECT_EQ(Items(box), c.expected);
  EXPECT_EQ(ShownItems(box), c.expected);
}

// Texts compare character by character without case: "Event 10" comes before "Event 2" because '1'
// is less than '2' at the seventh character. Equal texts keep the order of adding, so "event",
// "Event", "EVENT" stay as they came, behind "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, ListBoxOrder,
    testing::Values(OrderCase{"UnsortedKeepsAddingOrder", false, false, {"b", "A", "c"}, {"b", "A", "c"}},
                    OrderCase{"SortedIgnoresCase",
                              true,
                              false,
                              {"beta", "Alpha", "gamma", "ALPHA2"},
                              {"Alpha", "ALPHA2", "beta", "gamma"}},
                    OrderCase{"SortedPlacesEqualsAfterTheirTwins",
                              true,
                              false,
                              {"event", "Event", "EVENT", "a"},
                              {"a", "event", "Event", "EVENT"}},
                    OrderCase{"SortedIsByTextNotNumber",
                              true,
                              false,
                              {"Event 2", "Event 10", "Event 1"},
                              {"Event 1", "Event 10", "Event 2"}},
                    OrderCase{"SwitchingSortedOnSortsPresentItems",
                              true,
                              true,
                              {"Shutdown", "hello", "Event 1"},
                              {"Event 1", "hello", "Shutdown"}}),
    [](const testing::TestParamInfo<OrderCase>& row) { return std::string(row.param.name); });

struct FindCase {
  const char* name;
  std::string text;
  int32_t expected;
  friend void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }
};

class ListBoxFindStringExact : public testing::TestWithParam<FindCase> {};

// The rows are Hello at 0, Shutdown at 1, Event 1 at 2 and hello at 3. HELLO matches rows 0 and 3,
// and the lower index is returned; Event is only a prefix of row 2 and gives -1.
TEST_P(ListBoxFindStringExact, IgnoresCaseAndNeedsTheWholeText) {
  TListBox box(nullptr);
  for (const char* item : {"Hello", "Shutdown", "Event 1", "hello"}) box.Items().Add(item);
  EXPECT_EQ(box.FindStringExact(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListBoxFindStringExact,
                         testing::Values(FindCase{"SameCase", "Shutdown", 1}, FindCase{"OtherCase", "SHUTDOWN", 1},
                                         FindCase{"FirstOfTwinsWins", "HELLO", 0},
                                         FindCase{"PrefixIsNotEnough", "Event", -1},
                                         FindCase{"LongerIsNotEnough", "Event 10", -1}, FindCase{"Empty", "", -1}),
                         [](const testing::TestParamInfo<FindCase>& row) { return std::string(row.param.name); });

// Indexes count from zero: "two" inserted at 1 pushes "three" to 2, the row that Delete(2) later
// takes out. After Clear, Insert(1) and Delete(0) are out of range and must throw, not adjust the
// index.
TEST(ListBox, EveryChangeOfTheItemsShowsAtOnce) {
  TListBox box(nullptr);
  rtl::TStrings& items = box.Items();
  items.Add("one");
  items.Add("three");
  items.Insert(1, "two");
  EXPECT_EQ(ShownItems(box), (std::vector<std::string>{"one", "two", "three"}));
  items.SetStrings(0, "ONE");
  items.Delete(2);
  EXPECT_EQ(ShownItems(box), (std::vector<std::string>{"ONE", "two"}));
  EXPECT_EQ(items.IndexOf("Two"), 1);
  items.Clear();
  EXPECT_TRUE(ShownItems(box).empty());
  EXPECT_THROW(items.Insert(1, "x"), rtl::EListError);
  EXPECT_THROW(items.Delete(0), rtl::EListError);
}

TEST(ListBox, AssignedItemsOfASortedBoxAreSorted) {
  TListBox box(nullptr);
  box.SetSorted(true);
  rtl::TStringList source;
  for (const char* item : {"Shutdown", "Hello"}) source.Add(item);
  // The source holds Shutdown first, so the box has to sort while it takes the items over.
  box.SetItems(source);
  EXPECT_EQ(ShownItems(box), (std::vector<std::string>{"Hello", "Shutdown"}));
}

TEST(ListBox, ItemIndexIsTheSelectedItemOrMinusOne) {
  TListBox box(nullptr);
  EXPECT_EQ(box.ItemIndex(), -1);
  for (const char* item : {"a", "b", "c"}) box.Items().Add(item);
  EXPECT_EQ(box.ItemIndex(), -1);

  box.SetItemIndex(1);
  EXPECT_EQ(box.ItemIndex(), 1);
  EXPECT_TRUE(box.ListWidget()->item(1)->isSelected());

  box.ListWidget()->setCurrentRow(2);  // as a click does
  EXPECT_EQ(box.ItemIndex(), 2);

  box.SetItemIndex(-1);
  EXPECT_EQ(box.ItemIndex(), -1);
  EXPECT_TRUE(box.ListWidget()->selectedItems().isEmpty());

  // The last row is 2, so 7 names no item; the box ends with no selection and does not throw.
  box.SetItemIndex(7);
  EXPECT_EQ(box.ItemIndex(), -1);

  // Selects a row so that Clear has a selection to drop; a stale 0 would point into an empty list.
  box.SetItemIndex(0);
  box.Items().Clear();
  EXPECT_EQ(box.ItemIndex(), -1);
}

TEST(ListBox, HintIsTheToolTipOnlyWhileShowHintIsOn) {
  TListBox box(nullptr);
  box.SetHint("List of all events");
  EXPECT_TRUE(box.Widget()->toolTip().isEmpty());
  box.SetShowHint(true);
  EXPECT_EQ(box.Widget()->toolTip().toStdString(), "List of all events");
  box.SetShowHint(false);
  EXPECT_TRUE(box.Widget()->toolTip().isEmpty());
}

// The box has ParentShowHint on without being told, so switching ShowHint on at the group brings
// up the box's own hint with no further call on the box.
TEST(ListBox, WithParentShowHintTheParentDecides) {
  TGroupBox group(nullptr);
  TListBox box(nullptr);
  box.SetHint("hint");
  box.SetParent(&group);
  EXPECT_TRUE(box.ParentShowHint());
  EXPECT_TRUE(box.Widget()->toolTip().isEmpty());
  group.SetShowHint(true);
  EXPECT_EQ(box.Widget()->toolTip().toStdString(), "hint");
  box.SetParent(nullptr);
}

// A list box shown as in the tester, 103 pixels wide, whose items' tooltips are asked for
// as a resting mouse asks for them.
class ListBoxItemTips : public testing::Test {
protected:
  // The narrow fixed size is what clips long texts, and the list is shown so that its rows are
  // laid out before their rectangles are asked for.
  ListBoxItemTips() {
    box_.SetHint("List of all producers");
    box_.SetShowHint(true);
    box_.ListWidget()->resize(103, 88);
    box_.ListWidget()->show();
  }
  // The tooltip is shared by the whole application, so one left over could carry into the next
  // test.
  ~ListBoxItemTips() override { QToolTip::hideText(); }

  // The tooltip that shows over the item.
  std::string TipOf(int32_t index) {
    QToolTip::hideText();
    QListWidget& list = *box_.ListWidget();
    const QPoint at = list.visualItemRect(list.item(index)).center();
    // visualItemRect is in viewport coordinates, so the event goes to the viewport, with the same
    // point also given in screen coordinates. sendEvent returns after delivery, so the tip can be
    // read right away.
    QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : "";
  }

  TListBox box_{nullptr};
};

TEST_F(ListBoxItemTips, AClippedItemShowsItsWholeTextAndAShortOneTheHint) {
  box_.Items().Add("Producer 1");
  box_.Items().Add("Greetings from Producer 12345678901234567890");
  EXPECT_EQ(TipOf(0), "List of all producers");
  EXPECT_EQ(TipOf(1), "Greetings from Producer 12345678901234567890");
}

// The row holds a short text while the box keeps the whole one for it: 16 characters, 100000 times
// x and 17 more, 100033 in all.
TEST_F(ListBoxItemTips, AnItemWithAWholeTextShowsItsBeginningAndADoubleClickAllOfIt) {
  const std::string whole = "Event 1 (data = " + std::string(100000, 'x') + ") from Producer 2";
  const int32_t index = box_.AddWithWholeText("Event 1 (data = xxx... (97.7 KB))", whole);
  EXPECT_EQ(box_.Items().Strings(index), "Event 1 (data = xxx... (97.7 KB))");
  EXPECT_EQ(box_.WholeText(index), whole);
  box_.Items().Add("short");
  // An item added the plain way has no separate whole text, so its own text comes back.
  EXPECT_EQ(box_.WholeText(1), "short");
  const std::string tip = TipOf(index);
  // The first 2000 characters must be the text itself; the limit of 2100 leaves less than 100 for
  // whatever marks the cut.
  EXPECT_EQ(tip.substr(0, 2000), whole.substr(0, 2000));
  EXPECT_LT(tip.size(), 2100u) << "a tooltip shows only the beginning of a long text";

  QListWidget& list = *box_.ListWidget();
  const QPoint at = list.visualItemRect(list.item(index)).center();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
  auto* window = qobject_cast<QPlainTextEdit*>(box_.WholeTextWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->toPlainText().toStdString(), whole);
  EXPECT_TRUE(window->isReadOnly());
}

}  // namespace
}  // namespace forms

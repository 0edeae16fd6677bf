// The window as its stored form lays it out: every control where it belongs, with its
// caption and hint, the fixed client area, the tab order, and a screenshot for review.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "qvsharedevents/Buttons.h"
#include "qvsharedevents/Forms.h"
#include "qvsharedevents/StdCtrls.h"
#include "tester/TesterTestSupport.h"

namespace testertest {
namespace {

// One row per control, read by TesterLayout. The bounds are relative to the parent's widget, not
// to the window, because that is how QWidget::geometry() reports them. Only group boxes and push
// buttons have their caption compared; for list boxes and speed buttons the test never looks at
// it.
struct ControlCase {
  const char* name;
  const char* parent;
  QRect bounds;
  const char* caption;  // group box title or button text; "" for none
  const char* hint;
};

// GoogleTest finds this overload through the argument's namespace and prints the control's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

// A control inside a group box counts from that box's corner: lbListeners at (8, 16) in
// grpListeners at (0, 120) appears in the window at (8, 136). The screenshot test below keeps its
// own list of window positions, so moving a list or its box means changing both tables.
const ControlCase kControls[] = {
    {"grpProducers", "Form1", {0, 0, 121, 113}, " Producers ", ""},
    {"lbProducers", "grpProducers", {8, 16, 103, 88}, "", "List of all producers in the namespace"},
    {"grpListeners", "Form1", {0, 120, 121, 113}, " Listeners ", ""},
    {"lbListeners", "grpListeners", {8, 16, 103, 88}, "", "List of all listeners in the namespace"},
    {"grpEvents", "Form1", {128, 0, 121, 233}, " Events ", ""},
    {"lbEvents", "grpEvents", {8, 16, 103, 185}, "", "List of all events in the namespace"},
    {"btnNewEvent", "grpEvents", {9, 204, 102, 21}, "New event", "Create, publish, and monitor new event"},
    {"btnPublishEvent", "Form1", {252, 8, 23, 22}, "", "Publish an event"},
    {"btnUnpublishEvent", "Form1", {252, 32, 23, 22}, "", "Unpublish an event"},
    {"btnMonitorEvent", "Form1", {252, 128, 23, 22}, "", "Monitor an event"},
    {"btnIgnoreEvent", "Form1", {252, 152, 23, 22}, "", "Ignore an event"},
    {"grpPublishedEvents", "Form1", {280, 0, 121, 113}, " Published events ", ""},
    {"lbPublishedEvents",
     "grpPublishedEvents",
     {8, 16, 103, 88},
     "",
     "List of all events published by the producer on this form. Use buttons on the left to publish and "
     "unpublish events."},
    {"grpMonitoredEvents", "Form1", {280, 120, 121, 113}, " Monitored events ", ""},
    {"lbMonitoredEvents",
     "grpMonitoredEvents",
     {8, 16, 103, 88},
     "",
     "List of all events monitored by the listener on this form. Use buttons on the left to monitor and "
     "ignore events."},
    {"btnBroadcastEvent", "Form1", {404, 8, 23, 22}, "", "Broadcast an event"},
    {"btnBroadcastMany", "Form1", {404, 32, 23, 22}, "", "Broadcast an event ten times"},
    {"grpBroadcastedEvents", "Form1", {432, 0, 321, 113}, " Broadcasted events ", ""},
    {"lbBroadcastedEvents", "grpBroadcastedEvents", {8, 16, 303, 88}, "", "Broadcasted events log"},
    {"grpReceivedEvents", "Form1", {432, 120, 321, 113}, " Received events ", ""},
    {"lbReceivedEvents", "grpReceivedEvents", {8, 16, 303, 88}, "", "Received events log"},
    {"grpErrorLog", "Form1", {0, 240, 625, 66}, " Error log ", ""},
    {"lbErrorLog",
     "grpErrorLog",
     {8, 16, 607, 41},
     "",
     "Error log. To see an error, remove Shutdown from Published events and click Close all testers."},
    {"btnCloseAll",
     "Form1",
     {632, 240, 124, 65},
     "Close all testers",
     "Close all Shared Events testers that are listening to the Shutdown event"},
};

// One window for the whole table: building it registers subjects, which costs time.
class TesterLayout : public testing::TestWithParam<ControlCase> {
protected:
  // Runs once before the first row, so all rows look at the same window. A test body added to this
  // suite must therefore only read the window, or the outcome of later rows would depend on their
  // order.
  static void SetUpTestSuite() { window_ = std::make_unique<TesterWindow>(); }
  // Closes the tester when the last row is done. Left open, it would still hold its number, and a
  // window test running later in the same process would not come up as tester #1.
  static void TearDownTestSuite() { window_.reset(); }
  static std::unique_ptr<TesterWindow> window_;
};
std::unique_ptr<TesterWindow> TesterLayout::window_;

// Checks what all controls have in common first, then picks the remaining checks by the kind of
// widget found, not by a column of the table.
TEST_P(TesterLayout, ControlSitsWhereTheFormPutsItWithItsTexts) {
  const ControlCase& c = GetParam();
  // The cast to a reference throws std::bad_cast if the component is not a visual control, which
  // fails this row instead of going on with a null pointer.
  auto& control = dynamic_cast<forms::TControl&>(window_->Component(c.name));
  ASSERT_NE(control.Parent(), nullptr);
  EXPECT_EQ(control.Parent()->Name(), c.parent);
  QWidget* widget = control.Widget();
  // The form's own parent relation and Qt's must agree; otherwise the geometry below would be
  // measured from another origin than the table's.
  EXPECT_EQ(widget->parentWidget(), control.Parent()->Widget());
  EXPECT_EQ(widget->geometry(), c.bounds);
  // Qt reports a widget as visible only if its ancestors are shown too, so this also covers the
  // group box and the form.
  EXPECT_TRUE(widget->isVisible());
  EXPECT_EQ(control.Hint(), c.hint);
  // The hint is a property of the control and the tooltip is what Qt shows, so both are compared:
  // one could be right without the other.
  EXPECT_EQ(widget->toolTip().toStdString(), c.hint);

  // The order of cases matters only at the end: what is neither a group box, a push button nor a
  // list box has to be a speed button, and the reference cast in the last branch throws for
  // anything else.
  if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    EXPECT_EQ(group->title().toStdString(), c.caption);
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    EXPECT_EQ(button->text().toStdString(), c.caption);
  } else if (auto* list = dynamic_cast<forms::TListBox*>(&control)) {
    // The three logs must stay unsorted, since their lines are read in the order they arrived; the
    // lists of names are sorted. Wrapping the name in std::string compares the text and not the
    // pointers.
    bool logs = std::string(c.name) == "lbBroadcastedEvents" || std::string(c.name) == "lbReceivedEvents" ||
                std::string(c.name) == "lbErrorLog";
    EXPECT_EQ(list->Sorted(), !logs);
    EXPECT_EQ(list->ItemHeight(), 13);
    EXPECT_EQ(list->Anchors(), forms::akLeft | forms::akTop | forms::akRight | forms::akBottom);
  } else {
    auto& speedButton = dynamic_cast<forms::TSpeedButton&>(control);
    ASSERT_NE(speedButton.Action(), nullptr);
    // The picture is a strip of two glyphs side by side, so 32 by 16 pixels makes two images of 16
    // by 16.
    EXPECT_EQ(speedButton.Glyph().size(), QSize(32, 16));
    EXPECT_EQ(speedButton.NumGlyphs(), 2);
  }
}

// The control's name becomes the suffix of the test name, so each name in the table must be unique
// and consist of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Controls, TesterLayout, testing::ValuesIn(kControls),
                         [](const testing::TestParamInfo<ControlCase>& row) { return row.param.name; });

TEST(TesterWindowFrame, FixedClientAreaWithNumberedCaption) {
  TesterWindow window;
  auto& form = window.Form();
  QWidget* widget = form.Widget();
  EXPECT_EQ(widget->size(), QSize(757, 305));
  // Equal minimum and maximum sizes are what keep the user from resizing the window; the size
  // alone would only describe how it opens.
  EXPECT_EQ(widget->minimumSize(), QSize(757, 305));
  EXPECT_EQ(widget->maximumSize(), QSize(757, 305));
  EXPECT_FALSE(widget->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(widget->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(form.BorderStyle(), forms::bsDialog);
  EXPECT_EQ(widget->windowTitle().toStdString(), "Shared Events tester #1");
  // A negative height counts the character height in pixels without the internal leading: 8 points
  // at 96 dpi are 8 * 96 / 72 = 10.7, rounded to 11.
  EXPECT_EQ(form.Font().Height(), -11);
  EXPECT_EQ(form.Font().Name(), "MS Sans Serif");
  EXPECT_FALSE(form.Scaled());
  EXPECT_EQ(form.Color(), forms::clBtnFace);
}

TEST(TesterWindowFrame, TabGoesThroughTheControlsInTheFormsOrder) {
  TesterWindow window;
  QWidget* widget = window.Form().Widget();
  // Qt has a focus widget only while one of the application's windows is active, so without this
  // wait the first comparison could meet a null pointer.
  QApplication::setActiveWindow(widget);
  ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
  // The order follows the form, not the positions: the error log and the close button come before
  // the two event logs. The first name is repeated at the end to prove that Tab wraps around.
  const char* order[] = {"lbProducers",         "lbListeners",       "lbEvents",   "btnNewEvent",
                         "lbPublishedEvents",   "lbMonitoredEvents", "lbErrorLog", "btnCloseAll",
                         "lbBroadcastedEvents", "lbReceivedEvents",  "lbProducers"};
  window.Widget(order[0])->setFocus(Qt::TabFocusReason);
  // Each pass checks the focus first and then presses Tab on the widget that really has it, so the
  // chain is followed as a user would.
  for (const char* name : order) {
    EXPECT_EQ(QApplication::focusWidget(), window.Widget(name)) << "expected focus on " << name;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
}

// A picture of the window for review, and the proof that what the table says is what
// one sees: the list boxes' empty areas show the list colour exactly where the table
// puts them, and the buttons draw something of their own inside their bounds.
TEST(TesterWindowFrame, ScreenshotShowsTheListsAndButtonsInPlace) {
  TesterWindow window;
  ASSERT_TRUE(window.WaitForLine("lbListeners", "Listener 1"));
  window.Select("lbPublishedEvents", "Event 1");
  window.Click("btnBroadcastEvent");
  // Two lines are the broadcast itself and the one that closes it; waiting for both keeps the log
  // from changing while the picture is taken.
  ASSERT_TRUE(WaitUntil([&] { return window.Lines("lbBroadcastedEvents").size() == 2; }));

  QWidget* widget = window.Form().Widget();
  // The widget is rendered into the image directly, so other windows on the screen cannot cover
  // it.
  QImage shot = widget->grab().toImage();
  ASSERT_TRUE(shot.save(QString(QV_TESTER_SCREENSHOT_DIR) + "/tester-window.png", "PNG"));
  // The pixel checks below use widget coordinates as image coordinates, which holds only if the
  // picture is not scaled by a device pixel ratio.
  ASSERT_EQ(shot.size(), QSize(757, 305));

  auto windowRect = [&](const char* name) {
    QWidget* control = window.Widget(name);
    return QRect(control->mapTo(widget, QPoint(0, 0)), control->size());
  };
  // The colour is read from the palette rather than written down, because it depends on the style
  // and theme in use.
  const QColor listColour = window.Widget("lbErrorLog")->palette().color(QPalette::Base);
  const struct {
    const char* name;
    QRect inWindow;
  } lists[] = {{"lbProducers", {8, 16, 103, 88}},          {"lbListeners", {8, 136, 103, 88}},
               {"lbEvents", {136, 16, 103, 185}},          {"lbPublishedEvents", {288, 16, 103, 88}},
               {"lbMonitoredEvents", {288, 136, 103, 88}}, {"lbBroadcastedEvents", {440, 16, 303, 88}},
               {"lbReceivedEvents", {440, 136, 303, 88}},  {"lbErrorLog", {8, 256, 607, 41}}};
  for (const auto& list : lists) {
    EXPECT_EQ(windowRect(list.name), list.inWindow) << list.name;
    // Below the few lines the lists hold, above a horizontal scroll bar.
    QPoint emptyArea(list.inWindow.center().x(), list.inWindow.top() + list.inWindow.height() * 3 / 4);
    // For lbProducers the point lies at y = 16 + 88 * 3 / 4 = 82, which leaves room for about five
    // lines of 13 pixels above it. A test setup that fills a list further would put text or a
    // selection under this point.
    EXPECT_EQ(shot.pixelColor(emptyArea), listColour) << list.name << " at " << emptyArea.x() << "," << emptyArea.y();
    // Just outside its left edge is the group box, not the list.
    EXPECT_NE(shot.pixelColor(list.inWindow.left() - 3, list.inWindow.center().y()), listColour) << list.name;
  }
  for (const char* button : {"btnNewEvent", "btnCloseAll", "btnPublishEvent", "btnBroadcastMany"}) {
    QImage inside = shot.copy(windowRect(button));
    int distinct = 0;
    // The corner pixel stands for the background, and every pixel of another colour counts as
    // drawn.
    QColor first = inside.pixelColor(0, 0);
    for (int y = 0; y < inside.height(); ++y)
      for (int x = 0; x < inside.width(); ++x) distinct += inside.pixelColor(x, y) != first;
    // More differing pixels than one row holds are required, so a single line across the button is
    // not enough: a button 23 pixels wide needs at least 24.
    EXPECT_GT(distinct, inside.width()) << button << " draws nothing of its own";
  }
}

}  // namespace
}  // namespace testertest

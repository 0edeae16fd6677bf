/*
 * Checks how actions drive speed buttons: enabled state, hints, execution and idle updates. The
 * fixture's OnUpdate copies allowed_ into the action, so a test flips allowed_, runs the event
 * loop until the widget reflects it, and then clicks or inspects. Counters record how often the
 * update and execute handlers ran. The last two tests use a speed button without an action.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <memory>

#include "platform/forms/FormsTestSupport.h"
#include "qvsharedevents/ActnList.h"
#include "qvsharedevents/Buttons.h"
#include "qvsharedevents/Forms.h"

namespace forms {
namespace {

using formstest::RunLoopUntil;

// A shown form holding a speed button linked to an action of an action list.
class ActionFixture : public testing::Test {
protected:
  void SetUp() override {
    form_.SetBounds(10, 10, 200, 100);
    button_.SetParent(&form_);
    button_.SetBounds(8, 8, 23, 22);
    action_.SetActionList(&list_);
    action_.SetHint("Publish event");
    action_.SetOnUpdate([this](vcl::TComponent&) {
      ++updates_;
      // Enabled state changes only through this handler, so flipping allowed_ has no effect until
      // an update runs.
      action_.SetEnabled(allowed_);
    });
    action_.SetOnExecute([this](vcl::TComponent&) { ++executions_; });
    button_.SetAction(&action_);
    form_.Show();
  }

  // Asks the Qt widget, not the component, to prove that the state got as far as the screen
  // control.
  bool ButtonEnabled() const { return button_.Widget()->isEnabled(); }

  // Declared first because it owns the components below, which are references into it and are
  // freed with it.
  TForm form_{nullptr};
  TSpeedButton& button_ = vcl::TComponent::Create<TSpeedButton>(form_);
  TActionList& list_ = vcl::TComponent::Create<TActionList>(form_);
  TAction& action_ = vcl::TComponent::Create<TAction>(form_);
  bool allowed_ = true;
  int updates_ = 0;
  int executions_ = 0;
};

TEST_F(ActionFixture, TheActionBelongsToItsList) {
  ASSERT_EQ(list_.ActionCount(), 1);
  EXPECT_EQ(&list_.Actions(0), &action_);
  EXPECT_EQ(action_.ParentComponent(), &list_);
}

TEST_F(ActionFixture, SpeedButtonFollowsTheEnabledStateSetByAnIdleUpdate) {
  allowed_ = false;
  ASSERT_TRUE(RunLoopUntil([&] { return !ButtonEnabled(); }));
  EXPECT_FALSE(button_.Enabled());
  allowed_ = true;
  ASSERT_TRUE(RunLoopUntil([&] { return ButtonEnabled(); }));
}

TEST_F(ActionFixture, ClickExecutesTheActionOnlyWhileEnabled) {
  QTest::mouseClick(button_.Widget(), Qt::LeftButton);
  EXPECT_EQ(executions_, 1);

  allowed_ = false;
  // The loop has to run before the click, since the button is disabled by an idle update and not
  // by the assignment.
  ASSERT_TRUE(RunLoopUntil([&] { return !ButtonEnabled(); }));
  QTest::mouseClick(button_.Widget(), Qt::LeftButton);
  EXPECT_EQ(executions_, 1);
}

TEST_F(ActionFixture, ExecuteUpdatesFirstAndSkipsADisabledAction) {
  allowed_ = false;
  // Showing the form may already have caused updates; the count below must come from Execute
  // alone.
  updates_ = 0;
  EXPECT_FALSE(action_.Execute());
  EXPECT_EQ(updates_, 1);
  EXPECT_EQ(executions_, 0);
  // No loop is needed this time, because Execute runs the update itself before it looks at the
  // enabled state.
  allowed_ = true;
  EXPECT_TRUE(action_.Execute());
  EXPECT_EQ(executions_, 1);
}

TEST_F(ActionFixture, UpdatesRunWhenTheLoopGoesIdleAndNotWhileItWaits) {
  // Reset because RunLoopUntil returns at once, without running the loop, if the condition already
  // holds.
  updates_ = 0;
  ASSERT_TRUE(RunLoopUntil([&] { return updates_ > 0; }));

  // Five wake-ups of an otherwise idle loop: a few updates each at most, where a busy
  // loop would run thousands.
  updates_ = 0;
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    // Stopping at 5 keeps ticks at that value, so the loop's check for equality cannot miss it.
    if (++ticks == 5) ticker.stop();
  });
  ticker.start(20);
  ASSERT_TRUE(RunLoopUntil([&] { return ticks == 5; }));
  // Each of the 5 ticks wakes the loop and must bring at least one update. The upper limit of 50
  // leaves room for other wake-ups during these roughly 100 ms.
  EXPECT_GE(updates_, 5) << updates_;
  EXPECT_LE(updates_, 50) << updates_;
}

TEST_F(ActionFixture, ButtonTakesTheHintOfItsActionAndFollowsIt) {
  EXPECT_EQ(button_.Hint(), "Publish event");
  action_.SetHint("Publish the selected event");
  EXPECT_EQ(button_.Hint(), "Publish the selected event");
}

TEST_F(ActionFixture, AHintOfItsOwnReadWithTheFormStays) {
  TSpeedButton& other = vcl::TComponent::Create<TSpeedButton>(form_);
  // Imitates reading a stored form, where the hint is set before the action is linked.
  other.SetLoading(true);
  other.SetHint("Publish an event");
  other.SetAction(&action_);
  other.SetLoading(false);
  EXPECT_EQ(other.Hint(), "Publish an event");
  action_.SetHint("Another hint");
  EXPECT_EQ(other.Hint(), "Publish an event");
  // The fixture's button never had a hint of its own, so it still follows the action.
  EXPECT_EQ(button_.Hint(), "Another hint");
}

TEST_F(ActionFixture, ButtonOutlivesItsAction) {
  // action_ refers to a destroyed object from here on, so the rest of the test looks only at the
  // button, the list and the counter.
  form_.FreeComponent(action_);
  EXPECT_EQ(button_.Action(), nullptr);
  EXPECT_EQ(list_.ActionCount(), 0);
  QTest::mouseClick(button_.Widget(), Qt::LeftButton);
  EXPECT_EQ(executions_, 0);
}

TEST(SpeedButton, WithoutAnActionAClickRunsOnClick) {
  TForm form(nullptr);
  auto& button = vcl::TComponent::Create<TSpeedButton>(form);
  button.SetParent(&form);
  button.SetBounds(0, 0, 23, 22);
  int clicks = 0;
  button.SetOnClick([&](vcl::TComponent& sender) {
    EXPECT_EQ(&sender, &button);
    ++clicks;
  });
  form.Show();
  QTest::mouseClick(button.Widget(), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  // A speed button leaves the keyboard focus where it was.
  EXPECT_EQ(button.Widget()->focusPolicy(), Qt::NoFocus);
}

TEST(SpeedButton, TwoGlyphsGiveTheNormalAndTheDisabledPicture) {
  TSpeedButton button(nullptr);
  QImage pictures(32, 16, QImage::Format_ARGB32);
  pictures.fill(Qt::green);
  // Columns 0 to 15 stay green for the normal picture; 16 to 31 turn grey for the disabled one.
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 32; ++x) pictures.setPixelColor(x, y, Qt::gray);
  button.SetNumGlyphs(2);
  button.SetGlyph(pictures);

  const QIcon icon = button.ButtonWidget()->icon();
  EXPECT_EQ(button.ButtonWidget()->iconSize(), QSize(16, 16));
  // Pixel (8, 8) lies in the middle of a 16 by 16 picture, away from its edges.
  EXPECT_EQ(icon.pixmap(16, 16, QIcon::Normal).toImage().pixelColor(8, 8), QColor(Qt::green));
  EXPECT_EQ(icon.pixmap(16, 16, QIcon::Disabled).toImage().pixelColor(8, 8), QColor(Qt::gray));
}

}  // namespace
}  // namespace forms

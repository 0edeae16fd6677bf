/*
 * Tests the application object and forms against Qt's real event loop: messages posted from other
 * threads, exceptions leaving handlers, deferred release, window styles, anchors and the main run.
 * Helpers post to a hidden window or record what reaches the exception handler, and RunLoopUntil
 * then drives the loop until the expected effect shows. The application object is shared by the
 * tests, so whatever one changes on it must be put back. The last test runs the application to its
 * end.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/forms/FormsTestSupport.h"
#include "platform/win32/Win32Api.h"
#include "qvsharedevents/ActnList.h"
#include "qvsharedevents/Application.h"
#include "qvsharedevents/Buttons.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/Forms.h"
#include "qvsharedevents/StdCtrls.h"

namespace forms {
namespace {

using formstest::RunLoopUntil;

// A hidden window on the main thread's queue, running `handler` for each message.
class HiddenWindow {
public:
  // The handler is moved into the window's callback and lives as long as the window; the message's
  // content is ignored.
  explicit HiddenWindow(std::function<void()> handler)
      : window_(win32::AllocateHWnd([handler = std::move(handler)](win32::TMessage&) { handler(); })) {}
  ~HiddenWindow() { win32::DeallocateHWnd(window_); }
  // Not copyable, because two objects would free the same window handle.
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;

  // Posted from another thread, as the notification thread does.
  void PostFromAnotherThread() const {
    // The handle is captured by value. Joining means that the message has been posted on return,
    // but the handler runs only once the main thread's loop picks it up.
    std::thread([window = window_] { win32::PostMessageA(window, 0x8000, 0, 0); }).join();
  }

private:
  win32::HWND window_;
};

// Collects what reaches the application's exception handler instead of a message box.
class ExceptionRecorder {
public:
  // Saves the handler in place and restores it on destruction, so that nested or later users find
  // the application unchanged.
  ExceptionRecorder() {
    previous_ = Application().OnException();
    // Captures this, so the recorder has to stay alive while installed. The text is copied because
    // the exception object does not outlive its handling.
    Application().SetOnException([this](const std::exception& error) { messages_.push_back(error.what()); });
  }
  ~ExceptionRecorder() { Application().SetOnException(previous_); }

  const std::vector<std::string>& Messages() const { return messages_; }

private:
  TExceptionEvent previous_;
  std::vector<std::string> messages_;
};

TEST(Application, HiddenWindowMessagesPostedFromAnotherThreadRunOnTheMainThread) {
  int received = 0;
  const std::thread::id mainThread = std::this_thread::get_id();
  HiddenWindow window([&] {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    // A plain int is enough: the handler and the waiting condition both run on the main thread.
    ++received;
  });
  for (int i = 0; i < 3; ++i) window.PostFromAnotherThread();
  ASSERT_TRUE(RunLoopUntil([&] { return received == 3; }));
}

// A shown form with a push button, a speed button with its action, and a hidden window,
// each of whose handlers throws.
class ThrowingHandlers {
public:
  ThrowingHandlers() {
    form.SetBounds(0, 0, 200, 100);
    button.SetParent(&form);
    button.SetBounds(8, 8, 75, 25);
    button.SetOnClick([](vcl::TComponent&) { throw rtl::Exception("button failed"); });
    speedButton.SetParent(&form);
    speedButton.SetBounds(100, 8, 23, 22);
    action.SetOnExecute([](vcl::TComponent&) { throw rtl::Exception("action failed"); });
    speedButton.SetAction(&action);
    form.Show();
  }

  // Declared before the components it owns; the references below are created from it in this
  // order.
  TForm form{nullptr};
  TButton& button = vcl::TComponent::Create<TButton>(form);
  TSpeedButton& speedButton = vcl::TComponent::Create<TSpeedButton>(form);
  TAction& action = vcl::TComponent::Create<TAction>(form);
  HiddenWindow window{[] { throw rtl::Exception("message failed"); }};
};

// One way for an exception to leave a handler. The name also becomes part of the test's name, so
// it must be unique and limited to letters and digits; PrintTo makes failure output show it.
struct ExceptionSource {
  const char* name;
  std::function<void(ThrowingHandlers&)> trigger;
  const char* message;
  friend void PrintTo(const ExceptionSource& source, std::ostream* os) { *os << source.name; }
};

class ExceptionLeavingAHandler : public testing::TestWithParam<ExceptionSource> {};

TEST_P(ExceptionLeavingAHandler, ReachesTheApplicationsHandlerAndTheLoopGoesOn) {
  // Declared before the handlers, so it is destroyed after them and still catches what they throw
  // during their lifetime.
  ExceptionRecorder recorder;
  ThrowingHandlers handlers;
  // The second round shows that the source still works after the first exception. Messages add up,
  // so round 1 waits for one and round 2 for two.
  for (size_t round = 1; round <= 2; ++round) {
    GetParam().trigger(handlers);
    // A mouse click has delivered its message by now, and the wait returns at once; the hidden
    // window and the idle update need the loop to run.
    ASSERT_TRUE(RunLoopUntil([&] { return recorder.Messages().size() == round; }));
    EXPECT_EQ(recorder.Messages().back(), GetParam().message);
  }
  // A fresh window whose handler does not throw proves that later messages still get through.
  int received = 0;
  HiddenWindow after([&] { ++received; });
  after.PostFromAnotherThread();
  EXPECT_TRUE(RunLoopUntil([&] { return received == 1; }));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ExceptionLeavingAHandler,
    testing::Values(ExceptionSource{"ButtonClick",
                                    [](ThrowingHandlers& h) { QTest::mouseClick(h.button.Widget(), Qt::LeftButton); },
                                    "button failed"},
                    ExceptionSource{
                        "ActionExecute",
                        [](ThrowingHandlers& h) { QTest::mouseClick(h.speedButton.Widget(), Qt::LeftButton); },
                        "action failed"},
                    ExceptionSource{"HiddenWindowMessage",
                                    [](ThrowingHandlers& h) { h.window.PostFromAnotherThread(); }, "message failed"},
                    ExceptionSource{"IdleUpdate",
                                    [](ThrowingHandlers& h) {
                                      h.action.SetOnUpdate([&h](vcl::TComponent&) {
                                        // Removed before throwing, or each further idle update
                                        // would add a message and spoil the exact count. The next
                                        // round's trigger installs it again.
                                        h.action.SetOnUpdate(nullptr);
                                        throw rtl::Exception("update failed");
                                      });
                                    },
                                    "update failed"}),
    [](const testing::TestParamInfo<ExceptionSource>& row) { return std::string(row.param.name); });

// Reads an empty stored form; its OnCreate throws.
class FailingCreateForm : public TForm {
public:
  explicit FailingCreateForm(vcl::TComponent* owner) : TForm(owner) {
    // Must be set before ReadStoredForm, which runs OnCreate while this constructor is still
    // executing.
    SetOnCreate([this](vcl::TComponent&) {
      // Leaves a trace before the throw, by which the test sees that the handler ran on this form.
      SetCaption("created");
      throw rtl::Exception("create failed");
    });
    ReadStoredForm("object FailingForm: TForm\nend\n");
  }
};

TEST(Application, ExceptionLeavingOnCreateReachesTheHandlerAndTheFormStays) {
  // Has to exist before the form, because the exception is raised while the form is being
  // constructed.
  ExceptionRecorder recorder;
  FailingCreateForm form(nullptr);
  EXPECT_EQ(recorder.Messages(), std::vector<std::string>{"create failed"});
  EXPECT_EQ(form.Name(), "FailingForm");
  EXPECT_EQ(form.Caption(), "created");
}

TEST(Application, DefaultHandlerShowsTheMessageWithAFinalStopUnderTheTitle) {
  const TExceptionEvent previous = Application().OnException();
  const std::string previousTitle = Application().Title();
  // Without a handler set, the application falls back to its message box.
  Application().SetOnException(nullptr);
  Application().SetTitle("QvSharedEvents tester");
  QString title;
  QString text;
  // HandleException blocks in the box's own loop. This shot is queued beforehand, fires inside
  // that loop, copies the texts while the box exists and closes it; without accept the call below
  // would not return.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      title = box->windowTitle();
      text = box->text();
      box->accept();
    }
  });
  Application().HandleException(rtl::Exception("Shared memory X: Not acquired"));
  Application().SetOnException(previous);
  Application().SetTitle(previousTitle);
  EXPECT_EQ(title.toStdString(), "QvSharedEvents tester");
  // The full stop at the end is added by the application; the exception text has none.
  EXPECT_EQ(text.toStdString(), "Shared memory X: Not acquired.");
}

// A form owned by `owner`, shown, with a button whose click runs `onClick`.
class ReleaseFixture : public testing::Test {
protected:
  ReleaseFixture() {
    form_.SetBounds(0, 0, 200, 100);
    button_.SetParent(&form_);
    button_.SetBounds(8, 8, 75, 25);
    form_.Show();
  }

  // Counts the owner's components instead of touching form_, which may already be destroyed when
  // this is asked.
  bool FormAlive() const { return owner_.ComponentCount() == 1; }

  // Owns the form, which in turn owns the button. Release needs such an owner.
  vcl::TComponent owner_{nullptr};
  TForm& form_ = vcl::TComponent::Create<TForm>(owner_);
  TButton& button_ = vcl::TComponent::Create<TButton>(form_);
};

TEST_F(ReleaseFixture, ReleaseInAClickHandlerDestroysTheFormAfterTheHandlerReturned) {
  bool handlerFinished = false;
  button_.SetOnClick([&](vcl::TComponent&) {
    form_.Release();
    // Release only schedules the destruction; the button whose handler is running belongs to the
    // form and must survive until it returns.
    EXPECT_TRUE(FormAlive());
    form_.SetCaption("still usable");  // the sanitizers catch a use after free here
    handlerFinished = true;
  });
  QTest::mouseClick(button_.Widget(), Qt::LeftButton);
  ASSERT_TRUE(handlerFinished);
  ASSERT_TRUE(RunLoopUntil([&] { return !FormAlive(); }));
}

TEST_F(ReleaseFixture, ALoopRunByTheHandlerDoesNotDestroyTheFormUnderIt) {
  button_.SetOnClick([&](vcl::TComponent&) {
    form_.Release();
    // The timer proves that the inner loop really processed events, so the form's survival is not
    // just due to an idle loop.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    ASSERT_TRUE(RunLoopUntil([&] { return ticked; }));
    EXPECT_TRUE(FormAlive());
    form_.SetCaption("still usable");
  });
  QTest::mouseClick(button_.Widget(), Qt::LeftButton);
  // The handler has returned, but the form goes only when the outer loop runs next.
  EXPECT_TRUE(FormAlive());
  ASSERT_TRUE(RunLoopUntil([&] { return !FormAlive(); }));
}

TEST_F(ReleaseFixture, ReleaseInAHiddenWindowHandlerDestroysTheFormAfterTheHandlerReturned) {
  bool handlerFinished = false;
  HiddenWindow window([&] {
    form_.Release();
    form_.Release();  // twice is once
    form_.SetCaption("still usable");
    // Holds two facts at once: the handler got to its end, and the form was still alive there.
    handlerFinished = FormAlive();
  });
  window.PostFromAnotherThread();
  ASSERT_TRUE(RunLoopUntil([&] { return !FormAlive(); }));
  EXPECT_TRUE(handlerFinished);
}

TEST(Form, ReleaseNeedsAnOwner) {
  TForm form(nullptr);
  // With no owner to free it, the form refuses the request instead of ignoring it; this one lives
  // on the stack.
  EXPECT_THROW(form.Release(), rtl::EAssertionFailed);
}

struct BorderCase {
  const char* name;
  TFormBorderStyle style;
  // Fixed means that the window's minimum and maximum sizes are equal.
  bool fixedSize;
  bool minimiseButton;
  friend void PrintTo(const BorderCase& c, std::ostream* os) { *os << c.name; }
};

class FormBorder : public testing::TestWithParam<BorderCase> {};

TEST_P(FormBorder, DecidesWhetherTheWindowResizes) {
  const BorderCase& c = GetParam();
  TForm form(nullptr);
  form.SetBorderStyle(c.style);
  form.SetClientWidth(757);
  form.SetClientHeight(305);
  QWidget* window = form.Widget();
  EXPECT_EQ(window->minimumSize() == window->maximumSize(), c.fixedSize);
  if (c.fixedSize) {
    EXPECT_EQ(window->maximumSize(), QSize(757, 305));
    // A fixed size binds the user, not the program: a new client width has to move the limit along
    // with it.
    form.SetClientWidth(400);
    EXPECT_EQ(window->maximumSize(), QSize(400, 305));
  }
  EXPECT_EQ(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint), c.minimiseButton);
  form.Show();
  // Only the fixed styles were narrowed to 400 above; the sizeable one still has its 757.
  EXPECT_EQ(window->size(), QSize(c.fixedSize ? 400 : 757, 305));
}

INSTANTIATE_TEST_SUITE_P(Styles, FormBorder,
                         testing::Values(BorderCase{"Dialog", bsDialog, true, false},
                                         BorderCase{"Single", bsSingle, true, true},
                                         BorderCase{"None", bsNone, true, false},
                                         BorderCase{"Sizeable", bsSizeable, false, true}),
                         [](const testing::TestParamInfo<BorderCase>& row) { return std::string(row.param.name); });

TEST(Form, DialogIsADialogWindowWithTitleAndCloseButtonOnly) {
  TForm form(nullptr);
  form.SetBorderStyle(bsDialog);
  const Qt::WindowFlags flags = form.Widget()->windowFlags();
  // The window type is a value spread over several bits, so it is masked out and compared as a
  // whole; testing a single flag could match other types too.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

TEST(Form, ScreenCentredPositionPlacesTheFormInTheMiddleOfTheScreenWhenShown) {
  TForm form(nullptr);
  // The stored position is given on purpose, to show that centring overrides it.
  form.SetBounds(393, 267, 200, 100);
  form.SetPosition(poScreenCenter);
  form.Show();
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  // Half of the 200 by 100 size is taken off the centre of the area left free by panels and task
  // bars.
  EXPECT_EQ(form.Left(), centre.x() - 100);
  EXPECT_EQ(form.Top(), centre.y() - 50);
  EXPECT_EQ(form.Widget()->pos(), QPoint(form.Left(), form.Top()));
}

TEST(Form, ClosingByTheWindowHidesTheFormAndRunsOnClose) {
  TForm form(nullptr);
  int closes = 0;
  form.SetOnClose([&](vcl::TComponent&) { ++closes; });
  form.Show();
  ASSERT_TRUE(form.Showing());
  // Goes through Qt as the window's close button does, not through the form's own Close. The form
  // object stays and can still be queried.
  form.Widget()->close();
  EXPECT_FALSE(form.Showing());
  EXPECT_EQ(closes, 1);
}

struct AnchorCase {
  const char* name;
  TAnchors anchors;
  QRect expected;  // after the parent grew by 100 × 50 from 200 × 100
  friend void PrintTo(const AnchorCase& c, std::ostream* os) { *os << c.name; }
};

class Anchors : public testing::TestWithParam<AnchorCase> {};

TEST_P(Anchors, KeepTheDistancesToTheAnchoredEdges) {
  TForm form(nullptr);
  form.SetClientWidth(200);
  form.SetClientHeight(100);
  auto& group = vcl::TComponent::Create<TGroupBox>(form);
  group.SetParent(&form);
  group.SetBounds(0, 0, 200, 100);
  group.SetCaption(" Events ");
  // Anchored on four sides, the group grows with the form from 200 by 100 to 300 by 150, and that
  // growth is what moves or stretches the box inside.
  group.SetAnchors(akLeft | akTop | akRight | akBottom);
  auto& box = vcl::TComponent::Create<TListBox>(form);
  box.SetParent(&group);
  // Leaves 200 - 8 - 103 = 89 to the right and 100 - 16 - 60 = 24 below. Stretched on four sides,
  // the box becomes 300 - 8 - 89 = 203 wide and 150 - 16 - 24 = 110 high; anchored right and
  // bottom only, it moves to 300 - 89 - 103 = 108 and 150 - 24 - 60 = 66.
  box.SetBounds(8, 16, 103, 60);
  box.SetAnchors(GetParam().anchors);
  form.Show();
  form.SetClientWidth(300);
  form.SetClientHeight(150);
  // Waits for the geometry, as the widget need not be laid out at once; on failure the actual
  // rectangle is printed.
  ASSERT_TRUE(RunLoopUntil([&] { return box.Widget()->geometry() == GetParam().expected; }))
      << box.Widget()->geometry().x() << "," << box.Widget()->geometry().y() << " " << box.Widget()->geometry().width()
      << "x" << box.Widget()->geometry().height();
  // The component's own coordinates must agree with the widget's.
  EXPECT_EQ(QRect(box.Left(), box.Top(), box.Width(), box.Height()), GetParam().expected);
  EXPECT_EQ(group.Width(), 300);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Anchors,
    testing::Values(AnchorCase{"LeftTopStays", akLeft | akTop, QRect(8, 16, 103, 60)},
                    AnchorCase{"AllFourStretch", akLeft | akTop | akRight | akBottom, QRect(8, 16, 203, 110)},
                    AnchorCase{"RightBottomMove", akRight | akBottom, QRect(108, 66, 103, 60)},
                    AnchorCase{"LeftRightStretchesAcross", akLeft | akTop | akRight, QRect(8, 16, 203, 60)}),
    [](const testing::TestParamInfo<AnchorCase>& row) { return std::string(row.param.name); });

// Run ends the application's life, so this is its only caller.
TEST(ApplicationRun, EndsWhenTheMainFormClosesInAHiddenWindowHandlerThenFreesTheForms) {
  // The first form created becomes the main form, and a second one does not replace it. Both
  // belong to the application.
  TForm& form = Application().CreateForm<TForm>();
  ASSERT_EQ(Application().MainForm(), &form);
  TForm& second = Application().CreateForm<TForm>();
  EXPECT_EQ(&second, &Application().Components(1));
  EXPECT_EQ(Application().MainForm(), &form);
  bool usableAfterClose = false;
  HiddenWindow window([&] {
    form.Close();
    form.SetCaption("still usable");
    // Closing the main form ends the run, yet both forms must still exist while this handler is
    // executing.
    usableAfterClose = Application().ComponentCount() == 2;
  });
  // Posted before Run starts; the message waits in the queue until the loop inside Run handles it.
  window.PostFromAnotherThread();
  EXPECT_EQ(Application().Run(), 0);
  EXPECT_TRUE(usableAfterClose);
  EXPECT_TRUE(Application().Terminated());
  // Run has freed the forms, so form and second must not be used from here on.
  EXPECT_EQ(Application().ComponentCount(), 0);
  EXPECT_EQ(Application().MainForm(), nullptr);
}

}  // namespace
}  // namespace forms

/*
 * Reads a form from its stored text through a small TForm subclass, checks the resulting
 * components, Qt widgets and links, and writes the form back to compare the text. Each test builds
 * its own form, and the reading happens inside that constructor, so a test starts with a finished
 * form or gets an exception. The long stored text is the default input; faulty texts and a colour
 * without a name come in through the constructor's second parameter.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <ostream>
#include <string>

#include "platform/vcl/FormStreaming.h"
#include "qvsharedevents/ActnList.h"
#include "qvsharedevents/Buttons.h"
#include "qvsharedevents/Forms.h"
#include "qvsharedevents/StdCtrls.h"

namespace forms {
namespace {

// Written as the writer writes it, so that reading and writing back gives the same text.
constexpr const char* kStoredForm = R"(object StoredForm: TStoredTestForm
  Left = 393
  Top = 267
  BorderStyle = bsDialog
  Caption = 'Shared Events tester'
  ClientHeight = 305
  ClientWidth = 757
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  Scaled = False
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object grpEvents: TGroupBox
    Left = 128
    Top = 0
    Width = 121
    Height = 233
    TabOrder = 1
    Caption = ' Events '
    object lbEvents: TListBox
      Left = 8
      Top = 16
      Width = 103
      Height = 185
      Hint = 'List of all events in the namespace'
      Anchors = [akLeft, akTop, akRight, akBottom]
      ParentShowHint = False
      ShowHint = True
      TabOrder = 0
      ItemHeight = 13
      Items.Strings = (
        'Hello'
        'Shutdown')
      Sorted = True
    end
    object btnNewEvent: TButton
      Left = 9
      Top = 204
      Width = 102
      Height = 21
      Hint = 'Create, publish, and monitor new event'
      TabOrder = 1
      Caption = 'New event'
      OnClick = ButtonClick
    end
  end
  object btnPublishEvent: TSpeedButton
    Left = 252
    Top = 8
    Width = 23
    Height = 22
    Hint = 'Publish an event'
    ParentShowHint = False
    ShowHint = True
    Action = actPublishEvent
    Flat = True
    NumGlyphs = 2
  end
  object btnBroadcastEvent: TSpeedButton
    Left = 404
    Top = 8
    Width = 23
    Height = 22
    ParentShowHint = False
    ShowHint = True
    Action = actBroadcastEvent
    NumGlyphs = 2
  end
  object btnCloseAll: TButton
    Left = 632
    Top = 240
    Width = 124
    Height = 65
    TabOrder = 0
    Caption = 'Close all testers'
    OnClick = ButtonClick
  end
  object ActionList1: TActionList
    object actPublishEvent: TAction
      Hint = 'Publish event'
      OnExecute = ActionExecute
      OnUpdate = ActionUpdate
    end
    object actBroadcastEvent: TAction
      Enabled = False
      Hint = 'Broadcast an event'
      OnExecute = ActionExecute
    end
  end
end
)";

class TStoredTestForm : public TForm {
public:
  // The handlers are registered before ReadStoredForm because the text refers to them by name and
  // OnCreate runs before this constructor returns. Reading in this body, not in the base
  // constructor, lets the virtual ClassName and Handlers reach the overrides below.
  explicit TStoredTestForm(vcl::TComponent* owner, std::string_view text = kStoredForm) : TForm(owner) {
    // Records whether the nested list box already exists when OnCreate runs; the flag stays false
    // if the event comes before the children are read, or not at all.
    handlers_.Add<void(vcl::TComponent&)>("FormCreate", "TNotifyEvent", [this](vcl::TComponent&) {
      createdWithLists = FindComponent("lbEvents") != nullptr;
    });
    handlers_.Add<void(vcl::TComponent&)>("ButtonClick", "TNotifyEvent",
                                          [this](vcl::TComponent& sender) { clicked = sender.Name(); });
    handlers_.Add<void(vcl::TComponent&)>("ActionExecute", "TNotifyEvent", [](vcl::TComponent&) {});
    handlers_.Add<void(vcl::TComponent&)>("ActionUpdate", "TNotifyEvent", [](vcl::TComponent&) {});
    ReadStoredForm(text);
  }

  std::string ClassName() const override { return "TStoredTestForm"; }
  const vcl::THandlerTable* Handlers() const override { return &handlers_; }

  template <class T>
  T& Find(std::string_view name) const {
    // The cast gives null both for a missing component and for one of another type, so either case
    // throws and the caller gets a valid reference. The lookup from the form also finds nested
    // controls, such as lbEvents inside grpEvents.
    auto* component = dynamic_cast<T*>(FindComponent(name));
    if (component == nullptr) throw std::runtime_error("no " + std::string(name));
    return *component;
  }

  bool createdWithLists = false;
  std::string clicked;

private:
  vcl::THandlerTable handlers_;
};

// The whole text is compared, so order, indentation and omissions count. btnBroadcastEvent takes
// its hint and disabled state from its action, and neither may be written under the button, while
// the differing hint of btnPublishEvent must be.
TEST(StoredForm, WritingBackGivesTheStoredText) {
  TStoredTestForm form(nullptr);
  EXPECT_EQ(vcl::WriteComponent(form), kStoredForm);
}

TEST(StoredForm, TheFormTakesItsWindowSettings) {
  TStoredTestForm form(nullptr);
  EXPECT_TRUE(form.createdWithLists);
  EXPECT_EQ(form.Name(), "StoredForm");
  EXPECT_EQ(form.Widget()->windowTitle().toStdString(), "Shared Events tester");
  EXPECT_EQ(form.Widget()->size(), QSize(757, 305));
  // Equal minimum and maximum sizes fix a Qt window's size, which is how bsDialog shows here.
  EXPECT_EQ(form.Widget()->minimumSize(), form.Widget()->maximumSize());
  EXPECT_EQ(form.Widget()->pos(), QPoint(393, 267));
  // A negative Font.Height is a character height in pixels: -11 gives 11.
  EXPECT_EQ(form.Widget()->font().pixelSize(), 11);
  EXPECT_EQ(form.Widget()->font().styleHint(), QFont::SansSerif);
  // clBtnFace follows the application's palette, hence the comparison with its Button role and not
  // with a fixed colour.
  EXPECT_EQ(form.Widget()->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(form.Color(), clBtnFace);
  EXPECT_FALSE(form.Scaled());
}

struct PlacementCase {
  const char* control;
  const char* parent;
  QRect bounds;
  friend void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.control; }
};

class StoredPlacement : public testing::TestWithParam<PlacementCase> {};

// Inside a group box too: its title does not shift what it holds.
TEST_P(StoredPlacement, ControlsSitAtTheirStoredBoundsInsideTheirParent) {
  TStoredTestForm form(nullptr);
  auto& control = form.Find<TControl>(GetParam().control);
  auto* parent = dynamic_cast<TControl*>(control.ParentComponent());
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->Name(), GetParam().parent);
  EXPECT_EQ(control.Widget()->parentWidget(), parent->Widget());
  EXPECT_EQ(control.Widget()->geometry(), GetParam().bounds);
  EXPECT_EQ(QRect(control.Left(), control.Top(), control.Width(), control.Height()), GetParam().bounds);
}

// Bounds are relative to the parent: lbEvents at 8, 16 inside grpEvents, itself at 128, 0, lies at
// 136, 16 on the form, yet 8, 16 is what the control and its widget must report.
INSTANTIATE_TEST_SUITE_P(Controls, StoredPlacement,
                         testing::Values(PlacementCase{"grpEvents", "StoredForm", QRect(128, 0, 121, 233)},
                                         PlacementCase{"lbEvents", "grpEvents", QRect(8, 16, 103, 185)},
                                         PlacementCase{"btnNewEvent", "grpEvents", QRect(9, 204, 102, 21)},
                                         PlacementCase{"btnPublishEvent", "StoredForm", QRect(252, 8, 23, 22)},
                                         PlacementCase{"btnCloseAll", "StoredForm", QRect(632, 240, 124, 65)}),
                         [](const testing::TestParamInfo<PlacementCase>& row) {
                           return std::string(row.param.control);
                         });

TEST(StoredForm, ControlsTakeTheirStoredSettings) {
  TStoredTestForm form(nullptr);
  auto& events = form.Find<TListBox>("lbEvents");
  EXPECT_TRUE(events.Sorted());
  EXPECT_EQ(events.ListWidget()->count(), 2);
  EXPECT_EQ(events.Widget()->toolTip().toStdString(), "List of all events in the namespace");
  EXPECT_EQ(form.Find<TGroupBox>("grpEvents").GroupBoxWidget()->title().toStdString(), " Events ");

  auto& newEvent = form.Find<TButton>("btnNewEvent");
  EXPECT_EQ(newEvent.ButtonWidget()->text().toStdString(), "New event");
  // Both TButtons share ButtonClick, so the sender's name is what shows that the click came from
  // this one.
  newEvent.ButtonWidget()->click();
  EXPECT_EQ(form.clicked, "btnNewEvent");
}

// The buttons name actions that stand further down in the text, so the links can be made only once
// those actions have been read.
TEST(StoredForm, SpeedButtonsLinkToActionsStoredAfterThem) {
  TStoredTestForm form(nullptr);
  auto& publish = form.Find<TSpeedButton>("btnPublishEvent");
  auto& broadcast = form.Find<TSpeedButton>("btnBroadcastEvent");
  auto& list = form.Find<TActionList>("ActionList1");
  ASSERT_EQ(list.ActionCount(), 2);
  EXPECT_EQ(publish.Action(), &list.Actions(0));
  EXPECT_EQ(broadcast.Action(), &list.Actions(1));
  EXPECT_EQ(list.Actions(0).ParentComponent(), &list);

  // A hint stored with the button wins over the action's "Publish event"; the button without one
  // takes its action's hint, and Enabled = False likewise.
  EXPECT_EQ(publish.Hint(), "Publish an event");
  EXPECT_EQ(broadcast.Hint(), "Broadcast an event");
  EXPECT_EQ(broadcast.Widget()->toolTip().toStdString(), "Broadcast an event");
  EXPECT_TRUE(publish.Widget()->isEnabled());
  EXPECT_FALSE(broadcast.Widget()->isEnabled());
}

// The next widget that Tab reaches from `widget`.
QWidget* NextTabStop(QWidget* widget) {
  // Qt's focus chain is a ring, so the walk ends at the latest back at `widget`, which is returned
  // when nothing else takes Tab. Only the focus policy is looked at, so the form need not be
  // shown.
  QWidget* next = widget->nextInFocusChain();
  while (next != widget && (next->focusPolicy() & Qt::TabFocus) == 0) next = next->nextInFocusChain();
  return next;
}

// btnCloseAll has order 0 and grpEvents 1, and the group's children count from 0 again, so Tab
// goes from btnCloseAll to lbEvents and then to btnNewEvent.
TEST(StoredForm, TabGoesByTabOrderDepthFirst) {
  TStoredTestForm form(nullptr);
  QWidget* closeAll = form.Find<TButton>("btnCloseAll").Widget();
  QWidget* events = form.Find<TListBox>("lbEvents").Widget();
  QWidget* newEvent = form.Find<TButton>("btnNewEvent").Widget();
  EXPECT_EQ(form.Find<TButton>("btnCloseAll").TabOrder(), 0);
  EXPECT_EQ(NextTabStop(closeAll), events);
  EXPECT_EQ(NextTabStop(events), newEvent);

  // Only two controls directly on the form have a tab order, so 5 is cut to the last place, 1, and
  // the group moves up to 0; the focus chain has to follow at once.
  form.Find<TButton>("btnCloseAll").SetTabOrder(5);
  EXPECT_EQ(form.Find<TGroupBox>("grpEvents").TabOrder(), 0);
  EXPECT_EQ(form.Find<TButton>("btnCloseAll").TabOrder(), 1);
  EXPECT_EQ(NextTabStop(newEvent), closeAll);
}

struct BadFormCase {
  const char* name;
  const char* text;
  friend void PrintTo(const BadFormCase& c, std::ostream* os) { *os << c.name; }
};

class BadStoredForm : public testing::TestWithParam<BadFormCase> {};

TEST_P(BadStoredForm, IsRefused) { EXPECT_THROW(TStoredTestForm form(nullptr, GetParam().text), vcl::EFilerError); }

// Each text is a small form with one wrong thing: an undefined name, a string where a colour
// belongs, or a child that its parent cannot hold. A missing action is certain only at the end of
// the text, since it might still follow the button.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadStoredForm,
    testing::Values(
        BadFormCase{"UnknownColour", "object F: TStoredTestForm\n  Color = clNoSuchColour\nend\n"},
        BadFormCase{"ColourOfWrongKind", "object F: TStoredTestForm\n  Color = 'red'\nend\n"},
        BadFormCase{"UnknownBorderStyle", "object F: TStoredTestForm\n  BorderStyle = bsRound\nend\n"},
        BadFormCase{"UnknownAnchor",
                    "object F: TStoredTestForm\n  object B: TButton\n    Anchors = [akMiddle]\n  end\nend\n"},
        BadFormCase{"MissingAction",
                    "object F: TStoredTestForm\n  object S: TSpeedButton\n    Action = actNone\n  end\nend\n"},
        BadFormCase{
            "ControlInsideAnActionList",
            "object F: TStoredTestForm\n  object L: TActionList\n    object B: TButton\n    end\n  end\nend\n"}),
    [](const testing::TestParamInfo<BadFormCase>& row) { return std::string(row.param.name); });

TEST(StoredForm, ColoursWithoutANameAreStoredAsNumbers) {
  TStoredTestForm form(nullptr, "object F: TStoredTestForm\n  Color = 12345\nend\n");
  EXPECT_EQ(form.Color(), 12345);
  EXPECT_NE(vcl::WriteComponent(form).find("  Color = 12345\n"), std::string::npos);
  // Red sits in the lowest byte: 0x00FF8040 is red 0x40, green 0x80 and blue 0xFF, the reverse of
  // the usual RRGGBB reading.
  EXPECT_EQ(ColorToQColor(0x00FF8040), QColor(0x40, 0x80, 0xFF));
}

}  // namespace
}  // namespace forms

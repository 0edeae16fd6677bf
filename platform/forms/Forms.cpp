/*
 * Implements top-level forms: a window whose border, size, colours and font follow the form's
 * properties. Reading a stored form sets the properties, Loaded builds the tab chain, and OnCreate
 * runs last. The window passes its close button and size changes back to the form. Closing hides
 * the form, and for the main form also ends the application; Release hands the form to the
 * application object, which frees it later through its owner.
 */
#include "qvsharedevents/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>

#include "platform/forms/IdentProperties.h"
#include "platform/vcl/FormStreaming.h"
#include "qvsharedevents/Application.h"

namespace forms {

// The form's window: its close button closes the form, and a size the user gives it
// becomes the form's.
class TFormWidget : public QWidget {
public:
  explicit TFormWidget(TForm& form) : form_(form) {}

protected:
  void closeEvent(QCloseEvent* event) override {
    // Ignoring the event stops Qt from closing the window by itself; Close decides what happens
    // and hides it.
    event->ignore();
    Application().Guarded([this] { form_.Close(); });
  }

  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    form_.WidgetResized(event->size().width(), event->size().height());
  }

private:
  TForm& form_;
};

namespace {

// The two sizeable styles let the user change the size; ApplyBorder locks the others.
bool IsFixedSize(TFormBorderStyle style) { return style != bsSizeable && style != bsSizeToolWin; }

Qt::WindowFlags WindowFlagsOf(TFormBorderStyle style) {
  // CustomizeWindowHint turns off Qt's default title bar set, so these styles show just the parts
  // named with it.
  constexpr Qt::WindowFlags kTitled = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  switch (style) {
    case bsNone: return Qt::Window | Qt::FramelessWindowHint;
    case bsSingle:
      return Qt::Window | kTitled | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
             Qt::WindowMaximizeButtonHint;
    case bsDialog: return Qt::Dialog | kTitled;
    case bsToolWindow: return Qt::Tool | kTitled;
    case bsSizeToolWin: return Qt::Tool;
    case bsSizeable: break;
  }
  return Qt::Window;
}

bool IsCentred(TPosition position) {
  return position == poScreenCenter || position == poDesktopCenter || position == poMainFormCenter ||
         position == poOwnerFormCenter;
}

}  // namespace

TForm::TForm(vcl::TComponent* owner) : TWinControl(owner, std::make_unique<TFormWidget>(*this)) {
  font_.SetOnChange([this] { ApplyFont(); });
  // The callback covers later font changes; the initial font has to be applied by hand.
  ApplyFont();
  SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
  // Clears the application's pointers to this form, both as main form and as one waiting to be
  // freed.
  Application().FormDestroyed(*this);
  // Owned controls call back into their parent when destroyed, so they go while the form's control
  // list and widget still exist.
  DestroyComponents();
}

const vcl::TPropertyTable& TForm::Properties() const {
  using C = TForm;
  using detail::IdentIntegerProperty;
  // A form stores its placement as its client size and has no tab order: its table
  // starts from TComponent's, not TWinControl's.
  static const vcl::TPropertyTable table(
      vcl::TComponent::Properties(),  // NOLINT(bugprone-parent-virtual-call)
      {
          vcl::IntegerProperty<C, int32_t>(
              "Left", [](const C& c) { return c.Left(); }, [](C& c, int32_t v) { c.SetLeft(v); }),
          vcl::IntegerProperty<C, int32_t>(
              "Top", [](const C& c) { return c.Top(); }, [](C& c, int32_t v) { c.SetTop(v); }),
          vcl::StringProperty<C>(
              "Hint", [](const C& c) { return c.Hint(); }, [](C& c, const std::string& v) { c.SetHint(v); }),
          vcl::EnumProperty<C, TFormBorderStyle>(
              "BorderStyle", {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"},
              [](const C& c) { return c.BorderStyle(); }, [](C& c, TFormBorderStyle v) { c.SetBorderStyle(v); },
              bsSizeable),
          vcl::StringProperty<C>(
              "Caption", [](const C& c) { return c.Caption(); }, [](C& c, const std::string& v) { c.SetCaption(v); }),
          vcl::IntegerProperty<C, int32_t>(
              "ClientHeight", [](const C& c) { return c.ClientHeight(); },
              [](C& c, int32_t v) { c.SetClientHeight(v); }),
          vcl::IntegerProperty<C, int32_t>(
              "ClientWidth", [](const C& c) { return c.ClientWidth(); }, [](C& c, int32_t v) { c.SetClientWidth(v); }),
          IdentIntegerProperty<C, TColor>(
              "Color", detail::ColorIdents(), [](const C& c) { return c.Color(); },
              [](C& c, TColor v) { c.SetColor(v); }),
          IdentIntegerProperty<C, TFontCharset>(
              "Font.Charset", detail::CharsetIdents(), [](const C& c) { return c.Font().Charset(); },
              [](C& c, TFontCharset v) { c.Font().SetCharset(v); }),
          IdentIntegerProperty<C, TColor>(
              "Font.Color", detail::ColorIdents(), [](const C& c) { return c.Font().Color(); },
              [](C& c, TColor v) { c.Font().SetColor(v); }),
          vcl::IntegerProperty<C, int32_t>(
              "Font.Height", [](const C& c) { return c.Font().Height(); },
              [](C& c, int32_t v) { c.Font().SetHeight(v); }),
          vcl::StringProperty<C>(
              "Font.Name", [](const C& c) { return c.Font().Name(); },
              [](C& c, const std::string& v) { c.Font().SetName(v); }),
          vcl::SetProperty<C>(
              "Font.Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"},
              [](const C& c) { return c.Font().Style(); }, [](C& c, uint32_t v) { c.Font().SetStyle(v); }),
          vcl::BoolProperty<C>(
              "OldCreateOrder", [](const C& c) { return c.OldCreateOrder(); },
              [](C& c, bool v) { c.SetOldCreateOrder(v); }),
          vcl::EnumProperty<C, TPosition>(
              "Position",
              {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter", "poDesktopCenter",
               "poMainFormCenter", "poOwnerFormCenter"},
              [](const C& c) { return c.Position(); }, [](C& c, TPosition v) { c.SetPosition(v); }, poDesigned),
          vcl::BoolProperty<C>(
              "Scaled", [](const C& c) { return c.Scaled(); }, [](C& c, bool v) { c.SetScaled(v); }, true),
          vcl::BoolProperty<C>(
              "ShowHint", [](const C& c) { return c.ShowHint(); }, [](C& c, bool v) { c.SetShowHint(v); }, false),
          vcl::EventProperty<C, void(vcl::TComponent&)>(
              "OnCreate", "TNotifyEvent", [](const C& c) { return static_cast<bool>(c.OnCreate()); },
              [](C& c, vcl::TNotifyEvent handler) { c.SetOnCreate(std::move(handler)); }),
          vcl::IntegerProperty<C, int32_t>(
              "PixelsPerInch", [](const C& c) { return c.PixelsPerInch(); },
              [](C& c, int32_t v) { c.SetPixelsPerInch(v); }),
          vcl::IntegerProperty<C, int32_t>(
              "TextHeight", [](const C& c) { return c.TextHeight(); }, [](C& c, int32_t v) { c.SetTextHeight(v); }),
      });
  return table;
}

void TForm::SetCaption(const std::string& value) {
  caption_ = value;
  Widget()->setWindowTitle(QString::fromStdString(value));
}

void TForm::SetBorderStyle(TFormBorderStyle value) {
  borderStyle_ = value;
  ApplyBorder();
}

void TForm::SetColor(TColor value) {
  color_ = value;
  ApplyPalette();
}

void TForm::ApplyBounds() {
  QWidget* widget = Widget();
  if (widget == nullptr) return;
  // For a window, move places the outer frame while resize sets the area inside it, so Width and
  // Height are the client size.
  widget->move(Left(), Top());
  widget->resize(std::max(Width(), 0), std::max(Height(), 0));
  // A fixed-size window is still held to its old limits, which restrict the resize above;
  // ApplyBorder sets the new size as the limit.
  ApplyBorder();
}

void TForm::ApplyBorder() {
  QWidget* widget = Widget();
  if (widget == nullptr) return;
  const Qt::WindowFlags flags = WindowFlagsOf(borderStyle_);
  // Flags are set on a real change alone, since setting them hides the window and it must be shown
  // again.
  if (widget->windowFlags() != flags) {
    // New flags hide the window.
    const bool visible = widget->isVisible();
    widget->setWindowFlags(flags);
    if (visible) widget->show();
  }
  if (IsFixedSize(borderStyle_)) {
    widget->setFixedSize(std::max(Width(), 0), std::max(Height(), 0));
  } else {
    // Lifts the limits that an earlier fixed style may have left.
    widget->setMinimumSize(0, 0);
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void TForm::ApplyPalette() {
  QWidget* widget = Widget();
  QPalette palette = widget->palette();
  const QPalette system = QApplication::palette();
  // A colour that gives no valid QColor leaves the palette's present entry alone.
  if (QColor back = ColorToQColor(color_, system); back.isValid()) palette.setColor(QPalette::Window, back);
  if (QColor text = ColorToQColor(font_.Color(), system); text.isValid()) palette.setColor(QPalette::WindowText, text);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

void TForm::ApplyFont() {
  Widget()->setFont(font_.ToQFont());
  // The text colour is part of the font but lives in the palette, so a font change refreshes both.
  ApplyPalette();
}

void TForm::Loaded() {
  TWinControl::Loaded();
  // Tab orders are final once everything is read, so the chain is built here in one pass.
  ChainTabOrder(nullptr);
}

void TForm::TabOrderChanged() {
  // During reading each change would rebuild a half-filled chain; Loaded does it once instead.
  if (!IsLoading()) ChainTabOrder(nullptr);
}

void TForm::ReadStoredForm(std::string_view text) {
  // OnCreate comes after the whole form is read, so its handler finds the components and their
  // properties in place. If reading throws, the handler does not run and the exception reaches the
  // caller.
  vcl::ReadComponent(*this, text);
  if (onCreate_) Application().Guarded([this] { onCreate_(*this); });
}

void TForm::Show() {
  // Centring is worked out on each Show, before the window appears. On a free screen area of 1920
  // by 1040 from the origin, the centre is 959, 519, so a form of 320 by 240 goes to 799, 399.
  if (IsCentred(position_)) {
    QRect area;
    TForm* centre = position_ == poMainFormCenter    ? Application().MainForm()
                    : position_ == poOwnerFormCenter ? dynamic_cast<TForm*>(Owner())
                                                     : nullptr;
    // Falls back to the primary screen when the reference form is missing, hidden or this form
    // itself. Without a screen the area stays invalid and the form keeps its position.
    if (centre != nullptr && centre != this && centre->Showing()) area = centre->Widget()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    if (area.isValid()) SetBounds(area.center().x() - Width() / 2, area.center().y() - Height() / 2, Width(), Height());
  }
  Widget()->show();
}

void TForm::Hide() { Widget()->hide(); }

bool TForm::Showing() const { return Widget()->isVisible(); }

void TForm::Close() {
  // The form is still used after the handler returns, so a handler that wants it gone must call
  // Release rather than delete it.
  if (onClose_) onClose_(*this);
  Hide();
  if (Application().MainForm() == this) Application().Terminate();
}

void TForm::Release() {
  // The application frees released forms through their owner, so a form without one is refused
  // here, before it is queued.
  if (Owner() == nullptr) throw rtl::EAssertionFailed("TForm.Release: the form has no owner to free it");
  // Freeing waits for the event loop and for running handlers to return, so a form may release
  // itself from its own handler.
  Application().ReleaseForm(*this);
}

}  // namespace forms

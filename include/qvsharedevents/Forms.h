// TForm: a top-level window read from its stored form, with its border, placement,
// colour and font.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>

#include "qvsharedevents/Controls.h"
#include "qvsharedevents/Graphics.h"

namespace forms {

// bsDialog: fixed size, no minimise or maximise buttons; bsSingle and bsToolWindow: fixed
// size; bsNone: no frame, fixed size.
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
// The centred positions centre the window on the screen when it is shown; the others
// keep Left and Top.
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};

// The window's client area is the widget; Left and Top place the window's frame on the
// screen. Width and Height are the client area's, as the frame is only known once the
// window is shown, so the stored form uses ClientWidth and ClientHeight.
//
// A form class reads its stored form in its constructor:
//   TForm1(vcl::TComponent* owner) : TForm(owner) { ReadStoredForm(kStoredForm); }
// and publishes its handlers through Handlers().
class TForm : public TWinControl {
public:
  // A hidden 320 by 240 window; the owner is usually the application.
  explicit TForm(vcl::TComponent* owner);
  // Destroys the owned components first: their widgets live in the form's.
  ~TForm() override;

  // A form class answers its own name, which its stored form's root names.
  std::string ClassName() const override { return "TForm"; }
  const vcl::TPropertyTable& Properties() const override;

  // The window's title.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);

  // The frame applies at once; the position when the form is next shown.
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle value);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }

  // The stored form's names of Width and Height.
  int32_t ClientWidth() const { return Width(); }
  int32_t ClientHeight() const { return Height(); }
  void SetClientWidth(int32_t value) { SetWidth(value); }
  void SetClientHeight(int32_t value) { SetHeight(value); }

  // The background and the font of the form and of its controls that do not set their
  // own; a change of the font's fields applies at once.
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }

  // Kept for the stored form; they change nothing on screen.
  bool Scaled() const { return scaled_; }
  void SetScaled(bool value) { scaled_ = value; }
  bool OldCreateOrder() const { return oldCreateOrder_; }
  void SetOldCreateOrder(bool value) { oldCreateOrder_ = value; }
  int32_t PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(int32_t value) { pixelsPerInch_ = value; }
  int32_t TextHeight() const { return textHeight_; }
  void SetTextHeight(int32_t value) { textHeight_ = value; }

  // Runs once ReadStoredForm has read the stored form, guarded like every handler.
  const vcl::TNotifyEvent& OnCreate() const { return onCreate_; }
  void SetOnCreate(vcl::TNotifyEvent handler) { onCreate_ = std::move(handler); }
  // Runs when the form closes, by Close or by the window's close button.
  const vcl::TNotifyEvent& OnClose() const { return onClose_; }
  void SetOnClose(vcl::TNotifyEvent handler) { onClose_ = std::move(handler); }

  // Show first centres the window when Position asks for it, on the main form or the
  // owner form when that one is showing, else on the primary screen; whether the window
  // is visible.
  void Show();
  void Hide();
  bool Showing() const;
  // Hides the form; closing the application's main form ends the application's loop.
  // Safe inside any handler: the loop ends once the handler has returned.
  void Close();
  // Destroys the form from the event loop, once the handler running now (and any event
  // loop it runs) has returned. The form must have an owner.
  void Release();

protected:
  // Reads the stored form into this form, then runs OnCreate; an exception leaving
  // OnCreate goes to the application's exception handler, as the form stays usable.
  void ReadStoredForm(std::string_view text);
  void Loaded() override;
  void ApplyBounds() override;
  void TabOrderChanged() override;

private:
  friend class TFormWidget;
  void WidgetResized(int32_t width, int32_t height) { TakeWidgetSize(width, height); }
  void ApplyBorder();
  void ApplyPalette();
  void ApplyFont();

  std::string caption_;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TPosition position_ = poDesigned;
  TColor color_ = clBtnFace;
  TFont font_;
  bool scaled_ = true;
  bool oldCreateOrder_ = false;
  int32_t pixelsPerInch_ = 96;
  int32_t textHeight_ = 13;
  vcl::TNotifyEvent onCreate_;
  vcl::TNotifyEvent onClose_;
};

}  // namespace forms

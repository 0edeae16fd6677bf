// The speed button: a flat tool button with a glyph, usually linked to an action.
#pragma once

#include <QImage>
#include <QToolButton>
#include <cstdint>
#include <string>

#include "qvsharedevents/ActnList.h"
#include "qvsharedevents/Controls.h"

namespace forms {

// Takes no focus and has no tab order. Linked to an action it follows the action's
// enabled state and hint, and a click executes the action; otherwise a click runs
// OnClick.
class TSpeedButton : public TControl {
public:
  // A button without an action, a glyph or a handler.
  explicit TSpeedButton(vcl::TComponent* owner);
  ~TSpeedButton() override;

  // The name its stored form uses.
  std::string ClassName() const override { return "TSpeedButton"; }
  const vcl::TPropertyTable& Properties() const override;

  // The linked action, or none; it unlinks itself when destroyed.
  TAction* Action() const { return action_; }
  // Takes the action's enabled state, and its hint unless the button has a hint of its
  // own while its form is being read.
  void SetAction(TAction* action);

  // A flat button shows its frame only while the mouse is over it.
  bool Flat() const { return flat_; }
  void SetFlat(bool value);

  // The glyph image holds NumGlyphs pictures side by side: the normal one and, with two,
  // the one shown while disabled (32 × 16 pixels for two 16 × 16 pictures).
  void SetGlyph(const QImage& pictures);
  const QImage& Glyph() const { return glyph_; }
  int32_t NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int32_t value);

  // Runs on a click while no action is linked.
  const vcl::TNotifyEvent& OnClick() const { return onClick_; }
  void SetOnClick(vcl::TNotifyEvent handler) { onClick_ = std::move(handler); }
  // Executes the action, or runs OnClick without one; exceptions go to the caller.
  void Click();

  // Widget() as what it is; none once Qt has deleted it.
  QToolButton* ButtonWidget() const;

protected:
  bool IsHintStored() const override;
  bool IsEnabledStored() const override;
  // Links the action named in the stored form, which may come later in the form.
  void Loaded() override;

private:
  friend class TAction;
  void FollowActionHint(const std::string& oldHint);
  void ActionDestroyed();
  void UpdateIcon();

  TAction* action_ = nullptr;
  std::string storedActionName_;
  bool flat_ = false;
  QImage glyph_;
  int32_t numGlyphs_ = 1;
  vcl::TNotifyEvent onClick_;
};

}  // namespace forms

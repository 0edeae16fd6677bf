/*
 * Implements a tool button that acts through a linked action or through its own OnClick handler.
 * Linking copies the action's enabled state and, as a rule, its hint; later changes arrive from
 * the action through SetEnabled and FollowActionHint. A stored form names the action, and the name
 * is kept until Loaded can resolve it among the owner's components. The icon is cut from one image
 * that holds the pictures side by side.
 */
#include "qvsharedevents/Buttons.h"

#include <QIcon>
#include <QPixmap>

#include "platform/vcl/FormStreaming.h"
#include "qvsharedevents/Application.h"
#include "qvsharedevents/SysUtils.h"

namespace forms {

TSpeedButton::TSpeedButton(vcl::TComponent* owner) : TControl(owner, std::make_unique<QToolButton>()) {
  QToolButton* button = ButtonWidget();
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  QObject::connect(button, &QToolButton::clicked, button, [this] { Application().Guarded([this] { Click(); }); });
}

// Takes the button out of the action's client list, which would otherwise keep a dangling pointer.
// If the action died first, action_ is null already and nothing happens.
TSpeedButton::~TSpeedButton() { SetAction(nullptr); }

const vcl::TPropertyTable& TSpeedButton::Properties() const {
  using C = TSpeedButton;
  static const vcl::TPropertyTable table(
      TControl::Properties(),
      {
          vcl::detail::MakeEntry(
              "Action", vcl::TFormValue::TKind::Identifier,
              [](const vcl::TFormValue& v, const vcl::TReadContext&) {
                vcl::detail::CheckKind(v, vcl::TFormValue::TKind::Identifier);
              },
              // The action may be stored after the button: it is looked up once the form is read.
              [](vcl::TComponent& c, const vcl::TFormValue& v, const vcl::TReadContext&) {
                static_cast<C&>(c).storedActionName_ = v.text;
              },
              [](const vcl::TComponent& c) -> std::optional<vcl::TFormValue> {
                const TAction* action = static_cast<const C&>(c).Action();
                // An action without a name could not be found again on reading, so the property is
                // left out.
                if (action == nullptr || action->Name().empty()) return std::nullopt;
                return vcl::TFormValue::Identifier(action->Name());
              }),
          vcl::BoolProperty<C>(
              "Flat", [](const C& c) { return c.Flat(); }, [](C& c, bool v) { c.SetFlat(v); }, false),
          vcl::IntegerProperty<C, int32_t>(
              "NumGlyphs", [](const C& c) { return c.NumGlyphs(); }, [](C& c, int32_t v) { c.SetNumGlyphs(v); }, 1),
          vcl::EventProperty<C, void(vcl::TComponent&)>(
              "OnClick", "TNotifyEvent", [](const C& c) { return static_cast<bool>(c.OnClick()); },
              [](C& c, vcl::TNotifyEvent handler) { c.SetOnClick(std::move(handler)); }),
      });
  return table;
}

void TSpeedButton::Loaded() {
  if (!storedActionName_.empty()) {
    // The exchange empties the stored name, so another Loaded call does not repeat the lookup.
    std::string name = std::exchange(storedActionName_, {});
    vcl::TComponent* root = Owner();
    auto* action = root != nullptr ? dynamic_cast<TAction*>(root->FindComponent(name)) : nullptr;
    if (action == nullptr) throw vcl::EFilerError(rtl::Format("%s.Action: no action named %s", Name(), name));
    SetAction(action);
  }
  TControl::Loaded();
}

void TSpeedButton::SetAction(TAction* action) {
  if (action == action_) return;
  if (action_ != nullptr) action_->Unlink(*this);
  action_ = action;
  if (action_ == nullptr) return;
  action_->Link(*this);
  SetEnabled(action_->Enabled());
  // While the form is read, a hint of the button's own wins over the action's.
  if (!IsLoading() || Hint().empty()) SetHint(action_->Hint());
}

void TSpeedButton::FollowActionHint(const std::string& oldHint) {
  // With an old hint of "Save", a button showing "Save" or nothing takes the new text; one showing
  // "Keep a copy" stays as it is.
  if (Hint() == oldHint || Hint().empty()) SetHint(action_->Hint());
}

bool TSpeedButton::IsHintStored() const {
  // A hint equal to the action's is left out, since linking supplies it again on reading.
  return TControl::IsHintStored() && (action_ == nullptr || Hint() != action_->Hint());
}

bool TSpeedButton::IsEnabledStored() const { return action_ == nullptr && TControl::IsEnabledStored(); }

void TSpeedButton::ActionDestroyed() { action_ = nullptr; }

void TSpeedButton::SetFlat(bool value) {
  flat_ = value;
  ButtonWidget()->setAutoRaise(value);
}

void TSpeedButton::SetGlyph(const QImage& pictures) {
  glyph_ = pictures;
  UpdateIcon();
}

void TSpeedButton::SetNumGlyphs(int32_t value) {
  // At least 1, because UpdateIcon divides by it.
  numGlyphs_ = std::max(value, 1);
  UpdateIcon();
}

void TSpeedButton::UpdateIcon() {
  QToolButton* button = ButtonWidget();
  if (glyph_.isNull()) {
    button->setIcon(QIcon());
    return;
  }
  // An image of 32 by 16 with two glyphs gives two 16 by 16 pictures: the left for the normal
  // state, the right for the disabled one. Pictures beyond the second are not used.
  const int width = glyph_.width() / numGlyphs_;
  const int height = glyph_.height();
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(glyph_.copy(0, 0, width, height)), QIcon::Normal);
  if (numGlyphs_ >= 2) icon.addPixmap(QPixmap::fromImage(glyph_.copy(width, 0, width, height)), QIcon::Disabled);
  button->setIcon(icon);
  button->setIconSize(QSize(width, height));
}

void TSpeedButton::Click() {
  // A linked action takes the click entirely: OnClick does not run even when Execute returns
  // false.
  if (action_ != nullptr) action_->Execute();
  else if (onClick_) onClick_(*this);
}

QToolButton* TSpeedButton::ButtonWidget() const { return static_cast<QToolButton*>(Widget()); }

}  // namespace forms

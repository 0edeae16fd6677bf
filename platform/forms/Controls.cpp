/*
 * Places controls inside windowed parents and keeps each control's stored state in step with its
 * Qt widget. Setters record the value first and then touch the widget if it still exists, so the
 * fields stay readable without one. SetParent ties the pieces together: it updates the parent's
 * control list, moves the widget, and installs the filter that makes anchors follow the parent's
 * size. Windowed parents also number their windowed children for tab order and pass hint changes
 * down to everything inside them.
 */
#include "qvsharedevents/Controls.h"

#include <QEvent>
#include <algorithm>

#include "platform/vcl/FormStreaming.h"
#include "qvsharedevents/SysUtils.h"

namespace forms {

// Watches the parent's widget for resizes on behalf of an anchored control.
class TAnchorFollower : public QObject {
public:
  explicit TAnchorFollower(TControl& control) : control_(control) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) control_.FollowParentResize();
    return QObject::eventFilter(watched, event);
  }

private:
  TControl& control_;
};

namespace {

// The entry, written only while `stored` holds.
vcl::TPropertyInfo StoredWhen(vcl::TPropertyInfo entry, std::function<bool(const TControl&)> stored) {
  // The entry's own writer moves into the wrapper that replaces it. Returning nullopt leaves the
  // property out of the stored form.
  entry.write = [write = std::move(entry.write),
                 stored = std::move(stored)](const vcl::TComponent& c) -> std::optional<vcl::TFormValue> {
    if (!stored(static_cast<const TControl&>(c))) return std::nullopt;
    return write(c);
  };
  return entry;
}

}  // namespace

TControl::TControl(vcl::TComponent* owner, std::unique_ptr<QWidget> widget)
    : vcl::TComponent(owner), widget_(widget.release()) {}

TControl::~TControl() {
  // Leaves the parent's list first, so the parent keeps no pointer to a destroyed control.
  if (parent_ != nullptr) parent_->RemoveControl(*this);
  anchorFollower_.reset();
  delete widget_.data();  // gone already when a parent's widget took it along
}

const vcl::TPropertyTable& TControl::Properties() const {
  using C = TControl;
  static const vcl::TPropertyTable table(
      vcl::TComponent::Properties(),
      {
          vcl::IntegerProperty<C, int32_t>(
              "Left", [](const C& c) { return c.Left(); }, [](C& c, int32_t v) { c.SetLeft(v); }),
          vcl::IntegerProperty<C, int32_t>(
              "Top", [](const C& c) { return c.Top(); }, [](C& c, int32_t v) { c.SetTop(v); }),
          vcl::IntegerProperty<C, int32_t>(
              "Width", [](const C& c) { return c.Width(); }, [](C& c, int32_t v) { c.SetWidth(v); }),
          vcl::IntegerProperty<C, int32_t>(
              "Height", [](const C& c) { return c.Height(); }, [](C& c, int32_t v) { c.SetHeight(v); }),
          StoredWhen(vcl::StringProperty<C>(
                         "Hint", [](const C& c) { return c.Hint(); }, [](C& c, const std::string& v) { c.SetHint(v); }),
                     [](const C& c) { return c.IsHintStored(); }),
          vcl::SetProperty<C>(
              "Anchors", {"akLeft", "akTop", "akRight", "akBottom"}, [](const C& c) { return c.Anchors(); },
              [](C& c, uint32_t v) { c.SetAnchors(v); }, akLeft | akTop),
          StoredWhen(vcl::BoolProperty<C>(
                         "Enabled", [](const C& c) { return c.Enabled(); }, [](C& c, bool v) { c.SetEnabled(v); }),
                     [](const C& c) { return c.IsEnabledStored(); }),
          vcl::BoolProperty<C>(
              "ParentShowHint", [](const C& c) { return c.ParentShowHint(); },
              [](C& c, bool v) { c.SetParentShowHint(v); }, true),
          // Stored only where the control decides for itself.
          StoredWhen(vcl::BoolProperty<C>(
                         "ShowHint", [](const C& c) { return c.ShowHint(); }, [](C& c, bool v) { c.SetShowHint(v); }),
                     [](const C& c) { return !c.ParentShowHint(); }),
          vcl::BoolProperty<C>(
              "Visible", [](const C& c) { return c.Visible(); }, [](C& c, bool v) { c.SetVisible(v); }, true),
      });
  return table;
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  ApplyBounds();
  // Explicit bounds set new anchor distances; a resize that follows the parent goes through
  // ApplyBounds alone and leaves them.
  RememberAnchorDistances();
}

void TControl::ApplyBounds() {
  if (widget_) widget_->setGeometry(left_, top_, std::max(width_, 0), std::max(height_, 0));
}

void TControl::TakeWidgetSize(int32_t width, int32_t height) {
  // Records the numbers alone: neither the widget nor the anchor distances change.
  width_ = width;
  height_ = height;
}

void TControl::SetAnchors(TAnchors value) {
  anchors_ = value;
  RememberAnchorDistances();
}

void TControl::RememberAnchorDistances() {
  if (parent_ == nullptr || parent_->Widget() == nullptr) return;
  // In a parent 400 wide, a control at left 300 with width 80 has a right distance of 20.
  rightDistance_ = parent_->Widget()->width() - (left_ + width_);
  bottomDistance_ = parent_->Widget()->height() - (top_ + height_);
}

// Works from the remembered distances. With left 300, width 80 and right distance 20, a parent
// grown from 400 to 500 moves a control anchored right to left 400; one anchored left and right
// stays at 300 and becomes 180 wide. Without akRight or akBottom that axis is unchanged. The
// distances are not measured again here, so a width driven below zero, drawn as 0 by ApplyBounds,
// comes back when the parent grows.
void TControl::FollowParentResize() {
  if (parent_ == nullptr || parent_->Widget() == nullptr) return;
  const int32_t parentWidth = parent_->Widget()->width();
  const int32_t parentHeight = parent_->Widget()->height();
  if ((anchors_ & akRight) != 0) {
    if ((anchors_ & akLeft) != 0) width_ = parentWidth - rightDistance_ - left_;
    else left_ = parentWidth - rightDistance_ - width_;
  }
  if ((anchors_ & akBottom) != 0) {
    if ((anchors_ & akTop) != 0) height_ = parentHeight - bottomDistance_ - top_;
    else top_ = parentHeight - bottomDistance_ - height_;
  }
  ApplyBounds();
}

void TControl::SetHint(const std::string& value) {
  hint_ = value;
  UpdateToolTip();
}

void TControl::SetShowHint(bool value) {
  showHint_ = value;
  // Setting the value directly also detaches the control from its parent's setting.
  parentShowHint_ = false;
  UpdateToolTip();
}

void TControl::SetParentShowHint(bool value) {
  parentShowHint_ = value;
  UpdateToolTip();
}

bool TControl::EffectiveShowHint() const {
  // Climbs until a control decides for itself or has no parent.
  if (parentShowHint_ && parent_ != nullptr) return parent_->EffectiveShowHint();
  return showHint_;
}

void TControl::UpdateToolTip() {
  if (widget_) widget_->setToolTip(EffectiveShowHint() ? QString::fromStdString(hint_) : QString());
}

void TControl::SetEnabled(bool value) {
  enabled_ = value;
  if (widget_) widget_->setEnabled(value);
}

void TControl::SetVisible(bool value) {
  visible_ = value;
  // A control outside any parent stays hidden: shown, its widget would be a window.
  if (widget_ && parent_ != nullptr) widget_->setVisible(value);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_ != nullptr) {
    parent_->RemoveControl(*this);
    // The follower belongs to the old parent's widget; destroying it also removes it there as an
    // event filter.
    anchorFollower_.reset();
    if (widget_) {
      widget_->hide();
      widget_->setParent(nullptr);
    }
  }
  parent_ = parent;
  if (parent_ != nullptr) {
    // Joins the list before the widget moves, which also gives a windowed control its tab
    // position.
    parent_->InsertControl(*this);
    if (widget_ && parent_->Widget()) {
      widget_->setParent(parent_->Widget());
      ApplyBounds();
      // Qt hides a widget when its parent changes, so visibility is applied again after the move.
      widget_->setVisible(visible_);
      anchorFollower_ = std::make_unique<TAnchorFollower>(*this);
      parent_->Widget()->installEventFilter(anchorFollower_.get());
    }
    RememberAnchorDistances();
  }
  // The inherited ShowHint may differ under the new parent, or without one.
  UpdateToolTip();
}

vcl::TComponent* TControl::ParentComponent() const { return parent_; }

void TControl::SetParentComponent(vcl::TComponent* parent) {
  if (parent == nullptr) {
    SetParent(nullptr);
    return;
  }
  auto* windowed = dynamic_cast<TWinControl*>(parent);
  // Rejected before SetParent runs, so the control keeps its present parent when this throws.
  if (windowed == nullptr)
    throw vcl::EFilerError(
        rtl::Format("Control %s cannot be placed inside %s %s: its parent must be a windowed control", Name(),
                    parent->ClassName(), parent->Name()));
  SetParent(windowed);
}

TWinControl::~TWinControl() {
  // Controls still inside outlive this one only when owned elsewhere; their widgets go
  // with this one's.
  for (TControl* control : controls_) control->parent_ = nullptr;
  controls_.clear();
}

const vcl::TPropertyTable& TWinControl::Properties() const {
  using C = TWinControl;
  static const vcl::TPropertyTable table(
      TControl::Properties(),
      {vcl::IntegerProperty<C, int32_t>(
          "TabOrder", [](const C& c) { return c.TabOrder(); }, [](C& c, int32_t v) { c.SetTabOrder(v); })});
  return table;
}

std::vector<TWinControl*> TWinControl::TabList() const {
  std::vector<TWinControl*> list;
  for (TControl* control : controls_)
    if (auto* windowed = dynamic_cast<TWinControl*>(control)) list.push_back(windowed);
  // Stable, so controls with equal tab orders, possible while stored values are being read, keep
  // the order in which they were inserted.
  std::stable_sort(list.begin(), list.end(),
                   [](const TWinControl* a, const TWinControl* b) { return a->tabOrder_ < b->tabOrder_; });
  return list;
}

void TWinControl::SetTabOrder(int32_t value) {
  // While a form is read, siblings may still be absent, so the number is kept as it stands and
  // TabList sorts by it later.
  if (IsLoading() || Parent() == nullptr) {
    tabOrder_ = value;
    return;
  }
  std::vector<TWinControl*> list = Parent()->TabList();
  list.erase(std::find(list.begin(), list.end(), this));
  // The control is out of the list by now, so size() is the last valid position. With A, B, C at
  // 0, 1, 2, giving A the value 5 clamps to 2 and yields B, C, A, renumbered from 0.
  auto position = static_cast<size_t>(std::clamp<int32_t>(value, 0, static_cast<int32_t>(list.size())));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), this);
  for (size_t i = 0; i < list.size(); ++i) list[i]->tabOrder_ = static_cast<int32_t>(i);
  Parent()->TabOrderChanged();
}

void TWinControl::TabOrderChanged() {
  // Climbs to the outermost parent; a form overrides this to rebuild Qt's focus chain.
  if (Parent() != nullptr) Parent()->TabOrderChanged();
}

void TWinControl::InsertControl(TControl& control) {
  // The control is not in controls_ yet, so the count of the others is its position: the fourth
  // windowed child gets 3.
  if (auto* windowed = dynamic_cast<TWinControl*>(&control))
    windowed->tabOrder_ = static_cast<int32_t>(TabList().size());
  controls_.push_back(&control);
}

void TWinControl::RemoveControl(TControl& control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), &control), controls_.end());
  // Closes the gap left behind: remaining orders 0, 1, 3 become 0, 1, 2.
  std::vector<TWinControl*> list = TabList();
  for (size_t i = 0; i < list.size(); ++i) list[i]->tabOrder_ = static_cast<int32_t>(i);
}

// Walks the children depth first and returns the last widget chained, so the caller goes on from
// there. For a button A, a group box holding B and C, then D, the order is A, B, C, D. A container
// that takes no tab focus is skipped itself, but its children are still chained.
QWidget* TWinControl::ChainTabOrder(QWidget* previous) const {
  for (TWinControl* control : TabList()) {
    QWidget* widget = control->Widget();
    if (widget == nullptr) continue;
    if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
      if (previous != nullptr) QWidget::setTabOrder(previous, widget);
      previous = widget;
    }
    previous = control->ChainTabOrder(previous);
  }
  return previous;
}

void TWinControl::UpdateToolTip() {
  TControl::UpdateToolTip();
  // Children may inherit ShowHint from here, so their tooltips are worked out again too.
  for (TControl* control : controls_) control->UpdateToolTip();
}

}  // namespace forms

// TControl, a component that owns one Qt widget placed inside its parent control, and
// TWinControl, a control that holds other controls and takes part in the tab order.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvsharedevents/Components.h"

namespace forms {

// The bits of TAnchors, one per edge of the parent.
enum TAnchorKind : uint32_t { akLeft = 1u << 0, akTop = 1u << 1, akRight = 1u << 2, akBottom = 1u << 3 };
// A control keeps its distance to each anchored edge of its parent when the parent
// resizes: anchored left and right it stretches, right only it moves.
using TAnchors = uint32_t;

class TWinControl;
class TAnchorFollower;

// A visible component of a form, standing for the Qt widget it owns.
class TControl : public vcl::TComponent {
public:
  ~TControl() override;

  // Each control class answers the name its stored form uses.
  std::string ClassName() const override { return "TControl"; }
  const vcl::TPropertyTable& Properties() const override;

  // The control's widget; none once Qt has deleted it along with a parent's widget.
  QWidget* Widget() const { return widget_; }

  // Pixels relative to the parent's widget, exactly as stored.
  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetLeft(int32_t value) { SetBounds(value, top_, width_, height_); }
  void SetTop(int32_t value) { SetBounds(left_, value, width_, height_); }
  void SetWidth(int32_t value) { SetBounds(left_, top_, value, height_); }
  void SetHeight(int32_t value) { SetBounds(left_, top_, width_, value); }
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);

  // Setting the anchors keeps the control's present distances to its parent's edges.
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors value);

  // The tool tip's text.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& value);
  // The tool tip shows Hint while the effective ShowHint is on; with ParentShowHint the
  // parent's decides. Setting ShowHint switches ParentShowHint off.
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool value);
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool value);
  bool EffectiveShowHint() const;

  // Applied to the widget at once; a control without a parent stays hidden whatever
  // Visible says.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);

  // The windowed control this one is placed in, or none.
  TWinControl* Parent() const { return parent_; }
  // Moves the widget into the parent's widget at the stored coordinates; none hides it.
  void SetParent(TWinControl* parent);

  // The parent control; the reader's parent must be a windowed control (or none), else
  // EFilerError.
  vcl::TComponent* ParentComponent() const override;
  void SetParentComponent(vcl::TComponent* parent) override;

protected:
  // The control owns the widget from here on; a parent's widget deleting it first is
  // noticed.
  TControl(vcl::TComponent* owner, std::unique_ptr<QWidget> widget);

  // Puts the stored bounds on the widget; a form places its window instead.
  virtual void ApplyBounds();
  // Re-derives the tool tip from Hint and ShowHint, for this control and, in windowed
  // controls, the controls inside it.
  virtual void UpdateToolTip();
  // Whether the stored form holds Hint and Enabled: not where they come from an action.
  virtual bool IsHintStored() const { return !hint_.empty(); }
  virtual bool IsEnabledStored() const { return !enabled_; }
  // Records a size the widget took by itself (a window resized by the user).
  void TakeWidgetSize(int32_t width, int32_t height);

private:
  friend class TAnchorFollower;
  friend class TWinControl;
  void FollowParentResize();
  void RememberAnchorDistances();

  QPointer<QWidget> widget_;
  TWinControl* parent_ = nullptr;
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  TAnchors anchors_ = akLeft | akTop;
  // Distances to the parent's right and bottom edges, kept by the anchors.
  int32_t rightDistance_ = 0;
  int32_t bottomDistance_ = 0;
  std::unique_ptr<TAnchorFollower> anchorFollower_;
  std::string hint_;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  bool enabled_ = true;
  bool visible_ = true;
};

// A control that holds other controls and takes part in the Tab order.
class TWinControl : public TControl {
public:
  ~TWinControl() override;

  // A base class: no stored form names it.
  std::string ClassName() const override { return "TWinControl"; }
  const vcl::TPropertyTable& Properties() const override;

  // The position among the windowed controls of the same parent for Tab; setting it
  // moves the control there and renumbers its siblings. Stored values are taken as
  // they are while loading and ordered when the form has been read.
  int32_t TabOrder() const { return tabOrder_; }
  void SetTabOrder(int32_t value);

  // The controls placed inside this one, in the order they were placed.
  int32_t ControlCount() const { return static_cast<int32_t>(controls_.size()); }
  TControl& Controls(int32_t index) const { return *controls_.at(static_cast<size_t>(index)); }

  // Chains the focus of the windowed controls inside this one in tab order, depth first,
  // after `previous` (the last widget of the chain so far); returns the chain's new end.
  QWidget* ChainTabOrder(QWidget* previous) const;

protected:
  using TControl::TControl;
  void UpdateToolTip() override;
  // A tab order inside this control changed at run time; the form re-chains the focus.
  virtual void TabOrderChanged();

private:
  friend class TControl;
  void InsertControl(TControl& control);
  void RemoveControl(TControl& control);
  std::vector<TWinControl*> TabList() const;

  std::vector<TControl*> controls_;
  int32_t tabOrder_ = 0;
};

}  // namespace forms

// The standard controls: group box, list box and push button.
#pragma once

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <memory>
#include <string>
#include <string_view>

#include "platform/forms/Controls.h"
#include "platform/rtl/StringLists.h"

namespace forms {

// A frame with a title; the controls inside are placed at their stored coordinates
// relative to the frame's top-left corner, the title area included.
class TGroupBox : public TWinControl {
public:
  explicit TGroupBox(vcl::TComponent* owner);

  std::string ClassName() const override { return "TGroupBox"; }
  const vcl::TPropertyTable& Properties() const override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);

  QGroupBox* GroupBoxWidget() const;

private:
  std::string caption_;
};

class TListBoxStrings;

// Single selection; long lines are clipped, with no horizontal scroll bar. Items are shown
// as they change; a sorted list box keeps them in case-insensitive order and places added
// ones accordingly.
class TListBox : public TWinControl {
public:
  explicit TListBox(vcl::TComponent* owner);
  ~TListBox() override;

  std::string ClassName() const override { return "TListBox"; }
  const vcl::TPropertyTable& Properties() const override;

  rtl::TStrings& Items();
  const rtl::TStrings& Items() const;
  // Replaces the items by a copy of `source`'s lines.
  void SetItems(const rtl::TStrings& source);

  bool Sorted() const { return sorted_; }
  // Switching on sorts the items present.
  void SetSorted(bool value);
  // Stored and given back; the rows take the height of the font, as a standard list
  // box's do.
  int32_t ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int32_t value) { itemHeight_ = value; }

  // The selected item, −1 for none.
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t value);

  // The first item equal to `text` ignoring letter case, −1 when there is none.
  int32_t FindStringExact(std::string_view text) const;

  QListWidget* ListWidget() const;

private:
  std::unique_ptr<TListBoxStrings> items_;
  bool sorted_ = false;
  int32_t itemHeight_ = 13;
};

class TButton : public TWinControl {
public:
  explicit TButton(vcl::TComponent* owner);

  std::string ClassName() const override { return "TButton"; }
  const vcl::TPropertyTable& Properties() const override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);

  const vcl::TNotifyEvent& OnClick() const { return onClick_; }
  void SetOnClick(vcl::TNotifyEvent handler) { onClick_ = std::move(handler); }
  // Runs OnClick as a click on the widget does; exceptions go to the caller.
  void Click();

  QPushButton* ButtonWidget() const;

private:
  std::string caption_;
  vcl::TNotifyEvent onClick_;
};

}  // namespace forms

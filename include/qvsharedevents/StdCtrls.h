// The standard controls: group box, list box and push button.
#pragma once

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <memory>
#include <string>
#include <string_view>

#include "qvsharedevents/Controls.h"
#include "qvsharedevents/StringLists.h"

namespace forms {

// A frame with a title; the controls inside are placed at their stored coordinates
// relative to the frame's top-left corner, the title area included.
class TGroupBox : public TWinControl {
public:
  // An empty frame without a title.
  explicit TGroupBox(vcl::TComponent* owner);

  // The name its stored form uses.
  std::string ClassName() const override { return "TGroupBox"; }
  const vcl::TPropertyTable& Properties() const override;

  // The frame's title.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);

  // Widget() as what it is; none once Qt has deleted it.
  QGroupBox* GroupBoxWidget() const;

private:
  std::string caption_;
};

class TListBoxStrings;

// Single selection; long lines are clipped, with no horizontal scroll bar. Items are shown
// as they change; a sorted list box keeps them in case-insensitive order and places added
// ones accordingly. The tooltip of a clipped item shows its whole text (in place of the
// list box's hint).
class TListBox : public TWinControl {
public:
  // An empty, unsorted list box.
  explicit TListBox(vcl::TComponent* owner);
  ~TListBox() override;

  // The name its stored form uses.
  std::string ClassName() const override { return "TListBox"; }
  const vcl::TPropertyTable& Properties() const override;

  // The lines shown; a change through them shows at once.
  rtl::TStrings& Items();
  const rtl::TStrings& Items() const;
  // Replaces the items by a copy of `source`'s lines.
  void SetItems(const rtl::TStrings& source);

  // Whether the items are kept in case-insensitive order.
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

  // Extension: an item that shows a shortened text, with the whole text kept beside it.
  // Its tooltip shows the beginning of the whole text, and a double-click shows all of it
  // in a window of its own. Returns the item's index, as Items().Add does.
  int32_t AddWithWholeText(const std::string& text, const std::string& wholeText);
  // The whole text of the item: the one it was added with, else the text it shows.
  std::string WholeText(int32_t index) const;
  // The whole text's window that a double-click opened last, while it is open.
  QWidget* WholeTextWindow() const;

  // Widget() as what it is; none once Qt has deleted it.
  QListWidget* ListWidget() const;

private:
  // Shows the tooltips of clipped items and opens the whole-text windows (ListBoxTips.cpp).
  void WatchItemTips();

  std::unique_ptr<TListBoxStrings> items_;
  std::unique_ptr<QObject> itemTips_;
  bool sorted_ = false;
  int32_t itemHeight_ = 13;
};

// A push button; a click on it runs OnClick, guarded by the application.
class TButton : public TWinControl {
public:
  // A button without a caption or a handler.
  explicit TButton(vcl::TComponent* owner);

  // The name its stored form uses.
  std::string ClassName() const override { return "TButton"; }
  const vcl::TPropertyTable& Properties() const override;

  // The button's text.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);

  // Runs with the button as the sender; none does nothing.
  const vcl::TNotifyEvent& OnClick() const { return onClick_; }
  void SetOnClick(vcl::TNotifyEvent handler) { onClick_ = std::move(handler); }
  // Runs OnClick as a click on the widget does; exceptions go to the caller.
  void Click();

  // Widget() as what it is; none once Qt has deleted it.
  QPushButton* ButtonWidget() const;

private:
  std::string caption_;
  vcl::TNotifyEvent onClick_;
};

}  // namespace forms

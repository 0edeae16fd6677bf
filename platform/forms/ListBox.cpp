// The list box and its items, kept in the QListWidget itself so that every change shows.
#include <QListWidgetItem>
#include <algorithm>
#include <memory>

#include "qvsharedevents/StdCtrls.h"
#include "qvsharedevents/SysUtils.h"

namespace forms {

// A view of the box's widget with no copy of the texts. The widget may be null: Count is then 0,
// so the index checks stop Delete, Get and Put before they dereference it.
class TListBoxStrings : public rtl::TStrings {
public:
  explicit TListBoxStrings(TListBox& box) : box_(box) {}

  int32_t Count() const override { return List() ? List()->count() : 0; }

  int32_t Add(const std::string& text) override {
    if (!box_.Sorted()) return TStrings::Add(text);
    // The place is found before inserting, and the returned index is where the item really landed,
    // not the end of the list.
    int32_t index = SortedPosition(text);
    InsertItem(index, text);
    return index;
  }

  // At the given place even when sorted, as the list box control does.
  void Insert(int32_t index, const std::string& text) override {
    // One more than Count, because inserting right behind the last item is allowed: with 3 items,
    // 0 to 3 are valid.
    CheckIndex(index, Count() + 1);
    InsertItem(index, text);
  }

  void Delete(int32_t index) override {
    CheckIndex(index, Count());
    // takeItem hands ownership to the caller, so the unique_ptr is what frees the item.
    std::unique_ptr<QListWidgetItem> item(List()->takeItem(index));
  }

  void Clear() override {
    if (List()) List()->clear();
  }

  // Puts the items in case-insensitive order, as one change.
  void Sort() {
    // The texts are copied out first because Clear destroys the items; earlier QListWidgetItem
    // pointers are dead afterwards.
    std::vector<std::string> texts;
    for (int32_t i = 0; i < Count(); ++i) texts.push_back(Get(i));
    // Stable, so texts that differ only in case keep their order: b, A, a becomes A, a, b.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
    BeginUpdate();
    Clear();
    // Appends directly instead of through Add, which would search for a position for each text
    // that is already in order.
    for (const auto& text : texts) InsertItem(Count(), text);
    EndUpdate();
  }

protected:
  std::string Get(int32_t index) const override {
    CheckIndex(index, Count());
    return List()->item(index)->text().toStdString();
  }

  void Put(int32_t index, const std::string& text) override {
    CheckIndex(index, Count());
    List()->item(index)->setText(QString::fromStdString(text));
  }

  void SetUpdateState(bool updating) override {
    // Negated because painting is off while an update is in progress.
    if (List()) List()->setUpdatesEnabled(!updating);
  }

private:
  QListWidget* List() const { return box_.ListWidget(); }

  // After the last item that sorts before or equal to `text`.
  int32_t SortedPosition(const std::string& text) const {
    // Binary search that needs the items to be in order already. For "B" in a, b, c: middle 1
    // compares equal, so low becomes 2; middle 2 is greater, so high becomes 2 and the result is
    // 2, behind "b". An empty list gives 0.
    int32_t low = 0;
    int32_t high = Count();
    while (low < high) {
      int32_t middle = low + (high - low) / 2;
      if (rtl::CompareText(Get(middle), text) <= 0) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  void InsertItem(int32_t index, const std::string& text) {
    if (List()) List()->insertItem(index, QString::fromStdString(text));
  }

  TListBox& box_;
};

TListBox::TListBox(vcl::TComponent* owner)
    : TWinControl(owner, std::make_unique<QListWidget>()), items_(std::make_unique<TListBoxStrings>(*this)) {
  QListWidget* list = ListWidget();
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // A standard list box clips long lines and scrolls only up and down.
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setTextElideMode(Qt::ElideNone);
  // Needs the widget, which the base constructor has received by now.
  WatchItemTips();
}

// Defined here because the header only declares TListBoxStrings, and unique_ptr needs the complete
// type to delete it.
TListBox::~TListBox() = default;

const vcl::TPropertyTable& TListBox::Properties() const {
  using C = TListBox;
  static const vcl::TPropertyTable table(
      TWinControl::Properties(),
      {
          vcl::IntegerProperty<C, int32_t>(
              "ItemHeight", [](const C& c) { return c.ItemHeight(); }, [](C& c, int32_t v) { c.SetItemHeight(v); }),
          vcl::StringListProperty<C>(
              "Items", [](const C& c) -> const rtl::TStrings& { return c.Items(); },
              [](C& c, const rtl::TStrings& v) { c.SetItems(v); }),
          vcl::BoolProperty<C>(
              "Sorted", [](const C& c) { return c.Sorted(); }, [](C& c, bool v) { c.SetSorted(v); }, false),
      });
  return table;
}

rtl::TStrings& TListBox::Items() { return *items_; }
const rtl::TStrings& TListBox::Items() const { return *items_; }

void TListBox::SetItems(const rtl::TStrings& source) { items_->Assign(source); }

void TListBox::SetSorted(bool value) {
  if (value == sorted_) return;
  sorted_ = value;
  // sorted_ is already true here. Switching off leaves the items in their present order.
  if (sorted_) items_->Sort();
}

int32_t TListBox::ItemIndex() const {
  QListWidget* list = ListWidget();
  if (list == nullptr) return -1;
  // Asks for the selection, not the current row, since Qt can have a current item that is not
  // selected.
  const QList<QListWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->row(selected.first());
}

void TListBox::SetItemIndex(int32_t value) {
  QListWidget* list = ListWidget();
  if (list == nullptr) return;
  if (value < 0 || value >= list->count()) {
    // Any value out of range means no selection. Both calls are made because Qt tracks the current
    // item and the selection separately.
    list->setCurrentItem(nullptr);
    list->clearSelection();
    return;
  }
  list->setCurrentRow(value);
}

int32_t TListBox::FindStringExact(std::string_view text) const {
  for (int32_t i = 0; i < items_->Count(); ++i)
    if (rtl::SameText(items_->Strings(i), text)) return i;
  return -1;
}

QListWidget* TListBox::ListWidget() const { return static_cast<QListWidget*>(Widget()); }

}  // namespace forms

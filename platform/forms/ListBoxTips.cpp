// What a list box shows of an item beyond its line: the whole text of a clipped item in
// its tooltip, and the whole text an item was added with in its tooltip and, on a
// double-click, in a window of its own. Tooltips of such texts show only their beginning:
// laying out megabytes for a tooltip would stall the window.
#include <QEvent>
#include <QHelpEvent>
#include <QListWidgetItem>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolTip>

#include "qvsharedevents/StdCtrls.h"

namespace forms {
namespace {

constexpr int kWholeTextRole = Qt::UserRole + 1;
constexpr qsizetype kMostTipCharacters = 2000;
// The padding a row has around its text.
constexpr int kRowPadding = 6;

QString TipOf(const QString& whole) {
  if (whole.size() <= kMostTipCharacters) return whole;
  return whole.left(kMostTipCharacters) + QString::fromUtf8("\u2026\n(double-click to see all of it)");
}

class ItemTips : public QObject {
public:
  explicit ItemTips(QListWidget& list) : list_(list) {
    list.viewport()->installEventFilter(this);
    connect(&list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { ShowWhole(*item); });
  }
  ~ItemTips() override { delete window_.data(); }

  QWidget* Window() const { return window_.data(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return QObject::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QListWidgetItem* item = list_.itemAt(help->pos());
    if (item == nullptr) return false;
    const QVariant whole = item->data(kWholeTextRole);
    const bool clipped = list_.fontMetrics().horizontalAdvance(item->text()) + kRowPadding > list_.viewport()->width();
    // An item that shows all of itself has the list box's hint.
    if (!whole.isValid() && !clipped) return false;
    QToolTip::showText(help->globalPos(), TipOf(whole.isValid() ? whole.toString() : item->text()), &list_);
    return true;
  }

private:
  void ShowWhole(const QListWidgetItem& item) {
    const QVariant whole = item.data(kWholeTextRole);
    if (!whole.isValid()) return;
    delete window_.data();
    auto* view = new QPlainTextEdit(list_.window());
    view->setWindowFlag(Qt::Window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setWindowTitle(item.text());
    view->setPlainText(whole.toString());
    view->resize(640, 400);
    view->show();
    window_ = view;
  }

  QListWidget& list_;
  QPointer<QPlainTextEdit> window_;
};

}  // namespace

void TListBox::WatchItemTips() { itemTips_ = std::make_unique<ItemTips>(*ListWidget()); }

int32_t TListBox::AddWithWholeText(const std::string& text, const std::string& wholeText) {
  const int32_t index = Items().Add(text);
  ListWidget()->item(index)->setData(kWholeTextRole, QString::fromStdString(wholeText));
  return index;
}

std::string TListBox::WholeText(int32_t index) const {
  std::string text = Items().Strings(index);  // raises for an index out of range
  const QVariant whole = ListWidget()->item(index)->data(kWholeTextRole);
  return whole.isValid() ? whole.toString().toStdString() : text;
}

QWidget* TListBox::WholeTextWindow() const { return static_cast<ItemTips&>(*itemTips_).Window(); }

}  // namespace forms

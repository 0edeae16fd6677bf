/*
 * Implements the group box and the push button as thin wrappers around Qt widgets that are created
 * in the constructors and handed to TWinControl. Captions are stored in the control and passed on
 * to the widget if there is one, so reading a caption never asks Qt. The property tables are
 * static and take the control as an argument, so one table serves all instances of a class.
 */
#include "qvsharedevents/StdCtrls.h"

#include "qvsharedevents/Application.h"

namespace forms {

TGroupBox::TGroupBox(vcl::TComponent* owner) : TWinControl(owner, std::make_unique<QGroupBox>()) {}

const vcl::TPropertyTable& TGroupBox::Properties() const {
  using C = TGroupBox;
  static const vcl::TPropertyTable table(
      TWinControl::Properties(),
      {vcl::StringProperty<C>(
          "Caption", [](const C& c) { return c.Caption(); }, [](C& c, const std::string& v) { c.SetCaption(v); })});
  return table;
}

void TGroupBox::SetCaption(const std::string& value) {
  caption_ = value;
  if (auto* box = GroupBoxWidget()) box->setTitle(QString::fromStdString(value));
}

QGroupBox* TGroupBox::GroupBoxWidget() const { return static_cast<QGroupBox*>(Widget()); }

TButton::TButton(vcl::TComponent* owner) : TWinControl(owner, std::make_unique<QPushButton>()) {
  // The widget is also the context object, so the connection ends with it. Guarded keeps an
  // exception from OnClick from passing through Qt's signal code and sends it to the application's
  // handler.
  QObject::connect(ButtonWidget(), &QPushButton::clicked, ButtonWidget(),
                   [this] { Application().Guarded([this] { Click(); }); });
}

const vcl::TPropertyTable& TButton::Properties() const {
  using C = TButton;
  static const vcl::TPropertyTable table(
      TWinControl::Properties(),
      {
          vcl::StringProperty<C>(
              "Caption", [](const C& c) { return c.Caption(); }, [](C& c, const std::string& v) { c.SetCaption(v); }),
          vcl::EventProperty<C, void(vcl::TComponent&)>(
              "OnClick", "TNotifyEvent", [](const C& c) { return static_cast<bool>(c.OnClick()); },
              [](C& c, vcl::TNotifyEvent handler) { c.SetOnClick(std::move(handler)); }),
      });
  return table;
}

void TButton::SetCaption(const std::string& value) {
  caption_ = value;
  if (auto* button = ButtonWidget()) button->setText(QString::fromStdString(value));
}

void TButton::Click() {
  // A button without a handler ignores the click.
  if (onClick_) onClick_(*this);
}

QPushButton* TButton::ButtonWidget() const { return static_cast<QPushButton*>(Widget()); }

}  // namespace forms

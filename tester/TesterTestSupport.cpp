/*
 * Drives a tester window and child programs for the tests. Waiting goes through WaitUntil, which
 * runs a Qt event loop, so the window goes on working while a test waits for a list line, an
 * enabled button or a child's output. TesterWindow finds components by name and sends mouse clicks
 * to their widgets, while Program collects a child's output lines, which RegistrationWatch
 * searches for registrations.
 */
#include "tester/TesterTestSupport.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "qvsharedevents/Application.h"
#include "tests/support/QvTestProcess.h"

namespace testertest {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  // A condition that already holds returns at once, without running any events.
  if (condition()) return true;
  QEventLoop loop;
  bool met = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition()) {
      met = true;
      loop.quit();
    }
  });
  // With the loop as its context, the deadline timer is dropped if the loop is destroyed before it
  // fires.
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  // One last check, for a condition that came true between the last poll and the deadline.
  return met || condition();
}

std::optional<std::vector<std::string>> MatchWhole(const std::string& pattern, const std::string& text) {
  QRegularExpression expression(QRegularExpression::anchoredPattern(QString::fromStdString(pattern)));
  QRegularExpressionMatch match = expression.match(QString::fromStdString(text));
  if (!match.hasMatch()) return std::nullopt;
  std::vector<std::string> groups;
  // Group 0, the whole match, is left out; a group that took no part gives an empty string, so
  // positions stay fixed.
  for (int i = 1; i <= expression.captureCount(); ++i) groups.push_back(match.captured(i).toStdString());
  return groups;
}

// ---------------------------------------------------------------------------------------

TesterWindow::TesterWindow()
    : form_(&vcl::TComponent::Create<tester::TForm1>(forms::Application())), widget_(form_->Widget()) {
  form_->Show();
}

TesterWindow::~TesterWindow() {
  // After a Shutdown the form has already been destroyed and form_ dangles. Gone() can tell
  // because the QPointer clears itself with the widget.
  if (!Gone()) forms::Application().FreeComponent(*form_);
}

tester::TForm1& TesterWindow::Form() const {
  if (Gone()) throw std::logic_error("the tester window is gone");
  return *form_;
}

std::string TesterWindow::Caption() const { return Form().Caption(); }

vcl::TComponent& TesterWindow::Component(const std::string& name) const {
  vcl::TComponent* component = Form().FindComponent(name);
  if (component == nullptr) throw std::logic_error("no component " + name);
  return *component;
}

QWidget* TesterWindow::Widget(const std::string& controlName) const {
  auto* control = dynamic_cast<forms::TControl*>(&Component(controlName));
  if (control == nullptr) throw std::logic_error(controlName + " is not a control");
  return control->Widget();
}

std::vector<std::string> TesterWindow::Lines(const std::string& listName) const {
  // A vanished window reads as an empty list, so a WaitForLine under way runs to its deadline
  // instead of throwing out of a timer callback.
  if (Gone()) return {};
  const rtl::TStrings& items = dynamic_cast<forms::TListBox&>(Component(listName)).Items();
  std::vector<std::string> lines;
  for (int32_t i = 0; i < items.Count(); ++i) lines.push_back(items.Strings(i));
  return lines;
}

bool TesterWindow::HasLine(const std::string& listName, const std::string& line) const {
  std::vector<std::string> lines = Lines(listName);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool TesterWindow::WaitForLine(const std::string& listName, const std::string& line) const {
  return WaitUntil([&] { return HasLine(listName, line); });
}

void TesterWindow::Select(const std::string& listName, const std::string& item) const {
  auto* list = qobject_cast<QListWidget*>(Widget(listName));
  if (list == nullptr) throw std::logic_error(listName + " is not a list");
  QList<QListWidgetItem*> found = list->findItems(QString::fromStdString(item), Qt::MatchExactly);
  // The text must be found exactly once: with duplicates it would be unclear which item to click.
  if (found.size() != 1) throw std::logic_error(listName + " does not show " + item + " once");
  // Scrolling comes first because the click goes to a viewport position, and an item scrolled out
  // of view lies outside the viewport.
  list->scrollToItem(found.front());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
}

void TesterWindow::Click(const std::string& buttonName) const {
  auto* button = qobject_cast<QAbstractButton*>(Widget(buttonName));
  if (button == nullptr) throw std::logic_error(buttonName + " is not a button");
  // A speed button follows its action, which updates when the loop goes idle: as a user
  // does, wait until it shows itself enabled.
  if (!WaitUntil([&] { return button->isEnabled(); })) throw std::logic_error(buttonName + " stays disabled");
  QTest::mouseClick(button, Qt::LeftButton);
}

// ---------------------------------------------------------------------------------------

// The child inherits this process's environment: its private object directory and the
// offscreen platform.
Program::Program(const std::string& name, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment)
    : child_(name, arguments, environment) {}

bool Program::WaitForExit(int timeoutMs) {
  return WaitUntil([&] { return !Running(); }, timeoutMs);
}

// Takes whatever lines are ready, without waiting, and appends them to those kept from earlier
// calls. The reference is to the member, so a later call can add to the list a caller is holding.
const std::vector<std::string>& Program::Lines() {
  while (std::optional<std::string> line = child_.ReadLine(0)) lines_.push_back(std::move(*line));
  return lines_;
}

std::string Program::WaitForLineStartingWith(const std::string& prefix, int timeoutMs) {
  std::string found;
  WaitUntil(
      [&] {
        // The search starts at the first line ever collected, so a line printed before this call
        // counts, and the earliest match wins.
        for (const std::string& line : Lines())
          if (line.rfind(prefix, 0) == 0) {
            found = line;
            return true;
          }
        return false;
      },
      timeoutMs);
  return found;
}

// ---------------------------------------------------------------------------------------

RegistrationWatch::RegistrationWatch() : watch_("qvse", {"watch", kNamespace}) {
  // Returning only after "ready " lets a test start its testers knowing that the watch is running.
  if (watch_.WaitForLineStartingWith("ready ").empty()) throw std::runtime_error("qvse watch did not start");
}

bool RegistrationWatch::WaitForTester(int number) {
  // The closing quote ends the number, so waiting for tester 1 is not satisfied by "Producer 12".
  std::string producer = "\"Producer " + std::to_string(number) + "\" producer";
  std::string listener = "\"Listener " + std::to_string(number) + "\" listener";
  auto registered = [&](const std::string& name) {
    const std::vector<std::string>& lines = watch_.Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind("registered subject ", 0) == 0 && line.find(name) != std::string::npos;
    });
  };
  // Producer and listener register separately and in either order, so both are looked for among
  // all lines so far.
  return WaitUntil([&] { return registered(producer) && registered(listener); });
}

}  // namespace testertest

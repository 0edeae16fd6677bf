#include "qvsharedevents/Application.h"

#include <QAbstractEventDispatcher>
#include <QHelpEvent>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QToolTip>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "qvsharedevents/ActnList.h"
#include "qvsharedevents/Win32.h"

namespace forms {

namespace {

// Ties Qt's loop to the application object: the thread's hidden-window messages are
// dispatched as they arrive, actions update when the loop is about to wait, and hints
// stay up for the application's hint hide pause.
class LoopConnection : public QObject {
public:
  LoopConnection(TApplication& application, QObject* parent)
      : QObject(parent), messages_(win32::MessageQueueFd(), QSocketNotifier::Read) {
    connect(&messages_, &QSocketNotifier::activated, this,
            [&application] { application.Guarded([] { win32::DispatchMessages(); }); });
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [&application] { application.UpdateActions(); });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (!widget->toolTip().isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), widget->toolTip(), widget, QRect(),
                           Application().HintHidePause());
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  QSocketNotifier messages_;
};

}  // namespace

TApplication::TApplication() : vcl::TComponent(nullptr) {}

TApplication::~TApplication() {
  // The forms' widgets need the QApplication.
  DestroyComponents();
  ownApplication_.reset();
}

void TApplication::Initialize() {
  if (QCoreApplication::instance() == nullptr)
    ownApplication_ = std::make_unique<QApplication>(ownArgumentCount_, ownArguments_);
  ConnectLoop();
}

void TApplication::Initialize(int& argc, char** argv) {
  if (QCoreApplication::instance() == nullptr) ownApplication_ = std::make_unique<QApplication>(argc, argv);
  ConnectLoop();
}

void TApplication::ConnectLoop() {
  if (loopConnection_) return;
  // The main form decides when the program ends, not the last window.
  QApplication::setQuitOnLastWindowClosed(false);
  auto* connection = new LoopConnection(*this, QCoreApplication::instance());  // a child of the QApplication
  QCoreApplication::instance()->installEventFilter(connection);
  loopConnection_ = connection;
  win32::SetApplicationExceptionHandler(
      [](const std::exception& error) { Application().HandleExceptionSafely(error); });
}

void TApplication::SetTitle(const std::string& value) { title_ = value; }

int TApplication::Run() {
  Initialize();
  int code = 0;
  if (mainForm_ != nullptr && !terminated_) {
    mainForm_->Show();
    code = QApplication::exec();
  }
  while (ComponentCount() > 0) FreeComponent(Components(ComponentCount() - 1));
  releasedForms_.clear();
  ownApplication_.reset();
  return code;
}

void TApplication::Terminate() {
  terminated_ = true;
  // Leaves every running loop once the event being handled now returns; before the loop
  // runs, Run sees the flag.
  if (QCoreApplication::instance() != nullptr) QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::UpdateActions() {
  // An update that runs a loop of its own (a message box) must not start another pass.
  if (updatingActions_) return;
  updatingActions_ = true;
  const std::vector<TAction*> actions = actions_;
  for (TAction* action : actions) {
    if (std::find(actions_.begin(), actions_.end(), action) == actions_.end()) continue;  // freed meanwhile
    if (action->IsDesigning() || action->IsLoading()) continue;
    Guarded([action] { action->Update(); });
  }
  updatingActions_ = false;
}

void TApplication::HandleException(const std::exception& error) {
  if (onException_) {
    onException_(error);
    return;
  }
  std::string message = error.what();
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  if (QCoreApplication::instance() == nullptr) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return;
  }
  QMessageBox::critical(nullptr, QString::fromStdString(title_), QString::fromStdString(message));
}

void TApplication::HandleExceptionSafely(const std::exception& error) noexcept {
  try {
    HandleException(error);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n%s\n", error.what(), failure.what());
  } catch (...) {
    std::fprintf(stderr, "%s\n", error.what());
  }
}

void TApplication::HandleUnknownException() noexcept {
  HandleExceptionSafely(std::runtime_error("Unknown exception in an event handler"));
}

void TApplication::LeaveHandler() noexcept {
  if (--handlerDepth_ == 0 && !releasedForms_.empty()) ScheduleFreeReleasedForms();
}

void TApplication::AddAction(TAction& action) { actions_.push_back(&action); }

void TApplication::RemoveAction(TAction& action) {
  actions_.erase(std::remove(actions_.begin(), actions_.end(), &action), actions_.end());
}

void TApplication::ReleaseForm(TForm& form) {
  if (std::find(releasedForms_.begin(), releasedForms_.end(), &form) == releasedForms_.end())
    releasedForms_.push_back(&form);
  ScheduleFreeReleasedForms();
}

void TApplication::ScheduleFreeReleasedForms() {
  if (freeScheduled_ || QCoreApplication::instance() == nullptr) return;
  freeScheduled_ = true;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this] {
        freeScheduled_ = false;
        FreeReleasedForms();
      },
      Qt::QueuedConnection);
}

void TApplication::FreeReleasedForms() {
  // Inside a handler (a loop it runs, a message box): the last handler to return
  // schedules this again.
  if (handlerDepth_ > 0) return;
  while (!releasedForms_.empty()) {
    TForm* form = releasedForms_.back();
    releasedForms_.pop_back();
    form->Owner()->FreeComponent(*form);
  }
}

void TApplication::FormDestroyed(TForm& form) {
  releasedForms_.erase(std::remove(releasedForms_.begin(), releasedForms_.end(), &form), releasedForms_.end());
  if (mainForm_ == &form) mainForm_ = nullptr;
}

TApplication& Application() {
  static TApplication application;
  return application;
}

}  // namespace forms

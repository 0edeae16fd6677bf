// TApplication, the one application object of the process: its title, hints, exception
// handler, forms and message loop.
#pragma once

#include <QApplication>
#include <QPointer>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvsharedevents/Components.h"
#include "qvsharedevents/Forms.h"

namespace forms {

class TAction;

// The handler of an exception that left an event handler.
using TExceptionEvent = std::function<void(const std::exception& error)>;

// Everything here runs on the main thread. Initialize connects the loop: the thread's
// hidden-window messages are dispatched from Qt's loop as they arrive, and every
// action's OnUpdate runs when the loop is about to wait (the idle moment).
class TApplication : public vcl::TComponent {
public:
  TApplication();
  ~TApplication() override;

  // Not a stored form's class: the application is never read or written.
  std::string ClassName() const override { return "TApplication"; }

  // Creates the QApplication when none exists yet (the no-argument form with the program
  // name "qv"); idempotent.
  void Initialize();
  void Initialize(int& argc, char** argv);

  // The title of the default exception message box.
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& value);
  // How long a hint stays visible, in milliseconds.
  int32_t HintHidePause() const { return hintHidePause_; }
  void SetHintHidePause(int32_t value) { hintHidePause_ = value; }

  // Creates a form owned by the application; the first one created is the main form.
  template <class T>
  T& CreateForm() {
    T& form = vcl::TComponent::Create<T>(*this);
    if (mainForm_ == nullptr) mainForm_ = &form;
    return form;
  }
  // None before the first CreateForm.
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form and runs the loop until it closes, then destroys the forms and,
  // when Initialize created it, the QApplication: the program's last act. Returns the
  // loop's exit code.
  int Run();
  // Ends the loop once the handler running now has returned (at once when none runs).
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Handles every pending event, posted ones included, without waiting.
  void ProcessMessages();
  // Runs every action's OnUpdate now; the loop does so whenever it goes idle.
  void UpdateActions();

  // Replaces the default handling of exceptions that leave event handlers (a message box
  // titled with the application's title); none restores the default.
  void SetOnException(TExceptionEvent handler) { onException_ = std::move(handler); }
  const TExceptionEvent& OnException() const { return onException_; }
  void HandleException(const std::exception& error);

  // Runs `handler`; an exception leaving it goes to HandleException. For every callback
  // that Qt's loop makes into this program's code.
  // Forms released meanwhile are destroyed once the outermost such callback has returned.
  template <class F>
  void Guarded(F&& handler) noexcept {
    EnterHandler();
    try {
      handler();
    } catch (const std::exception& error) {
      HandleExceptionSafely(error);
    } catch (...) {
      HandleUnknownException();
    }
    LeaveHandler();
  }

private:
  friend class TAction;
  friend class TForm;
  void AddAction(TAction& action);
  void RemoveAction(TAction& action);
  void ReleaseForm(TForm& form);
  void FormDestroyed(TForm& form);
  void FreeReleasedForms();
  void ScheduleFreeReleasedForms();
  void ConnectLoop();
  void EnterHandler() noexcept { ++handlerDepth_; }
  void LeaveHandler() noexcept;
  void HandleExceptionSafely(const std::exception& error) noexcept;
  void HandleUnknownException() noexcept;

  std::unique_ptr<QApplication> ownApplication_;
  char ownProgramName_[3] = "qv";
  char* ownArguments_[2] = {ownProgramName_, nullptr};
  int ownArgumentCount_ = 1;
  // The QObject that ties the loop to this object; it lives as a child of the QApplication.
  QPointer<QObject> loopConnection_;
  int32_t handlerDepth_ = 0;
  std::vector<TForm*> releasedForms_;
  bool freeScheduled_ = false;
  std::string title_;
  int32_t hintHidePause_ = 2500;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool updatingActions_ = false;
  std::vector<TAction*> actions_;
  TExceptionEvent onException_;
};

// The program's one application, created on first use and destroyed at exit.
TApplication& Application();

}  // namespace forms

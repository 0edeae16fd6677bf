// What the tester tests share: a wait that runs the Qt loop until a condition holds, the
// tester window in the test's own process driven through its widgets, and programs (other
// testers, qvse) started beside it in the test's private object namespace.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qvsharedevents/StdCtrls.h"
#include "tester/testQvSharedEvents1.h"
#include "tests/support/QvTestProcess.h"

namespace testertest {

inline constexpr char kNamespace[] = "Qv/QvSharedEvents/Test";
inline constexpr int kDeadlineMs = 20000;

// Runs a real event loop (so that actions update when it goes idle and deferred
// deletions run, as in the program) until `condition` holds; false at the deadline.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kDeadlineMs);

// The captured groups when the regular expression `pattern` matches the whole of `text`.
std::optional<std::vector<std::string>> MatchWhole(const std::string& pattern, const std::string& text);

// A tester window of this process, owned by the application as the program's is, and
// shown. A received Shutdown releases it; otherwise it is destroyed with this object.
class TesterWindow {
public:
  TesterWindow();
  ~TesterWindow();
  TesterWindow(const TesterWindow&) = delete;
  TesterWindow& operator=(const TesterWindow&) = delete;

  // The window has been destroyed (released after a Shutdown).
  bool Gone() const { return widget_.isNull(); }
  tester::TForm1& Form() const;
  std::string Caption() const;

  vcl::TComponent& Component(const std::string& name) const;
  QWidget* Widget(const std::string& controlName) const;
  std::vector<std::string> Lines(const std::string& listName) const;
  bool HasLine(const std::string& listName, const std::string& line) const;
  // Waits until the list holds the line.
  bool WaitForLine(const std::string& listName, const std::string& line) const;

  // Clicks the item of the list box that shows `item`.
  void Select(const std::string& listName, const std::string& item) const;
  // Clicks a push button or speed button once it is enabled.
  void Click(const std::string& buttonName) const;

private:
  tester::TForm1* form_;
  QPointer<QWidget> widget_;
};

// A program of the build's bin folder, started in this test's object namespace with the
// offscreen platform; its output lines are collected whenever they are asked for. Killed
// if still running at the end. Started with posix_spawn rather than QProcess: Qt's
// vfork-like clone runs the child's first steps on this thread's memory, and under
// ThreadSanitizer they leave the thread's locks unseen for the rest of the run.
class Program {
public:
  // environment: "NAME=value" entries in place of inherited ones (another object
  // namespace, for a program that stands for another machine).
  Program(const std::string& name, const std::vector<std::string>& arguments = {},
          const std::vector<std::string>& environment = {});

  bool WaitForExit(int timeoutMs = kDeadlineMs);
  // Ends the program at once, as a crash would, and reaps it.
  void Kill() {
    child_.Kill(9);
    child_.Wait();
  }
  bool Running() const { return !child_.Ended(); }
  // Exit code of a program that has exited, or 128 + the number of the signal that ended it.
  int ExitCode() const { return child_.Wait(); }

  // Waits for an output line that starts with `prefix`; returns it, or "" at the deadline.
  std::string WaitForLineStartingWith(const std::string& prefix, int timeoutMs = kDeadlineMs);
  const std::vector<std::string>& Lines();

private:
  mutable qvtest::ChildProcess child_;
  std::vector<std::string> lines_;
};

inline Program StartTester() { return Program("testQvSharedEvents"); }

// Waits, through a qvse watch started before it, until the testers of the given numbers
// have registered their renamed producers and listeners.
class RegistrationWatch {
public:
  RegistrationWatch();
  bool WaitForTester(int number);
  Program& Watch() { return watch_; }

private:
  Program watch_;
};

}  // namespace testertest

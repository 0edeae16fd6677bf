// For the tests of the forms: running Qt's real loop until a condition holds.
#pragma once

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace formstest {

// Runs a real event loop (one that waits, so the application's idle work happens) until
// `done` holds, checked each time the loop is about to wait; false when `timeoutMs`
// passes first.
inline bool RunLoopUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  if (done()) return true;
  QEventLoop loop;
  bool timedOut = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
    if (done()) loop.quit();
  });
  deadline.start(timeoutMs);
  loop.exec();
  return !timedOut || done();
}

}  // namespace formstest

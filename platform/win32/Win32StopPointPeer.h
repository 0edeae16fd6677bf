// For the helper programs of crash tests: one armed stop point per process. Reaching it
// prints "stopped <point>" on stdout and stops the process (SIGSTOP), so that the test
// reads the line and kills the process exactly there. Every point reached is also
// counted, so that a test can tell how often a process passed one (a loop that spins).
#pragma once

#include <csignal>
#include <iostream>
#include <map>
#include <string>

#include "platform/win32/Win32StopPoint.h"
#ifdef _WIN32
#include <process.h>

#include "platform/win32/Win32Api.h"
#include "tests/support/QvTestProcess.h"
#endif

namespace qvtest {

inline std::string& ArmedStopPoint() {
  static std::string point;
  return point;
}

inline std::map<std::string, long>& StopPointCounts() {
  static std::map<std::string, long> counts;
  return counts;
}

// Each arming stops once, so a process continued there (SIGCONT) runs on freely.
inline void StopAtArmedPoint(const char* point) {
  ++StopPointCounts()[point];
  if (ArmedStopPoint() != point) return;
  ArmedStopPoint().clear();
  std::cout << "stopped " << point << std::endl;
#ifdef _WIN32
  // No SIGSTOP: this thread tells the test through the events that ChildProcess made and
  // waits to be let go (or killed) there.
  const long self = _getpid();
  win32::HANDLE stopped =
      win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, qvtest::StoppedEventName(self).c_str());
  win32::HANDLE go = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, qvtest::ContinueEventName(self).c_str());
  win32::SetEvent(stopped);
  win32::WaitForSingleObject(go, win32::INFINITE);
  win32::CloseHandle(go);
  win32::CloseHandle(stopped);
#else
  std::raise(SIGSTOP);
#endif
}

// Counts the points reached from now on, without stopping anywhere.
inline void CountStopPoints() { win32::SetStopPointHandler(&StopAtArmedPoint); }

inline void ArmStopPoint(const std::string& point) {
  ArmedStopPoint() = point;
  CountStopPoints();
}

// How often the process reached the point since CountStopPoints or ArmStopPoint.
inline long StopPointCount(const std::string& point) {
  const auto found = StopPointCounts().find(point);
  return found == StopPointCounts().end() ? 0 : found->second;
}

}  // namespace qvtest

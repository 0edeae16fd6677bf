// For the helper programs of crash tests: one armed stop point per process. Reaching it
// prints "stopped <point>" on stdout and stops the process (SIGSTOP), so that the test
// reads the line and kills the process exactly there.
#pragma once

#include <csignal>
#include <iostream>
#include <string>

#include "platform/win32/Win32StopPoint.h"

namespace qvtest {

inline std::string& ArmedStopPoint() {
  static std::string point;
  return point;
}

// Each arming stops once, so a process continued there (SIGCONT) runs on freely.
inline void StopAtArmedPoint(const char* point) {
  if (ArmedStopPoint() != point) return;
  ArmedStopPoint().clear();
  std::cout << "stopped " << point << std::endl;
  std::raise(SIGSTOP);
}

inline void ArmStopPoint(const std::string& point) {
  ArmedStopPoint() = point;
  win32::SetStopPointHandler(&StopAtArmedPoint);
}

}  // namespace qvtest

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
  std::raise(SIGSTOP);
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

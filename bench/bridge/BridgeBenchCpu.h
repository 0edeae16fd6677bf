// CPU time that a process spent, from /proc: the whole process and its main thread, the
// rest being its other threads (a bridge's network thread, its managers' threads).
#pragma once

#include <sys/types.h>

namespace qvbench {

struct TCpuTime {
  double ProcessNs = 0;     // every thread, user and system time
  double MainThreadNs = 0;  // the thread whose id is the process's
  TCpuTime operator-(const TCpuTime& earlier) const {
    return {ProcessNs - earlier.ProcessNs, MainThreadNs - earlier.MainThreadNs};
  }
  TCpuTime& operator+=(const TCpuTime& more) {
    ProcessNs += more.ProcessNs;
    MainThreadNs += more.MainThreadNs;
    return *this;
  }
};

// Raises when the process's stat files cannot be read (it has ended).
TCpuTime CpuTimeOf(pid_t pid);

}  // namespace qvbench

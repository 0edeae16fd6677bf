// Where the processes of a benchmark run: each pinned to a core of its own, or wherever
// the scheduler puts them. Two processes that wake each other in turns are fastest on
// cores of their own for some transports and side by side for others, so each side of
// a comparison is measured both ways.
#pragma once

#include <sys/types.h>

#include <vector>

namespace qvbench {

// Pins every thread of `pid` to `cpu`, or lets it run on every core when `cpu` is
// negative. Threads started later inherit their starter's placement. False when a
// thread could not be moved (the process has ended).
bool PlaceProcess(pid_t pid, int cpu);

// Pins processes[i] to cpus[i] (pinned) or frees them all; raises when one fails.
void PlaceProcesses(const std::vector<pid_t>& processes, const std::vector<int>& cpus, bool pinned);

// Cores for `count` processes, spread over the machine and away from core 0, which
// takes most interrupts.
std::vector<int> SpreadCores(int count);

}  // namespace qvbench

/*
 * Chooses cores for processes and applies them through the Linux affinity calls, or lets the
 * processes run on every core again.
 */
#include "bench/peers/PeersPin.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace qvbench {

bool PlaceProcess(pid_t pid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  // A negative cpu selects all cores; one past the last leaves the set empty, which the kernel
  // rejects.
  for (long core = 0; core < cores; ++core)
    if (cpu < 0 || core == cpu) CPU_SET(size_t(core), &set);
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(tasks.c_str()), closedir);
  if (!dir) return false;
  bool placed = true;
  // Affinity belongs to a thread, so each existing one is set, even after another has failed.
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    placed = sched_setaffinity(pid_t(std::atoi(entry->d_name)), sizeof set, &set) == 0 && placed;
  }
  return placed;
}

void PlaceProcesses(const std::vector<pid_t>& processes, const std::vector<int>& cpus, bool pinned) {
  for (size_t i = 0; i < processes.size(); ++i)
    if (!PlaceProcess(processes[i], pinned ? cpus.at(i) : -1))
      throw std::runtime_error("cannot place process " + std::to_string(processes[i]));
}

std::vector<int> SpreadCores(int count) {
  const int cores = int(sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<int> cpus;
  // Steps by two and leaves core 0 out when there are others: 8 cores give 1, 3, 5, 7, 2, 4, 6,
  // then 1 again.
  for (int i = 0; i < count; ++i) cpus.push_back(cores > 1 ? 1 + (i * 2) % (cores - 1) : 0);
  return cpus;
}

}  // namespace qvbench

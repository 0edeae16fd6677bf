#include "bench/bridge/BridgeBenchCpu.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace qvbench {

namespace {

// utime + stime of a stat file, in ns. The fields after the command name, which is in
// parentheses and may hold blanks, start with the state (field 3); utime is field 14.
double StatCpuNs(const std::string& path) {
  std::ifstream file(path);
  const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const size_t name = stat.rfind(')');
  if (name == std::string::npos) throw std::runtime_error("cannot read " + path);
  std::istringstream fields(stat.substr(name + 1));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system)) throw std::runtime_error("no CPU times in " + path);
  static const double nsPerTick = 1e9 / double(sysconf(_SC_CLK_TCK));
  return double(user + system) * nsPerTick;
}

}  // namespace

TCpuTime CpuTimeOf(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  return {StatCpuNs(proc + "/stat"), StatCpuNs(proc + "/task/" + std::to_string(pid) + "/stat")};
}

}  // namespace qvbench

#include "bench/bridge/BridgeBenchSites.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace qvbench {

namespace {

// How often a wait for a line of the bridge looks at its file again.
constexpr auto kLinePoll = std::chrono::milliseconds(2);

}  // namespace

TScratchFolder::TScratchFolder(const std::string& parent, const std::string& prefix) {
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make the folder " + pattern);
  path_ = pattern;
}

TScratchFolder::~TScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TBridgeProcess::TBridgeProcess(const std::string& site, const std::string& objects, const std::string& nameSpace,
                               const std::string& brokerUrl, std::string log)
    : log_(std::move(log)) {
  // The shell execs the bridge, so the process is the bridge itself (its CPU time is read
  // by pid).
  const std::vector<std::string> args{"-c",
                                      "exec \"$0\" \"$@\" >>\"$LOG\" 2>&1",
                                      qvtest::PeerPath("qvse"),
                                      "bridge",
                                      nameSpace,
                                      "--broker",
                                      brokerUrl,
                                      "--site",
                                      site,
                                      "--json"};
  process_ = std::make_unique<qvtest::ChildProcess>("/bin/sh", args,
                                                    std::vector<std::string>{SiteEnvironment(objects), "LOG=" + log_});
  if (!WaitForLine("announced site " + site))
    throw std::runtime_error("the bridge of site " + site + " did not announce it; its output:\n" + Output());
}

std::string TBridgeProcess::Output() const {
  std::ifstream file(log_, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool TBridgeProcess::WaitForLine(const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::string output = Output();
    if (const size_t found = output.find(text, searched_); found != std::string::npos) {
      const size_t end = output.find('\n', found);
      searched_ = end == std::string::npos ? output.size() : end + 1;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline || process_->Ended()) return false;
    std::this_thread::sleep_for(kLinePoll);
  }
}

size_t TBridgeProcess::CountLines(const std::string& text) const {
  const std::string output = Output();
  size_t count = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
  return count;
}

}  // namespace qvbench

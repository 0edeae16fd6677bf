// Test support for the bridge: sites on one machine, each an object namespace of its own
// with its bridge (qvse bridge, a real process) and its subjects (manager_peer).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "event_service/ManagerTestSupport.h"
#include "tests/support/QvTestProcess.h"

namespace qvtest {

class TestSite {
public:
  TestSite(std::string name, std::string nameSpace)
      : name_(std::move(name)), nameSpace_(std::move(nameSpace)), objects_("/dev/shm/" + UniqueName("qv-site-")) {
    std::filesystem::create_directories(objects_);
  }
  ~TestSite() {
    bridge_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(objects_, ignored);
  }
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  const std::string& Name() const { return name_; }
  std::vector<std::string> Environment() const { return {"QV_WIN32_OBJECT_DIR=" + objects_}; }

  // Starts the site's bridge and waits until it has announced the site.
  void StartBridge(const std::string& brokerUrl, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"bridge", nameSpace_, "--broker", brokerUrl, "--site", name_, "--json"};
    args.insert(args.end(), options.begin(), options.end());
    bridge_ = std::make_unique<ChildProcess>("qvse", args, Environment());
    ASSERT_TRUE(BridgeLine("announced site")) << "the bridge of " << name_ << " did not announce its site";
  }
  ChildProcess& Bridge() { return *bridge_; }
  // The next line of the bridge's output that holds the text.
  std::optional<std::string> BridgeLine(const std::string& text, int timeoutMs = 10000) {
    return bridge_->NextWhere([&](const std::string& line) { return line.find(text) != std::string::npos; }, timeoutMs);
  }
  void KillBridge() {
    bridge_->Kill(9);
    bridge_->Wait();
  }

  // The handle of the subject that the site lists under the name (a proxy, say), once it
  // does; 0 at the deadline.
  uint32_t HandleOf(const std::string& name, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string quoted = " \"" + name + "\"";
    do {
      ChildProcess list("qvse", {"list", nameSpace_}, Environment());
      while (const std::optional<std::string> line = list.ReadLine()) {
        if (!line->ends_with(quoted)) continue;
        return static_cast<uint32_t>(std::stoul(line->substr(0, line->size() - quoted.size())));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
  }

  // Waits until the subject of that name (a proxy, say) monitors the event, as seen by a
  // subject of this site: a proxy registers first and follows its record's events after.
  static bool WaitUntilMonitors(ManagerPeer& seenBy, const std::string& name, const std::string& event,
                                int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      if (seenBy.Command("monitors " + event + " " + name) == "monitors|yes") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  std::unique_ptr<ManagerPeer> Subject(bool isProducer, const std::string& name) {
    return std::make_unique<ManagerPeer>(nameSpace_, isProducer, name, Environment());
  }

private:
  std::string name_;
  std::string nameSpace_;
  std::string objects_;
  std::unique_ptr<ChildProcess> bridge_;
};

}  // namespace qvtest

// Test support for the bridge across networks. A SiteNetwork puts the broker in a network
// namespace of its own and every site in another, each joined to the broker's by a veth
// pair with private addresses (site i: 10.213.i.1 the broker's end, 10.213.i.2 the
// site's), and cuts and heals a site's link with nftables in the site's namespace. The
// namespaces, and with them the links and rules, go when it does, and a later one removes
// what a killed test program left. Where namespaces cannot be made (not root, `ip netns
// add` fails) or QVTEST_LOOPBACK_ONLY is set, everything runs over loopback instead, each
// site still an object namespace of its own; Isolated() tells which.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/BridgeTestSupport.h"
#include "tests/support/QvTestBroker.h"
#include "tests/support/QvTestProcess.h"

namespace qvtest {

inline constexpr char kIp[] = "/usr/sbin/ip";
inline constexpr char kNft[] = "/usr/sbin/nft";
inline constexpr char kMosquittoPub[] = "/usr/bin/mosquitto_pub";
inline constexpr char kMosquittoSub[] = "/usr/bin/mosquitto_sub";

// A program started from words: the first is its path.
inline std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& words,
                                           const std::vector<std::string>& environment = {}) {
  return std::make_unique<ChildProcess>(words.front(), std::vector<std::string>(words.begin() + 1, words.end()),
                                        environment);
}

inline std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

struct CommandResult {
  int Code = -1;       // the exit code, or 128 + the signal
  std::string Output;  // stdout and stderr
};

// Runs a program to its end, killed after timeoutMs.
inline CommandResult RunCommand(const std::vector<std::string>& command, int timeoutMs = 10000,
                                const std::vector<std::string>& environment = {}) {
  const std::unique_ptr<ChildProcess> process =
      Spawn(Joined({"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"}, command), environment);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  CommandResult result;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    const std::optional<std::string> line = left > 0 ? process->ReadLine(static_cast<int>(left)) : std::nullopt;
    if (!line) break;
    result.Output += *line + "\n";
  }
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (!Eventually([&] { return process->Ended(); }, static_cast<int>(std::max<int64_t>(left, 0))))
    process->Kill(SIGKILL);
  result.Code = process->Wait();
  return result;
}

inline void RunChecked(const std::vector<std::string>& command) {
  const CommandResult result = RunCommand(command);
  if (result.Code == 0) return;
  std::string line;
  for (const std::string& word : command) line += (line.empty() ? "" : " ") + word;
  throw std::runtime_error(line + " failed (" + std::to_string(result.Code) + "): " + result.Output);
}

// A network namespace, deleted with the object.
class NetNamespace {
public:
  explicit NetNamespace(std::string name) : name_(std::move(name)) {
    RunChecked({kIp, "netns", "add", name_});
    try {
      RunChecked({kIp, "-n", name_, "link", "set", "lo", "up"});
    } catch (...) {
      Delete(name_);
      throw;
    }
  }
  ~NetNamespace() { Delete(name_); }
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const std::string& Name() const { return name_; }
  // The words that start a program in the namespace.
  std::vector<std::string> Exec() const { return {kIp, "netns", "exec", name_}; }
  void Run(const std::vector<std::string>& command) const { RunChecked(Joined(Exec(), command)); }
  // Runs work on a thread of this program that entered the namespace: the sockets it opens
  // and the programs it starts are in it.
  void Enter(const std::function<void()>& work) const {
    std::exception_ptr failure;
    std::thread([&] {
      const int fd = open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
      const int error = errno;
      if (fd >= 0) close(fd);
      try {
        if (!entered) throw std::runtime_error("cannot enter network namespace " + name_ + ": " + std::strerror(error));
        work();
      } catch (...) {
        failure = std::current_exception();
      }
    }).join();
    if (failure) std::rethrow_exception(failure);
  }

  static void Delete(const std::string& name) { RunCommand({kIp, "netns", "delete", name}); }

private:
  std::string name_;
};

class SiteNetwork {
public:
  explicit SiteNetwork(int sites) {
    if (std::getenv("QVTEST_LOOPBACK_ONLY")) {
      whyNot_ = "QVTEST_LOOPBACK_ONLY is set";
    } else if (geteuid() != 0) {
      whyNot_ = "not root";
    } else {
      try {
        Build(sites);
      } catch (const std::exception& error) {
        sites_.clear();
        broker_.reset();
        whyNot_ = error.what();
      }
    }
    static bool told = false;
    if (!Isolated() && !std::exchange(told, true))
      std::cerr << "[ loopback ] no network namespaces (" << whyNot_
                << "): the sites and the broker share loopback, and what needs namespaces is skipped\n";
  }
  SiteNetwork(const SiteNetwork&) = delete;
  SiteNetwork& operator=(const SiteNetwork&) = delete;

  bool Isolated() const { return broker_ != nullptr; }
  const std::string& WhyNotIsolated() const { return whyNot_; }

  // The words that start a program in the site's network, or none.
  std::vector<std::string> SiteExec(int site) const { return Isolated() ? sites_.at(Index(site))->Exec() : Words{}; }
  std::vector<std::string> BrokerExec() const { return Isolated() ? broker_->Exec() : Words{}; }
  // The broker's address as the site reaches it.
  std::string BrokerAddress(int site) const {
    return Isolated() ? "10.213." + std::to_string(site + 1) + ".1" : "127.0.0.1";
  }
  void InBrokerNetwork(const std::function<void()>& work) const {
    if (Isolated()) broker_->Enter(work);
    else work();
  }

  // Drops every packet between the site and the broker, both ways, until Heal.
  void Cut(int site) const {
    const std::string broker = BrokerAddress(site);
    sites_.at(Index(site))
        ->Run({kNft,
               "add table inet qvcut; "
               "add chain inet qvcut in { type filter hook input priority 0; }; "
               "add chain inet qvcut out { type filter hook output priority 0; }; "
               "add rule inet qvcut in ip saddr " +
                   broker + " drop; add rule inet qvcut out ip daddr " + broker + " drop"});
  }
  void Heal(int site) const { sites_.at(Index(site))->Run({kNft, "delete", "table", "inet", "qvcut"}); }

private:
  using Words = std::vector<std::string>;
  static constexpr char kPrefix[] = "qvnet-";

  static size_t Index(int site) { return static_cast<size_t>(site); }

  void Build(int sites) {
    RemoveLeftovers();
    static int made = 0;
    const std::string prefix = kPrefix + std::to_string(getpid()) + "-" + std::to_string(made++) + "-";
    broker_ = std::make_unique<NetNamespace>(prefix + "broker");
    for (int site = 0; site < sites; ++site) {
      const NetNamespace& mine =
          *sites_.emplace_back(std::make_unique<NetNamespace>(prefix + "site" + std::to_string(site)));
      const std::string net = "10.213." + std::to_string(site + 1) + ".", brokerEnd = "vb" + std::to_string(site);
      RunChecked({kIp, "link", "add", brokerEnd, "netns", broker_->Name(), "type", "veth", "peer", "name", "vs",
                  "netns", mine.Name()});
      broker_->Run({kIp, "addr", "add", net + "1/30", "dev", brokerEnd});
      broker_->Run({kIp, "link", "set", brokerEnd, "up"});
      mine.Run({kIp, "addr", "add", net + "2/30", "dev", "vs"});
      mine.Run({kIp, "link", "set", "vs", "up"});
    }
  }

  // The namespaces of test programs that were killed before they could delete them.
  static void RemoveLeftovers() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ignored)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(kPrefix)) continue;
      const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + std::strlen(kPrefix)));
      if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) NetNamespace::Delete(name);
    }
  }

  std::string whyNot_;
  std::unique_ptr<NetNamespace> broker_;
  std::vector<std::unique_ptr<NetNamespace>> sites_;
};

// A TestBroker in the broker's network, which the sites reach on sitePort of their link.
class NetBroker {
public:
  explicit NetBroker(const SiteNetwork& network, TestBroker::Options options = {}, uint16_t sitePort = 1883)
      : network_(network), sitePort_(sitePort) {
    if (network.Isolated()) options.ExtraConfig = "listener " + std::to_string(sitePort) + "\n" + options.ExtraConfig;
    network.InBrokerNetwork([&] { broker_ = std::make_unique<TestBroker>(std::move(options)); });
  }

  // Its port on the loopback of the broker's network.
  uint16_t Port() const { return broker_->Port(); }
  std::string Url(int site) const {
    return "mqtt://" + network_.BrokerAddress(site) + ":" + std::to_string(network_.Isolated() ? sitePort_ : Port());
  }
  void Kill() { broker_->Kill(); }
  void Restart() {
    network_.InBrokerNetwork([&] { broker_->Restart(); });
  }

  // mosquitto_pub on the broker's loopback: the payload from a file, QoS 1; extra words
  // such as -r or -D publish response-topic T.
  CommandResult Publish(const std::string& topic, const std::string& payload,
                        const std::vector<std::string>& extra = {}) const {
    const std::string file = broker_->Folder() + "/" + UniqueName("payload-");
    std::ofstream(file, std::ios::binary) << payload;
    CommandResult result = RunCommand(Joined(Client(kMosquittoPub, topic), Joined({"-q", "1", "-f", file}, extra)));
    std::filesystem::remove(file);
    return result;
  }
  // The line count times, each a message of its own (mosquitto_pub -l from a pipe).
  CommandResult PublishLines(const std::string& topic, const std::string& line, int count) const {
    return RunCommand(Joined({"/bin/sh", "-c", "count=$1; shift; yes \"$0\" | head -n \"$count\" | exec \"$@\" -q 1 -l",
                              line, std::to_string(count)},
                             Client(kMosquittoPub, topic)));
  }
  // The message retained at the topic, or none.
  std::optional<std::string> Retained(const std::string& topic) const {
    const CommandResult result =
        RunCommand(Joined(Client(kMosquittoSub, topic), {"--retained-only", "-C", "1", "-W", "1"}));
    if (result.Code != 0 || result.Output.empty()) return std::nullopt;
    return result.Output.substr(0, result.Output.size() - 1);
  }
  // A mosquitto_sub that prints every message to the topic as a line, once subscribed.
  std::unique_ptr<ChildProcess> Subscribe(const std::string& topic) const {
    const std::string probe = "qv/probe/" + UniqueName("");
    std::unique_ptr<ChildProcess> client = Spawn(Joined(Client(kMosquittoSub, topic), {"-t", probe, "-q", "1"}));
    EXPECT_TRUE(Heard(*this, probe, *client)) << "mosquitto_sub did not subscribe to " << topic;
    return client;
  }
  // Whether what is published at the topic of from reaches the subscriber to it, tried
  // again until it does or a deadline passes.
  static bool Heard(const NetBroker& from, const std::string& topic, ChildProcess& subscriber) {
    return Eventually([&] {
      from.Publish(topic, "probe");
      return subscriber.NextWhere([](const std::string& line) { return line == "probe"; }, 200).has_value();
    });
  }

private:
  std::vector<std::string> Client(const char* program, const std::string& topic) const {
    return Joined(network_.BrokerExec(),
                  {program, "-V", "mqttv5", "-h", "127.0.0.1", "-p", std::to_string(Port()), "-t", topic});
  }

  const SiteNetwork& network_;
  uint16_t sitePort_;
  std::unique_ptr<TestBroker> broker_;
};

// A site whose bridge runs in the site's network: its own object namespace, and its
// subjects (manager_peer), which need no network.
class NetSite {
public:
  NetSite(const SiteNetwork& network, int index, const std::string& name, const std::string& nameSpace)
      : network_(network), index_(index), nameSpace_(nameSpace), objects_(name, nameSpace) {}

  const std::string& Name() const { return objects_.Name(); }
  std::vector<std::string> Environment() const { return objects_.Environment(); }

  // The words of a bridge of this site, with --allow-plaintext when the broker is not on
  // loopback; prefix goes between the site's network and the program.
  std::vector<std::string> BridgeCommand(const NetBroker& broker, const std::vector<std::string>& options,
                                         const std::vector<std::string>& prefix = {}) const {
    std::vector<std::string> words = Joined(network_.SiteExec(index_), prefix);
    words = Joined(
        words, {PeerPath("qvse"), "bridge", nameSpace_, "--broker", broker.Url(index_), "--site", Name(), "--json"});
    if (network_.Isolated()) words.push_back("--allow-plaintext");
    return Joined(words, options);
  }
  // Starts the site's bridge and waits until it has announced the site.
  void StartBridge(const NetBroker& broker, const std::vector<std::string>& options = {}) {
    bridge_ = Spawn(BridgeCommand(broker, options), Environment());
    ASSERT_TRUE(BridgeLine("announced site")) << "the bridge of " << Name() << " did not announce its site";
  }
  ChildProcess& Bridge() { return *bridge_; }
  // The next line of the bridge's output that holds the text.
  std::optional<std::string> BridgeLine(const std::string& text, int timeoutMs = 10000) {
    std::optional<std::string> line = bridge_->NextWhere(
        [&](const std::string& candidate) { return candidate.find(text) != std::string::npos; }, timeoutMs);
    if (line) seen_ += *line + "\n";
    return line;
  }
  // What the bridge printed so far, lines found by BridgeLine first: for a failure's report.
  std::string Transcript() {
    if (!bridge_) return "";
    std::string text = seen_;
    while (const std::optional<std::string> line = bridge_->NextWhere([](const std::string&) { return true; }, 0))
      text += *line + "\n";
    while (const std::optional<std::string> line = bridge_->ReadLine(0)) text += *line + "\n";
    return text;
  }
  void KillBridge() {
    bridge_->Kill(SIGKILL);
    bridge_->Wait();
  }

  std::unique_ptr<ManagerPeer> Subject(bool isProducer, const std::string& name) {
    return objects_.Subject(isProducer, name);
  }
  void Cut() const { network_.Cut(index_); }
  void Heal() const { network_.Heal(index_); }

private:
  const SiteNetwork& network_;
  int index_;
  std::string nameSpace_;
  TestSite objects_;
  std::unique_ptr<ChildProcess> bridge_;
  std::string seen_;
};

}  // namespace qvtest

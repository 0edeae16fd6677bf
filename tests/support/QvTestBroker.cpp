/*
 * Runs one mosquitto at a time for a TestBroker, in a folder that the constructor makes and the
 * destructor removes. The constructor lets Prepare write its files, then tries ports until Launch
 * succeeds. Launch writes the configuration from options_, folder_ and port_, starts the process
 * and watches the log for the sign that it listens. Restart goes through the same Launch with
 * port_ unchanged, so that clients can reconnect to the same Url. A Launch that returns false has
 * already killed and reaped its process.
 */
#include "tests/support/QvTestBroker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace qvtest {

namespace {

constexpr char kMosquitto[] = "/usr/sbin/mosquitto";
constexpr int kPortAttempts = 5;
constexpr auto kStartDeadline = std::chrono::seconds(10);
constexpr auto kStartPoll = std::chrono::milliseconds(5);

std::string MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-broker-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for the test broker");
  return pattern;
}

// A port that nothing listens on this moment: the kernel's pick for a socket bound to port 0.
uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // getsockname reads back the port that the kernel chose for port 0; it is in network byte order
  // until ntohs below.
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  if (!bound) throw std::runtime_error("no free loopback port for the test broker");
  return ntohs(address.sin_port);
}

std::string ReadFrom(const std::string& path, std::streamoff offset) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(offset);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A missing file counts as empty, which is the case for the log at the first launch.
std::streamoff SizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::streamoff>(size);
}

}  // namespace

TestBroker::TestBroker() : TestBroker(Options{}) {}

TestBroker::TestBroker(Options options) : options_(std::move(options)), folder_(MakeFolder()) {
  try {
    if (options_.Prepare) options_.Prepare(folder_);
    // Between FreeLoopbackPort closing its socket and mosquitto binding the port, another process
    // can take it, so each attempt picks a new port.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
      port_ = FreeLoopbackPort();
      if (Launch()) return;
    }
    throw std::runtime_error("the test broker did not come up; its log:\n" + ReadFrom(folder_ + "/mosquitto.log", 0));
  } catch (...) {
    // The destructor does not run when this constructor throws, so the folder is removed here.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw;
  }
}

TestBroker::~TestBroker() {
  Kill();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string TestBroker::Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

void TestBroker::Kill() {
  if (!process_) return;
  process_->Kill(SIGKILL);
  // Reaping before the reset means the old process has ended, and its port and files are released,
  // before Restart launches the next one.
  process_->Wait();
  process_.reset();
}

void TestBroker::Restart() {
  Kill();
  if (!Launch()) throw std::runtime_error("the test broker did not come up again on port " + std::to_string(port_));
}

bool TestBroker::Running() { return process_ && !process_->Ended(); }

bool TestBroker::Launch() {
  const std::string config = folder_ + "/mosquitto.conf";
  const std::string log = folder_ + "/mosquitto.log";
  {
    // The enclosing block closes the file, and so flushes it, before the broker starts and reads
    // it.
    std::ofstream file(config, std::ios::trunc);
    file << "log_dest file " << log << "\n"
         << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
         << "allow_anonymous true\n"
         << "set_tcp_nodelay true\n";
    // As root mosquitto would switch to its own account, which may not read this folder.
    if (geteuid() == 0) file << "user root\n";
    if (options_.Persistence)
      file << "persistence true\npersistence_location " << folder_ << "/\n"
           << "autosave_on_changes true\nautosave_interval 1\n";
    file << "listener " << port_ << " 127.0.0.1\n" << options_.ExtraConfig << "\n";
  }
  // After Restart the log still holds the earlier run's lines, whose " running" would pass for the
  // new broker's; only text past this offset is searched.
  const std::streamoff logStart = SizeOf(log);
  // Through a shell that enters the folder and execs it, its warning about running as
  // root going to a file rather than the test's output.
  process_ = std::make_unique<ChildProcess>(
      "/bin/sh", std::vector<std::string>{"-c", "cd \"$1\" && exec \"$0\" -c mosquitto.conf 2>>mosquitto.stderr",
                                          kMosquitto, folder_});
  const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    // mosquitto logs this once every listener is open.
    if (ReadFrom(log, logStart).find(" running") != std::string::npos) return true;
    // A broker that could not bind its port exits at once; this saves waiting out the ten seconds.
    if (process_->Ended()) break;
    std::this_thread::sleep_for(kStartPoll);
  }
  Kill();
  return false;
}

}  // namespace qvtest

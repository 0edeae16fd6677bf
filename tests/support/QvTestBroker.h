// Test support: a real MQTT broker (mosquitto) on a free loopback port, for the bridge's tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/QvTestProcess.h"

namespace qvtest {

// A mosquitto process listening on 127.0.0.1 only, its configuration, log and
// persistence file in a fresh temporary folder. Construction returns once it takes
// connections; std::runtime_error when it does not come up.
class TestBroker {
public:
  struct Options {
    // Retained messages survive Kill and Restart: the broker saves after every change.
    bool Persistence = false;
    // Lines appended to mosquitto.conf, after the line of the test listener: the settings
    // of a listener (TLS files, require_certificate, ...) apply to it. The broker runs in
    // its folder, so a file name without a path is one there.
    std::string ExtraConfig;
    // Called with the folder before the broker first starts, to write the files that
    // ExtraConfig names.
    std::function<void(const std::string& folder)> Prepare;
  };

  TestBroker();
  explicit TestBroker(Options options);
  // SIGKILL, reap, and the folder removed.
  ~TestBroker();
  TestBroker(const TestBroker&) = delete;
  TestBroker& operator=(const TestBroker&) = delete;

  uint16_t Port() const { return port_; }
  std::string Url() const;  // mqtt://127.0.0.1:PORT
  const std::string& Folder() const { return folder_; }

  // SIGKILL, and reaped.
  void Kill();
  // Starts it again on the same port and folder (the persistence file kept) and waits until
  // it takes connections; kills it first if it runs.
  void Restart();
  bool Running();

private:
  // False when mosquitto ended without taking connections (the port was taken).
  bool Launch();

  Options options_;
  std::string folder_;
  uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace qvtest

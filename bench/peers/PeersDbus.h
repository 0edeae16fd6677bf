// A D-Bus method call through a private bus: a dbus-daemon of this run's own, a replier
// that owns a name on it and answers each call with an empty return, and a caller that
// sends the payload as a byte array and blocks until the return.
#pragma once

#include <memory>
#include <string>

#include "tests/support/QvTestProcess.h"

struct DBusConnection;

namespace qvbench {

class TDbusDaemon {
public:
  // Starts dbus-daemon on a socket of its own; raises when it prints no address.
  TDbusDaemon();
  ~TDbusDaemon();
  TDbusDaemon(const TDbusDaemon&) = delete;
  TDbusDaemon& operator=(const TDbusDaemon&) = delete;

  const std::string& Address() const { return address_; }
  pid_t Pid() const { return process_->Pid(); }

private:
  std::string socketPath_;
  std::unique_ptr<qvtest::ChildProcess> process_;
  std::string address_;
};

// The replier, this program re-executed: connects to the bus, owns the name, prints
// "ready" and answers until it is killed. Returns 1 when it cannot connect.
int RunDbusReplier(const std::string& address);

class TDbusCaller {
public:
  // Connects to the bus; raises when it cannot.
  explicit TDbusCaller(const std::string& address);
  ~TDbusCaller();
  TDbusCaller(const TDbusCaller&) = delete;
  TDbusCaller& operator=(const TDbusCaller&) = delete;

  // One method call with the payload; raises when it fails or gets no return.
  void RoundTrip(const std::string& payload);

private:
  DBusConnection* connection_ = nullptr;
};

}  // namespace qvbench

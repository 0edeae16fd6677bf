/*
 * Times nothing itself: it supplies the two ends of a blocking call that travels through a bus
 * daemon and back. The daemon has to be up first, since its constructor yields the address that
 * both ends connect to. The replier must then own its name before a round trip can reach it, and
 * its ready line marks that moment.
 */
#include "bench/peers/PeersDbus.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace qvbench {
namespace {

// Serves as both the bus name and the interface name of the call.
constexpr char kName[] = "org.qvbench.Replier";
constexpr char kPath[] = "/org/qvbench/Replier";
constexpr char kMethod[] = "Call";

using TMessage = std::unique_ptr<DBusMessage, decltype(&dbus_message_unref)>;

// A private connection that has said Hello to the bus; null (and the error filled) when not.
DBusConnection* Connect(const std::string& address, DBusError& error) {
  // A private connection is not shared within the process, so its owner must close it before
  // dropping the last reference.
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
  if (!connection) return nullptr;
  if (!dbus_bus_register(connection, &error)) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return nullptr;
  }
  return connection;
}

}  // namespace

// The shell replaces itself through exec, so Pid() is the daemon's and not a shell's.
TDbusDaemon::TDbusDaemon() : socketPath_("/tmp/" + qvtest::UniqueName("qvbench-dbus-")) {
  // Without its complaint that an account without privileges cannot raise its file limit.
  process_ = std::make_unique<qvtest::ChildProcess>(
      "/bin/sh", std::vector<std::string>{"-c",
                                          "exec /usr/bin/dbus-daemon --session --nofork --print-address=1 "
                                          "--address=unix:path=" +
                                              socketPath_ + " 2>/dev/null"});
  // No line in time and an empty line both end up as an empty address.
  address_ = process_->ReadLine(10000).value_or("");
  if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");
}

TDbusDaemon::~TDbusDaemon() {
  // Released here because members are otherwise destroyed only after this body, when the path
  // would already be gone.
  process_.reset();
  unlink(socketPath_.c_str());
}

int RunDbusReplier(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* connection = Connect(address, error);
  // Without queueing, a name already owned gives another result code and leaves the error unset,
  // hence the fallback text.
  if (!connection || dbus_bus_request_name(connection, kName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
                         DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "dbus replier: %s\n", error.message ? error.message : "name taken");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  // Blocks until there is traffic and turns false on disconnection. One wake-up may bring several
  // messages, so the queue is drained before blocking again; messages other than the call are
  // dropped.
  while (dbus_connection_read_write(connection, -1))
    while (const TMessage call{dbus_connection_pop_message(connection), dbus_message_unref})
      if (dbus_message_is_method_call(call.get(), kName, kMethod)) {
        const TMessage reply{dbus_message_new_method_return(call.get()), dbus_message_unref};
        dbus_connection_send(connection, reply.get(), nullptr);
        // Sending only queues the reply; the flush writes it out before the next message is taken.
        dbus_connection_flush(connection);
      }
  return 0;
}

TDbusCaller::TDbusCaller(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  connection_ = Connect(address, error);
  if (!connection_) {
    // Copied first, as freeing the error frees its message.
    const std::string why = error.message ? error.message : "no connection";
    dbus_error_free(&error);
    throw std::runtime_error("dbus caller: " + why);
  }
}

TDbusCaller::~TDbusCaller() {
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

void TDbusCaller::RoundTrip(const std::string& payload) {
  const TMessage call{dbus_message_new_method_call(kName, kPath, kName, kMethod), dbus_message_unref};
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(payload.data());
  const int length = int(payload.size());
  // The array is passed as the address of its pointer, followed by the element count.
  dbus_message_append_args(call.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE, &bytes, length, DBUS_TYPE_INVALID);
  DBusError error;
  dbus_error_init(&error);
  // Waits at most 10 seconds; an error reply also comes back as null with the error filled.
  const TMessage reply{dbus_connection_send_with_reply_and_block(connection_, call.get(), 10000, &error),
                       dbus_message_unref};
  if (!reply) {
    const std::string why = error.message ? error.message : "no reply";
    dbus_error_free(&error);
    throw std::runtime_error("dbus call: " + why);
  }
}

}  // namespace qvbench

// How the bridge reaches its MQTT broker: the address, TLS files, credentials and timing,
// and the checks that refuse a setting before anything goes on the network.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qvbridge {

struct TBrokerOptions {
  std::string Url;                        // mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883); IPv6 as [::1]
  std::string CaFile, CertFile, KeyFile;  // TLS (mqtts only; CaFile required for mqtts)
  std::string Username, PasswordFile;     // the password is the file's first line; never logged or shown
  uint32_t KeepAliveSeconds = 5;
  uint32_t ConnectTimeoutMs = 3000;  // an attempt that has not got CONNACK by then is abandoned
  bool AllowPlaintext = false;
};

struct TBrokerAddress {
  bool Tls = false;
  std::string Host;  // an IPv6 address without its brackets
  uint16_t Port = 0;
};

// A setting the bridge cannot work with; the message says which and why.
class EBridgeUsage : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

// Raises EBridgeUsage for anything but mqtt:// or mqtts://, a host and an optional port.
TBrokerAddress ParseBrokerUrl(const std::string& url);

// True when every address the host resolves to is loopback (127/8, ::1, or 127/8 mapped
// into IPv6); "localhost" always is. A host that does not resolve is not.
bool IsLoopbackHost(const std::string& host);

// Checks the options as a whole and raises EBridgeUsage: TLS files only with mqtts and
// readable, a certificate only with its key; a password file only with a user name,
// readable, and readable by its owner alone (a file that the group or others may read is
// refused, as ssh refuses such keys); plain text to a host that is not loopback only with
// AllowPlaintext; a keep-alive of 5 to 65535 seconds and a connect time-out above 0.
void CheckBrokerOptions(const TBrokerOptions& options);

// The first line of the password file, without its line end. Raises EBridgeUsage when
// the file cannot be read.
std::string ReadBrokerPassword(const std::string& passwordFile);

}  // namespace qvbridge

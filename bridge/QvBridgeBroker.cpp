/*
 * Turns a broker address into host, port and TLS flag, and checks the bridge's broker settings as
 * a whole. CheckBrokerOptions drives the work: it parses the URL first, since the TLS choice
 * decides which files are allowed, then looks at files, credentials, timing and at last the
 * plain-text rule. The functions keep no state, and the first setting that fails ends the check
 * with an EBridgeUsage. ReadBrokerPassword stands apart and opens the file anew when called.
 */
#include "bridge/QvBridgeBroker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

namespace qvbridge {

namespace {

constexpr uint16_t kPlainPort = 1883;
constexpr uint16_t kTlsPort = 8883;
// libmosquitto refuses shorter keep-alives; MQTT carries it in 16 bits.
constexpr uint32_t kShortestKeepAlive = 5;
constexpr uint32_t kLongestKeepAlive = 65535;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char wanted, char given) { return std::tolower(static_cast<unsigned char>(given)) == wanted; });
}

uint16_t ParsePort(std::string_view text, const std::string& url) {
  const std::string bad = "broker address '" + url + "': the port must be a number from 1 to 65535";
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw EBridgeUsage(bad);
  const unsigned long port = std::stoul(std::string(text));
  if (port < 1 || port > 65535) throw EBridgeUsage(bad);
  return static_cast<uint16_t>(port);
}

// Digits and dots let dotted IPv4 addresses through as well. The cast is needed because isalnum is
// undefined for negative char values.
bool IsHostNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool IsLoopbackAddress(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Readable by this process, told by opening it: access() would answer for the real
// rather than the effective account. Returns the file's mode.
mode_t CheckReadable(const std::string& path, const std::string& what) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EBridgeUsage("cannot read the " + what + " '" + path + "': " + std::strerror(errno));
  struct stat status {};
  // Asks the open descriptor, not the path, so the type and mode belong to the very file that was
  // opened even if the path is replaced meanwhile. The descriptor is closed before the throw
  // below.
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  close(fd);
  if (!regular) throw EBridgeUsage("the " + what + " '" + path + "' is not a regular file");
  return status.st_mode;
}

void CheckPasswordFile(const std::string& path) {
  // A mode of 0640 leaves 0040 under this mask and is refused; 0600 leaves 0.
  if ((CheckReadable(path, "password file") & (S_IRGRP | S_IROTH)) != 0)
    throw EBridgeUsage("the password file '" + path +
                       "' may be read by other accounts; make it readable by its owner only (chmod 600)");
}

void CheckTlsFiles(const TBrokerOptions& options, bool tls) {
  const bool anyFile = !options.CaFile.empty() || !options.CertFile.empty() || !options.KeyFile.empty();
  if (!tls) {
    if (anyFile) throw EBridgeUsage("CA, certificate and key files are for an mqtts:// broker address only");
    return;
  }
  if (options.CaFile.empty())
    throw EBridgeUsage("an mqtts:// broker needs a CA file to check the broker's certificate");
  // The two emptiness tests differ exactly when one of the pair is given without the other.
  if (options.CertFile.empty() != options.KeyFile.empty())
    throw EBridgeUsage("a client certificate needs its key file, and a key file its certificate");
  CheckReadable(options.CaFile, "CA file");
  if (!options.CertFile.empty()) {
    CheckReadable(options.CertFile, "certificate file");
    CheckReadable(options.KeyFile, "key file");
  }
}

}  // namespace

TBrokerAddress ParseBrokerUrl(const std::string& url) {
  TBrokerAddress address;
  std::string_view rest;
  if (StartsWithNoCase(url, "mqtts://")) {
    address.Tls = true;
    rest = std::string_view(url).substr(8);
  } else if (StartsWithNoCase(url, "mqtt://")) {
    rest = std::string_view(url).substr(7);
  } else {
    throw EBridgeUsage("broker address '" + url + "' must start with mqtt:// or mqtts://");
  }
  if (rest.find_first_of("/?#") != std::string_view::npos)
    throw EBridgeUsage("broker address '" + url + "' has a path; give mqtt[s]://HOST[:PORT] only");
  if (rest.find('@') != std::string_view::npos)
    throw EBridgeUsage("broker address '" + url + "' names a user; give the user name as an option of its own");

  std::string_view portText;
  bool hasPort = false;
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos)
      throw EBridgeUsage("broker address '" + url + "' has no ']' after its IPv6 address");
    // With "[::1]:9000" the bracket closes at index 4, so three characters from index 1 are taken.
    // An empty pair of brackets fails in inet_pton below.
    address.Host = std::string(rest.substr(1, close - 1));
    in6_addr parsed{};
    if (inet_pton(AF_INET6, address.Host.c_str(), &parsed) != 1)
      throw EBridgeUsage("broker address '" + url + "': '" + address.Host + "' is not an IPv6 address");
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') throw EBridgeUsage("broker address '" + url + "' has something other than :PORT after ']'");
      portText = after.substr(1);
      hasPort = true;
    }
  } else {
    const size_t colon = rest.find(':');
    // Without brackets a second colon leaves open where the address ends and the port begins, so
    // it is refused rather than guessed.
    if (colon != std::string_view::npos && rest.find(':', colon + 1) != std::string_view::npos)
      throw EBridgeUsage("broker address '" + url + "': an IPv6 address goes in brackets, as in mqtt://[::1]");
    address.Host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = rest.substr(colon + 1);
      hasPort = true;
    }
    if (!std::all_of(address.Host.begin(), address.Host.end(), IsHostNameCharacter))
      throw EBridgeUsage("broker address '" + url + "': '" + address.Host + "' is not a host name or address");
  }
  if (address.Host.empty()) throw EBridgeUsage("broker address '" + url + "' has no host");
  address.Port = hasPort ? ParsePort(portText, url) : (address.Tls ? kTlsPort : kPlainPort);
  return address;
}

bool IsLoopbackHost(const std::string& host) {
  std::string lower = host;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Answered without a lookup, so the resolver's configuration has no say in it.
  if (lower == "localhost") return true;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // An unresolved name counts as remote, so plain text to it needs AllowPlaintext.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  const std::unique_ptr<addrinfo, AddressListDeleter> list(found);
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next)
    if (!IsLoopbackAddress(entry->ai_addr)) return false;
  return true;
}

void CheckBrokerOptions(const TBrokerOptions& options) {
  const TBrokerAddress address = ParseBrokerUrl(options.Url);
  CheckTlsFiles(options, address.Tls);
  if (!options.PasswordFile.empty()) {
    if (options.Username.empty()) throw EBridgeUsage("a password file needs a user name");
    CheckPasswordFile(options.PasswordFile);
  }
  if (options.KeepAliveSeconds < kShortestKeepAlive || options.KeepAliveSeconds > kLongestKeepAlive)
    throw EBridgeUsage("the keep-alive must be from 5 to 65535 seconds, not " +
                       std::to_string(options.KeepAliveSeconds));
  if (options.ConnectTimeoutMs == 0) throw EBridgeUsage("the connect time-out must be at least 1 ms");
  // The name lookup, which can block, runs only when TLS is off and plain text was not allowed,
  // and after the other checks have passed.
  if (!address.Tls && !options.AllowPlaintext && !IsLoopbackHost(address.Host))
    throw EBridgeUsage("broker address '" + options.Url + "': plain text (mqtt://) to '" + address.Host +
                       "', which is not this machine, would show every message and password on the way; use "
                       "mqtts://, or allow plain text explicitly (qvse bridge --allow-plaintext)");
}

std::string ReadBrokerPassword(const std::string& passwordFile) {
  std::ifstream file(passwordFile, std::ios::binary);
  if (!file) throw EBridgeUsage("cannot read the password file '" + passwordFile + "': " + std::strerror(errno));
  std::string password;
  std::getline(file, password);
  // Only a read error counts. A last line without a line end, or an empty file, sets other stream
  // bits; the empty file yields an empty password.
  if (file.bad()) throw EBridgeUsage("cannot read the password file '" + passwordFile + "'");
  // getline removes the "\n" alone, so a file with CRLF line ends would otherwise add a "\r" to
  // the password. Spaces are kept as part of it.
  if (password.ends_with('\r')) password.pop_back();
  return password;
}

}  // namespace qvbridge

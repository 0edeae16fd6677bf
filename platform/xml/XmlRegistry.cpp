/*
 * Keeps each registry string as the whole content of one file. PathOf joins the per-user base
 * directory, the root key and the encoded names into a path; reading collects that file to its
 * end, and writing makes the folders, fills a temporary beside the target and renames it into
 * place. Nothing is cached: the environment and the file system are consulted on every call.
 */
#include "platform/xml/XmlRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

namespace xml {

namespace {

#ifdef _WIN32
// Without O_BINARY the Windows runtime would translate line ends and change the stored bytes.
constexpr int kOpenFlags = O_BINARY;
#else
// O_NOFOLLOW makes open fail when the file itself is a symbolic link; folders above it may still
// be links. O_CLOEXEC keeps the descriptor out of programs started by exec.
constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC;
#endif

// "%XX" for every byte outside [A-Za-z0-9_-]; the prefix keeps empty names non-empty.
// No result contains "/" or ".", so none is "." or ".." or climbs out of its folder.
std::string Encode(char prefix, std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result(1, prefix);
  for (const char byte : name) {
    // Where char is signed, a byte such as 0xE9 would be negative and index before kHex.
    const auto c = static_cast<unsigned char>(byte);
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (plain) {
      result += static_cast<char>(c);
    } else {
      result += '%';
      // High half first: "/" is 0x2F and becomes "%2F". "%" itself becomes "%25", which keeps
      // different names apart.
      result += kHex[c >> 4];
      result += kHex[c & 15];
    }
  }
  return result;
}

std::optional<std::string> BaseDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty or relative value is passed over, and the platform's default applies.
  if (config && std::filesystem::path(config).is_absolute()) return std::string(config) + "/QvSharedEvents/Registry";
#ifdef _WIN32
  // Where Windows programs keep an account's settings; slashes, as the rest of the path has.
  const char* appData = std::getenv("APPDATA");
  if (!appData || !std::filesystem::path(appData).is_absolute()) return std::nullopt;
  std::string base = std::string(appData) + "/QvSharedEvents/Registry";
  // MakeDirectories splits at "/" alone, so a backslash left here would hide a folder from it.
  std::replace(base.begin(), base.end(), '\\', '/');
  return base;
#endif
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/QvSharedEvents/Registry";
  return std::nullopt;
}

bool MakeDirectory(const std::string& path) {
#ifdef _WIN32
  // A drive ("C:") is no directory to make.
  return mkdir(path.c_str()) == 0 || errno == EEXIST || std::filesystem::is_directory(path + "/");
#else
  // An existing folder counts as success, also when another process has just made it, and keeps
  // its mode; new ones are open to the owner alone.
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
#endif
}

bool MakeDirectories(const std::string& path) {
  // The search starts at 1 to step over a leading "/": "/a/b" makes "/a", then "/a/b". At npos,
  // substr takes the whole path and the loop ends.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!MakeDirectory(prefix)) return false;
    if (slash == std::string::npos) return true;
  }
}

struct ValuePath {
  std::string folder;
  std::string file;
};

std::optional<ValuePath> PathOf(TRootKey rootKey, std::string_view key, std::string_view valueName) {
  std::optional<std::string> base = BaseDirectory();
  if (!base) return std::nullopt;
  char root[16];
  std::snprintf(root, sizeof root, "r%08X", static_cast<unsigned>(rootKey));
  ValuePath path;
  // The key becomes a single folder, since its separators are escaped. rkCurrentUser, key "A\B"
  // and an empty value name end in "r80000001/kA%5CB/v".
  path.folder = *base + "/" + root + "/" + Encode('k', key);
  path.file = path.folder + "/" + Encode('v', valueName);
  return path;
}

// Owns one descriptor and closes it once. It cannot be copied, because two owners would close the
// same number twice.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close (and the writes before it) succeeded.
  bool Close() {
    const int fd = fd_;
    // Cleared before the close so that the destructor does not close the number again, which may
    // belong to another file by then.
    fd_ = -1;
    return close(fd) == 0;
  }

private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than offered, hence the loop. The cap keeps the length within the
    // cast's range.
    const auto written = write(fd, bytes.data(), static_cast<unsigned>(std::min<size_t>(bytes.size(), 1 << 30)));
    if (written < 0 && errno == EINTR) continue;
    // Zero counts as failure too; retrying it could loop forever.
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

bool RegistryReadString(TRootKey rootKey, std::string_view key, std::string_view valueName, std::string& value) {
  const std::optional<ValuePath> path = PathOf(rootKey, key, valueName);
  if (!path) return false;
  FileDescriptor file(open(path->file.c_str(), O_RDONLY | kOpenFlags));
  if (file.get() < 0) return false;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(file.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  // Assigned after the last read, so a failure halfway leaves the caller's string as it was. An
  // empty file is an empty value, not a missing one.
  value = std::move(bytes);
  return true;
}

bool RegistryWriteString(TRootKey rootKey, std::string_view key, std::string_view valueName, std::string_view value) {
  const std::optional<ValuePath> path = PathOf(rootKey, key, valueName);
  if (!path || !MakeDirectories(path->folder)) return false;
  // "." never occurs in an encoded name, so the temporary cannot be another value.
  const std::string temporary = path->file + ".new";
  // O_TRUNC clears what an interrupted write may have left in the temporary.
  FileDescriptor file(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags, 0600));
  if (file.get() < 0) return false;
  const bool written = WriteAll(file.get(), value);
  // std::filesystem::rename replaces an existing value on Windows too, as rename(2) does.
  std::error_code renamed;
  // Close stands first so that it runs even after a failed write. The rename happens when both
  // succeeded; on any failure the temporary goes and the previous value stays in place.
  if (!file.Close() || !written || (std::filesystem::rename(temporary, path->file, renamed), renamed)) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace xml

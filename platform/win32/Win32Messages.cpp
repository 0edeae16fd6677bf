// Registered window messages: one machine-wide table of names, shared by every account.
//
// The table is an append-only file in /dev/shm: a magic line, then one record per name
// (a length byte and the name's bytes). The record's index gives the number, from 0xC000
// up as on Windows, so a number never changes once handed out. Every lookup runs under an
// open file description lock on the whole file; the kernel drops it when a process dies,
// and a record torn by such a death is the file's tail, which the next writer cuts off.
// Names are data in the file, never part of a path.
//
// Numbers matter only while some process holds them, so the table does not grow for
// ever: every process that registered a name keeps a read lock on a presence byte
// beyond any content (the kernel drops it when the process ends), and a process that
// holds no number yet and finds nobody else present starts the table afresh.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32Immortal.h"

namespace win32 {
namespace {

constexpr char kTablePath[] = "/dev/shm/qv-win32-messages";
constexpr std::string_view kMagic = "QvWindowMessages1\n";
constexpr UINT kFirstMessage = 0xC000;
constexpr UINT kLastMessage = 0xFFFF;
// Windows keeps atom names to 255 characters; the length byte holds exactly that.
constexpr size_t kMaxNameLength = 255;
constexpr off_t kMaxTableSize = off_t(kMagic.size() + (kLastMessage - kFirstMessage + 1) * (1 + kMaxNameLength));
constexpr off_t kPresenceByte = kMaxTableSize + 1;

// The table's description, opened once per process: its presence lock must live as
// long as the numbers this process handed out. Threads of the process share one
// description, whose locks do not exclude each other, hence the mutex.
struct ProcessTable {
  std::mutex mutex;
  int fd = -1;
  bool present = false;
};

ProcessTable& Table() {
  static detail::Immortal<ProcessTable> table;
  return table.Get();
}

DWORD ErrorFromErrno() { return errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE; }

// Opens the table without following links. An existing file of another account must be
// opened without O_CREAT (fs.protected_regular refuses it in sticky /dev/shm), so creating
// is a separate, exclusive step; a lost race to create means the file exists now.
// QV_WIN32_MESSAGE_TABLE names another table file; the tests use it to watch a table
// that no other process shares.
int OpenTable() {
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  const char* override = std::getenv("QV_WIN32_MESSAGE_TABLE");
  const char* path = override && *override ? override : kTablePath;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path, kFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(path, kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      fchmod(fd, 0666);  // the umask would keep other accounts from registering
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

struct flock ByteLock(short type, off_t offset) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  return lock;
}

// Byte 0 guards the table's content across processes.
class TableGuard {
public:
  explicit TableGuard(int fd) : fd_(fd) {
    struct flock lock = ByteLock(F_WRLCK, 0);
    while (!(held_ = fcntl(fd_, F_OFD_SETLKW, &lock) == 0) && errno == EINTR) {
    }
  }
  ~TableGuard() {
    if (!held_) return;
    struct flock lock = ByteLock(F_UNLCK, 0);
    fcntl(fd_, F_OFD_SETLK, &lock);
  }
  TableGuard(const TableGuard&) = delete;
  TableGuard& operator=(const TableGuard&) = delete;
  bool Held() const { return held_; }

private:
  int fd_;
  bool held_ = false;
};

// Under the guard: makes this process present, first starting the table afresh when
// nobody else is (a description never sees its own lock).
bool BecomePresent(ProcessTable& table) {
  if (table.present) return true;
  struct flock probe = ByteLock(F_WRLCK, kPresenceByte);
  if (fcntl(table.fd, F_OFD_GETLK, &probe) != 0) return false;
  if (probe.l_type == F_UNLCK && ftruncate(table.fd, 0) != 0) return false;
  struct flock presence = ByteLock(F_RDLCK, kPresenceByte);
  if (fcntl(table.fd, F_OFD_SETLK, &presence) != 0) return false;
  table.present = true;
  return true;
}

bool ReadAll(int fd, std::string& content) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  if (!S_ISREG(info.st_mode) || info.st_size > kMaxTableSize) {
    errno = EINVAL;
    return false;
  }
  content.resize(size_t(info.st_size));
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = pread(fd, content.data() + done, content.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool WriteAt(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    ssize_t n = pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
    offset += n;
  }
  return true;
}

// Atom names match without regard to ASCII case, as on Windows.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

UINT Fail(DWORD code) {
  SetLastError(code);
  return 0;
}

}  // namespace

UINT RegisterWindowMessageA(const char* name) {
  if (name == nullptr || *name == '\0' || std::strlen(name) > kMaxNameLength) return Fail(ERROR_INVALID_PARAMETER);
  const std::string_view wanted(name);

  ProcessTable& table = Table();
  std::lock_guard<std::mutex> inProcess(table.mutex);
  if (table.fd < 0) table.fd = OpenTable();
  if (table.fd < 0) return Fail(ErrorFromErrno());
  TableGuard guard(table.fd);
  if (!guard.Held() || !BecomePresent(table)) return Fail(ErrorFromErrno());
  std::string content;
  if (!ReadAll(table.fd, content)) return Fail(ErrorFromErrno());

  if (content.empty()) {
    if (!WriteAt(table.fd, kMagic, 0)) return Fail(ErrorFromErrno());
    content = kMagic;
  } else if (!std::string_view(content).starts_with(kMagic)) {
    return Fail(ERROR_INVALID_HANDLE);
  }

  size_t end = kMagic.size();
  UINT number = kFirstMessage;
  while (end < content.size()) {
    size_t length = static_cast<unsigned char>(content[end]);
    if (length == 0 || end + 1 + length > content.size()) break;  // torn tail
    if (SameName(std::string_view(content).substr(end + 1, length), wanted)) return number;
    end += 1 + length;
    ++number;
  }
  if (number > kLastMessage) return Fail(ERROR_NOT_ENOUGH_MEMORY);

  if (end < content.size() && ftruncate(table.fd, off_t(end)) != 0) return Fail(ErrorFromErrno());
  std::string record(1, char(wanted.size()));
  record += wanted;
  if (!WriteAt(table.fd, record, off_t(end))) return Fail(ErrorFromErrno());
  return number;
}

}  // namespace win32

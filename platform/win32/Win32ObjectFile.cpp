// The object files: naming, creation and opening under OFD locks, removal, start-up sweep.
#include "platform/win32/Win32ObjectFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/win32/Win32Immortal.h"

namespace win32::detail {
namespace {

constexpr char kDirectory[] = "/dev/shm/qv-win32-objects";

// QV_WIN32_OBJECT_DIR gives the process a private object namespace, as a separate login
// session has on Windows; tests of programs whose object names are fixed (the tester)
// run in one so that they never meet a tester the user has running.
const char* ObjectDirectory() {
  static const char* directory = [] {
    const char* override = std::getenv("QV_WIN32_OBJECT_DIR");
    return override && override[0] == '/' ? override : kDirectory;
  }();
  return directory;
}
constexpr uint32_t kMagic = 0x51763332;  // "Qv32"
constexpr int kOpenFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
// An open races against closers and sweepers that remove the file under it; each lost race
// costs one retry, so a few dozen mean something is wrong (a broken file held by someone).
constexpr int kMaxAttempts = 50;
constexpr size_t kMaxPlainFileName = 200;

struct FileHeader {
  uint32_t magic;  // written last: a file without it was never completed
  uint32_t type;
  uint64_t id;
  uint64_t dataSize;
  uint32_t nameLength;
  char name[kMaxNameLength];
};
static_assert(sizeof(FileHeader) <= kStateOffset);

class Layer {
public:
  Layer() {
    RaiseDescriptorLimit();
    if (mkdir(ObjectDirectory(), 0777) == 0) chmod(ObjectDirectory(), 01777);  // every account creates here
    dir_ = UniqueFd(open(ObjectDirectory(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Sweep();
  }
  int Dir() const { return dir_.Get(); }

private:
  static void RaiseDescriptorLimit() {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
  }

  // Files whose holders all died stay in memory until someone removes them.
  void Sweep() {
    int copy = dup(dir_.Get());
    if (copy < 0) return;
    DIR* listing = fdopendir(copy);
    if (listing == nullptr) {
      close(copy);
      return;
    }
    while (dirent* entry = readdir(listing)) {
      if (entry->d_name[0] == '.') continue;
      UniqueFd fd(openat(dir_.Get(), entry->d_name, kOpenFlags | O_NONBLOCK));
      if (fd.Get() >= 0 && TryLock(fd.Get(), F_WRLCK, 0)) RemoveHeldFile(dir_.Get(), fd.Get(), entry->d_name);
    }
    closedir(listing);
  }

public:
  // With the write lock held: nobody else has the file, so it goes (or, when another
  // account owns it in the sticky directory, is emptied).
  static void RemoveHeldFile(int dir, int fd, const char* fileName) {
    struct stat own, named;
    if (fstat(fd, &own) != 0 || fstatat(dir, fileName, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (own.st_ino != named.st_ino || own.st_dev != named.st_dev) return;
    if (unlinkat(dir, fileName, 0) != 0) (void)!ftruncate(fd, 0);
  }

private:
  UniqueFd dir_;
};

Layer& TheLayer() {
  static Immortal<Layer> layer;
  return layer.Get();
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case ENOSPC: return ERROR_NOT_ENOUGH_MEMORY;
    // Out of descriptors is no shortage of memory: told apart, the leak behind it is found.
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    default: return ERROR_INVALID_HANDLE;
  }
}

template <typename T>
T Failed(DWORD code) {
  SetLastError(code);
  return T{};
}

// The descriptor still names the directory entry: no closer or sweeper removed it between
// our open and our lock. The layer never renames or links its files, so a file that still
// has a link is still the one its name leads to.
bool StillNamed(int fd) {
  struct stat own;
  return fstat(fd, &own) == 0 && own.st_nlink > 0;
}

uint64_t Hash(std::string_view text, uint64_t seed) {
  uint64_t h = seed;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    h = (h ^ c) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 33);
}

bool Initialise(const ObjectFile& file, std::string_view name, const CreateParams& create) {
  int fd = file.fd.Get();
  off_t size = create.type == ObjectType::Mapping ? kDataOffset + off_t(create.dataSize) : off_t(kSyncFileSize);
  FileHeader header{};
  header.type = uint32_t(create.type);
  header.id = file.id;
  header.dataSize = file.dataSize;
  header.nameLength = uint32_t(name.size());
  std::memcpy(header.name, name.data(), name.size());
  fchmod(fd, create.mode);  // fails harmlessly on another account's leftover file
  return ftruncate(fd, 0) == 0 && ftruncate(fd, size) == 0 &&
         pwrite(fd, &header, sizeof header, 0) == ssize_t(sizeof header);
}

void PauseBriefly() {
  timespec pause{0, 200000};
  nanosleep(&pause, nullptr);
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

DWORD CheckName(std::string_view name) {
  if (name.size() > kMaxNameLength) return ERROR_FILENAME_EXCED_RANGE;
  if (name.find('\\') != std::string_view::npos) return ERROR_BAD_PATHNAME;
  return ERROR_SUCCESS;
}

std::string EncodeName(std::string_view name) {
  static const char digits[] = "0123456789ABCDEF";
  std::string encoded(1 + 3 * name.size(), '\0');
  char* out = encoded.data();
  *out++ = 'o';  // never "." or "..", never empty
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (plain) {
      *out++ = char(c);
    } else {
      *out++ = '%';
      *out++ = digits[c >> 4];
      *out++ = digits[c & 15];
    }
  }
  encoded.resize(size_t(out - encoded.data()));
  if (encoded.size() <= kMaxPlainFileName) return encoded;
  std::string hashed = "h";
  for (uint64_t part : {Hash(name, 0xCBF29CE484222325ull), Hash(name, 0x9E3779B97F4A7C15ull)})
    for (int shift = 60; shift >= 0; shift -= 4) hashed += digits[(part >> shift) & 15];
  return hashed;
}

Validity Validate(int fd, std::string_view name, ObjectType type, ObjectFile& file) {
  FileHeader header{};
  if (pread(fd, &header, sizeof header, 0) != ssize_t(sizeof header) || header.magic != kMagic)
    return Validity::Retry;  // emptied by a last holder that could not remove it
  if (header.type != uint32_t(type)) return Validity::WrongType;
  if (std::string_view(header.name, header.nameLength) != name) return Validity::WrongType;
  file.id = header.id;
  file.dataSize = header.dataSize;
  return Validity::Valid;
}

int LayerDirectoryFd() { return TheLayer().Dir(); }

const std::string& LayerDirectory() {
  static Immortal<std::string> path((TheLayer(), std::string(ObjectDirectory())));
  return path.Get();
}

bool TryLock(int fd, short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

short HeldLock(int fd, off_t byte) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &lock) == 0 ? lock.l_type : short(-1);
}

bool ByteLockFree(int fd, off_t byte) { return HeldLock(fd, byte) == F_UNLCK; }

// Eight bytes come whole once the kernel's pool is ready; until then a signal may
// interrupt the wait (EINTR), which a few tries ride out. Any other failure (ENOSYS
// under a seccomp filter) would fail every try: errno tells it.
std::optional<uint64_t> RandomId() {
  constexpr int kTries = 8;
  uint64_t id = 0;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (getrandom(&id, sizeof id, 0) == ssize_t(sizeof id)) return id;
    if (errno != EINTR) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ObjectFile> OpenObjectFile(std::string_view name, const std::string& fileName, ObjectType type,
                                         const CreateParams* create) {
  using Result = std::optional<ObjectFile>;
  int dir = LayerDirectoryFd();
  if (dir < 0) return Failed<Result>(ERROR_ACCESS_DENIED);
  ObjectFile file;
  file.fileName = fileName;
  const char* path = file.fileName.c_str();
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    // fs.protected_regular refuses O_CREAT on another account's file: open first, then
    // create exclusively only when absent.
    file.fd = UniqueFd(openat(dir, path, kOpenFlags));
    if (file.fd.Get() < 0) {
      if (errno != ENOENT) return Failed<Result>(ErrorFromErrno(errno));
      if (create == nullptr) return Failed<Result>(ERROR_FILE_NOT_FOUND);
      file.fd = UniqueFd(openat(dir, path, kOpenFlags | O_CREAT | O_EXCL, create->mode));
      if (file.fd.Get() < 0) {
        if (errno == EEXIST) continue;
        return Failed<Result>(ErrorFromErrno(errno));
      }
    }
    int fd = file.fd.Get();
    if (TryLock(fd, F_WRLCK, 0)) {
      if (!StillNamed(fd)) continue;
      if (create == nullptr) {  // a leftover that nobody holds: the object does not exist
        Layer::RemoveHeldFile(dir, fd, path);
        return Failed<Result>(ERROR_FILE_NOT_FOUND);
      }
      const std::optional<uint64_t> id = RandomId();
      if (!id) return Failed<Result>(ErrorFromErrno(errno));
      file.created = true;
      file.id = *id;
      file.dataSize = create->dataSize;
      if (!Initialise(file, name, *create)) return Failed<Result>(ErrorFromErrno(errno));
      return file;
    }
    // Someone holds it; a write lock is only held for a moment (creation, last close).
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLKW, &lock) != 0) return Failed<Result>(ErrorFromErrno(errno));
    if (!StillNamed(fd)) continue;
    switch (Validate(fd, name, type, file)) {
      case Validity::Valid:
        // Refused only for want of memory: a prober then reads the header instead.
        (void)TryLock(fd, F_RDLCK, KindLockByte(type));
        return file;
      case Validity::WrongType: return Failed<Result>(ERROR_INVALID_HANDLE);
      case Validity::Retry:
        file.fd = UniqueFd();
        PauseBriefly();
        break;
    }
  }
  return Failed<Result>(ERROR_INVALID_HANDLE);
}

bool Publish(int fd, ObjectType type) {
  uint32_t magic = kMagic;
  if (pwrite(fd, &magic, sizeof magic, 0) != ssize_t(sizeof magic)) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  // Refused only for want of memory: a prober then reads the header instead.
  (void)TryLock(fd, F_RDLCK, KindLockByte(type));
  // Silent failure: a refused downgrade keeps the writer's lock on byte 0.
  (void)TryLock(fd, F_RDLCK, 0);  // an atomic downgrade
  return true;
}

void ReleaseObjectFile(UniqueFd fd, const std::string& fileName) {
  if (TryLock(fd.Get(), F_WRLCK, 0)) Layer::RemoveHeldFile(TheLayer().Dir(), fd.Get(), fileName.c_str());
}

}  // namespace win32::detail

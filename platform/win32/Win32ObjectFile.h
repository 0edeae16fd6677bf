// The files behind named kernel objects: one per object in the layer's directory in
// /dev/shm. An open file description with a read lock on byte 0 is a process's presence;
// the kernel drops it when the process ends, so "nobody holds the object" is "the write
// lock on byte 0 can be taken". Beside it every holder keeps a read lock on the byte of
// the object's kind (KindLockByte), which tells what the file now is without its header.
// Bytes 1.. below those are free for per-process locks of the object.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/Win32Api.h"

namespace win32::detail {

enum class ObjectType : uint32_t { Mapping = 1, Mutex = 2, Event = 3, Semaphore = 4 };

constexpr size_t kMaxNameLength = 260;
// Where the object's own state (sync objects) or bytes (mappings) begin in its file.
constexpr off_t kStateOffset = 1024;
constexpr off_t kDataOffset = 0x10000;
// Sparse: a mutex or event touches only the first page, an undo semaphore the pages of
// its bitmaps and of the slots in use.
constexpr size_t kSyncFileSize = 20 * 1024;

class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  int Get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_ = -1;
};

// 0 when `name` can name an object, else the last error Windows gives for it.
DWORD CheckName(std::string_view name);
// Injective and path-safe: the result is one file name that never leaves the directory.
// Names whose plain encoding is too long for a file name are hashed; the full name kept in
// the file's header keeps two names from ever sharing an object.
std::string EncodeName(std::string_view name);
// The layer's directory (created on first use, world-writable and sticky), and a
// descriptor of it for *at calls (-1 when it cannot be opened).
const std::string& LayerDirectory();
int LayerDirectoryFd();

// Byte-range OFD locks of one byte.
[[nodiscard]] bool TryLock(int fd, short type, off_t byte);
// The kind of lock other descriptions hold on the byte (F_UNLCK: none), -1 on failure.
short HeldLock(int fd, off_t byte);
bool ByteLockFree(int fd, off_t byte);

// Far past every file's end and every per-process byte. A file is made afresh in place
// only once nobody holds it, and a holder's locks go together when its description
// closes, so a read lock held on this byte means that the file is, now, an object of
// this kind under the name it was opened by.
constexpr off_t KindLockByte(ObjectType type) { return (off_t{1} << 40) + off_t(type); }

struct CreateParams {
  ObjectType type;
  uint64_t dataSize;  // bytes of a mapping; ignored for sync objects
  mode_t mode;
};

struct ObjectFile {
  UniqueFd fd;
  std::string fileName;
  bool created = false;  // true: write lock held, state to initialise, then Publish
  uint64_t id = 0;       // random identity of this incarnation: the order of wait-all locking
  uint64_t dataSize = 0;
};

// Opens the file of `name` (its EncodeName is `fileName`) with presence held, creating (or
// refreshing a file that nobody holds) when `create` is given. On failure sets the last
// error and returns nothing.
std::optional<ObjectFile> OpenObjectFile(std::string_view name, const std::string& fileName, ObjectType type,
                                         const CreateParams* create);
enum class Validity { Valid, Retry, WrongType };
// Reads the header of a held file: Valid (and the file's id and size filled in) when it is
// complete and names an object of `type` called `name`; Retry when it is not complete.
Validity Validate(int fd, std::string_view name, ObjectType type, ObjectFile& file);

// Ends creation: marks the header valid, takes the kind's lock and downgrades the write
// lock to presence. False, with the last error set, when the mark could not be written:
// the header stays invalid and the caller lets the file go, still holding the write lock.
[[nodiscard]] bool Publish(int fd, ObjectType type);
// Drops this process's presence; the last holder anywhere removes the file.
void ReleaseObjectFile(UniqueFd fd, const std::string& fileName);

// A random identity for a new object; none when the kernel's random source fails, errno
// telling why.
std::optional<uint64_t> RandomId();

}  // namespace win32::detail

// Whether a named mutex exists, told without a handle: the answer of CreateMutexA and
// CloseHandle, which open the object's file, take and drop a presence lock and close it
// again. Here the file of a name once seen stays open without any lock, which keeps
// nothing alive, and one lock query (on the byte of the mutex kind) answers the question;
// a file without that lock held is asked of its presence lock and its header. Mostly not
// even that: a mutex names the life (Win32Life.h) of the process that made it while that
// process holds it, and the word of the life's mutex says whether the process runs.
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32BusGuard.h"
#include "platform/win32/Win32Immortal.h"
#include "platform/win32/Win32Life.h"
#include "platform/win32/Win32Object.h"
#include "platform/win32/Win32ObjectFile.h"

namespace win32 {
namespace {

using detail::kSyncFileSize;
using detail::ObjectFile;
using detail::ObjectType;
using detail::UniqueFd;
using detail::Validity;

// More names than this and the files are all let go: a process probes the few dozen
// subjects it talks to, and a burst of others only costs a reopen each. The kept files
// never take more than an eighth of the process's descriptors.
size_t MaxKnownFiles() {
  static const size_t most = [] {
    detail::LayerDirectoryFd();  // the layer raises the descriptor limit when it starts
    rlimit limit{};
    const rlim_t open = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    return std::clamp<size_t>(open / 8, 16, 1024);
  }();
  return most;
}

// A read-only, guarded view of an object's state.
class StateView {
public:
  explicit StateView(int fd) {
    void* base = mmap(nullptr, kSyncFileSize, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) return;
    base_ = static_cast<char*>(base);
    guard_ = detail::Guard(base_, kSyncFileSize);
  }
  ~StateView() {
    if (guard_) detail::Unguard(guard_);
    if (base_) munmap(base_, kSyncFileSize);
  }
  StateView(const StateView&) = delete;
  StateView& operator=(const StateView&) = delete;

  // Reads a word of the state; none when the file no longer backs the view.
  template <typename T>
  std::optional<T> Read(const T& field) const {
    const T value = __atomic_load_n(&field, __ATOMIC_ACQUIRE);
    if (detail::IsCut(guard_)) return std::nullopt;
    return value;
  }
  const detail::SyncState* State() const {
    return guard_ ? reinterpret_cast<const detail::SyncState*>(base_ + detail::kStateOffset) : nullptr;
  }

private:
  char* base_ = nullptr;
  detail::GuardedRegion* guard_ = nullptr;
};

struct Known {
  UniqueFd fd;
  std::unique_ptr<StateView> state;  // mapped at the first look at the maker's life
  int64_t askedNs = 0;               // when the file last answered
};

struct Probes {
  std::mutex mutex;
  std::unordered_map<std::string, Known> byFileName;
  std::unordered_map<uint64_t, std::unique_ptr<StateView>> lives;  // null: not to be looked at
};

Probes& TheProbes() {
  static detail::Immortal<Probes> probes;
  return probes.Get();
}

enum class Answer { Exists, Absent, WrongType, AskTheObject };

// A file that a holder keeps and whose header names this mutex exists. A file of another
// incarnation of the name (its holders died, a new creator made it afresh in place) tells
// the truth of the name just as well.
// Presence is a read lock on byte 0; a write lock is held only while the object is made
// or while its last handle closes, when the answer is about to change.
Answer Inspect(int fd, std::string_view name) {
  // What every holder of a mutex of this name keeps: the one question on the way that
  // senders and listeners take on every send.
  if (detail::HeldLock(fd, detail::KindLockByte(ObjectType::Mutex)) == F_RDLCK) return Answer::Exists;
  switch (detail::HeldLock(fd, 0)) {
    case F_UNLCK: return Answer::Absent;  // a leftover nobody holds: no object
    case F_RDLCK: break;
    default: return Answer::AskTheObject;
  }
  ObjectFile file;
  switch (detail::Validate(fd, name, ObjectType::Mutex, file)) {
    case Validity::Valid: return Answer::Exists;
    case Validity::WrongType: return Answer::WrongType;
    case Validity::Retry: break;
  }
  return Answer::AskTheObject;
}

int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The file is asked again this often all the same, should a life's end have gone
// unmarked (a process that scribbled over its own list of robust locks).
constexpr int64_t kAskFileNs = 1000000000;

// The layer's file of that name, opened for reading; fails with ENOENT when there is none.
UniqueFd OpenForReading(const std::string& fileName) {
  const int dir = detail::LayerDirectoryFd();
  if (dir < 0) {
    errno = EBADF;
    return UniqueFd(-1);
  }
  return UniqueFd(openat(dir, fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

// The life's mutex, looked at through a view kept for it; null when it cannot be.
const StateView* LifeView(Probes& probes, uint64_t life) {
  if (const auto known = probes.lives.find(life); known != probes.lives.end()) return known->second.get();
  if (probes.lives.size() >= MaxKnownFiles()) probes.lives.clear();
  auto& view = probes.lives[life];
  const std::string name = detail::LifeName(life);
  UniqueFd fd = OpenForReading(detail::EncodeName(name));
  ObjectFile file;
  if (fd.Get() >= 0 && detail::Validate(fd.Get(), name, ObjectType::Mutex, file) == Validity::Valid)
    view = std::make_unique<StateView>(fd.Get());
  return view.get();
}

// Whether the process that made the mutex still holds it and still runs, told by the
// word of its life's mutex: a live owner's thread id, not marked dead.
bool MakerRuns(Probes& probes, Known& known) {
  if (!known.state) known.state = std::make_unique<StateView>(known.fd.Get());
  const detail::SyncState* state = known.state->State();
  if (!state) return false;
  const std::optional<uint64_t> life = known.state->Read(state->creatorLife);
  if (!life || *life == 0) return false;
  const StateView* view = LifeView(probes, *life);
  if (!view) return false;
  const std::optional<int> word = view->Read(view->State()->lock.__data.__lock);
  return word && (*word & FUTEX_TID_MASK) != 0 && !(*word & FUTEX_OWNER_DIED);
}

Answer Probe(const char* name) {
  const std::string fileName = detail::EncodeName(name);
  Probes& probes = TheProbes();
  std::lock_guard guard(probes.mutex);
  auto known = probes.byFileName.find(fileName);
  if (known != probes.byFileName.end()) {
    const int64_t now = NowNs();
    if (now - known->second.askedNs < kAskFileNs && MakerRuns(probes, known->second)) return Answer::Exists;
    // A file that nobody holds may have been removed and its name given to a new one:
    // anything but a held mutex is asked of the name afresh.
    if (Inspect(known->second.fd.Get(), name) == Answer::Exists) {
      known->second.askedNs = now;
      return Answer::Exists;
    }
    probes.byFileName.erase(known);
  }
  UniqueFd fd = OpenForReading(fileName);
  if (fd.Get() < 0) return errno == ENOENT ? Answer::Absent : Answer::AskTheObject;
  const Answer answer = Inspect(fd.Get(), name);
  if (answer == Answer::Exists) {
    if (probes.byFileName.size() >= MaxKnownFiles()) probes.byFileName.clear();
    probes.byFileName.emplace(fileName, Known{std::move(fd), nullptr, NowNs()});
  }
  return answer;
}

}  // namespace

BOOL NamedMutexExists(const SECURITY_ATTRIBUTES* attributes, const char* name) {
  // An unnamed mutex is nobody else's.
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_SUCCESS);
    return FALSE;
  }
  if (DWORD error = detail::CheckName(name)) {
    SetLastError(error);
    return FALSE;
  }
  switch (Probe(name)) {
    case Answer::Exists: SetLastError(ERROR_SUCCESS); return TRUE;
    case Answer::Absent: SetLastError(ERROR_SUCCESS); return FALSE;
    case Answer::WrongType: SetLastError(ERROR_INVALID_HANDLE); return FALSE;
    case Answer::AskTheObject: break;
  }
  // The object is being made or let go this moment: the full open waits for that.
  HANDLE mutex = CreateMutexA(attributes, FALSE, name);
  if (mutex == nullptr) return FALSE;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (!CloseHandle(mutex)) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return existed ? TRUE : FALSE;
}

}  // namespace win32

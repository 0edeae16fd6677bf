// Whether a named mutex exists, told without a handle: the answer of CreateMutexA and
// CloseHandle, which open the object's file, take and drop a presence lock and close it
// again. Here the file of a name once seen stays open without any lock, which keeps
// nothing alive, and one lock query (on the byte of the mutex kind) answers the question;
// a file without that lock held is asked of its presence lock and its header.
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/win32/Win32.h"
#include "platform/win32/Win32Immortal.h"
#include "platform/win32/Win32ObjectFile.h"

namespace win32 {
namespace {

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

struct Probes {
  std::mutex mutex;
  std::unordered_map<std::string, UniqueFd> byFileName;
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

Answer Probe(const char* name) {
  const std::string fileName = detail::EncodeName(name);
  Probes& probes = TheProbes();
  std::lock_guard guard(probes.mutex);
  auto known = probes.byFileName.find(fileName);
  if (known != probes.byFileName.end()) {
    // A file that nobody holds may have been removed and its name given to a new one:
    // anything but a held mutex is asked of the name afresh.
    if (Inspect(known->second.Get(), name) == Answer::Exists) return Answer::Exists;
    probes.byFileName.erase(known);
  }
  const int dir = detail::LayerDirectoryFd();
  if (dir < 0) return Answer::AskTheObject;
  UniqueFd fd(openat(dir, fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.Get() < 0) return errno == ENOENT ? Answer::Absent : Answer::AskTheObject;
  const Answer answer = Inspect(fd.Get(), name);
  if (answer == Answer::Exists) {
    if (probes.byFileName.size() >= MaxKnownFiles()) probes.byFileName.clear();
    probes.byFileName.emplace(fileName, std::move(fd));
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

// Helper process for the win32 tests and benchmark: reads one command per line, answers
// one line per command. Objects and views are named by aliases chosen by the test; an
// object's name is the rest of the line, so it may hold spaces.
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/Win32Api.h"
#ifndef _WIN32
#include "platform/win32/Win32Object.h"
#endif
#include "platform/win32/Win32StopPointPeer.h"
#include "tests/support/QvPeerLoop.h"

using namespace win32;

namespace {

// A lookup with [] adds a null entry for an alias no command has filled, so a mistyped alias
// reaches the layer as a null handle or view.
std::map<std::string, HANDLE> handles;
std::map<std::string, char*> views;

// Skips the blanks before the name and keeps those inside it. Gives an empty string when nothing
// is left on the line.
std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
}

// The last error is reported on success too, since it tells a new object ("ok 0") from one that
// existed already ("ok 183"). It is read before the map is touched, so that nothing in between can
// change it.
std::string Created(HANDLE handle, const std::string& alias) {
  if (handle == nullptr) return "fail " + std::to_string(GetLastError());
  DWORD error = GetLastError();
  handles[alias] = handle;
  return "ok " + std::to_string(error);
}

std::string Result(BOOL ok) { return ok ? "ok" : "fail " + std::to_string(GetLastError()); }

// Security attributes that grant everybody everything, built with the layer's own calls.
struct WorldAttributes {
  BYTE sid[12] = {};
  // Aligned because the bytes are used as an ACL. The header takes 8 bytes and the one entry 20,
  // so 64 leaves room.
  alignas(4) BYTE acl[64] = {};
  SECURITY_DESCRIPTOR descriptor{};
  // The attributes point at the descriptor beside them, and the descriptor at acl, so a copy of
  // this struct would still point into the first one.
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
  WorldAttributes() {
    // The order matters: the SID must be complete before the entry takes it in, and the list must
    // be initialized before an entry is added.
    InitializeSid(sid, &SECURITY_WORLD_SID_AUTHORITY, 1);
    *GetSidSubAuthority(sid, 0) = SECURITY_WORLD_RID;
    InitializeAcl(reinterpret_cast<ACL*>(acl), sizeof acl, ACL_REVISION);
    AddAccessAllowedAce(reinterpret_cast<ACL*>(acl), ACL_REVISION, GENERIC_ALL, sid);
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<ACL*>(acl), FALSE);
  }
};

// Word offsets in the contention mapping.
enum { kOwner, kTaken, kStop, kViolations };

// Takes the mutex (alone, or together with the event in one wait-all) until told to stop,
// checking that nobody else holds it meanwhile.
std::string Contend(HANDLE mutex, HANDLE event, char* view, bool waitAll) {
  auto* words = reinterpret_cast<std::atomic<uint32_t>*>(view);
  HANDLE both[2] = {mutex, event};
  uint32_t self = uint32_t(getpid()), taken = 0;
  while (words[kStop].load() == 0) {
    DWORD rc = waitAll ? WaitForMultipleObjects(2, both, TRUE, 20) : WaitForSingleObject(mutex, 20);
    if (rc == WAIT_TIMEOUT) continue;
    if (rc != WAIT_OBJECT_0) return "fail wait " + std::to_string(rc);
    if (words[kOwner].exchange(self) != 0) words[kViolations].fetch_add(1);
    if (waitAll) {
      words[kTaken].fetch_add(1);
      ++taken;
    }
    usleep(50);
    if (words[kOwner].exchange(0) != self) words[kViolations].fetch_add(1);
    ReleaseMutex(mutex);
  }
  return "done " + std::to_string(taken);
}

#ifndef _WIN32
// The raw futex baseline of the benchmark (Linux only).
void FutexPingPong(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  auto* word = static_cast<std::atomic<uint32_t>*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  std::cout << "ready" << std::endl;
  for (;;) {  // odd: our turn; answer with the next even value
    uint32_t value = word->load();
    if (value % 2 == 0) {
      syscall(SYS_futex, word, FUTEX_WAIT, value, nullptr, nullptr, 0);
      continue;
    }
    word->store(value + 1);
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
  }
}

// From now on getrandom fails with ENOSYS in this process, as under a sandbox's seccomp
// filter that does not know the call.
bool RefuseRandom() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{sizeof filter / sizeof filter[0], filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
#endif

std::string Run(const std::string& line) {
  static WorldAttributes world;
  std::istringstream in(line);
  std::string verb, alias;
  in >> verb;
  if (verb == "mutex") {
    int owner;
    in >> alias >> owner;
    return Created(CreateMutexA(&world.attributes, owner, Rest(in).c_str()), alias);
  }
  if (verb == "event") {
    int manual, initial;
    in >> alias >> manual >> initial;
    return Created(CreateEventA(&world.attributes, manual, initial, Rest(in).c_str()), alias);
  }
  if (verb == "openevent") {
    in >> alias;
    return Created(OpenEventA(EVENT_MODIFY_STATE, FALSE, Rest(in).c_str()), alias);
  }
  if (verb == "sem") {
    LONG initial, maximum;
    DWORD flags;
    in >> alias >> initial >> maximum >> flags;
    return Created(CreateSemaphoreExA(&world.attributes, initial, maximum, Rest(in).c_str(), flags, 0), alias);
  }
  if (verb == "mapping") {
    DWORD size, reserve;
    in >> alias >> size >> reserve;
    DWORD protect = PAGE_READWRITE | (reserve ? SEC_RESERVE : 0);
    return Created(CreateFileMappingA(INVALID_HANDLE_VALUE, &world.attributes, protect, 0, size, Rest(in).c_str()),
                   alias);
  }
#ifndef _WIN32
  // A forked child makes the mutex and keeps it until it is killed; the answer is the
  // child's pid once it holds the mutex.
  if (verb == "forkmutex") {
    const std::string name = Rest(in);
    int ready[2];
    if (pipe(ready) != 0) return "fail pipe";
    const pid_t child = fork();
    if (child == 0) {
      HANDLE mutex = CreateMutexA(&world.attributes, FALSE, name.c_str());
      const char answer = mutex != nullptr && GetLastError() == ERROR_SUCCESS ? 'y' : 'n';
      (void)!write(ready[1], &answer, 1);
      for (;;) pause();
    }
    close(ready[1]);
    char answer = 'n';
    const bool read = child > 0 && ::read(ready[0], &answer, 1) == 1;
    close(ready[0]);
    return read && answer == 'y' ? "child " + std::to_string(child) : "fail";
  }
  if (verb == "reap") {
    pid_t child;
    in >> child;
    int status = 0;
    return waitpid(child, &status, 0) == child ? "reaped" : "fail";
  }
#endif
  if (verb == "wait") {
    DWORD ms;
    in >> alias >> ms;
    return std::to_string(WaitForSingleObject(handles[alias], ms));
  }
  if (verb == "waitall" || verb == "waitany") {
    DWORD ms;
    in >> ms;
    std::vector<HANDLE> list;
    while (in >> alias) list.push_back(handles[alias]);
    return std::to_string(WaitForMultipleObjects(DWORD(list.size()), list.data(), verb == "waitall", ms));
  }
  if (verb == "release") return in >> alias, Result(ReleaseMutex(handles[alias]));
  if (verb == "set") return in >> alias, Result(SetEvent(handles[alias]));
  if (verb == "reset") return in >> alias, Result(ResetEvent(handles[alias]));
#ifndef _WIN32
  // Takes the event's state lock (of the Linux backend) and keeps it while the process lives.
  if (verb == "holdstate") {
    in >> alias;
    static detail::ObjectRef object;
    static std::optional<detail::StateLock> held;
    object = detail::LookUp(handles[alias], detail::ObjectType::Event);
    if (!object) return "fail";
    held.emplace(object->State());
    return "held";
  }
#endif
  // The process stops itself at the point, after printing "stopped <point>".
  if (verb == "stop-at") return qvtest::ArmStopPoint(Rest(in)), "ok";
  if (verb == "semrelease") {
    LONG count, previous = -1;
    in >> alias >> count;
    BOOL ok = ReleaseSemaphore(handles[alias], count, &previous);
    return ok ? "ok " + std::to_string(previous) : Result(ok);
  }
  if (verb == "close") return in >> alias, Result(CloseHandle(handles[alias]));
  if (verb == "map") {
    std::string view, access;
    in >> alias >> view >> access;
    void* base = MapViewOfFile(handles[alias], access == "r" ? FILE_MAP_READ : FILE_MAP_WRITE, 0, 0, 0);
    if (base == nullptr) return Result(FALSE);
    views[view] = static_cast<char*>(base);
    return "ok";
  }
  if (verb == "unmap") return in >> alias, Result(UnmapViewOfFile(views[alias]));
  if (verb == "write") {
    size_t offset;
    in >> alias >> offset;
    std::string text = Rest(in);
    std::copy(text.begin(), text.end(), views[alias] + offset);
    return "ok";
  }
  if (verb == "read") {
    size_t offset, length;
    in >> alias >> offset >> length;
    return "ok " + std::string(views[alias] + offset, length);
  }
  if (verb == "commit") {
    size_t offset, length;
    in >> alias >> offset >> length;
    return Result(VirtualAlloc(views[alias] + offset, length, MEM_COMMIT, PAGE_READWRITE) != nullptr);
  }
#ifndef _WIN32  // Linux accounts
  if (verb == "norandom") return Result(RefuseRandom());
  if (verb == "setuid") {
    uid_t uid;
    in >> uid;
    return Result(setgid(uid) == 0 && setuid(uid) == 0);
  }
#endif
  if (verb == "contend") {
    std::string mutex, event, view, mode;
    in >> mutex >> event >> view >> mode;
    return Contend(handles[mutex], handles[event], views[view], mode == "all");
  }
  if (verb == "pingpong") {
    std::string ping, pong;
    in >> ping >> pong;
    std::cout << "ready" << std::endl;
    while (WaitForSingleObject(handles[ping], INFINITE) == WAIT_OBJECT_0) SetEvent(handles[pong]);
    return "fail pingpong";
  }
#ifndef _WIN32
  if (verb == "futex") {
    FutexPingPong(Rest(in));
    return "fail futex";
  }
#endif
  return "unknown " + verb;
}

}  // namespace

int main() {
  qvtest::AnswerPeerLines(Run);
  return 0;
}

// A process that holds tokens, mutexes and locks for the sync tests. Reads one command
// per line from stdin and answers on stdout:
//   token                  publish a default token        -> the token
//   unpublish              unpublish the last token       -> ok
//   published TOKEN        IsTokenPublished               -> 1 | 0 | err MESSAGE
//   mutex NAME             keep an all-access mutex open  -> ok | error CODE
//   read NAME MS           lock a new TQvSWMR for reading -> waiting, then locked | timeout
//   write NAME MS          the same for writing           -> waiting, then locked | timeout
//   unlock                 unlock and drop the last lock  -> ok
//   setuid UID             switch group and user          -> ok | error ERRNO
//   usemutex NAME          open NAME with default security, wait for it, release it
//                          -> opened EXISTED WAIT RELEASED | error CODE
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sync/QvSecurity.h"
#include "sync/QvSync.h"
#include "tests/support/QvPeerLoop.h"

using namespace qv;
using namespace win32;

namespace {

std::vector<std::unique_ptr<TQvToken>> tokens;
std::vector<TQvOwnedHandle> mutexes;
std::vector<std::unique_ptr<TQvSWMR>> locks;

// Says "waiting" at once and answers when the lock was taken or timed out.
std::string Lock(const std::string& name, DWORD timeout, bool forWriting) {
  auto lock = std::make_unique<TQvSWMR>(name);
  std::cout << "waiting" << std::endl;
  bool locked = forWriting ? lock->LockForWriting(timeout) : lock->LockForReading(timeout);
  if (locked) locks.push_back(std::move(lock));
  return locked ? "locked" : "timeout";
}

std::string UseMutex(const std::string& name) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  if (!mutex) return "error " + std::to_string(GetLastError());
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  DWORD wait = WaitForSingleObject(mutex, 5000);
  BOOL released = ReleaseMutex(mutex);
  CloseHandle(mutex);
  return "opened " + std::to_string(existed) + " " + std::to_string(wait) + " " + std::to_string(released);
}

std::string Run(const std::string& line) {
  std::istringstream words(line);
  std::string command, name;
  words >> command >> name;
  if (command == "token") {
    tokens.push_back(std::make_unique<TQvToken>());
    return tokens.back()->Token();
  }
  if (command == "unpublish" && !tokens.empty()) {
    tokens.back()->Unpublish();
    return "ok";
  }
  if (command == "published") return std::to_string(TQvToken::IsTokenPublished(name));
  if (command == "mutex") {
    HANDLE mutex = CreateMutexAllAccess(false, name);
    if (mutex) mutexes.emplace_back(mutex);
    return mutex ? std::string("ok") : "error " + std::to_string(GetLastError());
  }
  if (command == "read" || command == "write") {
    DWORD timeout = 0;
    words >> timeout;
    return Lock(name, timeout, command == "write");
  }
  if (command == "unlock" && !locks.empty()) {
    locks.back()->Unlock();
    locks.pop_back();
    return "ok";
  }
#ifndef _WIN32  // Linux accounts
  if (command == "setuid") {
    uid_t id = uid_t(std::stoul(name));
    bool switched = setgid(id) == 0 && setuid(id) == 0;
    return switched ? std::string("ok") : "error " + std::to_string(errno);
  }
#endif
  if (command == "usemutex") return UseMutex(name);
  return "error cannot " + line;
}

}  // namespace

int main() {
  qvtest::AnswerPeerLines(Run);
  return 0;
}

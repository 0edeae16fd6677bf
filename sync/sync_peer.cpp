// A process that holds tokens, mutexes and locks for the sync tests. Reads one command
// per line from stdin and answers on stdout:
//   token                  publish a default token        -> the token
//   unpublish              unpublish the last token       -> ok
//   published TOKEN        IsTokenPublished               -> 1 | 0 | error MESSAGE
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

using namespace qv;
using namespace win32;

namespace {

std::vector<std::unique_ptr<TQvToken>> tokens;
std::vector<TQvOwnedHandle> mutexes;
std::vector<std::unique_ptr<TQvSWMR>> locks;

void Lock(const std::string& name, DWORD timeout, bool forWriting) {
  auto lock = std::make_unique<TQvSWMR>(name);
  std::cout << "waiting" << std::endl;
  bool locked = forWriting ? lock->LockForWriting(timeout) : lock->LockForReading(timeout);
  std::cout << (locked ? "locked" : "timeout") << std::endl;
  if (locked) locks.push_back(std::move(lock));
}

void UseMutex(const std::string& name) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  if (!mutex) {
    std::cout << "error " << GetLastError() << std::endl;
    return;
  }
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  DWORD wait = WaitForSingleObject(mutex, 5000);
  BOOL released = ReleaseMutex(mutex);
  CloseHandle(mutex);
  std::cout << "opened " << existed << " " << wait << " " << released << std::endl;
}

void Run(const std::string& line) {
  std::istringstream words(line);
  std::string command, name;
  words >> command >> name;
  if (command == "token") {
    tokens.push_back(std::make_unique<TQvToken>());
    std::cout << tokens.back()->Token() << std::endl;
  } else if (command == "unpublish" && !tokens.empty()) {
    tokens.back()->Unpublish();
    std::cout << "ok" << std::endl;
  } else if (command == "published") {
    std::cout << TQvToken::IsTokenPublished(name) << std::endl;
  } else if (command == "mutex") {
    HANDLE mutex = CreateMutexAllAccess(false, name);
    if (mutex) mutexes.emplace_back(mutex);
    std::cout << (mutex ? std::string("ok") : "error " + std::to_string(GetLastError())) << std::endl;
  } else if (command == "read" || command == "write") {
    DWORD timeout = 0;
    words >> timeout;
    Lock(name, timeout, command == "write");
  } else if (command == "unlock" && !locks.empty()) {
    locks.back()->Unlock();
    locks.pop_back();
    std::cout << "ok" << std::endl;
  } else if (command == "setuid") {
    uid_t id = uid_t(std::stoul(name));
    bool switched = setgid(id) == 0 && setuid(id) == 0;
    std::cout << (switched ? std::string("ok") : "error " + std::to_string(errno)) << std::endl;
  } else if (command == "usemutex") {
    UseMutex(name);
  } else {
    std::cout << "error cannot " << line << std::endl;
  }
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      Run(line);
    } catch (const std::exception& error) {
      std::cout << "error " << error.what() << std::endl;
    }
  }
  return 0;
}

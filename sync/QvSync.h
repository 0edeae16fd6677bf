// Machine-wide synchronisation by name: a single-writer/multiple-reader lock and a token
// whose publication tells other processes that its holder is alive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/Win32Api.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/QvOwnedHandle.h"

namespace qv {

class EQvSync : public rtl::Exception {
public:
  using rtl::Exception::Exception;
};

// A lock refused to one process more than it admits, so that callers can tell the user
// what they opened rather than which lock of it.
class EQvSyncTooManyProcesses : public EQvSync {
public:
  EQvSyncTooManyProcesses(const std::string& message, int32_t limit) : EQvSync(message), limit_(limit) {}
  int32_t Limit() const { return limit_; }

private:
  int32_t limit_;
};

enum TQvSWMRState : uint8_t { swmrNone = 0, swmrRead = 1, swmrWrite = 2 };

// Runs when a lock object takes over the mutex from a holder that died with it, at a
// moment when nobody else reads or writes: the moment to finish or undo what the dead
// holder left half done, before the lock call goes on. What it raises ends that call.
using TQvSWMRAbandonedNotify = std::function<void()>;

// Many readers or one writer, shared by every lock object of the same name on the machine.
// It is three named kernel objects, N + "$MTX" (held by the writer, and briefly by readers
// entering or leaving), N + "$EVT" (set exactly when nobody reads) and N + "$SEM" (its count
// is the number of read locks held). Readers are preferred: a waiting writer holds nothing.
// An object belongs to one thread at a time.
class TQvSWMR {
public:
  explicit TQvSWMR(const std::string& name);
  virtual ~TQvSWMR();
  TQvSWMR(const TQvSWMR&) = delete;
  TQvSWMR& operator=(const TQvSWMR&) = delete;

protected:
  virtual void UnlockReading();
  virtual void UnlockWriting();

public:
  // Undoes one successful lock call.
  virtual void Unlock();
  // Both return false when the time-out (ms, INFINITE = no limit) passed; a lock already
  // held by this object nests. A write request inside a read lock raises.
  [[nodiscard]] virtual bool LockForReading(win32::DWORD timeout);
  [[nodiscard]] virtual bool LockForWriting(win32::DWORD timeout);

  void SetOnAbandoned(TQvSWMRAbandonedNotify handler) { onAbandoned_ = std::move(handler); }

  TQvSWMRState LockState() const { return lockState_; }
  int32_t LockCount() const { return lockCount_; }
  const std::string& Name() const { return name_; }

private:
  [[nodiscard]] bool WaitForWriteAccess(win32::DWORD timeout);
  [[nodiscard]] bool RecoverFromDeadReaders();
  // With the mutex owned after a wait that returned `wait`; when no reader counts, tells
  // of a dead holder. Lets the mutex go when the handler raises.
  void TakeOverIfAbandoned(win32::DWORD wait, bool readersChecked);

  TQvSWMRState lockState_ = swmrNone;
  TQvOwnedHandle event_;
  TQvOwnedHandle mutex_;
  std::string name_;
  TQvOwnedHandle semaphore_;
  int32_t lockCount_ = 0;
  TQvSWMRAbandonedNotify onAbandoned_;
};

// A machine-wide unique name (prefix + GUID) that stays published while its holder keeps
// the mutex of that name open, so that any process can tell whether the holder lives.
class TQvToken {
public:
  static constexpr const char* kDefaultPrefix = "Qv/QvToken/04DC5A63-86AA-4439-8E9D-BC75C276968E/";

  TQvToken();
  explicit TQvToken(const std::string& prefix);
  ~TQvToken();
  TQvToken(const TQvToken&) = delete;
  TQvToken& operator=(const TQvToken&) = delete;

  void Publish();
  void Unpublish();
  bool IsPublished() const { return mutex_ != nullptr; }
  const std::string& Token() const { return token_; }

  // A fresh default token that nobody keeps published.
  static std::string NewToken();
  // Whether any process holds the token's mutex.
  static bool IsTokenPublished(const std::string& token);

private:
  win32::HANDLE mutex_ = nullptr;
  std::string token_;
};

}  // namespace qv

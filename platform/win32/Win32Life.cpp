/*
 * Keeps one detached thread per process that creates the life mutex under a random id and sleeps
 * on it. The first ProcessLife call starts the thread and waits for its report; later calls return
 * the stored id. Both sides meet in one Life record, guarded by its mutex.
 */
#include "platform/win32/Win32Life.h"

#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32Immortal.h"
#include "platform/win32/Win32Sync.h"

namespace win32::detail {
namespace {

struct Life {
  std::mutex mutex;
  std::condition_variable started;
  bool tried = false;
  bool reported = false;
  uint64_t id = 0;
};

Life& TheLife() {
  static Immortal<Life> life;
  return life.Get();
}

thread_local bool onLifeThread = false;

// A forked child is another process: its first named mutex starts a life of its own.
[[maybe_unused]] const int forgetLifeOnFork = pthread_atfork([] { TheLife().mutex.lock(); },
                                                             [] { TheLife().mutex.unlock(); },
                                                             [] {
                                                               // Only the forking thread exists in the child, so
                                                               // the inherited id would name a life that the child
                                                               // does not hold.
                                                               Life& life = TheLife();
                                                               life.tried = life.reported = false;
                                                               life.id = 0;
                                                               life.mutex.unlock();
                                                             });

void* RunLife(void*) {
  onLifeThread = true;
  uint64_t id = 0;
  // Zero means no life, so a zero draw is repeated.
  while (id == 0)
    if (getrandom(&id, sizeof id, 0) != sizeof id) break;
  const bool held = id != 0 && CreateLifeMutex(LifeName(id).c_str());
  Life& life = TheLife();
  {
    std::lock_guard guard(life.mutex);
    life.id = held ? id : 0;
    life.reported = true;
  }
  life.started.notify_all();
  // Every signal is blocked here, so this sleeps until the process ends.
  if (held)
    for (;;) pause();
  return nullptr;
}

}  // namespace

std::string LifeName(uint64_t life) {
  char name[48];
  // Padded to 16 hex digits: life 0x2a gives QvLayer/Life/000000000000002a.
  std::snprintf(name, sizeof name, "QvLayer/Life/%016llx", static_cast<unsigned long long>(life));
  return name;
}

uint64_t ProcessLife() {
  if (onLifeThread) return 0;
  Life& life = TheLife();
  std::unique_lock guard(life.mutex);
  if (!life.tried) {
    // Set before the attempt, so a failure is final: later calls return 0 without another try.
    life.tried = true;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    sigset_t all, before;
    sigfillset(&all);
    // A new thread inherits its creator's mask, so blocking first leaves no moment when a handler
    // could run there.
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    const bool running = pthread_create(&thread, &attributes, RunLife, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    // The wait releases the mutex, which RunLife needs to store its result.
    if (running) life.started.wait(guard, [&] { return life.reported; });
  }
  return life.id;
}

}  // namespace win32::detail

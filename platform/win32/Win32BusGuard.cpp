// The SIGBUS handler and its table of guarded regions. The handler only reads the table:
// entries are never freed, only emptied and used again, and they are linked through
// atomic pointers, so it walks them without a lock from whatever thread faulted.
#include "platform/win32/Win32BusGuard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/Win32Immortal.h"

namespace win32::detail {

class GuardedRegion {
public:
  std::atomic<char*> base{nullptr};  // null while unused
  std::atomic<size_t> length{0};
  std::atomic<bool> cut{false};
  std::atomic<GuardedRegion*> next{nullptr};
};

namespace {

struct GuardTable {
  std::mutex mutex;
  std::vector<std::unique_ptr<GuardedRegion>> regions;  // owns what `first` links
  std::atomic<GuardedRegion*> first{nullptr};
  struct sigaction previous {};
  uintptr_t pageSize = 0;
  bool installed = false;
};

GuardTable& TheTable() {
  static Immortal<GuardTable> table;
  return table.Get();
}

// Set once, before the handler can run; read by the handler.
GuardTable* handlerTable = nullptr;

void PassOn(const GuardTable& table, int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = table.previous;
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) return previous.sa_sigaction(signal, info, context);
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) return previous.sa_handler(signal);
  static const char text[] =
      "SIGBUS: an access beyond the end of a mapped file; another process cut a shared memory block short\n";
  (void)!write(STDERR_FILENO, text, sizeof text - 1);
  // The access runs again, and ends the process.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  const GuardTable& table = *handlerTable;
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardedRegion* region = table.first.load(std::memory_order_acquire); region;
       region = region->next.load(std::memory_order_acquire)) {
    const auto base = reinterpret_cast<uintptr_t>(region->base.load(std::memory_order_acquire));
    if (base == 0 || at < base || at - base >= region->length.load(std::memory_order_relaxed)) continue;
    const uintptr_t pageSize = table.pageSize;
    void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
    // The page stays readable and writable, whatever the region allowed: what is written
    // there is lost, and the owner's next look reports the region cut.
    if (mmap(page, pageSize, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED)
      break;
    region->cut.store(true, std::memory_order_release);
    return;
  }
  PassOn(table, signal, info, context);
}

bool Install(GuardTable& table) {
  if (table.installed) return true;
  table.pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  handlerTable = &table;
  struct sigaction guard {};
  guard.sa_sigaction = OnBusError;
  guard.sa_flags = SA_SIGINFO;
  sigemptyset(&guard.sa_mask);
  table.installed = sigaction(SIGBUS, &guard, &table.previous) == 0;
  return table.installed;
}

}  // namespace

GuardedRegion* Guard(char* base, size_t length) {
  GuardTable& table = TheTable();
  std::lock_guard lock(table.mutex);
  if (!Install(table)) return nullptr;
  GuardedRegion* region = nullptr;
  for (const std::unique_ptr<GuardedRegion>& unused : table.regions)
    if (!unused->base.load(std::memory_order_relaxed)) {
      region = unused.get();
      break;
    }
  if (!region) {
    region = table.regions.emplace_back(std::make_unique<GuardedRegion>()).get();
    region->next.store(table.first.load(std::memory_order_relaxed), std::memory_order_relaxed);
    table.first.store(region, std::memory_order_release);
  }
  region->cut.store(false, std::memory_order_relaxed);
  region->length.store(length, std::memory_order_relaxed);
  region->base.store(base, std::memory_order_release);
  return region;
}

void Unguard(GuardedRegion* region) {
  std::lock_guard lock(TheTable().mutex);
  region->base.store(nullptr, std::memory_order_release);
}

bool IsCut(const GuardedRegion* region) { return region->cut.load(std::memory_order_acquire); }

void MarkCut(GuardedRegion* region, bool cut) { region->cut.store(cut, std::memory_order_release); }

}  // namespace win32::detail

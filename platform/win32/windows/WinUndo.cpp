/*
 * Adds an undo record to named semaphores and keeps it in step with their count.
 * CreateNamedSemaphore ties a handle to a Book, ReleaseBooked and BookWaitResult change the units
 * in that Book's slot, and ForgetBooked drops the handle, the last one destroying the Book. The
 * mutex in Books covers this process's maps, while a named guard mutex covers the page shared
 * between processes. A claimed slot's mutex is held by one keeper thread, because Windows ties
 * ownership of a mutex to a thread.
 */
#include "platform/win32/windows/WinUndo.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/win32/Win32Immortal.h"

// Last: its macros would rename the layer's constants.
#include <windows.h>

namespace win32 {
namespace {

constexpr int kUndoSlots = 4096;

int SlotLimit() {
  const char* limit = std::getenv("QV_WIN32_UNDO_PROCESSES");
  // Text that is no number reads as 0 and becomes 1 slot; 9999 becomes 4096, the length of the
  // page's array.
  const int wanted = limit ? std::atoi(limit) : kUndoSlots;
  return std::clamp(wanted, 1, kUndoSlots);
}

// The thread that owns this process's slot mutexes: it ends only with the process, so a
// slot mutex is abandoned exactly when its process is gone.
class SlotKeeper {
public:
  SlotKeeper() {
    std::thread([this] { Serve(); }).detach();
  }

  // The slot mutex of that name, now owned by the keeper; null when another process owns it.
  ::HANDLE TryTake(const std::string& name, const SECURITY_ATTRIBUTES* attributes) {
    ::HANDLE taken = nullptr;
    // Runs on the keeper: had the calling thread taken the mutex, the slot would look deserted as
    // soon as that thread ended.
    Run([&] {
      auto* security = reinterpret_cast<::SECURITY_ATTRIBUTES*>(const_cast<SECURITY_ATTRIBUTES*>(attributes));
      ::HANDLE mutex = ::CreateMutexA(security, FALSE, name.c_str());
      if (mutex == nullptr) return;
      const ::DWORD result = ::WaitForSingleObject(mutex, 0);
      // An abandoned mutex is also acquired by the wait, so the slot of an ended process can be
      // claimed again.
      if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) taken = mutex;
      else ::CloseHandle(mutex);
    });
    return taken;
  }

  // Has to go through the keeper too, since ReleaseMutex fails on a thread that does not own the
  // mutex.
  void Give(::HANDLE mutex) {
    Run([mutex] {
      ::ReleaseMutex(mutex);
      ::CloseHandle(mutex);
    });
  }

private:
  // Hands the task to the keeper and blocks until it has run, which is why tasks may capture the
  // caller's locals by reference. A task must not call Run itself: the keeper would wait for
  // itself.
  void Run(const std::function<void()>& task) {
    std::unique_lock lock(mutex_);
    bool done = false;
    tasks_.push_back([&] {
      task();
      // Taken after the task, so the keeper's lock is free while it works. Setting the flag under
      // the lock means the waiting caller cannot miss the change.
      std::lock_guard finished(mutex_);
      done = true;
      doneChanged_.notify_all();
    });
    tasksChanged_.notify_one();
    // Several callers may share this condition, so each checks its own flag.
    doneChanged_.wait(lock, [&] { return done; });
  }

  void Serve() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        tasksChanged_.wait(lock, [this] { return !tasks_.empty(); });
        // Moved out and popped before it runs, because the queued function locks the same mutex at
        // its end.
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable tasksChanged_;
  std::condition_variable doneChanged_;
  std::deque<std::function<void()>> tasks_;
};

SlotKeeper& Keeper() {
  static detail::Immortal<SlotKeeper> keeper;
  return keeper.Get();
}

// The layout shared by the processes that use one semaphore. Windows fills a new mapping with
// zeros, so a new book starts with no units.
struct BookPage {
  int32_t units[kUndoSlots];
};

// The names of a semaphore's book, guard and slots: "Global\QvLayer/Undo/<hash of its
// name>/...", which fit whatever the semaphore's own name takes of the longest.
std::string UndoName(const std::string& semaphoreName, const std::string& part) {
  // Sixteen hex digits and the terminating zero.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(std::hash<std::string>{}(semaphoreName)));
  return SystemObjectName("QvLayer/Undo/" + std::string(hash) + "/" + part);
}
std::string BookName(const std::string& semaphoreName) { return UndoName(semaphoreName, "Book"); }

// One undo semaphore in this process: its own handle of the semaphore, the book, and the slot.
class Book {
public:
  // Takes over the semaphore handle and closes it in the destructor.
  Book(std::string name, ::HANDLE semaphore) : name_(std::move(name)), semaphore_(semaphore) {}
  ~Book() {
    // Still -1 when Open failed before claiming a slot; then there are no units to return.
    // Otherwise the units go first, while page, guard and semaphore are open, and the slot mutex
    // is given up afterwards.
    if (slot_ >= 0) {
      Guard guard(*this);
      Remove(slot_);
    }
    if (page_ != nullptr) ::UnmapViewOfFile(page_);
    if (slotMutex_ != nullptr) Keeper().Give(slotMutex_);
    for (::HANDLE handle : {mapping_, guard_, semaphore_})
      if (handle != nullptr) ::CloseHandle(handle);
  }
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  // Opens the book and claims the first free slot: 0, or the reason it could not.
  ::DWORD Open(const SECURITY_ATTRIBUTES* attributes) {
    auto* security = reinterpret_cast<::SECURITY_ATTRIBUTES*>(const_cast<SECURITY_ATTRIBUTES*>(attributes));
    guard_ = ::CreateMutexA(security, FALSE, UndoName(name_, "Guard").c_str());
    if (guard_ == nullptr) return ::GetLastError();
    mapping_ = ::CreateFileMappingA(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0, sizeof(BookPage),
                                    BookName(name_).c_str());
    if (mapping_ == nullptr) return ::GetLastError();
    page_ = static_cast<BookPage*>(::MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(BookPage)));
    if (page_ == nullptr) return ::GetLastError();
    // Held while claiming, so that RemoveEnded in another process, which briefly takes slot
    // mutexes under the same guard, cannot make a free slot look occupied.
    Guard guard(*this);
    const int limit = SlotLimit();
    for (int slot = 0; slot < limit && slotMutex_ == nullptr; ++slot) {
      slotMutex_ = Keeper().TryTake(SlotName(slot), attributes);
      if (slotMutex_ != nullptr) slot_ = slot;
    }
    if (slotMutex_ == nullptr) return ERROR_TOO_MANY_SEMAPHORES;
    Remove(slot_);  // what an ended process left in the slot
    return ERROR_SUCCESS;
  }

  BOOL Release(::LONG count, ::LONG* previous) {
    Guard guard(*this);
    // Comes first, or leftover units could fill the semaphore. With a maximum of 1 and one unit
    // left by an ended process, releasing 1 would fail; after the removal the count is 0 and it
    // succeeds.
    RemoveEnded();
    const BOOL released = ::ReleaseSemaphore(semaphore_, count, previous);
    // Booked under the same guard as the release. If a thread here takes the unit at once, its
    // Took waits and brings 1 back to 0; run before the booking, it would leave 1 booked.
    if (released) page_->units[slot_] += count;
    return released;
  }

  void RemoveEndedUnits() {
    Guard guard(*this);
    RemoveEnded();
  }

  void Took() {
    Guard guard(*this);
    // Stays at 0 when the unit came from the initial count or another process: releasing 2 and
    // taking 3 leaves 0, not -1.
    page_->units[slot_] = std::max(0, page_->units[slot_] - 1);
  }

private:
  class Guard {
  public:
    // An abandoned guard also ends this wait with ownership, so a process that ended while holding
    // it does not block the others.
    explicit Guard(Book& book) : book_(book) { ::WaitForSingleObject(book_.guard_, INFINITE); }
    ~Guard() { ::ReleaseMutex(book_.guard_); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    Book& book_;
  };

  std::string SlotName(int slot) const { return UndoName(name_, "Slot" + std::to_string(slot)); }

  // Under the guard: takes the slot's units out of the count, as far as they are still in it.
  void Remove(int slot) {
    // The zero timeout keeps this from blocking. With 3 units booked and a count of 2, two are
    // taken, the third wait times out, and the slot is cleared.
    int32_t& units = page_->units[slot];
    while (units > 0 && ::WaitForSingleObject(semaphore_, 0) == WAIT_OBJECT_0) --units;
    units = 0;
  }

  // Under the guard: the units of every other slot whose process is gone.
  void RemoveEnded() {
    // Goes through the whole page and not just up to SlotLimit, as another process may run with a
    // higher limit.
    for (int slot = 0; slot < kUndoSlots; ++slot) {
      if (slot == slot_ || page_->units[slot] == 0) continue;
      ::HANDLE mutex = ::CreateMutexA(nullptr, FALSE, SlotName(slot).c_str());
      if (mutex == nullptr) continue;
      // If the slot's mutex vanished with its process, the call above made a new, unowned one, so
      // this wait succeeds and the holder counts as gone.
      const ::DWORD result = ::WaitForSingleObject(mutex, 0);
      if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
        ::ReleaseMutex(mutex);
        // The slot mutex is already released, but Open claims slots under the guard held here, so
        // no new owner can step in.
        Remove(slot);
      }
      ::CloseHandle(mutex);
    }
  }

  std::string name_;
  ::HANDLE semaphore_;
  ::HANDLE guard_ = nullptr;
  ::HANDLE mapping_ = nullptr;
  BookPage* page_ = nullptr;
  ::HANDLE slotMutex_ = nullptr;
  int slot_ = -1;
};

// Handles of one semaphore in this process share a Book, and so a slot. Only byHandle keeps it
// alive; byName just finds it again.
struct Books {
  std::mutex mutex;
  std::unordered_map<HANDLE, std::shared_ptr<Book>> byHandle;
  std::unordered_map<std::string, std::weak_ptr<Book>> byName;
};

Books& TheBooks() {
  static detail::Immortal<Books> books;
  return books.Get();
}

// Returns a shared owner, so the Book outlives the lock even if another thread forgets the handle
// meanwhile.
std::shared_ptr<Book> BookOf(HANDLE handle) {
  Books& books = TheBooks();
  std::lock_guard lock(books.mutex);
  const auto found = books.byHandle.find(handle);
  return found == books.byHandle.end() ? nullptr : found->second;
}

}  // namespace

LONG UndoSemaphoreProcessLimit() { return SlotLimit(); }

namespace detail {

HANDLE CreateNamedSemaphore(const SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount,
                            const std::string& systemName, bool undo) {
  auto* security = reinterpret_cast<::SECURITY_ATTRIBUTES*>(const_cast<SECURITY_ATTRIBUTES*>(attributes));
  Books& books = TheBooks();
  // Held to the end, so two threads creating the same name cannot each make a Book.
  std::lock_guard lock(books.mutex);
  const auto known = books.byName.find(systemName);
  std::shared_ptr<Book> book = known == books.byName.end() ? nullptr : known->second.lock();
  // A new undo semaphore has its book before it exists, so that whoever opens it finds the book.
  ::HANDLE early = nullptr;
  if (!book && undo)
    early = ::CreateFileMappingA(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0, sizeof(BookPage),
                                 BookName(systemName).c_str());
  ::HANDLE semaphore = ::CreateSemaphoreA(security, initialCount, maximumCount, systemName.c_str());
  // Kept because later calls overwrite the last error, and the caller needs ERROR_ALREADY_EXISTS
  // from it.
  const ::DWORD created = ::GetLastError();
  if (semaphore != nullptr && !book && created == ERROR_ALREADY_EXISTS) {
    // The flag is the object's: the semaphore has a book exactly when it was made with it.
    if (early != nullptr) ::CloseHandle(early);
    // Any mapping made above is closed first; otherwise this would find it and take a plain
    // semaphore for one with undo.
    early = ::OpenFileMappingA(FILE_MAP_READ, FALSE, BookName(systemName).c_str());
    undo = early != nullptr;
  }
  if (semaphore == nullptr || (!book && !undo)) {
    if (early != nullptr) ::CloseHandle(early);
    ::SetLastError(created);
    return semaphore;
  }
  if (!book) {
    ::HANDLE own = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), semaphore, ::GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS);
    // The Book needs its own duplicate, since it returns units through it after the caller's
    // handle may be closed.
    book = std::make_shared<Book>(systemName, own);
    const ::DWORD error = own == nullptr ? ::GetLastError() : book->Open(attributes);
    // Closed only now, when Open has had its chance to hold the mapping itself, so the book does
    // not vanish in between.
    if (early != nullptr) ::CloseHandle(early);
    if (error != ERROR_SUCCESS) {
      // Destroyed before the error is set, as its cleanup calls may change the last error.
      book.reset();
      ::CloseHandle(semaphore);
      ::SetLastError(error);
      return nullptr;
    }
    books.byName[systemName] = book;
  }
  books.byHandle[semaphore] = book;
  ::SetLastError(created);
  return semaphore;
}

bool ReleaseBooked(HANDLE semaphore, LONG count, LONG* previous, BOOL& released) {
  const std::shared_ptr<Book> book = BookOf(semaphore);
  if (!book) return false;
  ::LONG before = 0;
  released = book->Release(count, &before);
  if (released && previous != nullptr) *previous = before;
  return true;
}

void RemoveEndedUnits(DWORD count, const HANDLE* handles) {
  for (DWORD i = 0; i < count; ++i)
    if (const std::shared_ptr<Book> book = BookOf(handles[i])) book->RemoveEndedUnits();
}

void BookWaitResult(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD result) {
  // With 3 handles, 0 to 2 and 128 to 130 pass; a timeout (258), a failure or a message wake-up
  // (3) books nothing.
  if (result >= WAIT_OBJECT_0 + count && (result < WAIT_ABANDONED_0 || result >= WAIT_ABANDONED_0 + count)) return;
  const DWORD index = result >= WAIT_ABANDONED_0 ? result - WAIT_ABANDONED_0 : result - WAIT_OBJECT_0;
  for (DWORD i = 0; i < count; ++i)
    if (waitAll || i == index)
      if (const std::shared_ptr<Book> book = BookOf(handles[i])) book->Took();
}

void ForgetBooked(HANDLE semaphore) {
  // Declared before the lock and so destroyed after it: a last Book waits for the guard and the
  // keeper without holding up the maps.
  std::shared_ptr<Book> last;
  Books& books = TheBooks();
  std::lock_guard lock(books.mutex);
  const auto found = books.byHandle.find(semaphore);
  if (found == books.byHandle.end()) return;
  last = std::move(found->second);
  books.byHandle.erase(found);
}

}  // namespace detail
}  // namespace win32

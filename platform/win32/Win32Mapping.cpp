// File mappings on the paging file, their views and page commits. A mapping object is a
// sparse file sized to its maximum; each process maps it once (read-write, and read-only
// when asked) and hands out views as pointers into those regions.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>

#include "platform/win32/Win32Immortal.h"
#include "platform/win32/Win32Object.h"
#include "platform/win32/Win32Security.h"

namespace win32 {
namespace {

using namespace detail;

constexpr uint64_t kGranularity = 0x10000;

// The mapping objects with views alive in this process, linked through their view tables:
// mapping and unmapping a view allocates nothing, and an unmap looks only at the few
// objects that have views.
struct Views {
  std::mutex mutex;
  KernelObject* first = nullptr;

  void Link(KernelObject& object) {
    object.views.next = first;
    if (first) first->views.prev = &object;
    first = &object;
  }
  void Unlink(KernelObject& object) {
    ViewTable& table = object.views;
    (table.prev ? table.prev->views.next : first) = table.next;
    if (table.next) table.next->views.prev = table.prev;
    table.next = table.prev = nullptr;
  }
};

Views& TheViews() {
  static detail::Immortal<Views> views;
  return views.Get();
}

template <typename T>
T Fail(DWORD code) {
  SetLastError(code);
  return T{};
}

// The file's end, asked the cheapest way: nothing reads or writes the descriptor at its
// offset, and a seek does half the work of a stat.
bool FileReaches(const KernelObject& object, uint64_t end) {
  const off_t fileEnd = lseek(object.Fd(), 0, SEEK_END);
  return fileEnd >= 0 && uint64_t(fileEnd) >= end;
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, const SECURITY_ATTRIBUTES* attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const char* name) {
  if (file != INVALID_HANDLE_VALUE) return Fail<HANDLE>(ERROR_INVALID_HANDLE);  // paging file only
  DWORD page = protect & 0xFF;
  uint64_t size = uint64_t(maximumSizeHigh) << 32 | maximumSizeLow;
  if ((page != PAGE_READWRITE && page != PAGE_READONLY) || size == 0) return Fail<HANDLE>(ERROR_INVALID_PARAMETER);
  CreateParams params{ObjectType::Mapping, size, ObjectFileMode(attributes)};
  ObjectPtr object = AcquireObject({ObjectType::Mapping, name, &params, nullptr, nullptr});
  if (!object) return nullptr;
  DWORD error = GetLastError();
  HANDLE handle = NewHandle(std::move(object));
  if (handle) SetLastError(error);
  return handle;
}

BOOL MappingStillCovers(HANDLE mapping, SIZE_T bytesToMap) {
  ObjectRef object = LookUp(mapping, ObjectType::Mapping);
  if (!object) return FALSE;
  if (bytesToMap > object->DataSize()) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
  // Asked on every hold of a block that another process changed: the touch of the
  // regions makes no system call while the file is whole.
  const std::optional<bool> covered = object->RegionsCover(bytesToMap);
  if (!(covered ? *covered : FileReaches(*object, uint64_t(detail::kDataOffset) + bytesToMap)))
    return Fail<BOOL>(ERROR_INVALID_PARAMETER);
  return TRUE;
}

void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytesToMap) {
  ObjectRef object = LookUp(mapping, ObjectType::Mapping);
  if (!object) return nullptr;
  uint64_t offset = uint64_t(offsetHigh) << 32 | offsetLow;
  uint64_t size = object->DataSize();
  if (offset % kGranularity != 0 || offset >= size || bytesToMap > size - offset)
    return Fail<void*>(ERROR_INVALID_PARAMETER);
  // Every account may write the file, and cut it short: touching pages beyond its end
  // would kill this process (SIGBUS), so such a view is refused like one beyond the mapping.
  if (!FileReaches(*object, uint64_t(detail::kDataOffset) + offset + (bytesToMap ? bytesToMap : size - offset)))
    return Fail<void*>(ERROR_INVALID_PARAMETER);
  bool readOnly = !(desiredAccess & FILE_MAP_WRITE);
  if (readOnly && !(desiredAccess & FILE_MAP_READ)) return Fail<void*>(ERROR_INVALID_PARAMETER);
  char* region = object->Region(readOnly);
  if (region == nullptr) return Fail<void*>(ERROR_NOT_ENOUGH_MEMORY);
  void* view = region + offset;
  Views& views = TheViews();
  std::lock_guard guard(views.mutex);
  ViewTable& table = object->views;
  ViewTable::Slot* slot = nullptr;
  for (ViewTable::Slot& candidate : table.slots) {
    if (candidate.count != 0 && candidate.address == view) {
      slot = &candidate;
      break;
    }
    if (candidate.count == 0 && slot == nullptr) slot = &candidate;
  }
  if (slot == nullptr) return Fail<void*>(ERROR_NOT_ENOUGH_MEMORY);
  if (!table.self) {
    table.self = object.Share();
    views.Link(*object);
  }
  slot->address = view;
  ++slot->count;
  return view;
}

BOOL UnmapViewOfFile(const void* baseAddress) {
  ObjectPtr last;  // released after the lock: the last view may unmap and close
  Views& views = TheViews();
  std::lock_guard guard(views.mutex);
  for (KernelObject* object = views.first; object != nullptr; object = object->views.next) {
    ViewTable& table = object->views;
    for (ViewTable::Slot& slot : table.slots) {
      if (slot.count == 0 || slot.address != baseAddress) continue;
      --slot.count;
      bool viewed = std::any_of(std::begin(table.slots), std::end(table.slots),
                                [](const ViewTable::Slot& other) { return other.count != 0; });
      if (!viewed) {
        views.Unlink(*object);
        last = std::move(table.self);
      }
      return TRUE;
    }
  }
  return Fail<BOOL>(ERROR_INVALID_ADDRESS);
}

// Views are backed by a sparse shared file: reserved pages cost nothing until touched, so
// committing only has to check that the range lies in a writable view.
void* VirtualAlloc(void* address, SIZE_T size, DWORD allocationType, DWORD protect) {
  if (!(allocationType & MEM_COMMIT) || protect != PAGE_READWRITE || address == nullptr)
    return Fail<void*>(ERROR_INVALID_PARAMETER);
  Views& views = TheViews();
  std::lock_guard guard(views.mutex);
  for (KernelObject* object = views.first; object != nullptr; object = object->views.next) {
    bool readOnly = false;
    if (!object->Contains(address, size, readOnly)) continue;
    if (readOnly) return Fail<void*>(ERROR_ACCESS_DENIED);
    uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(page - 1));
  }
  return Fail<void*>(ERROR_INVALID_ADDRESS);
}

}  // namespace win32

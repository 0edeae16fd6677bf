// Storage for the layer's process-wide tables, built on first use and never destroyed.
// Statics are destroyed in the reverse order of their construction, and a table built
// on first use comes after any static that owns an object using it (a manager owned by
// a static closes handles, unmaps views and destroys its window while the statics are
// torn down). What the tables hold, descriptors and mappings, goes with the process.
#pragma once

#include <new>
#include <utility>

namespace win32::detail {

template <typename T>
class Immortal {
public:
  template <typename... Args>
  explicit Immortal(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  Immortal(const Immortal&) = delete;
  Immortal& operator=(const Immortal&) = delete;

  T& Get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace win32::detail

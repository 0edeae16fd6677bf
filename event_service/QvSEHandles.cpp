/*
 * Makes the handle list a sorted set without duplicates, comparing the stored integers as unsigned
 * handles.
 */
#include "qvsharedevents/QvSEHandles.h"

namespace qv {

TQvSEHandleList::TQvSEHandleList() {
  SetDuplicates(DuplicatesIgnore);
  SetSorted(true);
}

int32_t TQvSEHandleList::CompareItems(int32_t a, int32_t b) const {
  const auto x = static_cast<TQvSEHandle>(a), y = static_cast<TQvSEHandle>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace qv

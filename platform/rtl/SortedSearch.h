// The binary search shared by the platform's sorted lists.
#pragma once

#include <cstdint>

namespace rtl {

// `compare(i)` orders item i against the sought value (< 0, 0, > 0). Returns whether an
// equal item exists. With `stopAtEqual` the search stops at the first equal item it
// meets and `index` is that item; otherwise (duplicates accepted) it runs on to the
// leftmost equal position, so an equal value is inserted before the existing ones.
// Without an equal item `index` is the insertion point.
template <typename Compare>
bool SortedSearch(int32_t count, bool stopAtEqual, Compare compare, int32_t& index) {
  bool found = false;
  int32_t lo = 0;
  int32_t hi = count - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t order = compare(mid);
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (order == 0) {
        found = true;
        if (stopAtEqual) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

}  // namespace rtl

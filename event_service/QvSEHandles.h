// Handles of subjects, events and queue entries within one namespace, and the set of
// handles that registry operations pass around.
#pragma once

#include <cstdint>

#include "foundation/QvLists.h"

namespace qv {

// 0 means no handle.
using TQvSEHandle = uint32_t;

// Distinct handles in ascending order; adding a handle that is present changes nothing.
// Every walk over a set by index therefore visits the handles in ascending order (for
// handles below 2^31, which the counters never reach in practice: the base list orders
// its items as signed numbers).
class TQvSEHandleList : public TIntegerList {
public:
  TQvSEHandleList();

  using TIntegerList::Add;
  int32_t Add(TQvSEHandle handle) { return TIntegerList::Add(static_cast<int32_t>(handle)); }
  TQvSEHandle Items(int32_t index) const { return static_cast<TQvSEHandle>(GetItems(index)); }
  // -1 when absent.
  int32_t IndexOf(TQvSEHandle handle) const {
    return TIntegerList::IndexOf(static_cast<int32_t>(handle));
  }
  bool Contains(TQvSEHandle handle) const { return IndexOf(handle) >= 0; }
};

}  // namespace qv

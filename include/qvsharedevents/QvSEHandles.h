// Handles of subjects, events and queue entries within one namespace, and the set of
// handles that registry operations pass around.
#pragma once

#include <cstdint>

#include "qvsharedevents/QvLists.h"

namespace qv {

// 0 means no handle.
using TQvSEHandle = uint32_t;

// Distinct handles in ascending order; adding a handle that is present changes nothing.
// Every walk over a set by index therefore visits the handles in ascending order, above
// 2^31 too: the set orders its items as the unsigned handles they are.
class TQvSEHandleList : public TIntegerList {
public:
  TQvSEHandleList();

  // Adds the handle where it sorts; its index. The set's items as handles.
  using TIntegerList::Add;
  int32_t Add(TQvSEHandle handle) { return TIntegerList::Add(static_cast<int32_t>(handle)); }
  TQvSEHandle Items(int32_t index) const { return static_cast<TQvSEHandle>(GetItems(index)); }
  // The handle's index, -1 when absent; whether the set holds it.
  int32_t IndexOf(TQvSEHandle handle) const { return TIntegerList::IndexOf(static_cast<int32_t>(handle)); }
  bool Contains(TQvSEHandle handle) const { return IndexOf(handle) >= 0; }

protected:
  int32_t CompareItems(int32_t a, int32_t b) const override;
};

}  // namespace qv

#include "event_service/QvSEHandles.h"

namespace qv {

TQvSEHandleList::TQvSEHandleList() {
  SetDuplicates(DuplicatesIgnore);
  SetSorted(true);
}

}  // namespace qv

#include "event_service/QvSERegistryTables.h"
#include "platform/rtl/SysUtils.h"

namespace qv {

TQvSECounters::TQvSECounters(const std::string& nameSpace, uint32_t timeout)
    : TQvSETable(nameSpace, "Counters", kMaxSize, timeout) {}

TQvSEHandle TQvSECounters::NextValue(std::string_view counterName) { return NextValues(counterName, 1); }

TQvSEHandle TQvSECounters::NextValues(std::string_view counterName, uint32_t count) {
  ClearError();
  TQvSEHandle value = 0;
  bool acquired = TryWriteAccess([&](TQvSECounterList& list) {
    int32_t index = list.IndexWhere([counterName](TQvSECounter& counter) { return counter.Name() == counterName; });
    TQvSECounter* counter = index >= 0 ? list.Items(index) : list.Add();
    if (index < 0) counter->SetName(counterName);
    // A counter written at its end by another process raises instead of starting again
    // at 0, which would hand out a handle that means "none" and then reused ones.
    value = rtl::CheckedAdd(counter->Value(), 1);
    counter->SetValue(rtl::CheckedAdd(counter->Value(), count));
  });
  if (!acquired) throw EQvSharedEventManager(NotAcquiredMessage());
  return value;
}

}  // namespace qv

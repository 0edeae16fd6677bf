/*
 * Gives each event name a handle in the namespace's shared table and translates between the two.
 * FindOrCreateEvent is the one writer here. The single lookups try the cached list first and turn
 * to the current one only on a miss.
 */
#include "event_service/QvSERegistryTables.h"

#include <algorithm>

#include "qvsharedevents/SysUtils.h"

namespace qv {

TQvSEEvents::TQvSEEvents(const std::string& nameSpace, uint32_t timeout)
    : TQvSETable(nameSpace, "Events", kMaxSize, timeout) {}

// Lookup and insertion share one write access, so processes racing on a new name get the same
// handle.
TQvSEHandle TQvSEEvents::FindOrCreateEvent(std::string_view name) {
  TQvSEHandle handle = 0;
  // Not acquired: the error is recorded and the handle stays 0 for the caller.
  (void)WriteAccess([&](TQvSEEventList& list) {
    if (int32_t index = list.IndexOfName(name); index >= 0) {
      handle = list.Items(index)->Handle();
      return;
    }
    // The new handle is one above the largest: 3 and 7 give 8, and an empty list gives 1, as 0
    // means no handle.
    TQvSEHandle largest = 0;
    for (int32_t i = 0; i < list.Count(); ++i) largest = std::max(largest, list.Items(i)->Handle());
    handle = rtl::CheckedAdd(largest, 1);
    TQvSEEvent* event = list.Add();
    event->SetHandle(handle);
    event->SetName(name);
  });
  return handle;
}

bool TQvSEEvents::GetEventNames(rtl::TStrings& names) {
  names.Clear();
  return ReadAccess([&names](TQvSEEventList& list) {
    for (int32_t i = 0; i < list.Count(); ++i) names.Add(list.Items(i)->Name());
  });
}

TQvSEHandle TQvSEEvents::GetEventHandle(std::string_view name) {
  // 0 counts as a miss, as the event may be newer than the cache.
  if (TQvSEHandle handle = CachedList().HandleOf(name)) return handle;
  TQvSEEventList* current = CurrentList();
  return current ? current->HandleOf(name) : 0;
}

std::string TQvSEEvents::GetEventName(TQvSEHandle event) {
  std::string name = CachedList().GetName(event);
  if (!name.empty()) return name;
  TQvSEEventList* current = CurrentList();
  return current ? current->GetName(event) : std::string();
}

bool TQvSEEvents::GetEventNamesOf(const TQvSEHandleList& events, rtl::TStrings& names) {
  names.Clear();
  TQvSEEventList& list = CachedList();
  for (int32_t i = 0; i < events.Count(); ++i) {
    int32_t index = list.IndexOfHandle(events.Items(i));
    // Names found before the unknown handle stay in the output.
    if (index < 0) throw EQvSharedEventManager(rtl::Format(kQvSEInvalidEventHandle, events.Items(i)));
    names.Add(list.Items(index)->Name());
  }
  return ClearError();
}

}  // namespace qv

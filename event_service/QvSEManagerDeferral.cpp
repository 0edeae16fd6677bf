// Deferred takes: an event entry whose callback asked for it stays listed for this
// subject after the callback, neither taken nor delivered again, until TakeDeferred
// hands it to the next pass's take. Nothing of it lives outside the queue but the set of
// handles: a subject that goes takes itself off its entries as for any other.
#include <span>
#include <vector>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSEQueueCodec.h"
#include "event_service/QvSERegistryLists.h"
#include "qvsharedevents/QvSEManager.h"

namespace qv {

TQvSEHandle TQvSharedEventManager::DeferTake() {
  if (!receiving_) throw EQvSharedEventManager("DeferTake is called outside OnEventReceived.");
  deferRequested_ = true;
  return receiving_->Entry;
}

void TQvSharedEventManager::TakeDeferred(TQvSEHandle entry) {
  if (deferred_.erase(entry) == 0) return;
  delivered_.insert(entry);
  PostToSelf(messages_.NewEventQueueEntry, 0, 0);
}

void TQvSharedEventManager::SettleDelivered(TQvSEHandle entry, bool deferred) {
  if (delivering_.erase(entry) == 0) return;
  (deferred ? deferred_ : delivered_).insert(entry);
}

bool TQvSharedEventManager::Copied(TQvSEHandle entry) const {
  return delivering_.contains(entry) || delivered_.contains(entry) || deferred_.contains(entry);
}

std::vector<TQvSEHandle> TQvSharedEventManager::CopiedListeners(TQvSEEventQueueEntry& entry) const {
  std::vector<TQvSEHandle> listeners;
  if (!copiesListeners_) return listeners;
  const TQvSEEventQueueEntryListeners& list = entry.Listeners();
  for (int32_t i = 0; i < list.Count(); ++i)
    if (TQvSEHandle handle = 0; list.Items(i)->TryGetHandle(handle)) listeners.push_back(handle);
  return listeners;
}

std::vector<TQvSEHandle> TQvSharedEventManager::CopiedListeners(const TQvSEQueueCodec& queue, size_t index) const {
  if (!copiesListeners_) return {};
  const std::span<const uint32_t> listeners = queue.ListenersAt(index);
  return {listeners.begin(), listeners.end()};
}

}  // namespace qv

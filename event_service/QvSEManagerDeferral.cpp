// Deferred takes: an event entry whose callback asked for it stays listed for this
// subject after the callback, neither taken nor delivered again, until TakeDeferred
// hands it to the next pass's take. Nothing of it lives outside the queue but the set of
// handles: a subject that goes takes itself off its entries as for any other.
#include <span>
#include <vector>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSEManagerImpl.h"
#include "event_service/QvSEReceivePass.h"
#include "event_service/QvSERegistryLists.h"

namespace qv {

TQvSEHandle TQvSharedEventManager::TImpl::DeferTake() {
  if (!receiving_) throw EQvSharedEventManager("DeferTake is called outside OnEventReceived.");
  deferRequested_ = true;
  return receiving_->Entry;
}

void TQvSharedEventManager::TImpl::TakeDeferred(TQvSEHandle entry) {
  if (deferred_.erase(entry) == 0) return;
  if (pass_) pass_->AddDelivered(entry);
  else untaken_.insert(entry);
  PostToSelf(messages_.NewEventQueueEntry, 0, 0);
}

}  // namespace qv

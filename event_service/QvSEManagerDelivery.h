// What a pass copies of each entry for the manager to deliver once it has let the queue
// go: shared by the pass's document way and its text way.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "event_service/QvSEInternalMessages.h"
#include "qvsharedevents/QvSEHandles.h"
#include "qvsharedevents/QvSEManager.h"

namespace qv {

// An entry as taken from the queue, delivered after the queue is released.
struct TQvSharedEventManager::TQueueDelivery {
  TQvSEHandle Entry;
  TQvSEHandle Event;
  TQvSEHandle Producer;
  // The entry's listeners as copied, when the manager copies them (an event only).
  std::vector<TQvSEHandle> Listeners{};
  // An event's data.
  std::string Data{};
  // An internal message, decoded while the pass held the queue.
  TQvSEInternalMessage Message{};
  // For EventSent: the event of the acknowledged entry; the pass deleted it already.
  TQvSEHandle SentEvent = 0;
  // Why the data could not be read or the entry not acknowledged; reported in queue
  // order like a failed delivery.
  std::exception_ptr Failure{};
};

}  // namespace qv

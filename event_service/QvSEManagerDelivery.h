// What a receive pass copies of each entry for the manager to deliver once it has let the
// queue go, and the acknowledgments a pass or rescan owes: shared by the pass's document
// way and its text way, and by the rescan.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "event_service/QvSEInternalMessages.h"
#include "event_service/QvSEManagerLink.h"
#include "qvsharedevents/QvSEHandles.h"

namespace qv {

// An entry as taken from the queue, delivered after the queue is released.
struct TQvSEDelivery {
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

// The acknowledgments a hold owes: the senders to wake once it is let go, for those it
// queued; or, when it could not queue them, the notices to send the long way.
struct TQvSEOwedWake {
  TQvSEEventSentNotices EventSent;
  std::optional<TQvSEHandleList> ToWake = TQvSEHandleList();
};

}  // namespace qv

// What the registry tables and the event queue ask of the manager that owns them. The
// manager implements it; the tables know nothing else of it.
#pragma once

#include <vector>

#include "qvsharedevents/QvSEHandles.h"

namespace qv {

class TQvSEEventQueueList;
class TQvSETokenProbe;

// An entry whose sender must be told, with the internal message EventSent, that every
// recipient took it.
struct TQvSEEventSentNotice {
  TQvSEHandle SenderHandle;
  TQvSEHandle EntryHandle;
  friend bool operator==(const TQvSEEventSentNotice&, const TQvSEEventSentNotice&) = default;
};
using TQvSEEventSentNotices = std::vector<TQvSEEventSentNotice>;

class IQvSEManagerLink {
public:
  // Asks for a rescan of the whole registry on the manager's own thread, later.
  virtual void PostValidityRescan() = 0;
  // Takes the subject off the entry of the queue list, which the caller holds for
  // writing. True when the entry's sender must now be told that everyone took it.
  // senders answers whether a sender lives, for the whole pass over the list.
  virtual bool TakeListener(TQvSEEventQueueList& list, TQvSEHandle eventHandle, TQvSEHandle subjectHandle,
                            TQvSEHandle entryHandle, TQvSEHandle senderHandle, TQvSETokenProbe& senders) = 0;

protected:
  ~IQvSEManagerLink() = default;
};

}  // namespace qv

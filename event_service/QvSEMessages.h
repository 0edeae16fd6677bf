// The exception of the shared event manager and the messages and error codes of the
// registry tables and the event queue.
#pragma once

#include <cstdint>

#include "platform/win32/Win32Api.h"
#include "qvsharedevents/Exceptions.h"

namespace qv {

class EQvSharedEventManager : public rtl::Exception {
public:
  using rtl::Exception::Exception;
};

// Error codes recorded in a table's error state.
enum : int32_t {
  // A registry block was not acquired within its time-out (or its text did not parse).
  qvseErrAcquire = 1,
  // The event queue cannot take another entry without outgrowing its block.
  qvseErrQueueFull = 8,
};

// Block name, time-out in milliseconds.
inline constexpr char kQvSEFailedToAcquire[] = "Failed to acquire shared memory %s in %d milliseconds.";
// Block name.
inline constexpr char kQvSEQueueFull[] = "Event queue %s is full.";
// A kernel object's name has at most win32::MAX_OBJECT_NAME_LENGTH bytes, and namespace +
// "/EventQueue$JOURNAL$MTX" is the longest that a namespace's objects take.
inline constexpr uint32_t kQvSEMaxNamespaceLength =
    uint32_t(win32::MAX_OBJECT_NAME_LENGTH - (sizeof("/EventQueue$JOURNAL$MTX") - 1));
// Length of the namespace, the limit.
inline constexpr char kQvSENamespaceTooLong[] = "Namespace is too long: %d bytes (at most %d).";
inline constexpr char kQvSENamespaceFull[] = "Namespace \"%s\": too many processes have it open (at most %d)";
inline constexpr char kQvSESubjectDoesNotExist[] = "Subject %d does not exist";
inline constexpr char kQvSEInvalidEventHandle[] = "Trying to retrieve name for invalid handle %d";
inline constexpr char kQvSEUnexistingEntry[] = "Trying to remove unexisting event queue entry %d.";
inline constexpr char kQvSEListenerOfUnexistingEntry[] =
    "Trying to remove a listener from unexisting event queue entry.";
// Block name, entry handle.
inline constexpr char kQvSEMalformedEntryDropped[] =
    "Event queue %s: entry %d was deleted, since a listener of it is no subject handle.";
inline constexpr char kQvSEDuplicateEntryDropped[] =
    "Event queue %s: entry %d was deleted, since an entry before it has the same handle.";
inline constexpr char kQvSEUnexistingListener[] = "Trying to remove unexisting listener from the event queue entry.";

}  // namespace qv

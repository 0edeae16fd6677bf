// The error codes the shared event manager records and the texts of its errors and
// exceptions. Code 1 (a registry block not acquired in time) and the queue's code 8
// arrive from the tables through ForwardError (QvSEMessages.h).
#pragma once

#include <cstdint>

namespace qv {

enum : int32_t {
  // An event name is empty or blank, or a send names an event that does not exist.
  qvseErrInvalidName = 4,
  // The subject sends an event it neither publishes nor monitors.
  qvseErrNotPublished = 5,
};

// The event name as passed.
inline constexpr char kQvSEInvalidName[] = "Invalid name %s.";
// Event name, event handle.
inline constexpr char kQvSENotPublished[] = "Subject doesn't publish event %s (%d)";
// The message text.
inline constexpr char kQvSEMalformedMessage[] = "Shared event manager received malformed internal message %s.";

}  // namespace qv

// The error codes and handler types of the shared event components.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qvsharedevents/QvSEHandles.h"

namespace vcl {
class TComponent;
}

namespace qv {

// The codes that reach OnError; 2 and 3 are not produced by the system.
enum TQvSharedEventError : uint8_t {
  seNone = 0,
  seAcquireTimeout = 1,
  seInvalidName = 4,
  seNotPublished = 5,
  seNamespaceNotSet = 6,
  seNotActive = 7,
};

// Every handler receives the component as sender. errorDescription is the handler's own
// copy; the other strings are read-only.
using TQvSharedEventErrorEvent =
    std::function<void(vcl::TComponent& sender, TQvSharedEventError error, std::string errorDescription)>;
// A subject registered or unregistered: its handle and name.
using TQvSESubjectRegistrationNotify =
    std::function<void(vcl::TComponent& sender, TQvSEHandle subjectHandle, const std::string& subjectName)>;
// An event arrived: its producer, its name and its data.
using TQvSEEventReceivedNotify =
    std::function<void(vcl::TComponent& sender, TQvSEHandle producerHandle, const std::string& producerName,
                       const std::string& eventName, const std::string& eventData)>;
// Every recipient has taken the send: its handle and its event's name.
using TQvSEEventSentNotify =
    std::function<void(vcl::TComponent& sender, TQvSEHandle sendHandle, const std::string& eventName)>;
// A listener began or stopped monitoring an event.
using TQvSEEventChangeListenerNotify =
    std::function<void(vcl::TComponent& sender, TQvSEHandle listenerHandle, const std::string& listenerName,
                       TQvSEHandle eventHandle, const std::string& eventName)>;
// A producer published or unpublished an event.
using TQvSEEventChangeProducerNotify =
    std::function<void(vcl::TComponent& sender, TQvSEHandle producerHandle, const std::string& producerName,
                       TQvSEHandle eventHandle, const std::string& eventName)>;

}  // namespace qv

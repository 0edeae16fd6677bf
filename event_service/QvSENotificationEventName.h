// The name of a manager's notification event, derived from its subject's token: the
// manager creates the event and senders open it by this name, so both take it from here.
#pragma once

#include <string>

namespace qv {

inline std::string NotificationEventName(const std::string& token) { return token + "$NotificationEvent"; }

}  // namespace qv

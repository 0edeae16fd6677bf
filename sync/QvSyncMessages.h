// The texts of the EQvSync exceptions.
#pragma once

namespace qv::sync_messages {

inline constexpr const char* kNameNotSet = "Name is not set";
// From here on %s takes the name of the lock or token, filled in by rtl::Format; kNameNotSet is
// thrown as it stands.
inline constexpr const char* kAlreadyLockedForRead = "Already locked for read access: %s";
inline constexpr const char* kNotLocked = "Not locked: %s";
inline constexpr const char* kAlreadyPublished = "Already published: %s";
inline constexpr const char* kTokenExists = "Token with this name already exists: %s";
inline constexpr const char* kNotPublished = "Not published: %s";
inline constexpr const char* kInvalidTokenName = "Invalid token name: %s";
// Takes the name first, then the limit as an integer.
inline constexpr const char* kTooManyProcesses = "Lock \"%s\": too many processes have it open (at most %d)";

}  // namespace qv::sync_messages

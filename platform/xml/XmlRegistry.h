// Registry string values kept in files: each value is a file below a
// per-user directory ($XDG_CONFIG_HOME, or ~/.config, then QvSharedEvents/Registry).
// The root key, key and value name map to that file by an injective encoding that
// escapes every byte outside [A-Za-z0-9_-], so no name reaches outside the directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xml {

// The predefined root keys, numbered as callers of a registry know them; any other value
// selects a tree of its own.
enum TRootKey : uint32_t {
  rkClassesRoot = 0x80000000u,
  rkCurrentUser = 0x80000001u,
  rkLocalMachine = 0x80000002u,
  rkUsers = 0x80000003u,
};

// False when the value does not exist or cannot be read / written. Writes replace the
// value atomically.
[[nodiscard]] bool RegistryReadString(TRootKey rootKey, std::string_view key, std::string_view valueName,
                                      std::string& value);
[[nodiscard]] bool RegistryWriteString(TRootKey rootKey, std::string_view key, std::string_view valueName,
                                       std::string_view value);

}  // namespace xml

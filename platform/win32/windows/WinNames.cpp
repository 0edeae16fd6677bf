#include "platform/win32/windows/WinNames.h"

#include <string_view>

namespace win32 {
namespace {

// Without a backslash: only the prefix below may name a namespace of the system's.
constexpr std::string_view kGlobalPrefix = "Global\\";
static_assert(MAX_OBJECT_NAME_LENGTH + kGlobalPrefix.size() + 1 == 260, "Windows takes 260 bytes with the NUL");

}  // namespace

std::string SystemObjectName(const std::string& name) { return std::string(kGlobalPrefix) + name; }

namespace detail {

DWORD ToSystemName(const char* name, std::string& systemName) {
  systemName.clear();
  if (name == nullptr || *name == '\0') return ERROR_SUCCESS;
  const std::string_view given(name);
  if (given.size() > MAX_OBJECT_NAME_LENGTH) return ERROR_FILENAME_EXCED_RANGE;
  if (given.find('\\') != std::string_view::npos) return ERROR_BAD_PATHNAME;
  systemName = SystemObjectName(std::string(given));
  return ERROR_SUCCESS;
}

}  // namespace detail
}  // namespace win32

#include "platform/win32/windows/WinNames.h"

#include <string_view>

namespace win32 {
namespace {

// Names as long as a path at most, and without a backslash: only the prefix below may
// name a namespace of the system's.
constexpr size_t kMaxNameLength = 260;
constexpr std::string_view kGlobalPrefix = "Global\\";

}  // namespace

std::string SystemObjectName(const std::string& name) { return std::string(kGlobalPrefix) + name; }

namespace detail {

DWORD ToSystemName(const char* name, std::string& systemName) {
  systemName.clear();
  if (name == nullptr || *name == '\0') return ERROR_SUCCESS;
  const std::string_view given(name);
  if (given.size() > kMaxNameLength) return ERROR_FILENAME_EXCED_RANGE;
  if (given.find('\\') != std::string_view::npos) return ERROR_BAD_PATHNAME;
  systemName = SystemObjectName(std::string(given));
  return ERROR_SUCCESS;
}

}  // namespace detail
}  // namespace win32

// How a property table's entries are named in the text form: a string list X is stored
// as "X.Strings" (the list object's own property), every other entry under its name.
#pragma once

#include <string>
#include <string_view>

#include "qvsharedevents/Properties.h"
#include "qvsharedevents/SysUtils.h"

namespace vcl::detail {

inline constexpr std::string_view kListSuffix = ".Strings";

inline std::string StoredName(const TPropertyInfo& entry) {
  if (entry.kind == TFormValue::TKind::StringList) return entry.name + std::string(kListSuffix);
  return entry.name;
}

// The entry stored under a name (ignoring letter case), or none.
inline const TPropertyInfo* FindStored(const TPropertyTable& table, std::string_view stored) {
  for (const auto& entry : table.Entries()) {
    if (entry.kind != TFormValue::TKind::StringList) {
      if (rtl::SameText(entry.name, stored)) return &entry;
    } else if (stored.size() == entry.name.size() + kListSuffix.size() &&
               rtl::SameText(stored.substr(0, entry.name.size()), entry.name) &&
               rtl::SameText(stored.substr(entry.name.size()), kListSuffix)) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace vcl::detail

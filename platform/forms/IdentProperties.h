// Integer properties whose stored value may also be a named constant (Color = clBtnFace,
// Font.Charset = DEFAULT_CHARSET); written back by name when the value has one.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qvsharedevents/Properties.h"

namespace forms::detail {

struct TIdentValue {
  int64_t value;
  std::string_view name;
};
using TIdentMap = std::vector<TIdentValue>;

const TIdentMap& ColorIdents();
const TIdentMap& CharsetIdents();

// An integer or one of the map's names (ignoring letter case); anything else raises
// EPropertyError.
int64_t IdentIntegerOf(const vcl::TFormValue& value, const TIdentMap& idents, int64_t min, int64_t max);
vcl::TFormValue IdentIntegerValue(int64_t value, const TIdentMap& idents);

template <class C, class T>
vcl::TPropertyInfo IdentIntegerProperty(std::string name, const TIdentMap& idents, std::function<T(const C&)> get,
                                        std::function<void(C&, T)> set, std::optional<T> defaultValue = {}) {
  constexpr int64_t kMin = std::numeric_limits<T>::min();
  constexpr int64_t kMax = std::numeric_limits<T>::max();
  return vcl::detail::MakeEntry(
      std::move(name), vcl::TFormValue::TKind::Integer,
      [&idents](const vcl::TFormValue& v, const vcl::TReadContext&) { IdentIntegerOf(v, idents, kMin, kMax); },
      [&idents, set](vcl::TComponent& c, const vcl::TFormValue& v, const vcl::TReadContext&) {
        set(static_cast<C&>(c), static_cast<T>(IdentIntegerOf(v, idents, kMin, kMax)));
      },
      [&idents, get, defaultValue](const vcl::TComponent& c) -> std::optional<vcl::TFormValue> {
        T value = get(static_cast<const C&>(c));
        if (defaultValue && value == *defaultValue) return std::nullopt;
        return IdentIntegerValue(static_cast<int64_t>(value), idents);
      });
}

}  // namespace forms::detail

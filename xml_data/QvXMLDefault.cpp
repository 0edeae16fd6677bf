#include "xml_data/QvXMLDefault.h"

#include <cmath>
#include <limits>
#include <utility>

#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/SysUtils.h"
#include "xml_data/QvXMLValues.h"

namespace qv {

namespace {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

[[noreturn]] void CannotConvert(const std::string& text, std::string_view type) {
  throw rtl::EConvertError(rtl::Format("Could not convert default '%s' to %s", text, type));
}

// Rounding comes before the range test, so 2147483647.4 is accepted as 2147483647 while
// 2147483647.5 becomes 2147483648 and raises.
int32_t Narrow(double value) {
  const double rounded = std::nearbyint(value);  // half to even: 2.5 gives 2, 3.5 gives 4
  // The test is negated so that NaN, for which both comparisons are false, also raises instead of
  // reaching the cast.
  if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
    throw rtl::ERangeError("Range check error");
  return static_cast<int32_t>(rounded);
}

}  // namespace

// Members are initialized in declaration order, so value_ is already filled when the visit for
// text_ reads it.
TQvXMLDefault::TQvXMLDefault(TValue value)
    : value_(std::move(value)),
      text_(std::visit(Overloaded{[](const std::string& v) { return v; }, [](bool v) { return XMLBoolText(v); },
                                  [](int64_t v) { return XMLIntText(v); }, [](double v) { return XMLRealText(v); }},
                       value_)) {
  // The text is parsed untrimmed here, whereas AsInt trims: a default of " 7" gives 0 from
  // TextAsInt but 7 from AsInt.
  TryXMLInt(text_, textAsInt_);  // stays 0 for a text that is no integer
}

bool TQvXMLDefault::AsBool() const {
  return std::visit(
      Overloaded{[](const std::string& v) {
                   bool b = false;
                   if (!TryXMLBool(rtl::Trim(v), b)) CannotConvert(v, "Boolean");
                   return b;
                 },
                 [](bool v) { return v; }, [](int64_t v) { return v != 0; }, [](double v) { return v != 0; }},
      value_);
}

int32_t TQvXMLDefault::AsInt() const {
  return std::visit(
      Overloaded{[](const std::string& v) {
                   int32_t i = 0;
                   if (!TryXMLInt(rtl::Trim(v), i)) CannotConvert(v, "Integer");
                   // Integers beyond 2^53 may lose low digits as doubles, but they lie far outside
                   // 32 bits, so Narrow still raises.
                   return i;
                 },
                 [](bool v) { return int32_t{v}; }, [](int64_t v) { return Narrow(static_cast<double>(v)); },
                 [](double v) { return Narrow(v); }},
      value_);
}

double TQvXMLDefault::AsReal() const {
  return std::visit(Overloaded{[](const std::string& v) {
                                 double d = 0;
                                 if (!TryXMLReal(v, d)) CannotConvert(v, "Double");
                                 return d;
                               },
                               [](bool v) { return v ? 1.0 : 0.0; }, [](int64_t v) { return static_cast<double>(v); },
                               [](double v) { return v; }},
                    value_);
}

}  // namespace qv

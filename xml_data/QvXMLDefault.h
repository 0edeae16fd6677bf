// The default value of one property of a TQvXMLData: text, integer, Boolean or floating
// (date-time values are floating day counts), converted to whatever type an accessor
// reads. Conversions to text use the stored text forms; impossible conversions raise
// rtl::EConvertError, out-of-range ones rtl::ERangeError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace qv {

class TQvXMLDefault {
public:
  TQvXMLDefault(const char* value) : value_(std::string(value)) {}  // NOLINT: implicit
  TQvXMLDefault(std::string value) : value_(std::move(value)) {}    // NOLINT
  TQvXMLDefault(bool value) : value_(value) {}                       // NOLINT
  TQvXMLDefault(int32_t value) : value_(int64_t{value}) {}           // NOLINT
  TQvXMLDefault(uint32_t value) : value_(int64_t{value}) {}          // NOLINT
  TQvXMLDefault(int64_t value) : value_(value) {}                    // NOLINT
  TQvXMLDefault(double value) : value_(value) {}                     // NOLINT

  std::string AsString() const;
  bool AsBool() const;
  int32_t AsInt() const;
  double AsReal() const;

  friend bool operator==(const TQvXMLDefault&, const TQvXMLDefault&) = default;

private:
  std::variant<std::string, bool, int64_t, double> value_;
};

}  // namespace qv

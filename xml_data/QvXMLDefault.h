// The default value of one property of a TQvXMLData: text, integer, Boolean or floating
// (date-time values are floating day counts), converted to whatever type an accessor
// reads. Conversions to text use the stored text forms; impossible conversions raise
// rtl::EConvertError, out-of-range ones rtl::ERangeError. The text form is made once, at
// construction: every read of a missing field passes it on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace qv {

class TQvXMLDefault {
public:
  TQvXMLDefault(const char* value) : TQvXMLDefault(TValue(std::string(value))) {}  // NOLINT: implicit
  TQvXMLDefault(std::string value) : TQvXMLDefault(TValue(std::move(value))) {}    // NOLINT
  TQvXMLDefault(bool value) : TQvXMLDefault(TValue(value)) {}                      // NOLINT
  TQvXMLDefault(int32_t value) : TQvXMLDefault(TValue(int64_t{value})) {}          // NOLINT
  TQvXMLDefault(uint32_t value) : TQvXMLDefault(TValue(int64_t{value})) {}         // NOLINT
  TQvXMLDefault(int64_t value) : TQvXMLDefault(TValue(value)) {}                   // NOLINT
  TQvXMLDefault(double value) : TQvXMLDefault(TValue(value)) {}                    // NOLINT

  const std::string& AsString() const { return text_; }
  bool AsBool() const;
  int32_t AsInt() const;
  double AsReal() const;
  // The text form read as a 32-bit integer, 0 when it is none: the default of a 64-bit read.
  int32_t TextAsInt() const { return textAsInt_; }

  friend bool operator==(const TQvXMLDefault& a, const TQvXMLDefault& b) { return a.value_ == b.value_; }

private:
  using TValue = std::variant<std::string, bool, int64_t, double>;
  explicit TQvXMLDefault(TValue value);

  TValue value_;
  std::string text_;
  int32_t textAsInt_ = 0;
};

}  // namespace qv

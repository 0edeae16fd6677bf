#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "qvsharedevents/SysUtils.h"

namespace rtl {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 exceeds both bases, so a single comparison with the base rejects foreign characters as well
  // as letters in a decimal number.
  return 99;
}

template <typename Signed>
bool ParseInteger(std::string_view text, Signed& value) {
  using Unsigned = std::make_unsigned_t<Signed>;
  // Only leading spaces are skipped; a trailing space is not a digit and fails the parse.
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A sign or prefix alone, such as "-", "$" or "0x", is not a number.
  if (i == text.size()) return false;
  const Unsigned base = hex ? 16 : 10;
  const auto signedMax = static_cast<Unsigned>(std::numeric_limits<Signed>::max());
  // Decimal text must fit the signed range, where a minus allows one more. Hexadecimal may fill
  // every bit, so "$FFFFFFFF" read as 32-bit is -1.
  const Unsigned limit = hex ? std::numeric_limits<Unsigned>::max() : signedMax + (negative ? 1 : 0);
  Unsigned magnitude = 0;
  for (; i < text.size(); ++i) {
    const auto digit = static_cast<Unsigned>(DigitValue(text[i]));
    // Testing before multiplying keeps the magnitude from wrapping. With limit 2147483647 and
    // magnitude 214748364, digit 7 gives the bound 214748364 and passes; digit 8 gives 214748363
    // and fails.
    if (digit >= base || magnitude > (limit - digit) / base) return false;
    magnitude = magnitude * base + digit;
  }
  // Negating in the unsigned type lets the lowest value, such as -2147483648, through without
  // signed overflow. The output is written only on success.
  value = static_cast<Signed>(negative ? Unsigned{0} - magnitude : magnitude);
  return true;
}

[[noreturn]] void InvalidInteger(std::string_view text) {
  throw EConvertError(Format("'%s' is not a valid integer value", text));
}

template <typename Unsigned>
std::string Hex(Unsigned value, int32_t digits) {
  // digits is a minimum, raised to at least 1: 0x1234 with 2 digits still prints "1234".
  return fmt::format("{:0{}X}", value, std::max(digits, 1));
}

}  // namespace

// The cast to the unsigned type of equal width makes -1 print as "FFFFFFFF" rather than with a
// minus sign.
std::string IntToHex(int32_t value, int32_t digits) { return Hex(static_cast<uint32_t>(value), digits); }
std::string IntToHex(uint32_t value, int32_t digits) { return Hex(value, digits); }
std::string IntToHex(int64_t value, int32_t digits) { return Hex(static_cast<uint64_t>(value), digits); }
std::string IntToHex(uint64_t value, int32_t digits) { return Hex(value, digits); }

bool TryStrToInt(std::string_view text, int32_t& value) { return ParseInteger(text, value); }

int32_t StrToInt(std::string_view text) {
  int32_t value;
  if (!ParseInteger(text, value)) InvalidInteger(text);
  return value;
}

// Numbers too large for the type also give the default.
int32_t StrToIntDef(std::string_view text, int32_t defaultValue) {
  int32_t value;
  return ParseInteger(text, value) ? value : defaultValue;
}

bool TryStrToInt64(std::string_view text, int64_t& value) { return ParseInteger(text, value); }

int64_t StrToInt64(std::string_view text) {
  int64_t value;
  if (!ParseInteger(text, value)) InvalidInteger(text);
  return value;
}

int64_t StrToInt64Def(std::string_view text, int64_t defaultValue) {
  int64_t value;
  return ParseInteger(text, value) ? value : defaultValue;
}

uint32_t CheckedAdd(uint32_t a, uint32_t b) {
  uint32_t sum;
  if (__builtin_add_overflow(a, b, &sum)) throw EIntOverflow("Integer overflow");
  return sum;
}

// 65536 * 65536 throws instead of wrapping to 0.
uint32_t CheckedMul(uint32_t a, uint32_t b) {
  uint32_t product;
  if (__builtin_mul_overflow(a, b, &product)) throw EIntOverflow("Integer overflow");
  return product;
}

}  // namespace rtl

// String, number and date-time helpers with the behaviour the system's texts and values
// rely on: printf-like Format, blank trimming, case-insensitive
// comparison, integer and floating conversions, and TDateTime day counts.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "qvsharedevents/Exceptions.h"

namespace rtl {

// ---------------------------------------------------------------------------------------
// Format

// One argument of Format, captured with its C++ type so that "%x" of a negative 32-bit
// value prints 32 bits and a directive that does not fit its argument can be refused.
// Text arguments are referenced, not copied: a TFormatArg lives only for one call.
class TFormatArg {
public:
  // Integers up to 32 bits wide are held as int32_t or uint32_t by their signedness, wider
  // ones as 64 bits; bool as int32_t, char as a character, floating values as double.
  using Value = std::variant<int32_t, uint32_t, int64_t, uint64_t, double, char, std::string_view, const void*>;

  // An integer, bool or char, held as Value says.
  template <std::integral T>
  TFormatArg(T value) : value_(FromIntegral(value)) {}  // NOLINT: implicit by design
  // A floating value, as double.
  template <std::floating_point T>
  TFormatArg(T value) : value_(static_cast<double>(value)) {}
  // An enumerator, as its underlying integer.
  template <typename T>
  requires std::is_enum_v<T> TFormatArg(T value) : TFormatArg(static_cast<std::underlying_type_t<T>>(value)) {}
  // Text for "%s", referenced: it must outlive the call.
  TFormatArg(const char* text) : value_(std::string_view(text)) {}
  TFormatArg(std::string_view text) : value_(text) {}
  TFormatArg(const std::string& text) : value_(std::string_view(text)) {}
  // A pointer to anything but char, for "%p".
  template <typename T>
  requires(!std::is_same_v<std::remove_cv_t<T>, char>) TFormatArg(T* pointer)
      : value_(static_cast<const void*>(pointer)) {}

  // The captured argument.
  const Value& value() const { return value_; }

private:
  template <typename T>
  static Value FromIntegral(T value) {
    if constexpr (std::is_same_v<T, bool>) {
      return int32_t{value};
    } else if constexpr (std::is_same_v<T, char>) {
      return value;
    } else if constexpr (std::is_signed_v<T>) {
      if constexpr (sizeof(T) <= 4) return static_cast<int32_t>(value);
      else return static_cast<int64_t>(value);
    } else {
      if constexpr (sizeof(T) <= 4) return static_cast<uint32_t>(value);
      else return static_cast<uint64_t>(value);
    }
  }

  Value value_;
};

// The arguments of one Format call, in order.
using TFormatArgs = std::span<const TFormatArg>;

// Fills a printf-like format: "%[flags][width][.precision]conversion" with the conversions
// d i u x X o c s e E f F g G p and "%%". Every directive formats as printf does, except
// "%g"/"%G": the general format (FloatToStr) with the precision as the number of
// significant digits (15 when absent). A missing argument, or one whose type does not fit
// its directive, raises EConvertError "Format '%s' invalid or incompatible with argument".
// Surplus arguments are ignored.
std::string FormatArgs(std::string_view format, TFormatArgs args);

// FormatArgs of a braced list of arguments.
inline std::string FormatArgs(std::string_view format, std::initializer_list<TFormatArg> args) {
  return FormatArgs(format, TFormatArgs(args.begin(), args.size()));
}

// FormatArgs of the arguments, each captured as a TFormatArg: Format("%d of %s", 3, name).
template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  return FormatArgs(format, {TFormatArg(args)...});
}

// ---------------------------------------------------------------------------------------
// Text

// Remove every leading and/or trailing byte <= ' ' (blanks and control characters).
std::string Trim(std::string_view text);
// Trim without a copy: the part of `text` that Trim would return.
std::string_view TrimView(std::string_view text);
// Trim at the start only / at the end only.
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// ASCII-only case mapping.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Case-insensitive comparison of UTF-8 text by Unicode simple case folding (ASCII
// included), independent of the user's locale. CompareText orders by folded code points
// (< 0, 0, > 0); SameText(a, b) == (CompareText(a, b) == 0). Bytes that are not valid
// UTF-8 compare as themselves.
int32_t CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------------------
// Integers

// Decimal, with "-" before a negative value.
template <std::integral T>
requires(!std::is_same_v<T, bool> && !std::is_same_v<T, char>) std::string IntToStr(T value) {
  return std::to_string(value);
}

// Upper-case hexadecimal, at least `digits` digits; negative values as two's complement of
// their own width (IntToHex(int32_t{-1}, 1) == "FFFFFFFF").
std::string IntToHex(int32_t value, int32_t digits);
std::string IntToHex(uint32_t value, int32_t digits);
std::string IntToHex(int64_t value, int32_t digits);
std::string IntToHex(uint64_t value, int32_t digits);

// Integer reading: leading spaces are skipped; then an optional sign; then decimal
// digits, or hexadecimal digits after "$", "0x" or "0X". Anything after the digits
// (trailing blanks included) and empty text are invalid. Decimal values must fit the
// signed range; hexadecimal values may use the full unsigned range and are taken as two's
// complement ("$FFFFFFFF" is -1). TryStrToInt returns false on invalid text, StrToIntDef
// returns defaultValue, StrToInt raises EConvertError "'%s' is not a valid integer value";
// the Int64 forms alike.
bool TryStrToInt(std::string_view text, int32_t& value);
int32_t StrToInt(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t defaultValue);
bool TryStrToInt64(std::string_view text, int64_t& value);
int64_t StrToInt64(std::string_view text);
int64_t StrToInt64Def(std::string_view text, int64_t defaultValue);

// a + b and a * b, raising EIntOverflow "Integer overflow" instead of wrapping.
uint32_t CheckedAdd(uint32_t a, uint32_t b);
uint32_t CheckedMul(uint32_t a, uint32_t b);

// ---------------------------------------------------------------------------------------
// Floating point ("." is the decimal separator whatever the locale)

// The general format with 15 significant digits: the shortest of fixed and scientific
// notation, trailing zeros removed, "E" exponent without "+" (0.1 -> "0.1", 1e20 -> "1E20",
// 1e-5 -> "1E-5", 123.456 -> "123.456"); NaN and infinities give "NAN", "INF", "-INF".
std::string FloatToStr(double value);

// Reads [spaces][sign]digits[.digits][(e|E)[sign]digits][spaces]; digits may be absent on
// one side of the point but not on both. On invalid text TryStrToFloat returns false,
// StrToFloatDef defaultValue, and StrToFloat raises EConvertError
// "'%s' is not a valid floating point value".
bool TryStrToFloat(std::string_view text, double& value);
double StrToFloat(std::string_view text);
double StrToFloatDef(std::string_view text, double defaultValue);

// ---------------------------------------------------------------------------------------
// Date and time

// Days since 1899-12-30 00:00 with the time of day as fraction. Dates before that day are
// negative; their fraction still counts forward from midnight (-1.25 is 1899-12-29 06:00).
using TDateTime = double;

// Hours, minutes, seconds and milliseconds in one TDateTime day.
constexpr int32_t HoursPerDay = 24;
constexpr int32_t MinsPerDay = HoursPerDay * 60;
constexpr int32_t SecsPerDay = MinsPerDay * 60;
constexpr int32_t MSecsPerDay = SecsPerDay * 1000;

// The current local date and time, to the millisecond.
TDateTime Now();

// Gregorian: divisible by 4, but by 400 when divisible by 100.
bool IsLeapYear(int32_t year);

// Years 1..9999, months 1..12, a day of that month. Out of range, TryEncodeDate returns
// false and EncodeDate raises EConvertError "Invalid argument to date encode".
bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& date);
TDateTime EncodeDate(int32_t year, int32_t month, int32_t day);
// 0 <= hour < 24, min < 60, sec < 60, msec < 1000. Out of range, TryEncodeTime returns
// false and EncodeTime raises EConvertError "Invalid argument to time encode".
bool TryEncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec, TDateTime& time);
TDateTime EncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec);

// Both round the value to the nearest millisecond first. DecodeDate of a value before
// 0001-01-01 gives 0, 0, 0.
void DecodeDate(TDateTime date, int32_t& year, int32_t& month, int32_t& day);
void DecodeTime(TDateTime time, int32_t& hour, int32_t& min, int32_t& sec, int32_t& msec);

}  // namespace rtl

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/rtl/FloatFormat.h"
#include "qvsharedevents/SysUtils.h"

namespace rtl {
namespace {

constexpr int kFloatToStrPrecision = 15;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits at text[pos].
size_t DigitRun(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - pos;
}

}  // namespace

std::string FormatGeneral(double value, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Negative zero also ends here and loses its sign. Every value that goes on has a nonzero digit,
  // so removing trailing zeros cannot empty the digits.
  if (value == 0) return "0";
  precision = std::clamp(precision, 1, 17);
  // "-d.ddde-XX": the rounded significant digits and the exponent, locale-independent.
  const std::string scientific = fmt::format("{:.{}e}", value, precision - 1);
  const bool negative = scientific[0] == '-';
  const size_t ePos = scientific.find('e');
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < ePos; ++i)
    if (scientific[i] != '.') digits += scientific[i];
  // 1500 gives the digits "15" and exponent 3; the zeros come back below where fixed notation
  // needs them.
  digits.erase(digits.find_last_not_of('0') + 1);
  const int exponent = std::stoi(scientific.substr(ePos + 1));

  std::string result = negative ? "-" : "";
  // With precision 15, 1E15 has 16 integer digits and prints as "1E15". 0.00012 gives -3 and stays
  // fixed, while 0.000012 gives -4 and prints as "1.2E-5".
  const int integerDigits = exponent + 1;  // digits left of the point in fixed notation
  if (integerDigits > precision || integerDigits < -3) {
    result += digits[0];
    if (digits.size() > 1) result += "." + digits.substr(1);
    result += "E" + std::to_string(exponent);
  } else if (integerDigits <= 0) {
    // For 0.00012, three zeros go between the point and "12".
    result += "0." + std::string(static_cast<size_t>(-integerDigits), '0') + digits;
  } else if (digits.size() <= static_cast<size_t>(integerDigits)) {
    result += digits + std::string(static_cast<size_t>(integerDigits) - digits.size(), '0');
  } else {
    // 12.5 has the digits "125" and two integer digits, so the point goes after "12".
    result +=
        digits.substr(0, static_cast<size_t>(integerDigits)) + "." + digits.substr(static_cast<size_t>(integerDigits));
  }
  return result;
}

std::string FloatToStr(double value) { return FormatGeneral(value, kFloatToStrPrecision); }

bool TryStrToFloat(std::string_view text, double& value) {
  const size_t first = text.find_first_not_of(' ');
  // Empty or blank text fails here, so text[0] exists below.
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(' ') + 1 - first);
  // Check the grammar here: from_chars would also take "inf", "nan" and hexadecimal forms.
  size_t pos = 0;
  const bool plus = text[0] == '+';
  if (plus || text[0] == '-') ++pos;
  const size_t integerDigits = DigitRun(text, pos);
  pos += integerDigits;
  size_t fractionDigits = 0;
  if (pos < text.size() && text[pos] == '.') {
    fractionDigits = DigitRun(text, ++pos);
    pos += fractionDigits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
  if (integerDigits + fractionDigits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const size_t exponentDigits = DigitRun(text, pos);
    if (exponentDigits == 0) return false;
    pos += exponentDigits;
  }
  if (pos != text.size()) return false;
  // from_chars accepts a leading minus but not a plus, so the plus is skipped.
  const char* begin = text.data() + (plus ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  // Well-formed text can still fail here when its value is out of range, such as "1E999".
  return error == std::errc() && end == text.data() + text.size();
}

double StrToFloat(std::string_view text) {
  double value;
  if (!TryStrToFloat(text, value)) throw EConvertError(Format("'%s' is not a valid floating point value", text));
  return value;
}

// The default also stands in for numbers that are out of range.
double StrToFloatDef(std::string_view text, double defaultValue) {
  double value;
  return TryStrToFloat(text, value) ? value : defaultValue;
}

}  // namespace rtl

#include <fmt/printf.h>

#include "platform/rtl/FloatFormat.h"
#include "qvsharedevents/SysUtils.h"

namespace rtl {
namespace {

constexpr int kDefaultGeneralPrecision = 15;

// One parsed directive. `printfSpec` is the directive without length modifiers, which
// the argument's own type makes unnecessary.
struct Directive {
  std::string printfSpec;
  // Alignment and width are also kept apart from printfSpec because FormatGeneral's result does
  // not pass through fmt and is padded by Pad.
  bool leftAlign = false;
  int width = 0;
  // -1 means no precision was written; a bare "." gives 0.
  int precision = -1;
  char conversion = 0;
};

[[noreturn]] void InvalidFormat(std::string_view format) {
  throw EConvertError(fmt::sprintf("Format '%s' invalid or incompatible with argument", format));
}

// Without a digit at pos, the number is 0 and pos comes back unchanged, so width and precision
// digits are both optional.
size_t ReadNumber(std::string_view format, size_t pos, int& number) {
  number = 0;
  while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') number = number * 10 + (format[pos++] - '0');
  return pos;
}

// Parses the directive starting after its "%"; returns the index after it, or npos.
size_t ParseDirective(std::string_view format, size_t pos, Directive& directive) {
  // "%-8.3lf" yields the flag "-", width 8, precision 3 and the specification "%-8.3f", with the
  // "l" dropped.
  directive.printfSpec.assign(1, '%');
  while (pos < format.size() && std::string_view("-+ #0").find(format[pos]) != std::string_view::npos) {
    directive.leftAlign |= format[pos] == '-';
    directive.printfSpec += format[pos++];
  }
  size_t next = ReadNumber(format, pos, directive.width);
  directive.printfSpec += format.substr(pos, next - pos);
  pos = next;
  if (pos < format.size() && format[pos] == '.') {
    next = ReadNumber(format, pos + 1, directive.precision);
    directive.printfSpec += format.substr(pos, next - pos);
    pos = next;
  }
  while (pos < format.size() && std::string_view("hlLqjzt").find(format[pos]) != std::string_view::npos) ++pos;
  // The format ended before a conversion character, as in "100%" or "%5".
  if (pos == format.size()) return std::string_view::npos;
  directive.conversion = format[pos];
  directive.printfSpec += format[pos];
  return pos + 1;
}

// char is left out so that it fits "%c" but not "%d".
template <typename T>
constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, char>;

// Whether an argument of type T may fill the conversion.
template <typename T>
bool Fits(char conversion) {
  // No conversion between kinds takes place: an integer does not fit "%f", nor a double "%d".
  // Unknown letters fit nothing.
  switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o': return kIsInteger<T>;
    case 'c': return std::is_integral_v<T>;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': return std::is_same_v<T, double>;
    case 's': return std::is_same_v<T, std::string_view>;
    case 'p': return std::is_same_v<T, const void*>;
    default: return false;
  }
}

// Width is a minimum counted in bytes, and longer text is never cut. "1.5" at width 8 gets five
// spaces, in front unless left-aligned.
std::string Pad(std::string text, const Directive& directive) {
  if (text.size() >= static_cast<size_t>(directive.width)) return text;
  const std::string fill(static_cast<size_t>(directive.width) - text.size(), ' ');
  return directive.leftAlign ? text + fill : fill + text;
}

std::string FormatOne(std::string_view format, const Directive& directive, const TFormatArg& arg) {
  return std::visit(
      [&](auto value) -> std::string {
        using T = decltype(value);
        // The type is checked before the specification reaches fmt.
        if (!Fits<T>(directive.conversion)) InvalidFormat(format);
        // The lambda is instantiated for each argument type, and FormatGeneral must be compiled in
        // for double only.
        if constexpr (std::is_same_v<T, double>) {
          if (directive.conversion == 'g' || directive.conversion == 'G') {
            // Without a precision the default is 15 digits, not printf's 6, and "G" prints the
            // same as "g".
            const int precision = directive.precision < 0 ? kDefaultGeneralPrecision : directive.precision;
            return Pad(FormatGeneral(value, precision), directive);
          }
        }
        // Errors from fmt are translated so that callers meet EConvertError for these too.
        try {
          return fmt::sprintf(directive.printfSpec, value);
        } catch (const fmt::format_error&) {
          InvalidFormat(format);
        }
      },
      arg.value());
}

}  // namespace

std::string FormatArgs(std::string_view format, TFormatArgs args) {
  std::string result;
  result.reserve(format.size());
  size_t argIndex = 0;
  size_t pos = 0;
  while (pos < format.size()) {
    const size_t percent = format.find('%', pos);
    // When no "%" is left, percent is npos and the oversized count makes substr take the whole
    // rest.
    result += format.substr(pos, percent - pos);
    if (percent == std::string_view::npos) break;
    // "%%" prints one percent sign and uses up no argument.
    if (percent + 1 < format.size() && format[percent + 1] == '%') {
      result += '%';
      pos = percent + 2;
      continue;
    }
    Directive directive;
    pos = ParseDirective(format, percent + 1, directive);
    // Both tests must come before the argument is indexed below.
    if (pos == std::string_view::npos || argIndex == args.size()) InvalidFormat(format);
    result += FormatOne(format, directive, args[argIndex++]);
  }
  return result;
}

}  // namespace rtl

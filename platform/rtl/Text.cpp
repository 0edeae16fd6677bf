#include <algorithm>

#include "platform/rtl/CaseFolding.h"
#include "qvsharedevents/SysUtils.h"

namespace rtl {
namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// A byte that is not part of valid UTF-8 stands for itself, above every code point.
constexpr char32_t kInvalidByteBase = 0x110000;

// Decodes the code point at text[pos] and advances pos past it.
char32_t NextCodePoint(std::string_view text, size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  // Consumes one byte only, so decoding resumes at the very next byte; a stray 0xFF yields
  // 0x1100FF.
  const auto invalid = [&] {
    ++pos;
    return kInvalidByteBase + lead;
  };
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  size_t length;
  char32_t cp, minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
    minimum = 0x10000;
  } else return invalid();
  // Keeps the continuation bytes read below inside the text.
  if (pos + length > text.size()) return invalid();
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return invalid();
    cp = (cp << 6) | (next & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range: C0 80 decodes to 0,
  // below the two-byte minimum of 0x80.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid();
  pos += length;
  return cp;
}

template <typename Map>
std::string MapAscii(std::string_view text, Map map) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), map);
  return result;
}

}  // namespace

std::string TrimLeft(std::string_view text) {
  const auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
  return std::string(first, text.end());
}

std::string TrimRight(std::string_view text) {
  // base() of the reverse iterator points just past the last character kept.
  const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlank);
  return std::string(text.begin(), last.base());
}

std::string_view TrimView(std::string_view text) {
  // Most texts, every stored value read among them, have nothing to trim: two looks say so.
  if (!text.empty() && !IsBlank(text.front()) && !IsBlank(text.back())) return text;
  const auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
  // The backward search stops at first, so text of blanks alone gives an empty view instead of a
  // reversed range.
  const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), IsBlank);
  return std::string_view(first, last.base());
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

std::string UpperCase(std::string_view text) {
  return MapAscii(text, [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
}

std::string LowerCase(std::string_view text) {
  return MapAscii(text, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
}

int32_t CompareText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Each side has its own position because code points that fold alike may differ in byte
    // length.
    const char32_t ca = SimpleCaseFold(NextCodePoint(a, i));
    const char32_t cb = SimpleCaseFold(NextCodePoint(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first: "ab" before "abc".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

}  // namespace rtl

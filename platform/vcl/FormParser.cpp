#include "platform/vcl/FormParser.h"

#include <cstdint>
#include <limits>

#include "platform/vcl/FormStreaming.h"
#include "qvsharedevents/SysUtils.h"

namespace vcl::detail {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || IsDigit(c); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Expects a digit already accepted by IsDigit or IsHexDigit. Setting bit 0x20 folds upper case
// onto lower: 'B' (0x42) becomes 'b' (0x62), giving 1 + 10 = 11.
int32_t HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

std::string CharName(char c) {
  // Where char is signed, byte 0xC3 would otherwise be shown as #-61 instead of #195.
  auto byte = static_cast<unsigned char>(c);
  if (byte > 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  return "#" + rtl::IntToStr(static_cast<int32_t>(byte));
}

// LexCharacterCode has already refused surrogates and values above 0x10FFFF, so four bytes are
// enough. For 0xE9 the two-byte branch gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

struct Token {
  // Invalid holds a lexical error in text, raised only when the parser looks at the
  // token: the lexer runs one token ahead, and the error belongs to whatever the parser
  // is reading then, not to the property before it.
  enum class TKind { End, Identifier, Integer, String, Symbol, Invalid };

  TKind kind = TKind::End;
  std::string text;  // the identifier, the string's value, the symbol or the error
  int64_t integer = 0;
  int32_t line = 1;
};
using TKind = Token::TKind;

class FormParser {
public:
  explicit FormParser(std::string_view text) : text_(text) { Advance(); }

  TStoredObject ParseForm() {
    if (!IsKeyword("object")) Fail(Current().line, "object expected, found " + Describe(Current()));
    TStoredObject form = ParseObject(1);
    if (Current().kind != TKind::End)
      Fail(Current().line, "end of the text expected after the form, found " + Describe(Current()));
    return form;
  }

private:
  // --- lexer -------------------------------------------------------------------------

  bool AtEnd() const { return pos_ >= text_.size(); }
  // Past the end this gives '\0', which belongs to none of the character classes, so scanning
  // loops stop there without an end test.
  char Peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[pos_])) {
      // A lone CR ends a line too; CR LF counts once.
      if (text_[pos_] == '\n' || (text_[pos_] == '\r' && Peek(1) != '\n')) ++line_;
      ++pos_;
    }
  }

  void Advance() {
    SkipBlanks();
    token_ = Token{};
    token_.line = line_;
    if (AtEnd()) {
      // The end is reported on the last line holding text, not past a final line break.
      token_.line = lastTokenLine_;
      return;
    }
    char c = text_[pos_];
    if (IsIdentifierStart(c)) {
      LexIdentifier();
    } else if (IsDigit(c) || (c == '-' && IsDigit(Peek(1)))) {
      LexInteger();
    } else if (c == '\'' || c == '#') {
      LexString();
    } else if (std::string_view("=:[](),+").find(c) != std::string_view::npos) {
      token_.kind = TKind::Symbol;
      token_.text = std::string(1, c);
      ++pos_;
    } else {
      Invalid("unexpected character " + CharName(c));
      ++pos_;
    }
    lastTokenLine_ = line_;
  }

  void Invalid(std::string message) {
    token_.kind = TKind::Invalid;
    token_.text = std::move(message);
  }

  // Dotted names ("Font.Height") are one token.
  void LexIdentifier() {
    size_t start = pos_;
    while (IsIdentifierChar(Peek())) ++pos_;
    // A dot joins only when a name follows. In "Font." the token ends before the dot, which then
    // becomes an invalid token of its own.
    while (Peek() == '.' && IsIdentifierStart(Peek(1))) {
      ++pos_;
      while (IsIdentifierChar(Peek())) ++pos_;
    }
    token_.kind = TKind::Identifier;
    token_.text = std::string(text_.substr(start, pos_ - start));
  }

  void LexInteger() {
    size_t start = pos_;
    bool negative = Peek() == '-';
    if (negative) ++pos_;
    // The magnitude of the most negative value is one more than the largest positive one.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    bool overflow = false;
    while (IsDigit(Peek())) {
      auto digit = static_cast<uint64_t>(Peek() - '0');
      // Asks whether magnitude * 10 + digit would pass the limit without computing it, as that
      // could wrap. With limit 9223372036854775807 and magnitude 922337203685477580, digit 7 gives
      // a quotient equal to magnitude and fits; digit 8 gives 922337203685477579, so overflow is
      // set. The remaining digits are still consumed, so the message shows the whole number.
      if (magnitude > (limit - digit) / 10) overflow = true;
      if (!overflow) magnitude = magnitude * 10 + digit;
      ++pos_;
    }
    // Letters or dots touching the digits make one bad token, so 1.5 or 12ab is reported in full.
    if (IsIdentifierChar(Peek()) || Peek() == '.') {
      while (IsIdentifierChar(Peek()) || Peek() == '.') ++pos_;
      Invalid("invalid number " + std::string(text_.substr(start, pos_ - start)));
      return;
    }
    if (overflow) {
      Invalid("integer " + std::string(text_.substr(start, pos_ - start)) + " does not fit in 64 bits");
      return;
    }
    token_.kind = TKind::Integer;
    // Negated as unsigned because 2^63 has no positive int64_t: 0 - 2^63 wraps to 2^63, which
    // converts to the minimum value.
    token_.integer = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  }

  // Quoted pieces and #codes written next to each other are one string.
  void LexString() {
    std::string value;
    while (Peek() == '\'' || Peek() == '#') {
      if (Peek() == '\'') {
        if (!LexQuoted(value)) return Invalid("unterminated string");
      } else if (!LexCharacterCode(value)) {
        // LexCharacterCode has already made the token Invalid with its own message.
        return;
      }
    }
    token_.kind = TKind::String;
    token_.text = std::move(value);
  }

  bool LexQuoted(std::string& value) {
    ++pos_;
    for (;;) {
      // A quoted piece cannot cross a line break; longer text is joined with '+'. The end is
      // tested through AtEnd because a '\0' from Peek could also be a character of the text.
      if (AtEnd() || Peek() == '\n' || Peek() == '\r') return false;
      if (Peek() == '\'') {
        if (Peek(1) != '\'') {
          ++pos_;
          return true;
        }
        // Skips the first of two quotes, so the line below appends the second: 'it''s' gives it's.
        ++pos_;
      }
      value += text_[pos_++];
    }
  }

  bool LexCharacterCode(std::string& value) {
    size_t start = pos_++;
    bool hex = Peek() == '$';
    if (hex) ++pos_;
    auto isDigit = hex ? IsHexDigit : IsDigit;
    if (!isDigit(Peek())) {
      Invalid("character code expected after '#'");
      return false;
    }
    uint32_t code = 0;
    while (isDigit(Peek())) {
      // Past the last code point the value only needs to stay too large.
      if (code <= 0x10FFFF) code = code * (hex ? 16 : 10) + static_cast<uint32_t>(HexValue(Peek()));
      ++pos_;
    }
    // Surrogates have no UTF-8 encoding, so they are refused like values beyond the last code
    // point.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      Invalid("invalid character code " + std::string(text_.substr(start, pos_ - start)));
      return false;
    }
    AppendUtf8(value, code);
    return true;
  }

  // --- parser ------------------------------------------------------------------------

  [[noreturn]] void Fail(int32_t line, const std::string& what) const {
    std::string where = rtl::Format("Line %d: ", line);
    if (!property_.empty()) where += "property " + property_ + ": ";
    throw EFilerError(where + what);
  }

  const Token& Current() const {
    if (token_.kind == TKind::Invalid) Fail(token_.line, token_.text);
    return token_;
  }

  static std::string Describe(const Token& token) {
    switch (token.kind) {
      case TKind::End: return "the end of the text";
      case TKind::Identifier: return "identifier " + token.text;
      case TKind::Integer: return "integer " + rtl::IntToStr(token.integer);
      case TKind::String: return "a string";
      case TKind::Symbol: return "'" + token.text + "'";
      case TKind::Invalid: break;
    }
    return token.text;
  }

  // Keywords are ordinary identifier tokens, recognised only where the parser asks for them.
  // ExpectName does not ask, so an object may itself be named End.
  bool IsKeyword(std::string_view word) const {
    return Current().kind == TKind::Identifier && rtl::SameText(Current().text, word);
  }

  bool IsSymbol(char symbol) const { return Current().kind == TKind::Symbol && Current().text[0] == symbol; }

  void Expect(char symbol) {
    if (!IsSymbol(symbol)) Fail(Current().line, std::string("'") + symbol + "' expected, found " + Describe(Current()));
    Advance();
  }

  std::string ExpectName(std::string_view what) {
    const Token& token = Current();
    if (token.kind != TKind::Identifier || token.text.find('.') != std::string::npos)
      Fail(token.line, std::string(what) + " expected, found " + Describe(token));
    std::string name = token.text;
    Advance();
    return name;
  }

  // At the keyword object.
  TStoredObject ParseObject(int32_t depth) {
    TStoredObject object;
    object.line = Current().line;
    if (depth > kMaxObjectDepth)
      Fail(object.line, rtl::Format("objects are nested more than %d levels deep", kMaxObjectDepth));
    Advance();
    object.name = ExpectName("object name");
    Expect(':');
    object.className = ExpectName("class name");
    for (;;) {
      const Token& token = Current();
      if (token.kind == TKind::End) Fail(token.line, "object " + object.name + " is not closed (end expected)");
      if (IsKeyword("end")) {
        Advance();
        return object;
      }
      if (IsKeyword("object")) {
        object.objects.push_back(ParseObject(depth + 1));
        continue;
      }
      if (token.kind != TKind::Identifier)
        Fail(token.line, "property, object or end expected, found " + Describe(token));
      object.properties.push_back(ParseProperty(!object.objects.empty()));
    }
  }

  TStoredProperty ParseProperty(bool afterObjects) {
    TStoredProperty property;
    property.name = Current().text;
    property.line = Current().line;
    // Set before the checks below, so that even a property placed after nested objects is named in
    // its error.
    property_ = property.name;
    if (afterObjects) Fail(property.line, "properties come before the nested objects");
    Advance();
    Expect('=');
    property.value = ParseValue();
    // Without this, later errors about the enclosing object would still carry this property's
    // name.
    property_.clear();
    return property;
  }

  TFormValue ParseValue() {
    const Token& token = Current();
    switch (token.kind) {
      case TKind::Integer: {
        TFormValue value = TFormValue::Integer(token.integer);
        Advance();
        return value;
      }
      case TKind::String: return TFormValue::String(ParseString());
      case TKind::Identifier: {
        TFormValue value = TFormValue::Identifier(token.text);
        Advance();
        return value;
      }
      default: break;
    }
    if (IsSymbol('[')) return ParseSet();
    if (IsSymbol('(')) return ParseList();
    Fail(token.line, "value expected, found " + Describe(token));
  }

  // Pieces joined with +, across lines.
  std::string ParseString() {
    std::string value = Current().text;
    Advance();
    // Without a '+' the string ends here, even if another string token follows. ParseList relies
    // on this: ('a' + 'b' 'c') gives two items, ab and c.
    while (IsSymbol('+')) {
      Advance();
      if (Current().kind != TKind::String)
        Fail(Current().line, "string expected after '+', found " + Describe(Current()));
      value += Current().text;
      Advance();
    }
    return value;
  }

  TFormValue ParseSet() {
    Advance();
    std::vector<std::string> names;
    if (IsSymbol(']')) {
      Advance();
      return TFormValue::Set(std::move(names));
    }
    for (;;) {
      const Token& token = Current();
      if (token.kind != TKind::Identifier)
        Fail(token.line,
             std::string(names.empty() ? "identifier or ']'" : "identifier") + " expected, found " + Describe(token));
      names.push_back(token.text);
      Advance();
      if (IsSymbol(']')) break;
      if (!IsSymbol(',')) Fail(Current().line, "',' or ']' expected, found " + Describe(Current()));
      Advance();
    }
    Advance();
    return TFormValue::Set(std::move(names));
  }

  TFormValue ParseList() {
    Advance();
    std::vector<std::string> lines;
    while (!IsSymbol(')')) {
      // The end of the text is not a string either, so an unclosed list fails here instead of
      // looping.
      if (Current().kind != TKind::String) Fail(Current().line, "string or ')' expected, found " + Describe(Current()));
      lines.push_back(ParseString());
    }
    Advance();
    return TFormValue::StringList(std::move(lines));
  }

  std::string_view text_;
  size_t pos_ = 0;
  int32_t line_ = 1;
  int32_t lastTokenLine_ = 1;
  Token token_;
  std::string property_;  // the property whose line is being read, named in messages
};

}  // namespace

TStoredObject ParseForm(std::string_view text) { return FormParser(text).ParseForm(); }

}  // namespace vcl::detail

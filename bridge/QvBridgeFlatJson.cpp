/*
 * Writes and reads flat JSON by hand, without building a tree. The writer appends fields to one
 * growing string, which Finish closes and hands over. The reader moves a single cursor forward
 * through the text, and the first character that does not fit ends the whole read with false. Keys
 * come back as views into that text, so it must outlive the fields, while string values are
 * copied.
 */
#include "bridge/QvBridgeFlatJson.h"

#include <algorithm>
#include <charconv>

#include "bridge/QvBridgeUtf8.h"

namespace qvbridge {

namespace {

constexpr size_t kMaxDigits = 18;  // below 2^63: every such number fits either type

// Every method leaves at_ at or before the end of the text, which keeps the substr calls from
// throwing. The cursor is not rewound, so a reader serves for one Object call.
class FlatReader {
public:
  explicit FlatReader(std::string_view text) : text_(text) {}

  // A trailing comma is declined: after Take(',') the loop demands another key. Text after the
  // closing brace fails AtEnd.
  bool Object(std::vector<TFlatJsonField>& fields) {
    fields.clear();
    if (!Take('{')) return false;
    if (Take('}')) return AtEnd();
    do {
      TFlatJsonField field;
      if (!Key(field.Key) || !Take(':') || !Value(field.Value)) return false;
      const auto same = [&](const TFlatJsonField& other) { return other.Key == field.Key; };
      // A linear search over the fields read so far, so the cost grows with the square of their
      // number.
      if (std::any_of(fields.begin(), fields.end(), same)) return false;
      fields.push_back(std::move(field));
    } while (Take(','));
    return Take('}') && AtEnd();
  }

private:
  bool AtEnd() const { return at_ == text_.size(); }
  bool Take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool TakeWord(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // Declining backslashes lets the key be a plain view, with nothing to unescape; declining bytes
  // from 0x80 makes a UTF-8 check needless.
  bool Key(std::string_view& key) {
    if (!Take('"')) return false;
    const size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c < 0x20 || c == '\\' || c >= 0x80) return false;
      ++at_;
    }
    key = text_.substr(start, at_ - start);
    return Take('"');
  }

  // Copies whole runs between special characters. For a\"b it appends a, then the escaped quote,
  // then b, and stops at the bare quote.
  bool String(std::string& value) {
    if (!Take('"')) return false;
    value.clear();
    bool wide = false;
    for (;;) {
      const size_t start = at_;
      while (at_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[at_]);
        if (c == '"' || c == '\\') break;
        if (c < 0x20) return false;
        wide = wide || c >= 0x80;
        ++at_;
      }
      value.append(text_.substr(start, at_ - start));
      if (at_ >= text_.size()) return false;
      if (text_[at_++] == '"') break;
      if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\\')) return false;
      value += text_[at_++];
    }
    // Checked once over the joined value, and only if a byte from 0x80 was seen; pure ASCII skips
    // the pass.
    return !wide || WellFormed(value);
  }

  static bool WellFormed(std::string_view text) {
    char32_t codePoint;
    for (size_t length = 0; !text.empty(); text.remove_prefix(length)) {
      length = Utf8Sequence(text, codePoint);
      // Length 0 marks a malformed sequence; without this return the loop would never advance.
      if (length == 0) return false;
    }
    return true;
  }

  bool Number(TFlatJsonValue& value) {
    const bool negative = Take('-');
    const size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    const std::string_view digits = text_.substr(start, at_ - start);
    // Takes 0 and -5 but declines 007, -0 and a lone minus sign.
    if (digits.empty() || digits.size() > kMaxDigits || (digits[0] == '0' && (digits.size() > 1 || negative)))
      return false;
    // A fraction or an exponent makes a floating-point number, which the wire never writes.
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
    uint64_t magnitude = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    value.Type = negative ? TFlatJsonValue::TType::Negative : TFlatJsonValue::TType::Unsigned;
    // The digit limit keeps the magnitude below 10^18, so neither the cast nor the negation can
    // overflow.
    if (negative) value.Negative = -static_cast<int64_t>(magnitude);
    else value.Unsigned = magnitude;
    return true;
  }

  bool List(std::vector<std::string>& values) {
    if (!Take('[')) return false;
    if (Take(']')) return true;
    do {
      if (!String(values.emplace_back())) return false;
    } while (Take(','));
    return Take(']');
  }

  bool Value(TFlatJsonValue& value) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '"': value.Type = TFlatJsonValue::TType::String; return String(value.Text);
      case '[': value.Type = TFlatJsonValue::TType::StringList; return List(value.List);
      // The assignment is intended: a word other than true stores false and also fails the read.
      case 't': value.Type = TFlatJsonValue::TType::Boolean; return (value.Boolean = TakeWord("true"));
      case 'f': value.Type = TFlatJsonValue::TType::Boolean; return TakeWord("false");
      default: return Number(value);
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

void TFlatJsonWriter::Key(std::string_view key) {
  // The opening brace alone has size 1, so a longer text already holds a field and needs a comma.
  if (text_.size() > 1) text_ += ',';
  String(key);
  text_ += ':';
}

void TFlatJsonWriter::String(std::string_view value) {
  text_ += '"';
  for (size_t start = 0;;) {
    const size_t special = value.find_first_of("\"\\", start);
    // With no special character left, special is npos and substr clamps the huge count to the rest
    // of the value.
    text_.append(value.substr(start, special - start));
    if (special == std::string_view::npos) break;
    text_ += '\\';
    text_ += value[special];
    start = special + 1;
  }
  text_ += '"';
}

void TFlatJsonWriter::Add(std::string_view key, std::string_view value) {
  Key(key);
  String(value);
}

void TFlatJsonWriter::Add(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
}

void TFlatJsonWriter::Add(std::string_view key, uint64_t value) {
  Key(key);
  // The longest uint64_t has 20 digits, so to_chars cannot run out of room here.
  char digits[24];
  text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void TFlatJsonWriter::Add(std::string_view key, int64_t value) {
  Key(key);
  // The lowest int64_t takes 19 digits and a sign, 20 characters in all.
  char digits[24];
  text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void TFlatJsonWriter::Add(std::string_view key, const std::vector<std::string>& values) {
  Key(key);
  text_ += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text_ += ',';
    String(values[i]);
  }
  text_ += ']';
}

std::string TFlatJsonWriter::Finish() {
  text_ += '}';
  // Moves the text out, so nothing may be added afterwards.
  return std::move(text_);
}

bool ReadFlatJson(std::string_view text, std::vector<TFlatJsonField>& fields) {
  return FlatReader(text).Object(fields);
}

}  // namespace qvbridge

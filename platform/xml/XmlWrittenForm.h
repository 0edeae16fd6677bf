// The exact form in which this folder's writer writes a document without formatting
// (ofRaw), for code that reads or writes such a text directly instead of through a
// parse: elements with no blanks between them, an empty element as "<X/>", text with
// "&", "<" and ">" escaped and nothing else. Whatever a text holds beyond that form is
// left to the parse; a reader here only says "not in the writer's form".
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace xml {

// A cardinal as the writer writes one: decimal, no sign, no leading zero, and no more than
// 4294967295, which a larger number would not read back as.
inline bool ReadWrittenCardinal(std::string_view digits, uint32_t& value) {
  if (digits.empty() || (digits[0] == '0' && digits.size() > 1)) return false;
  const char* end = digits.data() + digits.size();
  const std::from_chars_result read = std::from_chars(digits.data(), end, value);
  return read.ec == std::errc() && read.ptr == end;
}

inline bool IsPrintableAscii(char c) { return c >= ' ' && c <= '~'; }
// A character the writer writes as it is, and a parse reads back as itself, in an
// element's text: printable ASCII that is no markup.
inline bool IsPlainTextCharacter(char c) { return IsPrintableAscii(c) && c != '<' && c != '>' && c != '&'; }

// The escapes the writer writes in an element's text, and nothing else, each with its
// character.
struct TWrittenEscape {
  char Character;
  std::string_view Written;
};
inline constexpr TWrittenEscape kWrittenEscapes[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}};

// The escape the text starts with, or null.
inline const TWrittenEscape* WrittenEscapeAtStart(std::string_view text) {
  const auto found =
      std::ranges::find_if(kWrittenEscapes, [text](const TWrittenEscape& e) { return text.starts_with(e.Written); });
  return found == std::end(kWrittenEscapes) ? nullptr : found;
}

// Printable ASCII text as the writer writes it in an element.
inline void AppendWrittenText(std::string& written, std::string_view text) {
  for (const char c : text) {
    const auto escape = std::ranges::find(kWrittenEscapes, c, &TWrittenEscape::Character);
    if (escape != std::end(kWrittenEscapes)) written.append(escape->Written);
    else written.push_back(c);
  }
}

// Whether an element's content is text as the writer writes it: printable ASCII with its
// escapes only. Empty content is no such text: the writer writes an empty element then.
inline bool IsWrittenText(std::string_view content) {
  if (content.empty()) return false;
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (!IsPrintableAscii(c) || c == '>') return false;
    if (c == '&' && !WrittenEscapeAtStart(content.substr(i))) return false;
  }
  return true;
}

// The text that content IsWrittenText holds, its escapes undone.
inline std::string ReadWrittenText(std::string_view content) {
  std::string text;
  text.reserve(content.size());
  for (size_t i = 0; i < content.size(); ++i) {
    const TWrittenEscape* escape = content[i] == '&' ? WrittenEscapeAtStart(content.substr(i)) : nullptr;
    text.push_back(escape ? escape->Character : content[i]);
    if (escape) i += escape->Written.size() - 1;
  }
  return text;
}

// A cursor over the text, from `at`.
class TWrittenText {
public:
  explicit TWrittenText(std::string_view text, size_t at = 0) : text_(text), at_(at) {}

  // Passes the literal when the text goes on with it.
  bool Take(std::string_view literal) {
    if (text_.substr(at_, literal.size()) != literal) return false;
    at_ += literal.size();
    return true;
  }
  // Passes an element's content, which runs up to the next '<', and then the tail, which
  // must start there.
  bool TakeContent(std::string_view tail, std::string_view& content) {
    const size_t end = text_.find('<', at_);
    if (end == std::string_view::npos) return false;
    content = text_.substr(at_, end - at_);
    at_ = end;
    return Take(tail);
  }
  // Passes "<tag>content</tag>".
  bool TakeElement(std::string_view tag, std::string_view& content) {
    return Take("<") && Take(tag) && Take(">") && TakeContent("</", content) && Take(tag) && Take(">");
  }
  // Passes `open`, a cardinal as ReadWrittenCardinal takes one, and `close`, read
  // straight off the text: a list of records may hold many of them.
  bool TakeCardinal(std::string_view open, std::string_view close, uint32_t& value) {
    if (!Take(open)) return false;
    size_t end = at_;
    while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
    if (!ReadWrittenCardinal(text_.substr(at_, end - at_), value)) return false;
    at_ = end;
    return Take(close);
  }
  size_t Position() const { return at_; }
  bool AtEnd() const { return at_ >= text_.size(); }

private:
  std::string_view text_;
  size_t at_;
};

}  // namespace xml

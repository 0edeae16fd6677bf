// Reading a text in exactly the form the XML writer gives it, for the paths that take what
// they need straight off a registry or message text and leave any other form to the parse.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv {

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

// A cursor over the text, from `at`.
class TQvSEWrittenText {
public:
  explicit TQvSEWrittenText(std::string_view text, size_t at = 0) : text_(text), at_(at) {}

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
  // straight off the text: a queue's entries hold many of them.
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

}  // namespace qv

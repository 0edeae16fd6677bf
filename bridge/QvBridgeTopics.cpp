/*
 * Builds the topics of one namespace and takes received topics apart again. The builders put each
 * name through Level, which checks its length and escapes it, and append it to the root. Parse
 * goes the other way: it strips the root, splits the rest at the slashes and unescapes the names,
 * refusing whatever the builders could not have written.
 */
#include "bridge/QvBridgeTopics.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "bridge/QvBridgeUtf8.h"
#include "bridge/QvBridgeWire.h"

namespace qvbridge {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The limit counts the bytes of the name before escaping; the level itself can be up to three
// times as long.
std::string Level(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes)
    throw std::invalid_argument("a topic name must be 1 to " + std::to_string(kMaxNameBytes) + " bytes, not " +
                                std::to_string(name.size()));
  return EscapeTopicLevel(name);
}

// Keeps empty levels: "site//x" gives "site", "" and "x". The result has at least one entry, even
// for empty text, so a caller may read the first one unchecked.
std::vector<std::string_view> SplitLevels(std::string_view topic) {
  std::vector<std::string_view> levels;
  for (size_t start = 0;;) {
    const size_t slash = topic.find('/', start);
    levels.push_back(topic.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return levels;
    start = slash + 1;
  }
}

}  // namespace

// Works through the name one UTF-8 sequence at a time: "a/b" becomes "a%2Fb". A byte that starts
// no well-formed sequence is escaped alone and the scan resumes at the next byte, so each round
// consumes something and the loop ends. Every byte of an escaped sequence gets its own %XX.
std::string EscapeTopicLevel(std::string_view name) {
  std::string level;
  level.reserve(name.size());
  while (!name.empty()) {
    char32_t codePoint = 0;
    size_t length = Utf8Sequence(name, codePoint);
    const bool reserved = codePoint == '/' || codePoint == '+' || codePoint == '#' || codePoint == '%';
    if (length == 0) {
      length = 1;
      AppendEscaped(level, name.substr(0, 1));
    } else if (reserved || IsControl(codePoint) || IsNonCharacter(codePoint)) {
      AppendEscaped(level, name.substr(0, length));
    } else {
      level.append(name.substr(0, length));
    }
    name.remove_prefix(length);
  }
  return level;
}

std::optional<std::string> UnescapeTopicLevel(std::string_view level) {
  std::string name;
  name.reserve(level.size());
  for (size_t i = 0; i < level.size(); ++i) {
    if (level[i] != '%') {
      name += level[i];
      continue;
    }
    // Both digits must lie inside the level: "a%2" is refused, "a%2F" just fits.
    if (i + 2 >= level.size()) return std::nullopt;
    const int high = HexDigit(level[i + 1]), low = HexDigit(level[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // One spelling per name: anything the escape would have written otherwise is not ours.
  if (name.empty() || EscapeTopicLevel(name) != level) return std::nullopt;
  return name;
}

TTopics::TTopics(std::string_view nameSpace) : root_("qv/1/" + Level(nameSpace)) {}

std::string TTopics::SiteRecord(std::string_view site) const { return root_ + "/site/" + Level(site); }

std::string TTopics::SubjectRecord(std::string_view site, std::string_view subject) const {
  return SiteRecord(site) + "/subject/" + Level(subject);
}

std::string TTopics::Inbox(std::string_view site) const { return root_ + "/inbox/" + Level(site); }

std::optional<TTopics::TParsed> TTopics::Parse(std::string_view topic) const {
  // The slash after the root is checked too; without it namespace "a" would accept the topics of
  // namespace "ab".
  if (topic.size() <= root_.size() || topic.substr(0, root_.size()) != root_ || topic[root_.size()] != '/')
    return std::nullopt;
  const std::vector<std::string_view> levels = SplitLevels(topic.substr(root_.size() + 1));
  const bool site = levels[0] == "site" && (levels.size() == 2 || (levels.size() == 4 && levels[2] == "subject"));
  const bool inbox = levels[0] == "inbox" && levels.size() == 2;
  if (!site && !inbox) return std::nullopt;
  // A name the builders would refuse is not one of ours either.
  const auto name = [](std::string_view level) {
    // Measured after unescaping, as Level measures before escaping, so both sides apply the same
    // limit.
    auto unescaped = UnescapeTopicLevel(level);
    return unescaped && unescaped->size() <= kMaxNameBytes ? unescaped : std::nullopt;
  };
  TParsed parsed{inbox ? TParsed::TKind::Inbox : TParsed::TKind::SiteRecord, {}, {}};
  auto siteName = name(levels[1]);
  if (!siteName) return std::nullopt;
  parsed.Site = std::move(*siteName);
  if (levels.size() == 4) {
    auto subjectName = name(levels[3]);
    if (!subjectName) return std::nullopt;
    parsed.Kind = TParsed::TKind::SubjectRecord;
    parsed.Subject = std::move(*subjectName);
  }
  return parsed;
}

}  // namespace qvbridge

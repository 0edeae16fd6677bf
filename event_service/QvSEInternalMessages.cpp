#include "event_service/QvSEInternalMessages.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "event_service/QvSEMessages.h"
#include "event_service/QvSEWrittenText.h"
#include "platform/xml/XmlNodeOps.h"
#include "qvsharedevents/QvSEManagerMessages.h"
#include "qvsharedevents/StringLists.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

namespace {

constexpr char kRoot[] = "S";
constexpr char kName[] = "M";
constexpr char kHandle[] = "H";
constexpr char kLine[] = "D";

TQvSEHandle ReadHandle(xml::Node root) {
  std::string text;
  if (!xml::ReadChildText(root, kHandle, text)) return 0;
  const int64_t value = rtl::StrToInt64(rtl::Trim(text));
  if (value < 0 || value > int64_t{UINT32_MAX}) throw rtl::ERangeError("Range check error");
  return static_cast<TQvSEHandle>(value);
}

}  // namespace

std::string EncodeMessageDocument(std::string_view name, TQvSEHandle handle, std::string_view line1,
                                  std::string_view line2) {
  xml::Document document = xml::NewDocument();
  xml::Node root = document.documentNode().appendElement(kRoot);
  xml::WriteChildText(root, kName, name);
  xml::WriteChildText(root, kHandle, rtl::IntToStr(handle));
  rtl::TStringList lines;
  lines.SetText(std::string(line1) + "\r\n" + std::string(line2));
  xml::AppendChildList(root, kLine, lines);
  return xml::DocumentToText(document, xml::ofRaw);
}

namespace {

// Text of an element that a parse gives back unchanged, trimmed or not: printable ASCII,
// no markup or reference, no blank at either end, and not empty (an empty one is written
// as an empty element).
bool IsPlainText(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  return std::all_of(text.begin(), text.end(), IsPlainTextCharacter);
}

// The message read straight off the text when it has exactly the form EncodeMessage
// writes, with a name and lines that need no unescaping: every acknowledgment is one,
// and its sender reads many of them in a pass. Any other form is left to the parse.
std::optional<TQvSEInternalMessage> ReadWrittenForm(std::string_view text) {
  constexpr std::string_view kHead = "<S>", kTail = "</S>", kEmptyLine = "<D/>";
  if (!text.starts_with(kHead) || !text.ends_with(kTail)) return std::nullopt;
  TQvSEWrittenText body(text.substr(0, text.size() - kTail.size()), kHead.size());
  std::string_view name, handle;
  uint32_t value = 0;
  if (!body.TakeElement(kName, name) || !IsPlainText(name) || !body.TakeElement(kHandle, handle) ||
      !ReadWrittenCardinal(handle, value))
    return std::nullopt;
  TQvSEInternalMessage message{std::string(name), value, "", ""};
  for (int line = 0; !body.AtEnd(); ++line) {
    std::string_view content;
    if (!body.Take(kEmptyLine) && (!body.TakeElement(kLine, content) || !IsPlainText(content))) return std::nullopt;
    if (line == 0) message.Line1 = content;
    else if (line == 1) message.Line2 = content;
  }
  return message;
}

// The text the document would be written as, built directly when the name and the lines
// are plain text: lines as a string list splits them, an empty line as an empty element.
std::optional<std::string> WriteQuickForm(std::string_view name, TQvSEHandle handle, std::string_view line1,
                                          std::string_view line2) {
  const auto plainOrEmpty = [](std::string_view line) { return line.empty() || IsPlainText(line); };
  if (!IsPlainText(name) || !plainOrEmpty(line1) || !plainOrEmpty(line2)) return std::nullopt;
  std::string text;
  text.reserve(40 + name.size() + line1.size() + line2.size());
  text.append("<S><M>").append(name).append("</M><H>").append(std::to_string(handle)).append("</H>");
  const auto appendLine = [&text](std::string_view line) {
    if (line.empty()) text.append("<D/>");
    else text.append("<D>").append(line).append("</D>");
  };
  appendLine(line1);
  if (!line2.empty()) appendLine(line2);
  return text.append("</S>");
}

}  // namespace

std::string EncodeMessage(std::string_view name, TQvSEHandle handle, std::string_view line1, std::string_view line2) {
  if (std::optional<std::string> text = WriteQuickForm(name, handle, line1, line2)) return *std::move(text);
  return EncodeMessageDocument(name, handle, line1, line2);
}

TQvSEInternalMessage DecodeMessage(std::string_view text) {
  if (std::optional<TQvSEInternalMessage> message = ReadWrittenForm(text)) return *std::move(message);
  return DecodeMessageDocument(text);
}

TQvSEInternalMessage DecodeMessageDocument(std::string_view text) {
  xml::Document document;
  xml::Node root;
  if (xml::DocumentFromText(document, text)) root = document.documentElement();
  if (!root || !root.hasName(kRoot)) throw EQvSharedEventManager(rtl::Format(kQvSEMalformedMessage, text));
  TQvSEInternalMessage message;
  std::string name;
  if (xml::ReadChildText(root, kName, name)) message.Name = rtl::Trim(name);
  message.Handle = ReadHandle(root);
  rtl::TStringList lines;
  xml::ReadChildList(root, kLine, lines);
  lines.Add("");
  lines.Add("");
  message.Line1 = lines.Strings(0);
  message.Line2 = lines.Strings(1);
  return message;
}

}  // namespace qv

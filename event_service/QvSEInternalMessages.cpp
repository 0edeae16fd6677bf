/*
 * Turns an internal message into its XML text and back. Both directions try the queue codec first
 * and build or parse a whole document only when it gives no result. The document functions can
 * also be called directly and do not depend on the codec.
 */
#include "event_service/QvSEInternalMessages.h"

#include <cstdint>
#include <optional>
#include <string>

#include "event_service/QvSEMessages.h"
#include "event_service/QvSEQueueCodec.h"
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

// A missing H gives 0. Reading into 64 bits lets 4294967295 pass and catches 4294967296, which the
// cast would otherwise turn into 0, no handle.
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

std::string EncodeMessage(std::string_view name, TQvSEHandle handle, std::string_view line1, std::string_view line2) {
  if (std::optional<std::string> text = TQvSEQueueCodec::MessageText(name, handle, line1, line2))
    return *std::move(text);
  return EncodeMessageDocument(name, handle, line1, line2);
}

TQvSEInternalMessage DecodeMessage(std::string_view text) {
  if (std::optional<TQvSEInternalMessage> message = TQvSEQueueCodec::Message(text)) return *std::move(message);
  return DecodeMessageDocument(text);
}

TQvSEInternalMessage DecodeMessageDocument(std::string_view text) {
  xml::Document document;
  xml::Node root;
  // The root stays null when the text does not parse, so the next check covers that and a wrong
  // root alike.
  if (xml::DocumentFromText(document, text)) root = document.documentElement();
  if (!root || !root.hasName(kRoot)) throw EQvSharedEventManager(rtl::Format(kQvSEMalformedMessage, text));
  TQvSEInternalMessage message;
  std::string name;
  if (xml::ReadChildText(root, kName, name)) message.Name = rtl::Trim(name);
  message.Handle = ReadHandle(root);
  rtl::TStringList lines;
  xml::ReadChildList(root, kLine, lines);
  // Two blank lines make indexes 0 and 1 valid however few D elements were read: a lone "a" gives
  // "a" and "". Lines past the second are not returned.
  lines.Add("");
  lines.Add("");
  message.Line1 = lines.Strings(0);
  message.Line2 = lines.Strings(1);
  return message;
}

}  // namespace qv

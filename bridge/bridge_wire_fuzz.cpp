// Arbitrary bytes as the broker may hand them over: as the payload of a site record, a
// subject record and an inbox message, as a topic, a topic level and correlation data.
// Whatever is taken must encode to what is taken again as the same value, and encode to
// the same bytes again; every name must escape to a valid level that gives it back. An
// object that the lean header reader takes, the JSON library must read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/QvBridgeFlatJson.h"
#include "bridge/QvBridgeTopics.h"
#include "bridge/QvBridgeUtf8.h"
#include "bridge/QvBridgeWire.h"

namespace {

using namespace qvbridge;

const TTopics kTopics("Qv/QvSharedEvents/Test");

void Require(bool condition) {
  if (!condition) std::abort();
}

template <class Message>
std::string EncodeAny(const Message& message) {
  return Encode(message);
}
std::string EncodeAny(const TInboxMessage& message) {
  return std::visit([](const auto& m) { return Encode(m); }, message);
}

template <class Message, class Decode>
void CheckRoundTrip(const Message& message, Decode decode) {
  // Not caught: what was taken must always encode.
  const std::string payload = EncodeAny(message);
  std::string why;
  const auto again = decode(payload, why);
  Require(again && *again == message);
  Require(EncodeAny(*again) == payload);
}

// The names a decoded message carries must make topics that parse back to them.
void CheckTopics(std::string_view site, std::string_view subject) {
  using TKind = TTopics::TParsed::TKind;
  const std::string siteName(site), subjectName(subject);
  Require(kTopics.Parse(kTopics.SiteRecord(site)) == TTopics::TParsed{TKind::SiteRecord, siteName, ""});
  Require(kTopics.Parse(kTopics.Inbox(site)) == TTopics::TParsed{TKind::Inbox, siteName, ""});
  Require(kTopics.Parse(kTopics.SubjectRecord(site, subject)) ==
          TTopics::TParsed{TKind::SubjectRecord, siteName, subjectName});
}

bool IsValidLevel(std::string_view level) {
  while (!level.empty()) {
    char32_t c = 0;
    const size_t length = Utf8Sequence(level, c);
    if (length == 0 || c == '/' || c == '+' || c == '#' || IsControl(c) || IsNonCharacter(c)) return false;
    level.remove_prefix(length);
  }
  return true;
}

void CheckDecoders(std::string_view input) {
  std::string why;
  if (const auto site = DecodeSiteRecord(input, why)) CheckRoundTrip(*site, DecodeSiteRecord);
  if (const auto subject = DecodeSubjectRecord(input, why)) {
    CheckRoundTrip(*subject, DecodeSubjectRecord);
    CheckTopics(subject->Site, subject->Name);
  }
  if (const auto inbox = DecodeInboxMessage(input, why)) {
    CheckRoundTrip(*inbox, DecodeInboxMessage);
    if (const auto* event = std::get_if<TEventMessage>(&*inbox)) CheckTopics(event->Origin, event->Producer);
  }
}

void CheckFlatJson(std::string_view input) {
  using nlohmann::json;
  std::vector<TFlatJsonField> fields;
  if (!ReadFlatJson(input, fields)) return;
  const json parsed = json::parse(input.begin(), input.end(), nullptr, false);
  Require(parsed.is_object() && parsed.size() == fields.size());
  for (const TFlatJsonField& field : fields) {
    const auto found = parsed.find(std::string(field.Key));
    Require(found != parsed.end());
    const TFlatJsonValue& value = field.Value;
    switch (value.Type) {
      case TFlatJsonValue::TType::String: Require(found->is_string() && *found == value.Text); break;
      case TFlatJsonValue::TType::Boolean: Require(found->is_boolean() && *found == value.Boolean); break;
      case TFlatJsonValue::TType::Unsigned: Require(found->is_number_unsigned() && *found == value.Unsigned); break;
      case TFlatJsonValue::TType::Negative:
        Require(found->is_number_integer() && !found->is_number_unsigned() && *found == value.Negative);
        break;
      case TFlatJsonValue::TType::StringList: Require(found->is_array() && *found == json(value.List)); break;
    }
  }
}

void CheckTopicParse(std::string_view input) {
  using TKind = TTopics::TParsed::TKind;
  const auto parsed = kTopics.Parse(input);
  if (!parsed) return;
  switch (parsed->Kind) {
    case TKind::SiteRecord: Require(kTopics.SiteRecord(parsed->Site) == input); break;
    case TKind::SubjectRecord: Require(kTopics.SubjectRecord(parsed->Site, parsed->Subject) == input); break;
    case TKind::Inbox: Require(kTopics.Inbox(parsed->Site) == input); break;
  }
}

void CheckLevels(std::string_view input) {
  if (const auto name = UnescapeTopicLevel(input)) Require(EscapeTopicLevel(*name) == input);
  const std::string level = EscapeTopicLevel(input);
  Require(IsValidLevel(level));
  Require(input.empty() || UnescapeTopicLevel(level) == input);
}

void CheckCorrelation(std::string_view input) {
  std::string incarnation;
  uint64_t seq = 0;
  if (ParseCorrelation(input, incarnation, seq)) Require(CorrelationOf(incarnation, seq) == input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckDecoders(input);
  CheckFlatJson(input);
  CheckTopicParse(input);
  CheckLevels(input);
  CheckCorrelation(input);
  return 0;
}

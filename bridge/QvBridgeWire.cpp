/*
 * Turns the bridge's messages into payloads and back: a flat JSON header and, for an event, a line
 * feed and the raw data. One Fields list per message type drives the writer and both readers, so
 * the directions cannot drift apart. Encoding checks the message first and throws on a bad one.
 * Decoding tries the lean reader first and falls back to the JSON library, which accepts the
 * payload after all or gives the reason for refusing it. The same CheckMessage runs in both
 * directions.
 */
#include "bridge/QvBridgeWire.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <concepts>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "bridge/QvBridgeFlatJson.h"
#include "bridge/QvBridgeWireRules.h"

namespace qvbridge {

namespace {

using nlohmann::json;

// The values index kKinds, and the readers turn a position in that table back into a TKind, so the
// order here and there must stay the same.
enum class TKind { Site, Subject, Event, Report };
struct KindName {
  const char* Wire;
  const char* Article;
  const char* Noun;
};
constexpr KindName kKinds[] = {{"site", "a", "site record"},
                               {"subject", "a", "subject record"},
                               {"event", "an", "event"},
                               {"report", "a", "report"}};
const KindName& NameOf(TKind kind) { return kKinds[static_cast<int>(kind)]; }
std::string OneOf(TKind kind) { return std::string(NameOf(kind).Article) + ' ' + NameOf(kind).Noun; }

constexpr TKind KindOf(const TSiteRecord&) { return TKind::Site; }
constexpr TKind KindOf(const TSubjectRecord&) { return TKind::Subject; }
constexpr TKind KindOf(const TEventMessage&) { return TKind::Event; }
constexpr TKind KindOf(const TReportMessage&) { return TKind::Report; }

// The fields of each kind, listed once for both directions: Io is a Writer with a const
// message or a Reader with one to fill. An event's "size" is not among them: it is
// the data's, not the message's.
template <class Message, class T>
concept Of = std::same_as<std::remove_const_t<Message>, T>;

// The chain stops at the first field that fails, so a reader may leave the later fields unfilled.
// The order here is also the order in the written header. A field added to a list becomes required
// when reading, and payloads without it are then refused.
template <class Io, Of<TSiteRecord> Message>
bool Fields(Io& io, Message& r) {
  return io("site", r.Site) && io("inc", r.Incarnation) && io("host", r.Host) && io("started", r.StartedMs) &&
         io("lease", r.LeaseSeconds);
}
template <class Io, Of<TSubjectRecord> Message>
bool Fields(Io& io, Message& r) {
  return io("site", r.Site) && io("inc", r.Incarnation) && io("name", r.Name) && io("producer", r.Producer) &&
         io("published", r.Published) && io("monitored", r.Monitored);
}
template <class Io, Of<TEventMessage> Message>
bool Fields(Io& io, Message& e) {
  return io("origin", e.Origin) && io("inc", e.Incarnation) && io("seq", e.Seq) && io("producer", e.Producer) &&
         io("event", e.Event) && io("broadcast", e.Broadcast) && io("to", e.To) && io("sent", e.SentMs);
}
template <class Io, Of<TReportMessage> Message>
bool Fields(Io& io, Message& r) {
  return io("origin", r.Origin) && io("inc", r.Incarnation) && io("seq", r.Seq) && io("for_inc", r.ForIncarnation) &&
         io("for_seq", r.ForSeq) && io("taken", r.Taken) && io("gone", r.Gone);
}

// ---- Encoding.

class Writer {
public:
  explicit Writer(TKind kind) {
    // A header read by eye starts with its version and kind.
    header_.Add("v", uint64_t{kWireVersion});
    header_.Add("kind", std::string_view(NameOf(kind).Wire));
  }
  // Strings go to the flat writer as views and 32-bit numbers widened to 64 bits; other types are
  // passed on as they are. Each overload returns true, so that the && chains in Fields run to
  // their end.
  bool operator()(const char* key, const std::string& value) { return Add(key, std::string_view(value)); }
  bool operator()(const char* key, uint32_t value) { return Add(key, uint64_t{value}); }
  template <class Value>
  bool operator()(const char* key, const Value& value) {
    return Add(key, value);
  }
  // The limit is for the header alone, as in the readers. An event's data is appended later and
  // does not count.
  std::string Text() {
    std::string text = header_.Finish();
    if (text.size() > kMaxHeaderBytes)
      throw std::invalid_argument("header is " + std::to_string(text.size()) + " bytes, at most " +
                                  std::to_string(kMaxHeaderBytes));
    return text;
  }

private:
  template <class Value>
  bool Add(const char* key, const Value& value) {
    header_.Add(key, value);
    return true;
  }

  TFlatJsonWriter header_;
};

// Throws std::invalid_argument with the reason when the message breaks a rule, before anything is
// written. The writer is returned still open, because an event adds its size after the common
// fields.
template <class Message>
Writer Write(const Message& message) {
  std::string why;
  if (!CheckMessage(message, why)) throw std::invalid_argument(why);
  Writer writer(KindOf(message));
  Fields(writer, message);
  return writer;
}

// ---- Decoding.

class Reader {
public:
  // Keeps references only: the header and why must outlive the reader.
  Reader(const json& header, std::string& why) : header_(header), why_(why) {}

  bool operator()(const char* key, std::string& value) {
    const json* field = Find(key);
    if (!field || !field->is_string()) return Wrong(field, key, "a string");
    value = field->get_ref<const std::string&>();
    return true;
  }
  bool operator()(const char* key, bool& value) {
    const json* field = Find(key);
    if (!field || !field->is_boolean()) return Wrong(field, key, "a boolean");
    value = field->get<bool>();
    return true;
  }
  // The library stores a non-negative integer as unsigned, so -1 and 1.0 are both refused here
  // instead of being converted.
  bool operator()(const char* key, uint64_t& value) {
    const json* field = Find(key);
    if (!field || !field->is_number_unsigned()) return Wrong(field, key, "an unsigned integer");
    value = field->get<uint64_t>();
    return true;
  }
  // Read as 64 bits first, so that 4294967296 is reported as out of range and not cut down to 0.
  bool operator()(const char* key, uint32_t& value) {
    uint64_t wide = 0;
    if (!(*this)(key, wide)) return false;
    if (wide > std::numeric_limits<uint32_t>::max()) return OutOfRange(key);
    value = static_cast<uint32_t>(wide);
    return true;
  }
  bool operator()(const char* key, int64_t& value) {
    const json* field = Find(key);
    if (!field || !field->is_number_integer()) return Wrong(field, key, "an integer");
    // The library counts unsigned numbers as integers too. One above 2^63 - 1 would turn negative
    // in the conversion below.
    if (field->is_number_unsigned() && field->get<uint64_t>() > uint64_t{std::numeric_limits<int64_t>::max()})
      return OutOfRange(key);
    value = field->get<int64_t>();
    return true;
  }
  bool operator()(const char* key, std::vector<std::string>& value) {
    const json* field = Find(key);
    const auto isString = [](const json& entry) { return entry.is_string(); };
    // All entries are checked before value is touched, so a list with one number in it leaves
    // value as it was.
    if (!field || !field->is_array() || !std::all_of(field->begin(), field->end(), isString))
      return Wrong(field, key, "a list of strings");
    value.clear();
    value.reserve(field->size());
    for (const json& entry : *field) value.push_back(entry.get_ref<const std::string&>());
    return true;
  }

private:
  const json* Find(const char* key) const {
    const auto field = header_.find(key);
    return field == header_.end() ? nullptr : &*field;
  }
  // A null field means the key was not found, which gives "is missing" instead of the type
  // complaint.
  bool Wrong(const json* field, const char* key, const char* type) {
    return Refuse(why_, std::string("field \"") + key + (field ? "\" is not " + std::string(type) : "\" is missing"));
  }
  bool OutOfRange(const char* key) { return Refuse(why_, std::string("field \"") + key + "\" is out of range"); }

  const json& header_;
  std::string& why_;
};

struct Header {
  json Object;
  TKind Kind = TKind::Site;
  bool LineFeed = false;  // one ends the header; an event's data follows it
  std::string_view Data;
};

// The library would accept {"seq":1,"seq":2} without a word, so the callback collects the keys
// while parsing. It returns true to keep every value; the verdict on duplicates comes only after
// the parse. Keys nested deeper are not compared.
bool ParseObject(std::string_view text, json& object, std::string& why) {
  bool duplicate = false;
  std::unordered_set<std::string> keys;
  // At depth 1 come the header's own keys (or, when it is a list, those of its objects).
  const auto callback = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth == 1 && event == json::parse_event_t::key && !keys.insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  try {
    object = json::parse(text.begin(), text.end(), callback);
  } catch (const json::parse_error& error) {
    return Refuse(why, "header is not valid JSON (at byte " + std::to_string(error.byte) + ")");
  } catch (const json::out_of_range&) {
    return Refuse(why, "header has a number past the range of a double");
  }
  if (!object.is_object()) return Refuse(why, "header is not a JSON object");
  // Two values for one field would leave it to the parser which one counts.
  return !duplicate || Refuse(why, "header has a field twice");
}

// Splits the payload at its first line feed. The search covers one byte more than the longest
// header, so a header of exactly kMaxHeaderBytes still finds its line feed. When there is none in
// that range, the whole payload counts as header and is refused if it is too long, without
// scanning the rest of it. Data is a view into the payload.
bool ReadHeader(std::string_view payload, Header& header, std::string& why) {
  const size_t scan = std::min(payload.size(), kMaxHeaderBytes + 1);
  const auto* lineFeed = static_cast<const char*>(std::memchr(payload.data(), '\n', scan));
  const size_t length = lineFeed ? static_cast<size_t>(lineFeed - payload.data()) : payload.size();
  if (length > kMaxHeaderBytes)
    return Refuse(why, "header is longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
  if (!ParseObject(payload.substr(0, length), header.Object, why)) return false;

  const auto version = header.Object.find("v");
  if (version == header.Object.end()) return Refuse(why, "field \"v\" is missing");
  if (!version->is_number_integer()) return Refuse(why, "field \"v\" is not an integer");
  // Checked before the kind and the other fields, so that a payload of another version is refused
  // for its version and not for a field that differs.
  if (*version != kWireVersion) return Refuse(why, "wire version " + version->dump() + " not supported");
  std::string kind;
  if (!Reader(header.Object, why)("kind", kind)) return false;
  const auto known =
      std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindName& name) { return kind == name.Wire; });
  if (known == std::end(kKinds)) return Refuse(why, "unknown kind");
  header.Kind = static_cast<TKind>(known - std::begin(kKinds));
  header.LineFeed = lineFeed != nullptr;
  if (header.LineFeed) header.Data = payload.substr(length + 1);
  return true;
}

// The message's own fields come first, then the rules on them, then what follows the header. An
// event needs the line feed even when its data is empty, with size 0. The other kinds must end
// with their header, so even a lone line feed after it is refused.
template <class Message>
bool Read(const Header& header, Message& message, std::string& why) {
  Reader reader(header.Object, why);
  if (!Fields(reader, message) || !CheckMessage(message, why)) return false;
  if constexpr (std::is_same_v<Message, TEventMessage>) {
    uint64_t size = 0;
    if (!reader("size", size)) return false;
    if (!header.LineFeed) return Refuse(why, "event has no line feed after its header");
    // The size must match exactly, so data that was cut short or has extra bytes is refused.
    if (header.Data.size() != size)
      return Refuse(
          why, "event data is " + std::to_string(header.Data.size()) + " bytes, header says " + std::to_string(size));
    message.Data = header.Data;
  } else if (header.LineFeed) {
    return Refuse(why, std::string(NameOf(KindOf(message)).Noun) + " has bytes after its header");
  }
  return true;
}

// ---- The lean path: what the writer above produced, read without the JSON library.
// It declines (false) wherever the full path would refuse or might read differently,
// and that path then decides, with its reasons.

class LeanReader {
public:
  // Offers the same calls as Reader, so that Fields works with either, but reports no reason. It
  // keeps a reference to the fields, which must outlive it.
  explicit LeanReader(const std::vector<TFlatJsonField>& fields) : fields_(fields) {}

  bool operator()(const char* key, std::string& value) const {
    const TFlatJsonValue* field = Find(key, TFlatJsonValue::TType::String);
    if (field) value = field->Text;
    return field;
  }
  bool operator()(const char* key, bool& value) const {
    const TFlatJsonValue* field = Find(key, TFlatJsonValue::TType::Boolean);
    if (field) value = field->Boolean;
    return field;
  }
  bool operator()(const char* key, uint64_t& value) const {
    const TFlatJsonValue* field = Find(key, TFlatJsonValue::TType::Unsigned);
    if (field) value = field->Unsigned;
    return field;
  }
  bool operator()(const char* key, uint32_t& value) const {
    uint64_t wide = 0;
    if (!(*this)(key, wide) || wide > std::numeric_limits<uint32_t>::max()) return false;
    value = static_cast<uint32_t>(wide);
    return true;
  }
  // Negative numbers and the others arrive under different types: -5 is found by the first lookup,
  // 5 only by the second.
  bool operator()(const char* key, int64_t& value) const {
    if (const TFlatJsonValue* field = Find(key, TFlatJsonValue::TType::Negative)) {
      value = field->Negative;
      return true;
    }
    uint64_t wide = 0;
    if (!(*this)(key, wide)) return false;
    value = static_cast<int64_t>(wide);  // at most 18 digits: in range
    return true;
  }
  bool operator()(const char* key, std::vector<std::string>& value) const {
    const TFlatJsonValue* field = Find(key, TFlatJsonValue::TType::StringList);
    if (field) value = field->List;
    return field;
  }

private:
  // The first field with the key decides; one of another type counts as not found.
  const TFlatJsonValue* Find(std::string_view key, TFlatJsonValue::TType type) const {
    for (const TFlatJsonField& field : fields_)
      if (field.Key == key) return field.Value.Type == type ? &field.Value : nullptr;
    return nullptr;
  }

  const std::vector<TFlatJsonField>& fields_;
};

struct LeanHeader {
  std::vector<TFlatJsonField> Fields;
  TKind Kind = TKind::Site;
  bool LineFeed = false;
  std::string_view Data;
};

// The same split and the same limit as in ReadHeader, so both paths see the same header and data.
// Any failure just returns false.
bool ReadLeanHeader(std::string_view payload, LeanHeader& header) {
  const size_t scan = std::min(payload.size(), kMaxHeaderBytes + 1);
  const auto* lineFeed = static_cast<const char*>(std::memchr(payload.data(), '\n', scan));
  const size_t length = lineFeed ? static_cast<size_t>(lineFeed - payload.data()) : payload.size();
  if (length > kMaxHeaderBytes || !ReadFlatJson(payload.substr(0, length), header.Fields)) return false;
  const LeanReader reader(header.Fields);
  uint64_t version = 0;
  std::string kind;
  if (!reader("v", version) || version != kWireVersion || !reader("kind", kind)) return false;
  const auto known =
      std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindName& name) { return kind == name.Wire; });
  if (known == std::end(kKinds)) return false;
  header.Kind = static_cast<TKind>(known - std::begin(kKinds));
  header.LineFeed = lineFeed != nullptr;
  if (header.LineFeed) header.Data = payload.substr(length + 1);
  return true;
}

template <class Message>
bool ReadLean(const LeanHeader& header, Message& message) {
  const LeanReader reader(header.Fields);
  // Filled by CheckMessage but not passed on: when this path declines, the full path finds the
  // reason again.
  std::string why;
  if (header.Kind != KindOf(message) || !Fields(reader, message) || !CheckMessage(message, why)) return false;
  if constexpr (std::is_same_v<Message, TEventMessage>) {
    uint64_t size = 0;
    if (!reader("size", size) || !header.LineFeed || header.Data.size() != size) return false;
    message.Data = header.Data;
    return true;
  } else {
    return !header.LineFeed;
  }
}

// The reason in why is set by the full path only, so a payload that the lean path declined but the
// full path accepts leaves no complaint behind.
template <class Message>
std::optional<Message> Decode(std::string_view payload, std::string& why) {
  Header header;
  Message message;
  if (LeanHeader lean; ReadLeanHeader(payload, lean) && ReadLean(lean, message)) return message;
  // The lean path may have filled some fields before it declined; the full path starts from an
  // empty message.
  message = Message();
  if (!ReadHeader(payload, header, why)) return std::nullopt;
  if (header.Kind != KindOf(message)) {
    why = OneOf(header.Kind) + " where " + OneOf(KindOf(message)) + " was expected";
    return std::nullopt;
  }
  if (!Read(header, message, why)) return std::nullopt;
  return message;
}

// Reads one concrete kind and wraps it in the type that holds either kind of inbox message.
template <class Message>
std::optional<TInboxMessage> ReadInbox(const Header& header, std::string& why) {
  Message message;
  if (!Read(header, message, why)) return std::nullopt;
  return message;
}

}  // namespace

std::string Encode(const TSiteRecord& record) { return Write(record).Text(); }
std::string Encode(const TSubjectRecord& record) { return Write(record).Text(); }
std::string Encode(const TReportMessage& report) { return Write(report).Text(); }

// Data "hello" gives a header ending with size 5, a line feed and the five bytes. The data goes in
// unescaped, line feeds included: the readers split at the first one only, and size confirms the
// rest. An overlong header throws before any data is copied.
std::string Encode(const TEventMessage& event) {
  Writer writer = Write(event);
  writer("size", event.Data.size());
  std::string payload = writer.Text();
  payload.reserve(payload.size() + 1 + event.Data.size());
  payload += '\n';
  payload += event.Data;
  return payload;
}

std::optional<TSiteRecord> DecodeSiteRecord(std::string_view payload, std::string& why) {
  return Decode<TSiteRecord>(payload, why);
}

std::optional<TSubjectRecord> DecodeSubjectRecord(std::string_view payload, std::string& why) {
  return Decode<TSubjectRecord>(payload, why);
}

// The lean header is parsed once and its kind selects the message to read. If that fails at any
// point, the full path starts again from the payload.
std::optional<TInboxMessage> DecodeInboxMessage(std::string_view payload, std::string& why) {
  if (LeanHeader lean; ReadLeanHeader(payload, lean)) {
    if (TEventMessage event; lean.Kind == TKind::Event && ReadLean(lean, event)) return event;
    if (TReportMessage report; lean.Kind == TKind::Report && ReadLean(lean, report)) return report;
  }
  Header header;
  if (!ReadHeader(payload, header, why)) return std::nullopt;
  switch (header.Kind) {
    case TKind::Event: return ReadInbox<TEventMessage>(header, why);
    case TKind::Report: return ReadInbox<TReportMessage>(header, why);
    // Site and subject records may be well formed, but they have topics of their own and are
    // refused here.
    default: break;
  }
  why = OneOf(header.Kind) + " does not belong in an inbox";
  return std::nullopt;
}

// Incarnation and seq joined by a colon, such as "<incarnation>:42"; ParseCorrelation takes it
// apart at the first colon.
std::string CorrelationOf(std::string_view incarnation, uint64_t seq) {
  return std::string(incarnation) + ':' + std::to_string(seq);
}

// Writes incarnation and seq only on success. A number too large for 64 bits is refused by
// from_chars.
bool ParseCorrelation(std::string_view data, std::string& incarnation, uint64_t& seq) {
  const size_t colon = data.find(':');
  if (colon == std::string_view::npos || !IsIncarnation(data.substr(0, colon))) return false;
  const std::string_view digits = data.substr(colon + 1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // One spelling per seq: digits only, no leading zero, nothing after them.
  if (error != std::errc() || end != digits.data() + digits.size() || digits[0] == '0') return false;
  incarnation = data.substr(0, colon);
  seq = value;
  return true;
}

// 16 random bytes written as 32 lower-case hex digits, so byte 0xA7 becomes "a7". Throws
// std::system_error when the system gives no random bytes.
std::string NewIncarnation() {
  unsigned char random[16];
  // getrandom may return fewer bytes than asked or be interrupted by a signal. The loop asks again
  // for what is left, so no byte of the buffer is used unfilled.
  for (size_t got = 0; got < sizeof random;) {
    const ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "getrandom");
    if (n > 0) got += static_cast<size_t>(n);
  }
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string incarnation;
  for (const unsigned char byte : random) {
    incarnation += kHexDigits[byte >> 4];
    incarnation += kHexDigits[byte & 0xF];
  }
  return incarnation;
}

}  // namespace qvbridge

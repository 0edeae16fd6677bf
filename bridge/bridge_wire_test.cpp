/*
 * Checks the bridge's message format by encoding, decoding and comparing site records, subject
 * records, events and reports. Four functions supply a valid message of each kind. With changes
 * fields before encoding, and the Edited helpers change the JSON header afterwards, which reaches
 * states that Encode itself refuses. AnyMessage lets one table hold rows of different kinds, and
 * DecodeLike picks the decoder for a row. The refusal tables compare the whole reason text, so
 * rewording a reason in the codec means changing its row here. The last tests cover correlation
 * data and new incarnations.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <variant>

#include "bridge/QvBridgeWire.h"
#include "bridge/QvBridgeWireRules.h"

namespace {

using namespace qvbridge;
using nlohmann::json;
using AnyMessage = std::variant<TSiteRecord, TSubjectRecord, TEventMessage, TReportMessage>;

// Both are valid, 32 lower-case hex digits, and they differ so that a report which mixes up its
// own incarnation and the reported one does not compare equal.
const std::string kIncarnation = "0123456789abcdef0123456789abcdef";
const std::string kOtherIncarnation = "fedcba9876543210fedcba9876543210";

// The values follow the order of the struct's fields. Reordering fields breaks these initializers
// or, between fields of one type, silently swaps their values.
TSiteRecord Site() { return {"lab", kIncarnation, "host-1.example", 1700000000123, 15}; }
TSubjectRecord Subject() { return {"lab", kIncarnation, "Producer 1", true, {"Hello", "Shutdown"}, {"Hello"}}; }
// Rows below rely on the two recipients and the two bytes of data: clearing Broadcast alone
// already breaks the rule for a send, and a header size of 7 disagrees with the data.
TEventMessage Event() {
  return {"lab", kIncarnation, 7, "Producer 1", "Hello", true, {"Listener 1", "Listener 2"}, 1700000000456, "Hi"};
}
// Answers Event(): it names that event's incarnation and seq 7, and accounts for both recipients,
// one taken and Listener 2 gone.
TReportMessage Report() { return {"office", kOtherIncarnation, 3, kIncarnation, 7, 1, {"Listener 2"}}; }

template <class Message, class Edit>
AnyMessage With(Message message, Edit edit) {
  edit(message);
  return message;
}

std::string EncodeAny(const AnyMessage& message) {
  return std::visit([](const auto& m) { return Encode(m); }, message);
}

// Decodes with the decoder that takes the kind of `like`, as the bridge would.
std::optional<AnyMessage> DecodeLike(const AnyMessage& like, std::string_view payload, std::string& why) {
  // Stays empty when the decoder refuses, with the reason in why. The sample only selects the
  // decoder: events and reports share one, and if an event came back as a report, the variant
  // would hold another type and compare unequal.
  std::optional<AnyMessage> decoded;
  if (std::holds_alternative<TSiteRecord>(like)) {
    if (auto site = DecodeSiteRecord(payload, why)) decoded = *site;
  } else if (std::holds_alternative<TSubjectRecord>(like)) {
    if (auto subject = DecodeSubjectRecord(payload, why)) decoded = *subject;
  } else if (auto inbox = DecodeInboxMessage(payload, why)) {
    std::visit([&](auto& message) { decoded = message; }, *inbox);
  }
  return decoded;
}

const char* KindOf(const AnyMessage& message) {
  // Indexed by the variant's position, so the order must follow the alternatives of AnyMessage:
  // index 2 is TEventMessage, hence event.
  static const char* const kKinds[] = {"site", "subject", "event", "report"};
  return kKinds[message.index()];
}

struct RoundTripCase {
  const char* Name;
  AnyMessage Message;
};

class WireRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(WireRoundTripTest, DecodesToWhatWasEncoded) {
  const AnyMessage& message = GetParam().Message;
  const std::string payload = EncodeAny(message);
  std::string why;
  EXPECT_EQ(DecodeLike(message, payload, why), message) << why;

  // One compact JSON line; an event's data follows its line feed as it is.
  const size_t lineFeed = payload.find('\n');
  // Without a line feed, lineFeed is npos and substr takes the whole payload, so this line serves
  // both forms.
  const json header = json::parse(payload.substr(0, lineFeed));
  EXPECT_EQ(header.at("v"), kWireVersion);
  EXPECT_EQ(header.at("kind"), KindOf(message));
  if (const auto* event = std::get_if<TEventMessage>(&message)) {
    // This has to stop the test: npos + 1 wraps to 0, and the next check would compare the whole
    // payload with the data.
    ASSERT_NE(lineFeed, std::string::npos);
    EXPECT_EQ(payload.substr(lineFeed + 1), event->Data);
    EXPECT_EQ(header.at("size"), event->Data.size());
  } else {
    EXPECT_EQ(lineFeed, std::string::npos);
  }
}

// The names are distinct because a list with a repeated entry is refused. The 65536 entries of the
// longest list take about 513000 bytes with quotes and commas, so that list reaches its own limit
// without reaching the header's.
std::vector<std::string> Numbered(size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back(std::to_string(i));
  return names;
}

// The data in BinaryDataWithLineFeeds starts with a line feed and contains text that looks like a
// header, so only the first line feed of the payload may split it. Its length of 13 is given
// because the data holds a zero byte, where a plain literal would end.
INSTANTIATE_TEST_SUITE_P(
    Messages, WireRoundTripTest,
    testing::Values(
        RoundTripCase{"SiteRecord", Site()},
        RoundTripCase{"SiteRecordAtTheLimits", With(Site(),
                                                    [](TSiteRecord& r) {
                                                      // The lowest int64_t is negative and the lease is
                                                      // the highest uint32_t, so both fields must keep
                                                      // their sign and full width.
                                                      r.StartedMs = std::numeric_limits<int64_t>::min();
                                                      r.LeaseSeconds = std::numeric_limits<uint32_t>::max();
                                                    })},
        RoundTripCase{"SubjectRecord", Subject()},
        RoundTripCase{"ListenerWithNoEvents", With(Subject(),
                                                   [](TSubjectRecord& r) {
                                                     // A subject that neither publishes nor monitors is
                                                     // valid: unlike an event's recipients, both lists
                                                     // may be empty.
                                                     r.Producer = false;
                                                     r.Published.clear();
                                                     r.Monitored.clear();
                                                   })},
        // Quotes, a backslash, UTF-8, blanks and the characters next to the control ranges.
        RoundTripCase{"AwkwardNames", With(Subject(),
                                           [](TSubjectRecord& r) {
                                             r.Site = "Straße/Ü+#";
                                             // EF BF BE is the noncharacter U+FFFE, which has to
                                             // be escaped in a topic but is allowed in a name.
                                             r.Name = "\"quoted\" \\ \xC2\xA0 ~ \xEF\xBF\xBE \xF0\x9F\x98\x80";
                                             // A single blank is a valid name, and %2F stays three
                                             // characters, because topic escapes mean nothing
                                             // inside a message.
                                             r.Published = {" ", "%2F", "\xC2\xA0"};
                                           })},
        // 2048 two-byte characters: the limit counts bytes.
        RoundTripCase{"NameOfTheLongestLength", With(Subject(),
                                                     [](TSubjectRecord& r) {
                                                       r.Name.clear();
                                                       for (size_t i = 0; i < kMaxNameBytes / 2; ++i) r.Name += "ß";
                                                     })},
        RoundTripCase{"LongestList", With(Event(), [](TEventMessage& e) { e.To = Numbered(kMaxListEntries); })},
        RoundTripCase{"Broadcast", Event()},
        RoundTripCase{"Send", With(Event(),
                                   [](TEventMessage& e) {
                                     e.Broadcast = false;
                                     e.To = {"Listener 2"};
                                   })},
        RoundTripCase{"EventWithNoData", With(Event(), [](TEventMessage& e) { e.Data.clear(); })},
        RoundTripCase{"BinaryDataWithLineFeeds",
                      With(Event(), [](TEventMessage& e) { e.Data = std::string("\n{\"v\":2}\n\0\xFF\r\n", 13); })},
        RoundTripCase{"EventAtTheLimits", With(Event(),
                                               [](TEventMessage& e) {
                                                 // A double cannot hold every integer above 2^53, so
                                                 // both values would come back changed if they passed
                                                 // through floating point.
                                                 e.Seq = std::numeric_limits<uint64_t>::max();
                                                 e.SentMs = std::numeric_limits<int64_t>::max();
                                               })},
        RoundTripCase{"Report", Report()},
        RoundTripCase{"ReportOfAllTaken", With(Report(),
                                               [](TReportMessage& r) {
                                                 r.Taken = std::numeric_limits<uint32_t>::max();
                                                 r.Gone.clear();
                                               })}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(WireTest, CarriesBigDataWhole) {
  TEventMessage event = Event();
  // This is 16 MiB, sixteen times the header limit, which therefore must not apply to the data.
  event.Data.resize(16 << 20);
  // The pattern repeats every 251 bytes, which divides no power of two, so a lost or shifted block
  // of such a size shows up. It also contains line feeds, the first at index 109: 109 * 7 = 763,
  // and 763 % 251 = 10.
  for (size_t i = 0; i < event.Data.size(); ++i) event.Data[i] = static_cast<char>(i * 7 % 251);
  std::string why;
  const auto decoded = DecodeInboxMessage(Encode(event), why);
  ASSERT_TRUE(decoded) << why;
  EXPECT_TRUE(std::get<TEventMessage>(*decoded) == event);
}

// The header of payload as JSON, changed by edit, followed by what followed it.
std::string Edited(const std::string& payload, const std::function<void(json&)>& edit) {
  const size_t lineFeed = payload.find('\n');
  json header = json::parse(payload.substr(0, lineFeed));
  edit(header);
  // The default json type sorts its keys, so the header comes back in alphabetical order whatever
  // order Encode used, and decoding must not depend on it. The InvalidUtf8 row does: with host
  // first, the byte at index 10 lies inside the host name. The tail keeps its line feed.
  return header.dump() + (lineFeed == std::string::npos ? "" : payload.substr(lineFeed));
}

// Each of these helpers starts from a valid payload, so a refusal can be traced to the edit.
std::string EditedSite(const std::function<void(json&)>& edit) { return Edited(Encode(Site()), edit); }
std::string EditedSubject(const std::function<void(json&)>& edit) { return Edited(Encode(Subject()), edit); }
std::string EditedEvent(const std::function<void(json&)>& edit) { return Edited(Encode(Event()), edit); }
std::string EditedReport(const std::function<void(json&)>& edit) { return Edited(Encode(Report()), edit); }

// An unknown field that pads the header to `bytes`.
std::string PaddedSite(size_t bytes) {
  const std::string header = Encode(Site());
  return EditedSite([&](json& h) {
    // The field costs 13 bytes besides its value, and the x characters fill the rest, so the
    // header gets exactly the length asked for. That holds only while dump is as compact as
    // Encode. A length below the header's size plus 13 would wrap the unsigned subtraction.
    h["padding"] = std::string(bytes - header.size() - std::string_view(",\"padding\":\"\"").size(), 'x');
  });
}

// Chosen by the row and not from the payload, so that a row can hand a message to the wrong
// decoder.
enum class Decoder { Site, Subject, Inbox };

struct RefusalCase {
  const char* Name;
  Decoder By;
  std::string Payload;
  std::string Why;
};

class WireRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(WireRefusalTest, SaysWhyItDrops) {
  const auto& [name, decoder, payload, expected] = GetParam();
  std::string why;
  bool decoded = false;
  switch (decoder) {
    case Decoder::Site: decoded = DecodeSiteRecord(payload, why).has_value(); break;
    case Decoder::Subject: decoded = DecodeSubjectRecord(payload, why).has_value(); break;
    case Decoder::Inbox: decoded = DecodeInboxMessage(payload, why).has_value(); break;
  }
  // Checked apart from the reason, so a decoder that sets why but still returns a message fails
  // too.
  EXPECT_FALSE(decoded);
  EXPECT_EQ(why, expected);
}

// One byte over the limit, 4097 in all, and made of plain letters, so that only its length is
// wrong.
const std::string kTooLongName(kMaxNameBytes + 1, 'n');

// Byte positions in the reasons count from 1. In LoneSurrogate, byte 36 is the closing quote,
// where the second half of the pair would have to start; in TwoObjects it is the first byte after
// a complete object. LeasePastUint32 uses 2^32 and StartedPastInt64 2^63: both are whole JSON
// numbers that just miss the range of their field, which gives a different reason from a wrong
// type.
INSTANTIATE_TEST_SUITE_P(
    Payloads, WireRefusalTest,
    testing::Values(
        // The header as a whole.
        RefusalCase{"Empty", Decoder::Site, "", "header is not valid JSON (at byte 1)"},
        RefusalCase{"NotJson", Decoder::Inbox, "event\nHi", "header is not valid JSON (at byte 1)"},
        RefusalCase{"InvalidUtf8", Decoder::Site, EditedSite([](json& h) { h["site"] = "lab"; }).replace(10, 1, "\xFF"),
                    "header is not valid JSON (at byte 11)"},
        RefusalCase{"LoneSurrogate", Decoder::Site, R"({"v":1,"kind":"site","site":"\ud800"})",
                    "header is not valid JSON (at byte 36)"},
        RefusalCase{"TwoObjects", Decoder::Site, Encode(Site()) + Encode(Site()),
                    "header is not valid JSON (at byte " + std::to_string(Encode(Site()).size() + 1) + ")"},
        RefusalCase{"NumberPastDouble", Decoder::Site, R"({"v":1,"kind":"site","future":1e999})",
                    "header has a number past the range of a double"},
        RefusalCase{"NotAnObject", Decoder::Site, "[1]", "header is not a JSON object"},
        RefusalCase{"FieldTwice", Decoder::Site, "{\"site\":\"x\"," + Encode(Site()).substr(1),
                    "header has a field twice"},
        RefusalCase{"TooLong", Decoder::Site, PaddedSite(kMaxHeaderBytes + 1), "header is longer than 1048576 bytes"},
        RefusalCase{"TooLongBeforeData", Decoder::Inbox,
                    EditedEvent([](json& h) { h["padding"] = std::string(kMaxHeaderBytes, 'x'); }),
                    "header is longer than 1048576 bytes"},
        // Version and kind.
        RefusalCase{"NoVersion", Decoder::Site, EditedSite([](json& h) { h.erase("v"); }), "field \"v\" is missing"},
        RefusalCase{"VersionTwo", Decoder::Inbox, EditedEvent([](json& h) { h["v"] = 2; }),
                    "wire version 2 not supported"},
        RefusalCase{"VersionAsText", Decoder::Site, EditedSite([](json& h) { h["v"] = "1"; }),
                    "field \"v\" is not an integer"},
        RefusalCase{"UnknownKind", Decoder::Inbox, EditedEvent([](json& h) { h["kind"] = "lease"; }), "unknown kind"},
        RefusalCase{"KindAsNumber", Decoder::Site, EditedSite([](json& h) { h["kind"] = 1; }),
                    "field \"kind\" is not a string"},
        RefusalCase{"SubjectForSite", Decoder::Site, Encode(Subject()),
                    "a subject record where a site record was expected"},
        RefusalCase{"EventForSubject", Decoder::Subject, Encode(Event()),
                    "an event where a subject record was expected"},
        RefusalCase{"SiteInInbox", Decoder::Inbox, Encode(Site()), "a site record does not belong in an inbox"},
        // Fields missing or of the wrong type.
        RefusalCase{"MissingField", Decoder::Site, EditedSite([](json& h) { h.erase("host"); }),
                    "field \"host\" is missing"},
        RefusalCase{"NumberForString", Decoder::Site, EditedSite([](json& h) { h["site"] = 5; }),
                    "field \"site\" is not a string"},
        RefusalCase{"TextForBoolean", Decoder::Subject, EditedSubject([](json& h) { h["producer"] = "yes"; }),
                    "field \"producer\" is not a boolean"},
        RefusalCase{"NegativeSeq", Decoder::Inbox, EditedEvent([](json& h) { h["seq"] = -1; }),
                    "field \"seq\" is not an unsigned integer"},
        RefusalCase{"FractionalSeq", Decoder::Inbox, EditedReport([](json& h) { h["seq"] = 1.5; }),
                    "field \"seq\" is not an unsigned integer"},
        RefusalCase{"LeasePastUint32", Decoder::Site, EditedSite([](json& h) { h["lease"] = 4294967296u; }),
                    "field \"lease\" is out of range"},
        RefusalCase{"StartedPastInt64", Decoder::Site, EditedSite([](json& h) { h["started"] = uint64_t{1} << 63; }),
                    "field \"started\" is out of range"},
        RefusalCase{"FractionalTime", Decoder::Inbox, EditedEvent([](json& h) { h["sent"] = 0.5; }),
                    "field \"sent\" is not an integer"},
        RefusalCase{"ListOfNumbers", Decoder::Inbox, EditedEvent([](json& h) {
                      // The braces make a JSON array here, as an object would need pairs of key
                      // and value. The first entry is a string, so looking at that one alone would
                      // miss the number.
                      h["to"] = {"a", 1};
                    }),
                    "field \"to\" is not a list of strings"},
        RefusalCase{"TextForList", Decoder::Subject, EditedSubject([](json& h) { h["published"] = "Hello"; }),
                    "field \"published\" is not a list of strings"},
        // Values that break the rules.
        RefusalCase{"SeqZero", Decoder::Inbox, EditedEvent([](json& h) { h["seq"] = 0; }), "seq is 0"},
        RefusalCase{"ReportedSeqZero", Decoder::Inbox, EditedReport([](json& h) { h["for_seq"] = 0; }),
                    "seq of the reported event is 0"},
        RefusalCase{"LeaseZero", Decoder::Site, EditedSite([](json& h) { h["lease"] = 0; }), "lease is 0 seconds"},
        RefusalCase{"IncarnationInCapitals", Decoder::Site,
                    EditedSite([](json& h) { h["inc"] = "0123456789ABCDEF0123456789ABCDEF"; }),
                    "incarnation is not 32 lower-case hex digits"},
        RefusalCase{"IncarnationTooShort", Decoder::Inbox,
                    EditedEvent([](json& h) { h["inc"] = kIncarnation.substr(1); }),
                    "incarnation is not 32 lower-case hex digits"},
        RefusalCase{"ReportedIncarnation", Decoder::Inbox, EditedReport([](json& h) { h["for_inc"] = "lab"; }),
                    "incarnation of the reported event is not 32 lower-case hex digits"},
        RefusalCase{"EmptyName", Decoder::Subject, EditedSubject([](json& h) { h["name"] = ""; }),
                    "subject name is empty"},
        RefusalCase{"NameTooLong", Decoder::Subject, EditedSubject([](json& h) { h["name"] = kTooLongName; }),
                    "subject name is 4097 bytes, at most 4096"},
        RefusalCase{"NameWithNul", Decoder::Site, EditedSite([](json& h) { h["site"] = std::string("a\0b", 3); }),
                    "site name has a control character"},
        RefusalCase{"NameWithLastC0", Decoder::Subject, EditedSubject([](json& h) { h["name"] = "a\x1F"; }),
                    "subject name has a control character"},
        RefusalCase{"NameWithDel", Decoder::Site, EditedSite([](json& h) { h["host"] = "a\x7F"; }),
                    "host name has a control character"},
        RefusalCase{"NameWithLastC1", Decoder::Inbox, EditedEvent([](json& h) { h["producer"] = "a\xC2\x9F"; }),
                    "producer name has a control character"},
        RefusalCase{"EmptyEntry", Decoder::Inbox, EditedEvent([](json& h) {
                      h["to"] = {"a", ""};
                    }),
                    "recipient name is empty"},
        RefusalCase{"EntryWithControl", Decoder::Subject, EditedSubject([](json& h) { h["monitored"] = {"\t"}; }),
                    "monitored event name has a control character"},
        RefusalCase{"PublishedTwice", Decoder::Subject, EditedSubject([](json& h) {
                      // The repeated name is not adjacent, so comparing neighbours in the given
                      // order would miss it.
                      h["published"] = {"Hello", "Bye", "Hello"};
                    }),
                    "a published event is listed twice"},
        RefusalCase{"GoneTwice", Decoder::Inbox, EditedReport([](json& h) {
                      h["gone"] = {"a", "a"};
                    }),
                    "a gone recipient is listed twice"},
        RefusalCase{"TooManyEntries", Decoder::Inbox,
                    EditedEvent([](json& h) { h["to"] = Numbered(kMaxListEntries + 1); }),
                    "too many recipients: 65537, at most 65536"},
        RefusalCase{"NoRecipient", Decoder::Inbox, EditedEvent([](json& h) { h["to"] = json::array(); }),
                    "event has no recipient"},
        RefusalCase{"SendToTwo", Decoder::Inbox, EditedEvent([](json& h) { h["broadcast"] = false; }),
                    "a send names 2 recipients, expected 1"},
        // The event's data against its header.
        RefusalCase{"NoSize", Decoder::Inbox, EditedEvent([](json& h) { h.erase("size"); }),
                    "field \"size\" is missing"},
        RefusalCase{"DataShorter", Decoder::Inbox, EditedEvent([](json& h) { h["size"] = 7; }),
                    "event data is 2 bytes, header says 7"},
        RefusalCase{"DataLonger", Decoder::Inbox, Encode(Event()) + "\n", "event data is 3 bytes, header says 2"},
        RefusalCase{"NoLineFeed", Decoder::Inbox, Encode(Event()).substr(0, Encode(Event()).find('\n')),
                    "event has no line feed after its header"},
        RefusalCase{"RecordWithData", Decoder::Site, Encode(Site()) + "\n", "site record has bytes after its header"},
        RefusalCase{"ReportWithData", Decoder::Inbox, Encode(Report()) + "\nx", "report has bytes after its header"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(WireTest, IgnoresFieldsItDoesNotKnow) {
  // The unknown field nests an object with an inc of its own, set to null. It must neither be
  // taken for the header's inc nor make the header invalid.
  const auto future = [](json& h) { h["future"] = {{"nested", {1, json::object({{"inc", nullptr}})}}}; };
  std::string why;
  EXPECT_EQ(DecodeSiteRecord(EditedSite(future), why), Site()) << why;
  // The largest header it takes, padded by one such field.
  EXPECT_EQ(DecodeSiteRecord(PaddedSite(kMaxHeaderBytes), why), Site()) << why;
  // An event has data behind its header, which must still be found and agree with size when an
  // unknown field makes the header longer.
  const auto inbox = DecodeInboxMessage(EditedEvent(future), why);
  ASSERT_TRUE(inbox) << why;
  EXPECT_EQ(std::get<TEventMessage>(*inbox), Event());
}

struct EncodeRefusalCase {
  const char* Name;
  AnyMessage Message;
  std::string Why;
};

class WireEncodeRefusalTest : public testing::TestWithParam<EncodeRefusalCase> {};

// What would be dropped on arrival never leaves.
TEST_P(WireEncodeRefusalTest, RefusesWhatTheDecoderWouldDrop) {
  // Caught by hand because the text counts as well as the type. An exception of another type
  // leaves the test body and fails the test.
  try {
    EncodeAny(GetParam().Message);
    ADD_FAILURE() << "encoded";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(error.what(), GetParam().Why);
  }
}

// InvalidUtf8 gets a reason that names the field, whereas a decoder reports a header with such
// bytes as invalid JSON.
INSTANTIATE_TEST_SUITE_P(
    Messages, WireEncodeRefusalTest,
    testing::Values(
        EncodeRefusalCase{"InvalidUtf8", With(Site(), [](TSiteRecord& r) { r.Site = "lab\xC0\xAF"; }),
                          "site name is not valid UTF-8"},
        EncodeRefusalCase{"EmptyHost", With(Site(), [](TSiteRecord& r) { r.Host.clear(); }), "host name is empty"},
        EncodeRefusalCase{"NoIncarnation", With(Subject(), [](TSubjectRecord& r) { r.Incarnation.clear(); }),
                          "incarnation is not 32 lower-case hex digits"},
        EncodeRefusalCase{"NameTooLong", With(Event(), [](TEventMessage& e) { e.Event = kTooLongName; }),
                          "event name is 4097 bytes, at most 4096"},
        EncodeRefusalCase{"SendToTwo", With(Event(), [](TEventMessage& e) { e.Broadcast = false; }),
                          "a send names 2 recipients, expected 1"},
        EncodeRefusalCase{"SeqZero", With(Report(), [](TReportMessage& r) { r.Seq = 0; }), "seq is 0"},
        // Names that each pass, but too many of them for one header.
        EncodeRefusalCase{"HeaderTooLong",
                          With(Subject(),
                               [](TSubjectRecord& r) {
                                 r.Published.clear();
                                 // The 26 letters and 10 digits give 260 different names of 4091
                                 // bytes, so neither the name limit nor the ban on repeats applies
                                 // first. With quotes and commas the names take 260 * 4094 - 1 =
                                 // 1064439 bytes, and the rest of the header adds 151, which makes
                                 // the 1064590 in the expected reason.
                                 for (char c = 'a'; c <= 'z'; ++c)
                                   for (int i = 0; i < 10; ++i)
                                     r.Published.push_back(std::string(4090, c) + char('0' + i));
                               }),
                          "header is 1064590 bytes, at most 1048576"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(CorrelationTest, ReadsBackWhatItWrites) {
  // The 10 ends in a zero, which must be accepted although a leading zero is refused.
  for (const uint64_t seq : {uint64_t{1}, uint64_t{10}, std::numeric_limits<uint64_t>::max()}) {
    std::string incarnation;
    uint64_t parsed = 0;
    EXPECT_TRUE(ParseCorrelation(CorrelationOf(kIncarnation, seq), incarnation, parsed));
    EXPECT_EQ(incarnation, kIncarnation);
    EXPECT_EQ(parsed, seq);
  }
}

TEST(CorrelationTest, RefusesEveryOtherSpelling) {
  const std::string in = kIncarnation;
  // Each value has one spelling: 01, +1 and a blank around the digits would be further ways to
  // write 1. The long number is 2^64, one more than fits, and must be refused rather than wrap to
  // 0. The last three rows pair a good number with an incarnation that is absent, one digit short
  // or partly in capitals.
  for (const std::string& data :
       std::vector<std::string>{std::string(), in, in + ":", in + ":0", in + ":01", in + ":+1", in + ":-1", in + ": 1",
                                in + ":1 ", in + ":1x", in + ":1:2", in + ":18446744073709551616", ":1",
                                kIncarnation.substr(1) + ":1", "0123456789ABCDEF0123456789abcdef:1"}) {
    // Marker values that show whether a refused call wrote anything. Outputs may be set only once
    // the whole text is accepted: in the row ending in :1x, the incarnation and the 1 are both
    // readable before the x spoils it.
    std::string incarnation = "untouched";
    uint64_t seq = 42;
    EXPECT_FALSE(ParseCorrelation(data, incarnation, seq)) << data;
    EXPECT_EQ(incarnation, "untouched");
    EXPECT_EQ(seq, 42u);
  }
}

TEST(IncarnationTest, IsFreshEachTime) {
  const std::string first = NewIncarnation(), second = NewIncarnation();
  // The form is checked as well, since two malformed values could differ just as easily.
  EXPECT_TRUE(IsIncarnation(first)) << first;
  EXPECT_TRUE(IsIncarnation(second)) << second;
  EXPECT_NE(first, second);
}

}  // namespace

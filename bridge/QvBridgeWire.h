// The bridge's messages on the broker. Every payload starts with one compact JSON object,
// its header, with no line feed inside; an event's payload goes on with a line feed and
// the event's data, raw, so that data of any size and any bytes costs no escaping:
//   {"v":1,"kind":"event","origin":"lab","inc":"<32 hex>","seq":7,...,"size":5}\nHello
// Everything from the broker is hostile: the decoders check every field, never throw, and
// say in `why` what was wrong. Fields they do not know are ignored, so that a later minor
// version may add some; a known field of the wrong type is an error. Encode refuses
// (std::invalid_argument, with the same reason) a message that the decoders would refuse,
// so nothing goes out that the other side drops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qvbridge {

inline constexpr int kWireVersion = 1;              // field "v"
inline constexpr size_t kMaxNameBytes = 4096;       // any site, host, subject or event name
inline constexpr size_t kMaxHeaderBytes = 1 << 20;  // the JSON object
inline constexpr size_t kMaxListEntries = 65536;

// Names are 1 to kMaxNameBytes bytes of well-formed UTF-8 without control characters
// (C0, DEL, C1); an incarnation is 32 lower-case hex digits (NewIncarnation); a seq is at
// least 1; a list of names holds each at most once.

struct TSiteRecord {  // kind "site": retained at TTopics::SiteRecord, renewed as a lease
  std::string Site, Incarnation, Host;
  int64_t StartedMs = 0;      // the bridge's start, Unix ms
  uint32_t LeaseSeconds = 0;  // > 0
  bool operator==(const TSiteRecord&) const = default;
};

struct TSubjectRecord {  // kind "subject": retained at TTopics::SubjectRecord
  std::string Site, Incarnation, Name;
  bool Producer = false;
  std::vector<std::string> Published, Monitored;  // event names
  bool operator==(const TSubjectRecord&) const = default;
};

struct TEventMessage {              // kind "event": to the destination site's inbox
  std::string Origin, Incarnation;  // the sending site and its bridge's incarnation
  uint64_t Seq = 0;                 // per incarnation
  std::string Producer, Event;      // the local names at the origin
  bool Broadcast = true;            // false: a send to the one subject in To
  std::vector<std::string> To;      // recipients at the destination, by local name; not empty
  int64_t SentMs = 0;               // origin clock, for reports
  std::string Data;                 // any bytes
  bool operator==(const TEventMessage&) const = default;
};

struct TReportMessage {             // kind "report": to the origin's inbox, answering one event
  std::string Origin, Incarnation;  // the reporting site
  uint64_t Seq = 0;
  std::string ForIncarnation;  // the event's incarnation and seq
  uint64_t ForSeq = 0;
  uint32_t Taken = 0;             // recipients at the reporting site that took it
  std::vector<std::string> Gone;  // recipients named in To that were not there
  bool operator==(const TReportMessage&) const = default;
};

using TInboxMessage = std::variant<TEventMessage, TReportMessage>;

std::string Encode(const TSiteRecord& record);
std::string Encode(const TSubjectRecord& record);
// The header (with "size") and the line feed, then Data, copied once.
std::string Encode(const TEventMessage& event);
std::string Encode(const TReportMessage& report);
std::optional<TSiteRecord> DecodeSiteRecord(std::string_view payload, std::string& why);
std::optional<TSubjectRecord> DecodeSubjectRecord(std::string_view payload, std::string& why);
std::optional<TInboxMessage> DecodeInboxMessage(std::string_view payload, std::string& why);

// MQTT 5 correlation data of an event: "<incarnation>:<seq>", seq in decimal.
std::string CorrelationOf(std::string_view incarnation, uint64_t seq);
// False, leaving both untouched, for anything CorrelationOf never writes.
bool ParseCorrelation(std::string_view data, std::string& incarnation, uint64_t& seq);

// A fresh incarnation: 32 lower-case hex digits from the kernel's random source.
std::string NewIncarnation();

}  // namespace qvbridge

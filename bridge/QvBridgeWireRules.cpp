/*
 * Decides whether a bridge message keeps the wire rules, with one CheckMessage overload for each
 * message struct. An overload runs its small checks in order and stops at the first one that
 * fails, so `why` names one fault even when there are several. A check that passes leaves `why` as
 * it was, so callers read it only after a false. Nothing is kept between calls.
 */
#include "bridge/QvBridgeWireRules.h"

#include <unordered_set>
#include <vector>

#include "bridge/QvBridgeUtf8.h"

namespace qvbridge {

namespace {

// label: "recipient", "published event", ...
bool CheckNames(const std::vector<std::string>& names, const std::string& label, std::string& why) {
  // The size is tested before the set is filled, so a list that is too long costs no hashing.
  if (names.size() > kMaxListEntries)
    return Refuse(why, "too many " + label + "s: " + std::to_string(names.size()) + ", at most " +
                           std::to_string(kMaxListEntries));
  // Views into names, which outlives the set, so no name is copied.
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : names) {
    if (!CheckName(name, label + " name", why)) return false;
    // Names are compared byte by byte: "Hello" and "hello" are two entries.
    if (!seen.insert(name).second) return Refuse(why, "a " + label + " is listed twice");
  }
  return true;
}

bool CheckIncarnation(std::string_view incarnation, const std::string& what, std::string& why) {
  // Refuse returns false, so a rule that holds skips it and yields true; one that fails sets why
  // and yields false in the same expression.
  return IsIncarnation(incarnation) || Refuse(why, what + " is not 32 lower-case hex digits");
}

bool CheckSeq(uint64_t seq, const std::string& what, std::string& why) {
  return seq >= 1 || Refuse(why, what + " is 0");
}

}  // namespace

bool Refuse(std::string& why, std::string reason) {
  why = std::move(reason);
  return false;
}

bool CheckName(std::string_view name, const std::string& what, std::string& why) {
  if (name.empty()) return Refuse(why, what + " is empty");
  if (name.size() > kMaxNameBytes)
    return Refuse(why,
                  what + " is " + std::to_string(name.size()) + " bytes, at most " + std::to_string(kMaxNameBytes));
  // The body sets length before remove_prefix uses it, and a length of 0 returns first, so each
  // turn moves on. "gr\xC3\xBC" goes in steps of 1, 1 and 2 bytes.
  for (size_t length = 0; !name.empty(); name.remove_prefix(length)) {
    char32_t codePoint = 0;
    length = Utf8Sequence(name, codePoint);
    if (length == 0) return Refuse(why, what + " is not valid UTF-8");
    if (IsControl(codePoint)) return Refuse(why, what + " has a control character");
  }
  return true;
}

bool IsIncarnation(std::string_view text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool CheckMessage(const TSiteRecord& r, std::string& why) {
  return CheckName(r.Site, "site name", why) && CheckIncarnation(r.Incarnation, "incarnation", why) &&
         CheckName(r.Host, "host name", why) && (r.LeaseSeconds > 0 || Refuse(why, "lease is 0 seconds"));
}

bool CheckMessage(const TSubjectRecord& r, std::string& why) {
  return CheckName(r.Site, "site name", why) && CheckIncarnation(r.Incarnation, "incarnation", why) &&
         CheckName(r.Name, "subject name", why) && CheckNames(r.Published, "published event", why) &&
         CheckNames(r.Monitored, "monitored event", why);
}

bool CheckMessage(const TEventMessage& e, std::string& why) {
  if (!CheckName(e.Origin, "origin site name", why) || !CheckIncarnation(e.Incarnation, "incarnation", why) ||
      !CheckSeq(e.Seq, "seq", why) || !CheckName(e.Producer, "producer name", why) ||
      !CheckName(e.Event, "event name", why) || !CheckNames(e.To, "recipient", why))
    return false;
  if (e.To.empty()) return Refuse(why, "event has no recipient");
  // An empty list was refused above, so this catches a send with two or more recipients.
  if (!e.Broadcast && e.To.size() != 1)
    return Refuse(why, "a send names " + std::to_string(e.To.size()) + " recipients, expected 1");
  return true;
}

bool CheckMessage(const TReportMessage& r, std::string& why) {
  return CheckName(r.Origin, "origin site name", why) && CheckIncarnation(r.Incarnation, "incarnation", why) &&
         CheckSeq(r.Seq, "seq", why) && CheckIncarnation(r.ForIncarnation, "incarnation of the reported event", why) &&
         CheckSeq(r.ForSeq, "seq of the reported event", why) && CheckNames(r.Gone, "gone recipient", why);
}

}  // namespace qvbridge

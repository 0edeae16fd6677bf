// The bridge's topic tree on the broker: one versioned tree per namespace, qv/1/<namespace>,
// with every name escaped into a single topic level, so that no name can reach into
// another part of the tree or into a wildcard.
//   qv/1/<ns>/site/<site>                    the site's record (retained)
//   qv/1/<ns>/site/<site>/subject/<subject>  one record per subject of the site (retained)
//   qv/1/<ns>/inbox/<site>                   events and reports for the site
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvbridge {

// One topic level for a name: the bytes '/', '+', '#', '%', every control character
// (C0, DEL, C1), every noncharacter (the client library refuses them in a topic) and every
// byte that is not part of well-formed UTF-8 become %XX (upper-case hex); everything else,
// UTF-8 included, stays as it is. Injective, and the result is always a valid topic level.
std::string EscapeTopicLevel(std::string_view name);
// The name back; nullopt for a level that EscapeTopicLevel never writes (a bad or lower-case
// escape, an escape of a byte that needs none, a raw byte that would have been escaped,
// empty).
std::optional<std::string> UnescapeTopicLevel(std::string_view level);

class TTopics {
public:
  // Every name given here, the namespace included, must be 1 to kMaxNameBytes bytes
  // (std::invalid_argument otherwise): then every topic stays far below MQTT's 65535.
  explicit TTopics(std::string_view nameSpace);
  const std::string& Root() const { return root_; }
  std::string SiteRecord(std::string_view site) const;
  std::string SubjectRecord(std::string_view site, std::string_view subject) const;
  std::string Inbox(std::string_view site) const;
  // Subscription filters for every site record and every subject record.
  std::string SiteRecords() const { return root_ + "/site/+"; }
  std::string SubjectRecords() const { return root_ + "/site/+/subject/+"; }

  struct TParsed {
    enum class TKind { SiteRecord, SubjectRecord, Inbox } Kind;
    std::string Site;
    std::string Subject;  // for a subject record
    bool operator==(const TParsed&) const = default;
  };
  // nullopt for any topic outside the three forms (another namespace or version, a level
  // too many or too few, a bad escape).
  std::optional<TParsed> Parse(std::string_view topic) const;

private:
  std::string root_;
};

}  // namespace qvbridge

// The JSON lines of qvse (--json). nlohmann's serializer does the escaping; a byte that is
// not part of valid UTF-8 becomes U+FFFD, so every line stays valid JSON whatever the
// payload holds.
#include <cmath>
#include <nlohmann/json.hpp>

#include "tools/QvseReport.h"

namespace qvse {
namespace {

// Members in the order written, "type" first, for the people who read the lines too.
using json = nlohmann::ordered_json;

json Named(uint32_t handle, const std::string& name) { return {{"handle", handle}, {"name", name}}; }

std::string Line(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace); }

class TJsonReport : public TQvseReport {
public:
  std::string Ready(uint32_t subject, const std::string& name) const override {
    return Line({{"type", "ready"}, {"subject", Named(subject, name)}});
  }

  std::string Received(uint32_t producer, const std::string& producerName, uint32_t event, const std::string& eventName,
                       const std::string& data) const override {
    return Line({{"type", "received"},
                 {"producer", Named(producer, producerName)},
                 {"event", Named(event, eventName)},
                 {"data", data}});
  }

  std::string Acknowledged(uint32_t send, uint32_t event, const std::string& eventName,
                           double roundTripMs) const override {
    // Microseconds are what the clock and the text form resolve.
    return Line({{"type", "acknowledged"},
                 {"send", send},
                 {"event", Named(event, eventName)},
                 {"round_trip_ms", std::round(roundTripMs * 1000) / 1000}});
  }

  std::string SubjectChanged(const std::string& change, uint32_t subject, const std::string& name,
                             bool isProducer) const override {
    return Line({{"type", change}, {"subject", Named(subject, name)}, {"role", isProducer ? "producer" : "listener"}});
  }

  std::string EventChanged(const std::string& change, uint32_t event, const std::string& eventName, uint32_t subject,
                           const std::string& subjectName) const override {
    return Line({{"type", change}, {"event", Named(event, eventName)}, {"subject", Named(subject, subjectName)}});
  }

  std::string Listing(const std::vector<TQvseSubjectInfo>& subjects,
                      const std::vector<std::string>& events) const override {
    json producers = json::array(), listeners = json::array();
    for (const TQvseSubjectInfo& subject : subjects)
      (subject.isProducer ? producers : listeners).push_back(Named(subject.handle, subject.name));
    return Line({{"type", "list"}, {"producers", producers}, {"listeners", listeners}, {"events", events}});
  }
};

}  // namespace

std::unique_ptr<TQvseReport> MakeJsonReport() { return std::make_unique<TJsonReport>(); }

}  // namespace qvse

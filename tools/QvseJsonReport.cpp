// The JSON lines of qvse (--json). nlohmann's serializer does the escaping; a byte that is
// not part of valid UTF-8 becomes U+FFFD, so every line stays valid JSON whatever the
// payload holds, and data that is not UTF-8 comes a second time in base64, byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "tools/QvseReport.h"

namespace qvse {
namespace {

// Members in the order written, "type" first, for the people who read the lines too.
using json = nlohmann::ordered_json;

json Named(uint32_t handle, const std::string& name) { return {{"handle", handle}, {"name", name}}; }

std::string Line(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace); }

// Whether the text is valid UTF-8, as the serializer judges it.
bool IsUtf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

std::string Base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t j = 0; j < 3; ++j) group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    for (size_t j = 0; j < 4; ++j) text += j <= n ? kDigits[(group >> (18 - 6 * j)) & 63] : '=';
  }
  return text;
}

class JsonReport : public TQvseReport {
public:
  std::string Ready(uint32_t subject, const std::string& name) const override {
    return Line({{"type", "ready"}, {"subject", Named(subject, name)}});
  }

  std::string Received(uint32_t producer, const std::string& producerName, uint32_t event, const std::string& eventName,
                       const std::string& data) const override {
    json line = {{"type", "received"},
                 {"producer", Named(producer, producerName)},
                 {"event", Named(event, eventName)},
                 {"data", data}};
    if (!IsUtf8(data)) line["data_base64"] = Base64(data);
    return Line(line);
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

std::unique_ptr<TQvseReport> MakeJsonReport() { return std::make_unique<JsonReport>(); }

}  // namespace qvse

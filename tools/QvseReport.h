// What qvse prints on stdout, one line per happening: as text for people, or as one JSON
// object per line for scripts (--json). Each call returns the line without its line feed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvse {

struct TQvseSubjectInfo {
  uint32_t handle;
  std::string name;
  bool isProducer;
};

class TQvseReport {
public:
  virtual ~TQvseReport() = default;

  // The command's own subject is registered and does its work from now on.
  virtual std::string Ready(uint32_t subject, const std::string& name) const = 0;
  virtual std::string Received(uint32_t producer, const std::string& producerName, uint32_t event,
                               const std::string& eventName, const std::string& data) const = 0;
  // send 0: nobody was to receive the event.
  virtual std::string Acknowledged(uint32_t send, uint32_t event, const std::string& eventName,
                                   double roundTripMs) const = 0;
  // change: "registered" or "unregistered".
  virtual std::string SubjectChanged(const std::string& change, uint32_t subject, const std::string& name,
                                     bool isProducer) const = 0;
  // change: "published", "unpublished", "monitored" or "ignored".
  virtual std::string EventChanged(const std::string& change, uint32_t event, const std::string& eventName,
                                   uint32_t subject, const std::string& subjectName) const = 0;
  // The text form takes several lines.
  virtual std::string Listing(const std::vector<TQvseSubjectInfo>& subjects,
                              const std::vector<std::string>& events) const = 0;
};

std::unique_ptr<TQvseReport> MakeTextReport();
std::unique_ptr<TQvseReport> MakeJsonReport();

}  // namespace qvse

// The text lines of qvse: names and data in quotes (QvseText.h), so that any payload stays
// on its line.
#include <cstdio>

#include "tools/QvseReport.h"
#include "tools/QvseText.h"

namespace qvse {
namespace {

// Turns what a qvse command has to tell into text, one const method per kind of news. The methods
// keep no state and print nothing: each returns its text without a final line feed. Dispatch takes
// this report when --json is absent and hands it to the command's run function.
std::string SubjectText(uint32_t handle, const std::string& name) {
  return "subject " + std::to_string(handle) + " " + Quote(name);
}

class TextReport : public TQvseReport {
public:
  std::string Ready(uint32_t subject, const std::string& name) const override {
    return "ready " + SubjectText(subject, name);
  }

  std::string Received(uint32_t producer, const std::string& producerName, uint32_t event, const std::string& eventName,
                       const std::string& data) const override {
    return "received producer " + std::to_string(producer) + " " + Quote(producerName) + " event " +
           std::to_string(event) + " " + Quote(eventName) + " data " + Quote(data);
  }

  // The second number is left unnamed because this form does not print it. The time gets three
  // decimals, so 1.5 reads "round-trip 1.500 ms".
  std::string Acknowledged(uint32_t send, uint32_t, const std::string& eventName, double roundTripMs) const override {
    char roundTrip[32];
    std::snprintf(roundTrip, sizeof roundTrip, "%.3f", roundTripMs);
    return "acknowledged send " + std::to_string(send) + " event " + Quote(eventName) + " round-trip " + roundTrip +
           " ms";
  }

  // The change word goes out unquoted, so it must itself be free of line breaks: "registered
  // subject 7 "Ear" listener".
  std::string SubjectChanged(const std::string& change, uint32_t subject, const std::string& name,
                             bool isProducer) const override {
    return change + " " + SubjectText(subject, name) + (isProducer ? " producer" : " listener");
  }

  std::string EventChanged(const std::string& change, uint32_t event, const std::string& eventName, uint32_t subject,
                           const std::string& subjectName) const override {
    return change + " event " + std::to_string(event) + " " + Quote(eventName) + " by " +
           SubjectText(subject, subjectName);
  }

  // Several lines in one string. Headings appear even when nothing follows them, and entries keep
  // the order of the input.
  std::string Listing(const std::vector<TQvseSubjectInfo>& subjects,
                      const std::vector<std::string>& events) const override {
    std::string text;
    // One pass per role, producers first; the line feed before "listeners:" ends the block above.
    for (bool producers : {true, false}) {
      text += producers ? "producers:" : "\nlisteners:";
      for (const TQvseSubjectInfo& subject : subjects)
        if (subject.isProducer == producers)
          text += "\n  " + std::to_string(subject.handle) + " " + Quote(subject.name);
    }
    text += "\nevents:";
    for (const std::string& event : events) text += "\n  " + Quote(event);
    return text;
  }
};

}  // namespace

std::unique_ptr<TQvseReport> MakeTextReport() { return std::make_unique<TextReport>(); }

}  // namespace qvse

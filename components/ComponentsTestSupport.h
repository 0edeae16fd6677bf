// Test support for the components: a components_peer process driven line by line, a log
// of a component's events in the peer's line format, and a message pump with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "qvsharedevents/QvSharedEvents.h"
#include "qvsharedevents/Win32.h"
#include "tests/support/QvPumpUntil.h"
#include "tests/support/QvTestProcess.h"

namespace qvtest {

// A components_peer process. Lines that a wait passes over are kept for later waits, so
// events may arrive in any order relative to replies.
class ComponentPeer {
public:
  explicit ComponentPeer(const std::vector<std::string>& args) : process_("components_peer", args) {
    if (!Next("ready")) throw std::runtime_error("components_peer did not start");
  }

  // Sends a command and returns its reply: the next line that begins with one of replies.
  std::string Command(const std::string& line,
                      const std::vector<std::string>& replies = {"ok", "fail|", "handle|", "list|", "access|",
                                                                 "active|", "text|", "exception|", "unknown|", "bye"}) {
    process_.Send(line);
    return process_
        .NextWhere([&](const std::string& l) {
          return std::any_of(replies.begin(), replies.end(),
                             [&](const std::string& reply) { return l.rfind(reply, 0) == 0; });
        })
        .value_or("<no reply>");
  }
  // The next line that begins with prefix, from the kept lines first.
  std::optional<std::string> Next(const std::string& prefix, int timeoutMs = 10000) {
    return process_.NextWithPrefix(prefix, timeoutMs);
  }

private:
  ChildProcess process_;
};

// Every event of a component in this process, as lines in the peer's format.
class ComponentLog {
public:
  void AttachError(qv::TCustomQvSharedEventSubject& subject) {
    subject.SetOnError([this](vcl::TComponent&, qv::TQvSharedEventError error, std::string message) {
      Add("error|" + std::to_string(error) + "|" + message);
    });
  }
  void AttachRegistrations(qv::TCustomQvSharedEventSubject& subject) {
    const auto registration = [this](const std::string& verb, const char* kind) {
      return [this, verb, kind](vcl::TComponent&, qv::TQvSEHandle handle, const std::string& name) {
        Add(verb + "|" + std::to_string(handle) + "|" + name + "|" + kind);
      };
    };
    subject.SetOnProducerRegistered(registration("registered", "producer"));
    subject.SetOnListenerRegistered(registration("registered", "listener"));
    subject.SetOnProducerUnregistered(registration("unregistered", "producer"));
    subject.SetOnListenerUnregistered(registration("unregistered", "listener"));
  }
  void AttachChanges(qv::TCustomQvSharedEventSubject& subject) {
    const auto change = [this](const std::string& verb) {
      return [this, verb](vcl::TComponent&, qv::TQvSEHandle handle, const std::string& name, qv::TQvSEHandle event,
                          const std::string& eventName) {
        Add(verb + "|" + std::to_string(handle) + "|" + name + "|" + std::to_string(event) + "|" + eventName);
      };
    };
    subject.SetOnEventPublished(change("published"));
    subject.SetOnEventUnpublished(change("unpublished"));
    subject.SetOnEventMonitored(change("monitored"));
    subject.SetOnEventIgnored(change("ignored"));
  }
  void AttachSent(qv::TQvSharedEventProducer& producer) {
    producer.SetOnEventSent([this](vcl::TComponent&, qv::TQvSEHandle handle, const std::string& event) {
      Add("sent|" + std::to_string(handle) + "|" + event);
    });
  }
  void AttachReceived(qv::TQvSharedEventListener& listener) {
    listener.SetOnEventReceived([this](vcl::TComponent&, qv::TQvSEHandle producer, const std::string& producerName,
                                       const std::string& event, const std::string& data) {
      Add("received|" + std::to_string(producer) + "|" + producerName + "|" + event + "|" + data);
    });
  }

  void Add(const std::string& line) { lines_.push_back(line); }
  const std::vector<std::string>& Lines() const { return lines_; }
  void Clear() { lines_.clear(); }
  // The lines that begin with prefix.
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : lines_)
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  }
  bool Has(const std::string& line) const { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); }

private:
  std::vector<std::string> lines_;
};

inline std::vector<std::string> Lines(const rtl::TStrings& list) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

inline void AssignLines(rtl::TStrings& list, const std::vector<std::string>& lines) {
  list.Clear();
  for (const std::string& line : lines) list.Add(line);
}

}  // namespace qvtest

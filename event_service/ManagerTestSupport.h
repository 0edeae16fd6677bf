// Test support for the manager: a manager_peer process driven line by line, and a
// read-only view of a namespace's registry documents from the test's own process.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSERegistryLists.h"
#include "event_service/QvSERegistryTables.h"
#include "tests/support/QvTestProcess.h"
#include "xml_data/QvSharedXML.h"

namespace qvtest {

inline std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
    fields.push_back(line.substr(start, bar - start));
  fields.push_back(line.substr(start));
  return fields;
}

// One subject in its own process (manager_peer). Lines that a wait passes over are kept
// and found by later waits, so callbacks may arrive in any order relative to replies.
class ManagerPeer {
public:
  // environment: "NAME=value" entries for the process, such as an object namespace of its own.
  ManagerPeer(const std::string& nameSpace, bool isProducer, const std::string& name,
              const std::vector<std::string>& environment = {})
      : name_(name), process_("manager_peer", {nameSpace, isProducer ? "producer" : "listener", name}, environment) {
    const std::optional<std::string> ready = Next("ready|");
    if (!ready) throw std::runtime_error("manager_peer did not start: " + name);
    handle_ = static_cast<uint32_t>(std::stoul(SplitFields(*ready)[1]));
  }

  uint32_t Handle() const { return handle_; }
  const std::string& Name() const { return name_; }
  pid_t Pid() const { return process_.Pid(); }

  // Writes a line that expects no reply.
  void Send(const std::string& line) { process_.Send(line); }
  // Sends a command and returns its reply ("ok", "fail|...", "sent|...", "done|...",
  // "count|...", "reached|...", "bye"), or "" when none came.
  std::string Command(const std::string& line) {
    process_.Send(line);
    return process_
        .NextWhere([](const std::string& l) {
          for (const char* reply :
               {"ok", "fail|", "sent|", "done|", "count|", "reached|", "bye", "unknown|", "monitors|"})
            if (l.rfind(reply, 0) == 0) return true;
          return false;
        })
        .value_or("");
  }
  // The send handle of a broadcast or send that must succeed.
  uint32_t Sent(const std::string& line) {
    const std::string reply = Command(line);
    EXPECT_EQ(reply.rfind("sent|", 0), 0u) << line << " -> " << reply;
    return reply.rfind("sent|", 0) == 0 ? static_cast<uint32_t>(std::stoul(reply.substr(5))) : 0;
  }
  // The next line that begins with prefix, from the kept lines first.
  std::optional<std::string> Next(const std::string& prefix, int timeoutMs = 10000) {
    return process_.NextWithPrefix(prefix, timeoutMs);
  }
  // The next line that matches, in the same way.
  std::optional<std::string> NextWhere(const std::function<bool(const std::string&)>& match, int timeoutMs = 10000) {
    return process_.NextWhere(match, timeoutMs);
  }
  void Kill() {
    process_.Kill(9);
    process_.Wait();
  }
  // Lets a process go on from the stop point it reported. It prints "stopped" before it
  // stops itself, so the SIGCONT waits for the stop: sent sooner it would be lost, and the
  // process would stop for good.
  void Continue() {
    EXPECT_TRUE(process_.WaitUntilStopped()) << name_ << " ended instead of stopping";
    process_.Kill(SIGCONT);
  }
  // Waits for the process to end by itself; its exit code, or 128 + signal number.
  int Wait() { return process_.Wait(); }

private:
  std::string name_;
  ChildProcess process_;
  uint32_t handle_ = 0;
};

// The descriptors this process has open: what a manager leaks shows here.
inline int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

struct QueueEntryView {
  uint32_t Handle, EventHandle, ProducerHandle;
  std::string Data;
  uint32_t DataSize, SharedMemory;
  std::vector<uint32_t> Listeners;
};

// The registry documents of a namespace as they stand in their blocks.
class RegistryView {
public:
  explicit RegistryView(const std::string& nameSpace)
      : queue_(nameSpace + "/EventQueue", std::make_unique<qv::TQvSEEventQueueList>(), qv::TQvSEEventQueue::kMaxSize),
        subjects_(nameSpace + "/Subjects", std::make_unique<qv::TQvSESubjectList>(), qv::TQvSESubjects::kMaxSize),
        mappings_(nameSpace + "/SEMappings", std::make_unique<qv::TQvSESEMappingList>(),
                  qv::TQvSESEMappings::kMaxSize) {}

  std::vector<QueueEntryView> Queue() {
    auto& list = static_cast<qv::TQvSEEventQueueList&>(Read(queue_));
    std::vector<QueueEntryView> entries;
    for (int32_t i = 0; i < list.Count(); ++i) {
      qv::TQvSEEventQueueEntry& entry = *list.Items(i);
      QueueEntryView& view = entries.emplace_back(QueueEntryView{entry.Handle(),
                                                                 entry.EventHandle(),
                                                                 entry.ProducerHandle(),
                                                                 entry.Data(),
                                                                 entry.DataSize(),
                                                                 entry.SharedMemory(),
                                                                 {}});
      for (int32_t j = 0; j < entry.Listeners().Count(); ++j)
        view.Listeners.push_back(entry.Listeners().Items(j)->Handle());
    }
    return entries;
  }
  bool HasSubject(uint32_t subject) {
    return static_cast<qv::TQvSESubjectList&>(Read(subjects_)).IndexOfHandle(subject) >= 0;
  }
  std::string Token(uint32_t subject) { return static_cast<qv::TQvSESubjectList&>(Read(subjects_)).GetToken(subject); }
  int32_t Interest(uint32_t subject) {
    auto& list = static_cast<qv::TQvSESubjectList&>(Read(subjects_));
    const int32_t index = list.IndexOfHandle(subject);
    return index >= 0 ? list.Items(index)->Interest() : -1;
  }
  int32_t MappingCount(uint32_t subject) {
    auto& list = static_cast<qv::TQvSESEMappingList&>(Read(mappings_));
    int32_t count = 0;
    for (int32_t i = 0; i < list.Count(); ++i) count += list.Items(i)->SubjectHandle() == subject;
    return count;
  }
  bool Listens(uint32_t subject) {
    for (const QueueEntryView& entry : Queue())
      for (uint32_t listener : entry.Listeners)
        if (listener == subject) return true;
    return false;
  }

private:
  static qv::TQvXMLDocList& Read(qv::TQvSharedXMLList& shared) {
    qv::TQvXMLDocList* list = shared.Read(10000);
    if (!list) throw std::runtime_error("registry block not readable: " + shared.Name());
    return *list;
  }

  qv::TQvSharedXMLList queue_;
  qv::TQvSharedXMLList subjects_;
  qv::TQvSharedXMLList mappings_;
};

// Polls until done() holds; false when it did not within the time.
template <typename Condition>
bool Eventually(Condition done, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qvtest

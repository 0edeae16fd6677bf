// Test support for the registry: the five tables of a namespace wired as a manager
// wires them, a manager link that takes listeners the way the manager does and counts
// the rescans asked for, and the raw text of a registry block.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSERegistryTables.h"
#include "event_service/QvSETokenProbe.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "sync/QvSync.h"

namespace qvtest {

class TestManagerLink final : public qv::IQvSEManagerLink {
public:
  void PostValidityRescan() override { ++rescans; }

  // The manager's rule: the listener goes; an entry left without listeners is reported
  // for EventSent while its sender lives (events only), and deleted with a rescan when
  // the sender's process is gone.
  bool TakeListener(qv::TQvSEEventQueueList& list, qv::TQvSEHandle eventHandle, qv::TQvSEHandle subjectHandle,
                    qv::TQvSEHandle entryHandle, qv::TQvSEHandle senderHandle, qv::TQvSETokenProbe& senders) override {
    bool entryEmpty = false;
    list.RemoveListener(entryHandle, subjectHandle, entryEmpty);
    if (!entryEmpty) return false;
    const std::string token = subjects->GetSubjectToken(senderHandle);
    if (token.empty() || senders.IsPublished(token)) return eventHandle != 0;
    qv::TQvSEHandle removedEvent = 0;
    uint32_t sharedMemory = 0;
    list.RemoveEntry(entryHandle, removedEvent, sharedMemory);
    PostValidityRescan();
    return false;
  }

  qv::TQvSESubjects* subjects = nullptr;
  int rescans = 0;
};

struct Timeouts {
  uint32_t counters = qv::TQvSECounters::kTimeout;
  uint32_t tables = qv::kQvSETimeout;
};

// The tables in the manager's order of creation, and a token of their own.
struct Registry {
  explicit Registry(const std::string& nameSpace, Timeouts timeouts = {})
      : counters(nameSpace, timeouts.counters),
        events(nameSpace, timeouts.tables),
        mappings(nameSpace, timeouts.tables),
        subjects(nameSpace, counters, mappings, link, timeouts.tables),
        queue(nameSpace, counters, subjects, link, timeouts.tables) {
    link.subjects = &subjects;
  }

  qv::TQvSEHandle Register(const std::string& name, bool isProducer = false) {
    return subjects.RegisterSubject(name, token.Token(), isProducer, 0);
  }

  qv::TQvToken token;
  TestManagerLink link;
  qv::TQvSECounters counters;
  qv::TQvSEEvents events;
  qv::TQvSESEMappings mappings;
  qv::TQvSESubjects subjects;
  qv::TQvSEEventQueue queue;
};

inline qv::TQvSEHandleList Handles(std::initializer_list<qv::TQvSEHandle> handles) {
  qv::TQvSEHandleList list;
  for (qv::TQvSEHandle handle : handles) list.Add(handle);
  return list;
}

inline std::vector<qv::TQvSEHandle> Items(const qv::TQvSEHandleList& list) {
  std::vector<qv::TQvSEHandle> items;
  for (int32_t i = 0; i < list.Count(); ++i) items.push_back(list.Items(i));
  return items;
}

// The text a registry block holds now, read under its lock.
inline std::string BlockText(const std::string& blockName, uint32_t maxSize) {
  qv::TQvSharedMemory block(blockName, 0, maxSize, true);
  if (!block.Acquire(false, 10000)) return "<not acquired>";
  std::string text = block.AsString();
  block.Release();
  return text;
}

// Stores exactly this text in a registry block, under its lock, as another process may.
inline void SetBlockText(const std::string& blockName, uint32_t maxSize, const std::string& text) {
  qv::TQvSharedMemory block(blockName, 0, maxSize, true);
  if (!block.Acquire(true, 10000)) throw std::runtime_error("block not acquired: " + blockName);
  block.AsStream().SetSize(0);
  block.AsStream().WriteBuffer(text.data(), static_cast<uint32_t>(text.size()));
  block.Release();
}

}  // namespace qvtest

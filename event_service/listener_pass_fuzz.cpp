// Arbitrary bytes as the queue block of a private namespace, as another process may
// leave it, then a producer's broadcast and the passes of a listener and the producer
// over it, in this one process. Whatever a pass meets may only raise an rtl::Exception,
// which reaches the application's exception handler; and it must never deafen: once
// the passes ran, no entry may still wait for the listener.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>

#include "event_service/RegistryTestSupport.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/QvSEManager.h"
#include "qvsharedevents/Win32.h"
#include "tests/support/QvTestProcess.h"

namespace {

using qv::TQvSEHandle;
using Manager = qv::TQvSharedEventManager;

struct Namespace {
  Namespace() {
    win32::SetApplicationExceptionHandler([](const std::exception& error) {
      if (dynamic_cast<const rtl::Exception*>(&error)) return;
      std::fprintf(stderr, "a pass raised %s\n", error.what());
      std::abort();
    });
    if (!producer.PublishEvent("Ev") || !listener.MonitorEvent("Ev")) std::abort();
    listener.SetOnEventReceived([this](Manager&, TQvSEHandle, const std::string&, TQvSEHandle, const std::string&,
                                       const std::string& data) { received = data; });
    producer.SetOnEventSent(
        [this](Manager&, TQvSEHandle sendHandle, TQvSEHandle, const std::string&) { acknowledged.insert(sendHandle); });
    // Every kind of internal message then reaches a callback of the listener.
    listener.SetOnSubjectRegistered([](Manager&, TQvSEHandle, const std::string&, bool) {});
    listener.SetOnSubjectUnregistered([](Manager&, TQvSEHandle, const std::string&, bool) {});
    listener.SetOnEventPublished([](Manager&, TQvSEHandle, const std::string&, TQvSEHandle, const std::string&) {});
    listener.SetOnEventMonitored([](Manager&, TQvSEHandle, const std::string&, TQvSEHandle, const std::string&) {});
  }

  std::string name = qvtest::UniqueName("Qv/Fuzz/Listener/");
  Manager producer{name, true, "Producer"};
  Manager listener{name, false, "Listener"};
  std::string received;
  // Entries of the hostile queue may be acknowledged too, in any order around this round's.
  std::set<TQvSEHandle> acknowledged;
  uint64_t round = 0;
};

Namespace& TheNamespace() {
  static Namespace* space = new Namespace;  // lives to the end: libFuzzer may exit at any input
  return *space;
}

void WriteQueue(const std::string& nameSpace, const std::string& text) {
  qv::TQvSharedMemory block(nameSpace + "/EventQueue", 0, qv::TQvSEEventQueue::kMaxSize, true);
  if (!block.Acquire(true, 1000)) std::abort();
  block.SetAsString(text);
  block.Release();
}

bool WaitsForListener(const std::string& nameSpace, TQvSEHandle listener) {
  qv::TQvSEEventQueueList queue;
  if (!queue.LoadFromString(qvtest::BlockText(nameSpace + "/EventQueue", qv::TQvSEEventQueue::kMaxSize))) return false;
  qv::TQvSEHandleList entries;
  queue.EntriesForListener(listener, entries);
  return entries.Count() > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Namespace& space = TheNamespace();
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));  // the block's text ends at its first zero byte
  if (text.size() >= qv::TQvSEEventQueue::kMaxSize) return 0;
  WriteQueue(space.name, text);

  const std::string marker = "round " + std::to_string(++space.round);
  TQvSEHandle sendHandle = 0;
  space.acknowledged.clear();
  // A queue that does not parse, is full or has run out of handles refuses the broadcast.
  const bool sent = space.producer.BroadcastEvent("Ev", marker, sendHandle);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (sent && !(space.received == marker && space.acknowledged.count(sendHandle)) &&
         std::chrono::steady_clock::now() < deadline)
    win32::PumpMessages(10);
  win32::DispatchMessages();
  // Another entry may have had the broadcast's handle first, which costs the broadcast its
  // entry; but the listener's pass must have taken every entry that waited for it.
  if (sent && space.received != marker && WaitsForListener(space.name, space.listener.SubjectHandle())) {
    std::fprintf(stderr, "the listener is deaf to the queue\n");
    std::abort();
  }
  return 0;
}

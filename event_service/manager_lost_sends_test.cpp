// A producer whose sends lose their entries in a queue that another process scribbled
// on: the blocks of their long payloads are given back all the same, so that a producer
// sending through such a queue for a long time keeps its descriptors.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "event_service/ManagerTestSupport.h"
#include "event_service/QvSEEventQueue.h"
#include "event_service/RegistryTestSupport.h"
#include "qvsharedevents/QvSEManager.h"
#include "qvsharedevents/Win32.h"
#include "tests/support/QvPumpUntil.h"
#include "tests/support/QvTestProcess.h"

namespace qv {
namespace {

using qvtest::PumpUntil;

using Manager = TQvSharedEventManager;

// The text of the queue entry with this handle, from its start tag to its end tag.
std::string::size_type EntryStart(const std::string& queue, TQvSEHandle entry) {
  const std::string::size_type handle = queue.find("<H>" + std::to_string(entry) + "</H>");
  return handle == std::string::npos ? handle : queue.rfind("<EQE>", handle);
}

// Replaces `from` by `to` inside the entry's own text; the queue as it was when the entry
// or `from` in it is not there.
std::string EditEntry(const std::string& queue, TQvSEHandle entry, const std::string& from, const std::string& to) {
  const std::string::size_type start = EntryStart(queue, entry);
  if (start == std::string::npos) return queue;
  const std::string::size_type end = queue.find("</EQE>", start);
  const std::string::size_type at = queue.find(from, start);
  if (at == std::string::npos || at > end) return queue;
  return queue.substr(0, at) + to + queue.substr(at + from.size());
}

struct LossCase {
  const char* name;
  // The queue's text after the broadcast of `entry` to `listener`, as the other process
  // leaves it.
  std::function<std::string(const std::string& queue, TQvSEHandle entry, TQvSEHandle listener)> scribble;
};

void PrintTo(const LossCase& loss, std::ostream* out) { *out << loss.name; }

class ManagerLostSendsTest : public testing::TestWithParam<LossCase> {
protected:
  void SetUp() override {
    win32::SetApplicationExceptionHandler([this](const std::exception& error) { reports_.push_back(error.what()); });
    ASSERT_TRUE(producer_.PublishEvent("Ev"));
    ASSERT_TRUE(listener_.MonitorEvent("Ev"));
    listener_.SetOnEventReceived([this](Manager&, TQvSEHandle, const std::string&, TQvSEHandle, const std::string&,
                                        const std::string&) { ++received_; });
    producer_.SetOnEventSent([this](Manager&, TQvSEHandle sendHandle, TQvSEHandle, const std::string&) {
      acknowledged_.insert(sendHandle);
    });
  }
  void TearDown() override { win32::SetApplicationExceptionHandler({}); }

  const std::string ns_ = qvtest::UniqueName("Qv/Test/LostSends/");
  Manager producer_{ns_, true, "Producer"};
  Manager listener_{ns_, false, "Listener"};
  std::vector<std::string> reports_;
  int received_ = 0;
  std::set<TQvSEHandle> acknowledged_;
};

const std::string kQueueBlock = "/EventQueue";

TEST_P(ManagerLostSendsTest, ThePayloadBlocksOfSendsWhoseEntriesTheQueueLostAreGivenBack) {
  const std::string payload(TQvSharedEventManager::kMaxInlineData + 1, 'p');  // a block of its own
  // One send first, so that whatever the layer keeps open for good is open before the count.
  TQvSEHandle sendHandle = 0;
  ASSERT_TRUE(producer_.BroadcastEvent("Ev", payload, sendHandle));
  ASSERT_TRUE(PumpUntil([&] { return received_ == 1 && acknowledged_.contains(sendHandle); }));
  const int before = qvtest::OpenDescriptors();

  // Each block holds a mapping and a mutex open: more than a few lost would show.
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(producer_.BroadcastEvent("Ev", payload, sendHandle));
    const std::string block = ns_ + kQueueBlock;
    const std::string queue = qvtest::BlockText(block, TQvSEEventQueue::kMaxSize);
    ASSERT_NE(EntryStart(queue, sendHandle), std::string::npos) << queue;
    qvtest::SetBlockText(block, TQvSEEventQueue::kMaxSize,
                         GetParam().scribble(queue, sendHandle, listener_.SubjectHandle()));
    win32::PumpMessages(0);
  }
  EXPECT_TRUE(PumpUntil([&] { return qvtest::OpenDescriptors() <= before; }))
      << qvtest::OpenDescriptors() - before << " descriptors more than before the losses";

  // The producer still sends, and its listener still receives.
  const int receivedBefore = received_;
  ASSERT_TRUE(producer_.BroadcastEvent("Ev", payload, sendHandle));
  EXPECT_TRUE(PumpUntil([&] { return received_ > receivedBefore && acknowledged_.contains(sendHandle); }));
}

INSTANTIATE_TEST_SUITE_P(Losses, ManagerLostSendsTest,
                         testing::Values(
                             // Another process wrote an empty queue over the entry.
                             LossCase{"QueueOverwritten",
                                      [](const std::string&, TQvSEHandle, TQvSEHandle) { return "<EQT><EQ/></EQT>"; }},
                             // Its listener is no handle: the next load drops the entry as malformed.
                             LossCase{"EntryMalformed",
                                      [](const std::string& queue, TQvSEHandle entry, TQvSEHandle listener) {
                                        const std::string listed = "<L>" + std::to_string(listener) + "</L>";
                                        return EditEntry(queue, entry, listed, "<L>x</L>");
                                      }},
                             // The queue's copy of the block's key names none: the entry is taken and
                             // acknowledged, its block known by the key the producer kept.
                             LossCase{"BlockKeyScribbled",
                                      [](const std::string& queue, TQvSEHandle entry, TQvSEHandle) {
                                        const std::string start = "<SM>";
                                        const std::string::size_type at = queue.find(start, EntryStart(queue, entry));
                                        const std::string key = queue.substr(at, queue.find("</SM>", at) - at);
                                        return EditEntry(queue, entry, key, "<SM>0");
                                      }}),
                         [](const testing::TestParamInfo<LossCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qv

// Writes the seed inputs of the fuzz programs from what the project itself records: a
// producer and a listener (the fuzz programs' own first two subjects, so the handles
// match) and a third subject exchange registrations, changes and events in a private
// namespace, and the blocks are taken as they stand, before and after the deliveries.
// Usage: fuzz_seeds <source folder>; the seeds land in each folder's fuzz_corpus/.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSEInternalMessages.h"
#include "event_service/RegistryTestSupport.h"
#include "qvsharedevents/QvSEManager.h"
#include "qvsharedevents/Win32.h"
#include "shared_memory/SharedMemoryTestSupport.h"
#include "tests/support/QvTestProcess.h"
#include "xml_data/EveryTypeTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Manager = qv::TQvSharedEventManager;

// The corpus folder of one fuzz program. Writing a seed under an existing name replaces it, while
// files under other names stay in the folder.
class Seeds {
public:
  Seeds(const fs::path& source, const char* folder, const char* target)
      : folder_(source / folder / "fuzz_corpus" / target) {
    // Creates missing parents as well and accepts a folder that is already there, so the program
    // can be run again over an existing corpus.
    fs::create_directories(folder_);
  }
  void Write(const std::string& name, const std::string& bytes) const {
    // Binary mode keeps the bytes as they are, zeros and line ends included. The temporary stream
    // closes at the end of the statement, so the file is complete before its line is printed.
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    std::printf("%s (%zu bytes)\n", (folder_ / name).c_str(), bytes.size());
  }

private:
  fs::path folder_;
};

// The mapping's header and data as another process sees them.
std::string RawBlock(const std::string& name, uint32_t length) {
  qvtest::RawMapping mapping(name, length);
  // The length is passed explicitly because the bytes contain zeros, at which a plain C string
  // would end.
  return std::string(reinterpret_cast<const char*>(mapping.Bytes()), length);
}

// The position in this array is also the first byte of each document seed, so reordering the names
// changes which table a seed is meant for. The sizes below run in parallel: a new table needs an
// entry in both arrays.
const char* const kTables[] = {"Counters", "Subjects", "Events", "SEMappings", "EventQueue"};
const uint32_t kMaxSizes[] = {qv::TQvSECounters::kMaxSize, qv::TQvSESubjects::kMaxSize, qv::TQvSEEvents::kMaxSize,
                              qv::TQvSESEMappings::kMaxSize, qv::TQvSEEventQueue::kMaxSize};

// registry_documents: a byte that picks the table, then its text.
void WriteDocuments(const Seeds& seeds, const std::string& nameSpace, const std::string& moment) {
  // With the moment "queued", index 4 writes the file queued-EventQueue, which starts with the
  // byte 4 and goes on with the queue's text.
  for (size_t i = 0; i < std::size(kTables); ++i)
    seeds.Write(moment + "-" + kTables[i],
                std::string(1, char(i)) + qvtest::BlockText(nameSpace + "/" + kTables[i], kMaxSizes[i]));
}

// Picks values at the edges of their types, where reading and writing text is most likely to
// differ.
void WriteValues(const Seeds& seeds) {
  auto record = qv::TQvXMLData::CreateStandalone<qvtest::TEveryType>();
  record->SetChildString(qvtest::kString, "Producer 1");
  record->SetChildBool(qvtest::kBool, true);
  record->SetChildCardinal(qvtest::kCardinal, 4294967295u);
  record->SetChildDate(qvtest::kDate, 45000.0);
  // This is 18:00 on the first day of year 1: in a TDateTime the fraction counts forward from
  // midnight even when the day number is negative.
  record->SetChildDateTime(qvtest::kDateTime, -693593.75);
  record->SetChildDWORD(qvtest::kDWORD, 2147483647u);
  // Written as a subtraction because 2147483648 does not fit an int and the minus sign applies
  // only afterwards; the 64-bit minimum on the next line needs the same form.
  record->SetChildInt(qvtest::kInt, -2147483647 - 1);
  record->SetChildInt64(qvtest::kInt64, -9223372036854775807 - 1);
  record->SetChildReal(qvtest::kReal, 1.0 / 3.0);
  // Less than a tenth of a second before midnight, so rounding to whole seconds would reach the
  // next day.
  record->SetChildTime(qvtest::kTime, 0.999999);
  seeds.Write("every-type", record->AsString());
  auto empty = qv::TQvXMLData::CreateStandalone<qvtest::TEveryType>();
  empty->SetChildReal(qvtest::kReal, 1e300);
  // Noon on 31 December 9999, the last day a four-digit year can express.
  empty->SetChildDateTime(qvtest::kDateTime, 2958465.5);
  seeds.Write("extremes", empty->AsString());
}

}  // namespace

// Returns 2 for a wrong call and 1 when a step of the exchange fails; seeds written before the
// failure stay on disk.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <source folder>\n");
    return 2;
  }
  const fs::path source = argv[1];
  const Seeds documents(source, "event_service", "registry_documents");
  const Seeds pass(source, "event_service", "listener_pass");
  const Seeds messages(source, "event_service", "internal_message");
  const Seeds blocks(source, "shared_memory", "block");
  WriteValues(Seeds(source, "xml_data", "values"));

  const std::string nameSpace = qvtest::UniqueName("Qv/FuzzSeeds/");
  // The handles recorded in the seeds depend on the order of registration, so these two must stay
  // first and in this order.
  Manager producer(nameSpace, true, "Producer");
  Manager listener(nameSpace, false, "Listener");
  int received = 0;
  // Only received events are counted; the handlers for notices below do nothing, so a notice
  // cannot end the wait for deliveries early.
  listener.SetOnEventReceived([&](Manager&, qv::TQvSEHandle, const std::string&, qv::TQvSEHandle, const std::string&,
                                  const std::string&) { ++received; });
  listener.SetOnSubjectRegistered([](Manager&, qv::TQvSEHandle, const std::string&, bool) {});
  listener.SetOnSubjectUnregistered([](Manager&, qv::TQvSEHandle, const std::string&, bool) {});
  listener.SetOnEventPublished(
      [](Manager&, qv::TQvSEHandle, const std::string&, qv::TQvSEHandle, const std::string&) {});
  if (!producer.PublishEvent("Ev") || !listener.MonitorEvent("Ev")) return 1;
  {
    // Lives only inside this block, so it has registered, published and left again before the
    // first broadcast.
    Manager other(nameSpace, true, "Other");
    if (!other.PublishEvent("Other event")) return 1;
  }
  qv::TQvSEHandle sendHandle = 0;
  const std::string longPayload(1100, 'p');  // travels in a block of its own
  // The second broadcast overwrites the handle of the first, so sendHandle names the send of the
  // long payload from here on.
  if (!producer.BroadcastEvent("Ev", "short payload", sendHandle) ||
      !producer.BroadcastEvent("Ev", longPayload, sendHandle))
    return 1;

  // Nothing delivered yet: the queue holds the notices and both events for the listener.
  WriteDocuments(documents, nameSpace, "queued");
  // Read once and used twice, so the entries taken apart below are the same ones that the
  // listener_pass seed holds.
  const std::string queue = qvtest::BlockText(nameSpace + "/EventQueue", qv::TQvSEEventQueue::kMaxSize);
  pass.Write("queued", queue);
  qv::TQvSEEventQueueList entries;
  if (!entries.LoadFromString(queue)) return 1;
  for (int32_t i = 0; i < entries.Count(); ++i) {
    qv::TQvSEEventQueueEntry& entry = *entries.Items(i);
    // An entry with event handle 0 carries an internal message in its data. The number in the file
    // name is the place in the queue, so numbers taken by real events are skipped.
    if (entry.EventHandle() == 0) messages.Write("message-" + std::to_string(i), entry.Data());
    // Here the data is the name of the block that holds the payload, not the payload itself. It
    // has to be copied before messages are pumped, while the event is still waiting for the
    // listener.
    if (entry.SharedMemory() != 0)
      blocks.Write("payload", std::string(1, char(1)) + RawBlock(entry.Data(), entry.DataSize() + 1 + 40));
  }
  // Encoded directly, because no delivery has completed yet that could have reported the send.
  messages.Write("event-sent", qv::EncodeMessage(qv::kQvSEMsgEventSent, sendHandle, "", ""));
  // Each block seed puts one byte before the raw bytes: 0 for the counters, 1 for the payload and
  // 2 for the journal.
  blocks.Write("counters",
               std::string(1, char(0)) + RawBlock(nameSpace + "/Counters", qv::TQvSECounters::kMaxSize + 40));
  blocks.Write("counters-journal", std::string(1, char(2)) + RawBlock(nameSpace + "/Counters$JOURNAL",
                                                                      qv::TQvSECounters::kMaxSize + 24 + 40));

  // The steady clock keeps the limit at ten seconds even if the system time is changed. Events
  // arrive while messages are pumped, so sleeping here instead would leave the count at 0.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (received < 2 && std::chrono::steady_clock::now() < deadline) win32::PumpMessages(10);
  // Both broadcasts must have arrived; otherwise the state below would not be the one its name
  // promises, and no delivered seeds are written.
  if (received < 2) return 1;
  pass.Write("delivered", qvtest::BlockText(nameSpace + "/EventQueue", qv::TQvSEEventQueue::kMaxSize));
  WriteDocuments(documents, nameSpace, "delivered");
  return 0;
}

// The manager within one process: construction, the operations' results and errors, the
// sends that complete at once, and the interest that the callbacks write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_service/ManagerTestSupport.h"
#include "event_service/QvSEMessages.h"
#include "event_service/RegistryTestSupport.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/QvSEManager.h"
#include "qvsharedevents/StringLists.h"
#include "qvsharedevents/Win32.h"
#include "tests/support/QvPumpUntil.h"
#include "tests/support/QvTestProcess.h"

namespace qv {
namespace {

using qvtest::PumpUntil;

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using Manager = TQvSharedEventManager;

// One OnEventSent call as RecordSent noted it. Tests compare sendHandle with the handle the send
// returned, and a 0 there marks a send that queued nothing.
struct SentCall {
  TQvSEHandle sendHandle, eventHandle;
  std::string eventName;
};

// Each test gets a fresh fixture and so a registry of its own, which is why literal handles such
// as 1 and 2 can be expected. Several managers share the one test thread: what is queued between
// them arrives when the test pumps messages.
class ManagerTest : public testing::Test {
protected:
  std::unique_ptr<Manager> Create(bool isProducer, const std::string& name) {
    auto manager = std::make_unique<Manager>(ns_, isProducer, name);
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so can't be
    // used in a function that returns one.
    EXPECT_TRUE(manager->IsActive());
    return manager;
  }
  // Records every OnEventSent of the manager.
  void RecordSent(Manager& manager) {
    // The callback writes to the fixture's sent_. Managers are locals of the test body and are
    // gone before the fixture is, so the captured pointer outlives its use.
    manager.SetOnEventSent([this](Manager&, TQvSEHandle sendHandle, TQvSEHandle event, const std::string& name) {
      sent_.push_back({sendHandle, event, name});
    });
  }
  const std::string ns_ = qvtest::UniqueName("Qv/Test/Manager/");
  std::vector<SentCall> sent_;
};

// The whole message is matched as well as the exception type, so a change of wording in the
// precondition breaks this test.
TEST_F(ManagerTest, EmptyNamespaceRaisesThePreconditionBeforeAnythingExists) {
  EXPECT_THAT([] { Manager manager("", true, "Producer 1"); },
              ThrowsMessage<rtl::Exception>(
                  StrEq("Precondition \"namespace <> ''\" was not satisfied in method TQvSharedEventManager.Create")));
}

// The longest namespace whose objects can all be named works; one byte more is refused
// by its length, before some object's name fails deep inside.
TEST_F(ManagerTest, ANamespaceTooLongIsRefusedWithItsLengthAndTheLimit) {
  std::string longest = ns_ + "/";
  // Pads the unique name with 'n' to exactly the limit. The unique part stays in front, so the
  // long namespace is still private to this test.
  longest.resize(kQvSEMaxNamespaceLength, 'n');
  Manager fits(longest, true, "Producer 1");
  EXPECT_TRUE(fits.IsActive());
  EXPECT_TRUE(fits.PublishEvent("Ev"));
  // One byte over the limit: the message must report kQvSEMaxNamespaceLength + 1 as the length
  // found, followed by the limit itself.
  EXPECT_THAT([&] { Manager manager(longest + "n", true, "Producer 1"); },
              ThrowsMessage<EQvSharedEventManager>(
                  StrEq("Namespace is too long: " + std::to_string(kQvSEMaxNamespaceLength + 1) + " bytes (at most " +
                        std::to_string(kQvSEMaxNamespaceLength) + ").")));
}

TEST_F(ManagerTest, RegistersItsSubjectAndUnregistersItWhenFreed) {
  auto producer = Create(true, "Producer 1");
  auto listener = Create(false, "Listener 1");
  // Handles are given in order of registration, starting at 1 in a new namespace.
  EXPECT_EQ(producer->SubjectHandle(), 1u);
  EXPECT_EQ(listener->SubjectHandle(), 2u);
  EXPECT_EQ(producer->Namespace(), ns_);
  EXPECT_EQ(listener->SubjectName(), "Listener 1");
  EXPECT_TRUE(producer->IsProducer());
  EXPECT_FALSE(listener->IsProducer());
  rtl::TStringList names;
  // The two flags choose producers and listeners, in that order: false, true leaves out "Producer
  // 1". CommaText puts quotes around a name that contains a space.
  ASSERT_TRUE(producer->GetSubjects(names, false, true));
  EXPECT_EQ(names.CommaText(), "\"Listener 1\"");
  listener.reset();
  // Both roles are asked for here, so a listener still registered after its destructor ran would
  // show up beside the producer.
  ASSERT_TRUE(producer->GetSubjects(names, true, true));
  EXPECT_EQ(names.CommaText(), "\"Producer 1\"");
}

// One refused operation with the error state it must leave: code 4 for a name that is invalid or
// unknown, 5 for an event the subject has no mapping for. The field what becomes part of the
// test's name, so it must be a valid identifier part.
struct ErrorCase {
  const char* what;
  std::function<bool(Manager&)> operation;
  int32_t code;
  const char* message;
};

class ManagerErrorTest : public ManagerTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ManagerErrorTest, FailsWithCodeAndMessage) {
  auto other = Create(true, "Other");
  // Must come before the other publication: the messages of the code 5 cases contain "(1)", the
  // handle of "Foreign".
  ASSERT_TRUE(other->PublishEvent("Foreign"));  // event 1, not this subject's
  auto manager = Create(true, "Producer 1");
  // Gives the manager an event of its own, so that code 5 is about the event named and not about a
  // subject that publishes nothing.
  ASSERT_TRUE(manager->PublishEvent("Own"));
  RecordSent(*manager);
  const ErrorCase& c = GetParam();
  EXPECT_FALSE(c.operation(*manager));
  EXPECT_EQ(manager->LastError(), c.code);
  EXPECT_EQ(manager->LastErrorMessage(), c.message);
  // A refused send must not be reported as sent, unlike a permitted send without recipients, which
  // is.
  EXPECT_TRUE(sent_.empty());
}

TEST_P(ManagerErrorTest, QueuesNothing) {
  auto manager = Create(true, "Producer 1");
  auto listener = Create(false, "Listener 1");
  // Here "Foreign" exists because a listener monitors it. A broadcast wrongly let through would
  // therefore have a recipient, and its entry would stay visible in the queue since nothing is
  // pumped.
  ASSERT_TRUE(listener->MonitorEvent("Foreign"));
  GetParam().operation(*manager);
  EXPECT_TRUE(qvtest::RegistryView(ns_).Queue().empty());
}

// Receives the send handles of the cases below. It is at namespace scope because the lambdas there
// have no enclosing function whose locals they could capture; its value is not read.
TQvSEHandle ignored;

// Messages quote the name as the caller passed it: two blanks give "Invalid name", three spaces
// and the dot, and "foreign" keeps its lower case although it was matched to event 1 without
// regard to case.
INSTANTIATE_TEST_SUITE_P(
    Errors, ManagerErrorTest,
    testing::Values(ErrorCase{"PublishBlank", [](Manager& m) { return m.PublishEvent("  "); }, 4, "Invalid name   ."},
                    ErrorCase{"MonitorEmpty", [](Manager& m) { return m.MonitorEvent(""); }, 4, "Invalid name ."},
                    ErrorCase{"BroadcastBlank", [](Manager& m) { return m.BroadcastEvent(" ", "x", ignored); }, 4,
                              "Invalid name  ."},
                    ErrorCase{"BroadcastUnknown", [](Manager& m) { return m.BroadcastEvent("Nobody", "x", ignored); },
                              4, "Invalid name Nobody."},
                    ErrorCase{"SendUnknown", [](Manager& m) { return m.SendEvent(1, "Nobody", "x", ignored); }, 4,
                              "Invalid name Nobody."},
                    ErrorCase{"BroadcastNotPublished",
                              [](Manager& m) { return m.BroadcastEvent("Foreign", "x", ignored); }, 5,
                              "Subject doesn't publish event Foreign (1)"},
                    ErrorCase{"SendNotPublished", [](Manager& m) { return m.SendEvent(1, "foreign", "x", ignored); }, 5,
                              "Subject doesn't publish event foreign (1)"}),
    [](const testing::TestParamInfo<ErrorCase>& row) { return std::string(row.param.what); });

TEST_F(ManagerTest, UnpublishAndIgnoreOfUnknownNamesSucceedWithoutTouchingTheErrorState) {
  auto manager = Create(true, "Producer 1");
  ASSERT_FALSE(manager->PublishEvent("  "));
  EXPECT_TRUE(manager->UnpublishEvent("  "));
  EXPECT_TRUE(manager->IgnoreEvent("Nobody"));
  // Still the 4 of the failed publish above: these two successes do not reset the last error.
  EXPECT_EQ(manager->LastError(), 4);
}

// Stored names read back trimmed: a name taken as passed would add a record of its own
// on every subject that pads it, and could then never be sent.
TEST_F(ManagerTest, EveryOperationTakesEventNamesTrimmedAndRefusesControlCharactersInside) {
  auto producer = Create(true, "Producer 1");
  auto listener = Create(false, "Listener 1");
  std::vector<std::string> received;
  listener->SetOnEventReceived([&](Manager&, TQvSEHandle, const std::string&, TQvSEHandle, const std::string& name,
                                   const std::string& data) { received.push_back(name + "=" + data); });
  ASSERT_TRUE(producer->PublishEvent(" Ev\t"));
  ASSERT_TRUE(listener->MonitorEvent("Ev \r\n"));
  // A leading control character is trimmed like a blank. The literal is split because a hex escape
  // takes all hex digits that follow: "\x01Ev" would be read as \x01E and then v.
  ASSERT_TRUE(
      listener->MonitorEvent("\x01"
                             "Ev"));
  rtl::TStringList names;
  ASSERT_TRUE(producer->GetEvents(names));
  EXPECT_EQ(names.CommaText(), "Ev");
  // The stored text itself is compared, so a second record or an untrimmed name would show even if
  // the listing hid it.
  EXPECT_EQ(qvtest::BlockText(ns_ + "/Events", TQvSEEvents::kMaxSize),
            "<EventsTable><Events><Event><Handle>1</Handle><Name>Ev</Name></Event></Events></EventsTable>");
  TQvSEHandle sendHandle = 0;
  ASSERT_TRUE(producer->BroadcastEvent("\tEv ", "a", sendHandle)) << producer->LastErrorMessage();
  ASSERT_TRUE(producer->SendEvent(listener->SubjectHandle(), " Ev", "b", sendHandle));
  ASSERT_TRUE(PumpUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received, (std::vector<std::string>{"Ev=a", "Ev=b"}));

  // The length is given explicitly; built from the literal alone, the string would end at the NUL
  // and be the valid name "E".
  const std::string withNul("E\0v", 3);
  // Tab, DEL, NUL and line feed, each with other characters on both sides, so trimming the ends
  // can't remove them.
  for (const std::string& name : {std::string("E\tv"), std::string("Ev\x7F x"), withNul, std::string("E\nv")}) {
    SCOPED_TRACE(testing::PrintToString(name));
    const std::string message = "Invalid name " + name + ".";
    EXPECT_FALSE(producer->PublishEvent(name));
    EXPECT_EQ(producer->LastErrorMessage(), message);
    EXPECT_FALSE(listener->MonitorEvent(name));
    EXPECT_FALSE(producer->BroadcastEvent(name, "x", sendHandle));
    EXPECT_EQ(producer->LastError(), 4);
    EXPECT_FALSE(producer->SendEvent(listener->SubjectHandle(), name, "x", sendHandle));
    // A blank or unknown name is accepted by unpublish and ignore, but a control character inside
    // is refused by these two as well.
    EXPECT_FALSE(producer->UnpublishEvent(name));
    EXPECT_FALSE(listener->IgnoreEvent(name));
    EXPECT_EQ(listener->LastErrorMessage(), message);
  }
  ASSERT_TRUE(producer->GetEvents(names));
  EXPECT_EQ(names.CommaText(), "Ev");

  ASSERT_TRUE(listener->IgnoreEvent(" Ev "));
  ASSERT_TRUE(producer->UnpublishEvent("Ev\t"));
  ASSERT_TRUE(producer->GetPublishedEvents(names));
  EXPECT_EQ(names.Count(), 0);
  ASSERT_TRUE(listener->GetMonitoredEvents(names));
  // One ignore is enough after two monitor calls, because the differently padded names led to the
  // same mapping.
  EXPECT_EQ(names.Count(), 0);
}

TEST_F(ManagerTest, SendsWithoutRecipientCompleteBeforeReturning) {
  auto manager = Create(true, "Producer 1");
  ASSERT_TRUE(manager->PublishEvent("Ev"));
  RecordSent(*manager);
  // A value no send here returns, so that the 0 expected below proves the call wrote it.
  TQvSEHandle handle = 99;
  // Nobody monitors the event.
  ASSERT_TRUE(manager->BroadcastEvent("Ev", "data", handle));
  EXPECT_EQ(handle, 0u);
  // A target that is not registered is dropped as dead.
  handle = 99;
  ASSERT_TRUE(manager->SendEvent(77, "Ev", "data", handle));
  EXPECT_EQ(handle, 0u);
  // Nothing has been pumped since RecordSent, so both notices must have come from within the send
  // calls themselves.
  ASSERT_EQ(sent_.size(), 2u);
  for (const SentCall& call : sent_) {
    EXPECT_EQ(call.sendHandle, 0u);
    EXPECT_EQ(call.eventHandle, 1u);
    EXPECT_EQ(call.eventName, "Ev");
  }
  EXPECT_EQ(manager->LastError(), 0);
  EXPECT_TRUE(qvtest::RegistryView(ns_).Queue().empty());
}

// Monitoring an event is enough to be allowed to send it, even for a subject that is not a
// producer, and the sender is not left out of its own broadcast.
TEST_F(ManagerTest, AMonitoringListenerMaySendAndReceivesItsOwnBroadcast) {
  auto listener = Create(false, "Listener 1");
  ASSERT_TRUE(listener->MonitorEvent("Ev"));
  RecordSent(*listener);
  std::vector<std::string> received;
  listener->SetOnEventReceived([&](Manager&, TQvSEHandle producer, const std::string& producerName, TQvSEHandle event,
                                   const std::string& eventName, const std::string& data) {
    received.push_back(std::to_string(producer) + "|" + producerName + "|" + std::to_string(event) + "|" + eventName +
                       "|" + data);
  });
  TQvSEHandle handle = 0;
  ASSERT_TRUE(listener->BroadcastEvent("Ev", "to myself", handle));
  // Unlike a send without recipients, this one has an entry waiting for delivery, so its handle is
  // not 0 and OnEventSent comes only while pumping.
  EXPECT_NE(handle, 0u);
  ASSERT_TRUE(PumpUntil([&] { return !sent_.empty(); }));
  EXPECT_EQ(received, std::vector<std::string>{"1|Listener 1|1|Ev|to myself"});
  EXPECT_EQ(sent_[0].sendHandle, handle);
  EXPECT_TRUE(qvtest::RegistryView(ns_).Queue().empty());
}

// A callback that raises after deferring its take is reported, and its take stays
// deferred: the sender learns "sent" only once the entry is taken.
TEST_F(ManagerTest, ACallbackThatDefersAndRaisesIsReportedAndItsTakeStaysDeferred) {
  // Collects what the application exception handler is given. The handler is process-wide, so the
  // destructor must clear it or later tests would call into a dead object. Declared before the
  // managers, it is destroyed after them.
  struct Reports {
    Reports() {
      win32::SetApplicationExceptionHandler([this](const std::exception& error) { what.push_back(error.what()); });
    }
    ~Reports() { win32::SetApplicationExceptionHandler({}); }
    std::vector<std::string> what;
  } reports;
  auto producer = Create(true, "Producer");
  auto listener = Create(false, "Listener");
  ASSERT_TRUE(producer->PublishEvent("Ev"));
  ASSERT_TRUE(listener->MonitorEvent("Ev"));
  RecordSent(*producer);
  listener->SetOnEventReceived(
      [](Manager& self, TQvSEHandle, const std::string&, TQvSEHandle, const std::string&, const std::string&) {
        self.DeferTake();
        throw rtl::Exception("callback failed");
      });
  TQvSEHandle handle = 0;
  ASSERT_TRUE(producer->BroadcastEvent("Ev", "d", handle));
  ASSERT_TRUE(PumpUntil([&] { return !reports.what.empty(); }));
  EXPECT_EQ(reports.what, std::vector<std::string>{"callback failed"});
  // The deferral made before the throw must survive it: the entry is still queued and the producer
  // has heard nothing, although the callback is over.
  EXPECT_EQ(listener->DeferredCount(), 1u);
  EXPECT_EQ(qvtest::RegistryView(ns_).Queue().size(), 1u);
  EXPECT_TRUE(sent_.empty());
  // The deferred take is named by the handle the producer's send returned. The sender learns of it
  // through a message, hence the pumping that follows.
  listener->TakeDeferred(handle);
  ASSERT_TRUE(PumpUntil([&] { return !sent_.empty(); }));
  EXPECT_EQ(sent_[0].sendHandle, handle);
  EXPECT_EQ(listener->DeferredCount(), 0u);
}

TEST_F(ManagerTest, ListsTheSubjectsOwnEventsInHandleOrder) {
  auto manager = Create(true, "Producer 1");
  auto other = Create(true, "Producer 2");
  ASSERT_TRUE(other->PublishEvent("Theirs"));
  for (const char* name : {"Zeta", "Alpha"}) ASSERT_TRUE(manager->PublishEvent(name));
  ASSERT_TRUE(manager->MonitorEvent("Beta"));
  // Names match without regard to case, so this finds "Zeta" and adds neither an event nor a
  // monitored mapping.
  ASSERT_TRUE(manager->MonitorEvent("zeta"));  // already published: stays a producer mapping
  rtl::TStringList names;
  ASSERT_TRUE(manager->GetPublishedEvents(names));
  EXPECT_EQ(names.CommaText(), "Zeta,Alpha");
  ASSERT_TRUE(manager->GetMonitoredEvents(names));
  EXPECT_EQ(names.CommaText(), "Beta");
  ASSERT_TRUE(manager->GetEvents(names));
  // Events were created as Theirs 1, Zeta 2, Alpha 3 and Beta 4. Alphabetical order would put
  // Alpha first.
  EXPECT_EQ(names.CommaText(), "Theirs,Zeta,Alpha,Beta");
  ASSERT_TRUE(manager->UnpublishEvent("ALPHA"));
  ASSERT_TRUE(manager->GetPublishedEvents(names));
  EXPECT_EQ(names.CommaText(), "Zeta");
}

TEST_F(ManagerTest, NotificationCallbacksWriteTheInterestMask) {
  auto manager = Create(false, "Listener 1");
  qvtest::RegistryView registry(ns_);
  // The bodies are empty because the mask depends on whether a callback is set, not on what it
  // does.
  const TQvSEManagerEventChangeNotify change = [](Manager&, TQvSEHandle, const std::string&, TQvSEHandle,
                                                  const std::string&) {};
  const TQvSEManagerSubjectNotify subject = [](Manager&, TQvSEHandle, const std::string&, bool) {};
  struct Step {
    std::function<void()> set;
    int32_t interest;
  };
  // The steps build on each other, so their order matters. Each callback owns one bit, 1, 2, 4, 8,
  // 16 and 32 as they are set, adding up to 63; clearing monitored gives 63 - 2 = 61, and clearing
  // registered 61 - 16 = 45.
  const std::vector<Step> steps = {
      {[&] { manager->SetOnEventIgnored(change); }, 1},
      {[&] { manager->SetOnEventMonitored(change); }, 3},
      {[&] { manager->SetOnEventPublished(change); }, 7},
      {[&] { manager->SetOnEventUnpublished(change); }, 15},
      {[&] { manager->SetOnSubjectRegistered(subject); }, 31},
      {[&] { manager->SetOnSubjectUnregistered(subject); }, 63},
      {[&] { manager->SetOnEventMonitored(nullptr); }, 61},
      {[&] { manager->SetOnSubjectRegistered(nullptr); }, 45},
      // Neither of these asks for registry changes.
      {[&] {
         manager->SetOnEventReceived(
             [](Manager&, TQvSEHandle, const std::string&, TQvSEHandle, const std::string&, const std::string&) {});
       },
       45},
      {[&] { manager->SetOnEventSent([](Manager&, TQvSEHandle, TQvSEHandle, const std::string&) {}); }, 45},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].set();
    EXPECT_EQ(manager->InterestMask(), steps[i].interest) << "step " << i;
    // The mask must also reach the shared registry, where it is read here independently of the
    // manager.
    EXPECT_EQ(registry.Interest(manager->SubjectHandle()), steps[i].interest) << "step " << i;
  }
}

TEST_F(ManagerTest, AFullQueueIsReportedWithTheQueuesErrorAndQueuesNothing) {
  auto producer = Create(true, "Producer 1");
  auto listener = Create(false, "Listener 1");  // never dispatches, so its entries stay
  ASSERT_TRUE(producer->PublishEvent("Ev"));
  ASSERT_TRUE(listener->MonitorEvent("Ev"));
  // The largest data that is still kept inline, so each entry takes much room and the queue fills
  // after few sends.
  const std::string inline1024(TQvSharedEventManager::kMaxInlineData, 'x');
  TQvSEHandle handle = 0;
  // Counts successful broadcasts; the one that fails ends the loop uncounted. The bound of 200
  // ends the test with a failure if the queue never reports itself full.
  int queued = 0;
  while (producer->BroadcastEvent("Ev", inline1024, handle) && queued < 200) ++queued;
  ASSERT_LT(queued, 200);
  EXPECT_GT(queued, 50);
  EXPECT_EQ(producer->LastError(), qvseErrQueueFull);
  EXPECT_EQ(producer->LastErrorMessage(), "Event queue " + ns_ + "/EventQueue is full.");
  // The earlier successes left a real handle in this variable, so the failing call must have reset
  // it.
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(qvtest::RegistryView(ns_).Queue().size(), static_cast<size_t>(queued));
}

// A pass takes the events it delivered once a round finds nothing new: an event sent
// while the listener was in a callback is delivered before the earlier one is taken, so
// that one hold takes both. A queue nearly full is made room in at once instead.
struct TakeCase {
  const char* name;
  bool nearlyFull;
};

class ManagerTakeTest : public ManagerTest, public testing::WithParamInterface<TakeCase> {};

// The listener's callback for "1" sends "2", then the callback for "2" looks whether the entry of
// "1" still names the listener. With room it does, as both are taken later; nearly full, "1" was
// taken before "2" was delivered.
TEST_P(ManagerTakeTest, EventsThatKeepComingAreTakenTogetherUnlessTheQueueIsNearlyFull) {
  auto producer = Create(true, "Producer");
  auto listener = Create(false, "Listener");
  ASSERT_TRUE(producer->PublishEvent("Tick"));
  ASSERT_TRUE(listener->MonitorEvent("Tick"));
  // Entries for a subject that lives on and never takes them, until little room is left.
  std::optional<qvtest::Registry> registry;
  if (GetParam().nearlyFull) {
    // The registry is declared outside this block, so "Holder" stays registered to the end of the
    // test and its entries are not dropped as those of a dead subject.
    registry.emplace(ns_);
    const TQvSEHandle holder = registry->Register("Holder");
    const TQvSEHandle tick = registry->events.GetEventHandle("Tick");
    const std::string payload(1000, 'p');
    TQvSEHandle entry = 0;
    // The queue's text is measured again before each entry, and filling stops at the first entry
    // that leaves less than kNearlyFullRoom bytes free.
    while (qvtest::BlockText(ns_ + "/EventQueue", TQvSEEventQueue::kMaxSize).size() +
               TQvSEEventQueue::kNearlyFullRoom <=
           TQvSEEventQueue::kMaxSize)
      ASSERT_TRUE(registry->queue.AddEntry(tick, producer->SubjectHandle(), payload, 1000, qvtest::Handles({holder}), 0,
                                           entry));
  }
  RecordSent(*producer);
  TQvSEHandle first = 0, second = 0;
  // Empty until "2" is delivered, which is what the pump below waits for; afterwards it holds the
  // answer.
  std::optional<bool> firstListedAtSecond;
  listener->SetOnEventReceived(
      [&](Manager&, TQvSEHandle, const std::string&, TQvSEHandle, const std::string&, const std::string& data) {
        if (data == "1") {
          ASSERT_TRUE(producer->BroadcastEvent("Tick", "2", second));
          return;
        }
        // Set before the search, so an entry that has left the queue altogether counts as taken,
        // like one that no longer lists this listener.
        firstListedAtSecond = false;
        for (const qvtest::QueueEntryView& entry : qvtest::RegistryView(ns_).Queue())
          if (entry.Handle == first)
            firstListedAtSecond = std::ranges::count(entry.Listeners, listener->SubjectHandle()) > 0;
      });
  ASSERT_TRUE(producer->BroadcastEvent("Tick", "1", first));
  ASSERT_TRUE(PumpUntil([&] { return firstListedAtSecond.has_value(); }));
  EXPECT_EQ(*firstListedAtSecond, !GetParam().nearlyFull);
  ASSERT_TRUE(PumpUntil([&] { return sent_.size() == 2; })) << "both are taken in the end";
  // Taking both in one hold must not change the order of the notices: the sender hears of "1"
  // before "2" in either case.
  EXPECT_EQ(sent_[0].sendHandle, first);
  EXPECT_EQ(sent_[1].sendHandle, second);
}

INSTANTIATE_TEST_SUITE_P(Queues, ManagerTakeTest,
                         testing::Values(TakeCase{"WithRoom", false}, TakeCase{"NearlyFull", true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qv

// Components read from a stored form, as a window holds them: the order in which a
// stored producer and listener register and publish, seen from another process, the
// handlers bound by name, and the form written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/ComponentsTestSupport.h"
#include "event_service/ManagerTestSupport.h"
#include "platform/vcl/FormStreaming.h"
#include "qvsharedevents/QvRegisterComponents.h"
#include "qvsharedevents/QvSharedEvents.h"
#include "qvsharedevents/QvSharedMemoryComp.h"

namespace qv {
namespace {

using qvtest::PumpUntil;

// A window's root: the methods its stored form binds the components' events to, each
// logging what it was called with.
class TComponentsTestForm : public vcl::TComponent {
public:
  // Fills the handler table that Handlers() hands out. Each entry pairs the name written in the
  // stored form with the event's type name and a closure. The names have to match the text in
  // StoredForm: "OnError = SharedEventError" refers to the first entry here.
  explicit TComponentsTestForm(vcl::TComponent* owner = nullptr) : vcl::TComponent(owner) {
    handlers_.Add(
        "SharedEventError", "TQvSharedEventErrorEvent",
        TQvSharedEventErrorEvent([this](vcl::TComponent& sender, TQvSharedEventError error, std::string message) {
          Log(sender, "error " + std::to_string(error) + " " + message);
        }));
    // Makes one closure per kind of registration notice. It copies `what`, because the argument is
    // a temporary string that is gone long before the event arrives.
    const auto registration = [this](const std::string& what) {
      return [this, what](vcl::TComponent& sender, TQvSEHandle, const std::string& name) {
        Log(sender, what + " '" + name + "'");
      };
    };
    handlers_.Add("UpdateListeners", "TQvSESubjectRegistrationNotify",
                  TQvSESubjectRegistrationNotify(registration("listeners")));
    handlers_.Add("UpdateProducers", "TQvSESubjectRegistrationNotify",
                  TQvSESubjectRegistrationNotify(registration("producers")));
    handlers_.Add("UpdateEvents", "TQvSEEventChangeProducerNotify",
                  TQvSEEventChangeProducerNotify(
                      [this](vcl::TComponent& sender, TQvSEHandle, const std::string& name, TQvSEHandle,
                             const std::string& event) { Log(sender, "events '" + name + "' " + event); }));
    handlers_.Add("QvSharedEventProducer1EventSent", "TQvSEEventSentNotify",
                  TQvSEEventSentNotify([this](vcl::TComponent& sender, TQvSEHandle handle, const std::string& event) {
                    // The handle differs from run to run, so the log keeps just whether it was
                    // non-zero ("some") or zero ("none"), which lets the tests compare whole
                    // lines.
                    Log(sender, "sent " + std::string(handle ? "some" : "none") + " " + event);
                  }));
    handlers_.Add("QvSharedEventListener1EventReceived", "TQvSEEventReceivedNotify",
                  TQvSEEventReceivedNotify([this](vcl::TComponent& sender, TQvSEHandle, const std::string& producerName,
                                                  const std::string& event, const std::string& data) {
                    Log(sender, "received '" + producerName + "' " + event + " " + data);
                  }));
  }
  // The child components go while log and handlers_ still exist. Left to the base class
  // destructor, their destruction would come after these members are gone, and the closures write
  // to log through `this`.
  ~TComponentsTestForm() override { DestroyComponents(); }

  std::string ClassName() const override { return "TComponentsTestForm"; }
  const vcl::THandlerTable* Handlers() const override { return &handlers_; }

  std::vector<std::string> log;

private:
  // Starts the line with the sender's name, since one method can serve two components: the stored
  // form binds SharedEventError to both the producer and the listener.
  void Log(vcl::TComponent& sender, const std::string& what) { log.push_back(sender.Name() + " " + what); }

  vcl::THandlerTable handlers_;
};

// Returns a copy of `text` with each occurrence of `from` replaced, or the text unchanged when
// there is none. `from` must not be empty, as an empty string is found at any position and the
// search would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // Goes on behind the inserted text, so a replacement that contains `from` is not replaced again:
  // "aa" with "a" to "ab" becomes "aba", then "abab", and stops.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Builds the stored text for both subjects and a memory component. The order of its properties
// matters: namespace and most handlers come before Active, the event lists after it, so each
// subject registers first and then adds its names one by one. The text is also compared with what
// the form writes back, so its indentation and property order must match the writer's.
std::string StoredForm(const std::string& nameSpace, const std::string& blockName) {
  const std::string text = R"(object Form1: TComponentsTestForm
  object QvSharedEventProducer1: TQvSharedEventProducer
    Namespace = '$NS'
    OnError = SharedEventError
    OnListenerRegistered = UpdateListeners
    OnListenerUnregistered = UpdateListeners
    OnEventPublished = UpdateEvents
    OnProducerRegistered = UpdateProducers
    OnEventUnpublished = UpdateEvents
    OnProducerUnregistered = UpdateProducers
    Active = True
    PublishedEvents.Strings = (
      'Hello'
      'Shutdown')
    OnEventSent = QvSharedEventProducer1EventSent
  end
  object QvSharedEventListener1: TQvSharedEventListener
    Namespace = '$NS'
    OnError = SharedEventError
    Active = True
    MonitoredEvents.Strings = (
      'Hello'
      'Shutdown')
    OnEventReceived = QvSharedEventListener1EventReceived
  end
  object QvSharedMemoryComp1: TQvSharedMemoryComp
    Access = accNone
    Acquired = False
    InitialSize = 0
    IsResizable = True
    MaxSize = 1024
    Modified = False
    SharedMemoryName = '$BLOCK'
    Size = 0
    Timeout = 5000
    WasCreated = False
    Active = False
  end
end
)";
  // $NS stands in the text twice, and both places get the same name, which puts producer and
  // listener in one namespace where they can find each other.
  return Replaced(Replaced(text, "$NS", nameSpace), "$BLOCK", blockName);
}

class StoredFormTest : public testing::Test {
protected:
  // The component classes have to be registered before a form is read, because the stored text
  // refers to them by class name.
  void SetUp() override { RegisterQvComponents(); }

  const std::string ns_ = qvtest::UniqueName("Qv/Test/Components/Form/");
  const std::string block_ = qvtest::UniqueName("Qv/Test/Components/Form/InstanceNumber/");
};

TEST_F(StoredFormTest, AStoredProducerAndListenerRegisterAndPublishInStoredOrder) {
  // The observing process joins the namespace as a listener before the form is read. Joining
  // later, it would miss the registrations that the test is about.
  qvtest::ManagerPeer observer(ns_, false, "Observer");
  for (const char* callback : {"registered", "published", "monitored"})
    ASSERT_EQ(observer.Command(std::string("set ") + callback + " on"), "ok");

  TComponentsTestForm form;
  const std::string stored = StoredForm(ns_, block_);
  vcl::ReadComponent(form, stored);
  // The cast to a reference throws std::bad_cast if the reader created another class under this
  // name, so the test cannot go on with the wrong type.
  auto& producer = dynamic_cast<TQvSharedEventProducer&>(*form.FindComponent("QvSharedEventProducer1"));
  auto& listener = dynamic_cast<TQvSharedEventListener&>(*form.FindComponent("QvSharedEventListener1"));
  ASSERT_TRUE(producer.Active());
  ASSERT_TRUE(listener.Active());

  std::vector<std::string> seen;
  // Six lines are due: one registration and two event names for each of the two subjects.
  for (int i = 0; i < 6; ++i) {
    // An empty prefix takes the next line of whatever kind. If none comes, "none" takes its place
    // and the comparison below shows "none none" at that position.
    const std::vector<std::string> fields = qvtest::SplitFields(observer.Next("").value_or("none"));
    // Drops the handles, which are not known beforehand. A registration has four fields, the last
    // telling the role, so "registered|7||1" becomes "registered producer". A change of an event
    // ends with the event's name, so "published|7||1|Hello" becomes "published Hello".
    seen.push_back(fields.size() == 4 ? fields[0] + (fields[3] == "1" ? " producer" : " listener")
                                      : fields[0] + " " + fields.back());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"registered producer", "published Hello", "published Shutdown",
                                            "registered listener", "monitored Hello", "monitored Shutdown"}));

  // The bound handlers: the producer hears of the listener; a broadcast reaches the
  // listener and comes back acknowledged.
  ASSERT_TRUE(PumpUntil([&] {
    // The notice arrives as a message, so the test has to pump for it. The name between the quotes
    // is empty because the stored form sets no public name.
    return std::find(form.log.begin(), form.log.end(), "QvSharedEventProducer1 listeners ''") != form.log.end();
  }));
  ASSERT_NE(producer.BroadcastEvent("Hello", "from the form"), 0u);
  // back() needs a log that is not empty, which the wait above has made sure of. The
  // acknowledgment comes last, so the listener's line is in the log by then.
  ASSERT_TRUE(PumpUntil([&] { return form.log.back() == "QvSharedEventProducer1 sent some Hello"; }));
  // The exact comparison also shows what is not reported: the observer, which was registered
  // before the producer, and the producer's own registration and publications.
  EXPECT_EQ(form.log, (std::vector<std::string>{"QvSharedEventProducer1 listeners ''",
                                                "QvSharedEventListener1 received '' Hello from the form",
                                                "QvSharedEventProducer1 sent some Hello"}));

  // Both subjects are active and have exchanged an event by now, and still the form writes the
  // very text it was read from.
  EXPECT_EQ(vcl::WriteComponent(form), stored);
}

// The stored lists are kept as the components' configuration, so renaming the subjects
// (which registers them anew) publishes and monitors them again.
TEST_F(StoredFormTest, RenamedStoredSubjectsRegisterTheirStoredEventsAgain) {
  TComponentsTestForm form;
  vcl::ReadComponent(form, StoredForm(ns_, block_));
  auto& producer = dynamic_cast<TQvSharedEventProducer&>(*form.FindComponent("QvSharedEventProducer1"));
  auto& listener = dynamic_cast<TQvSharedEventListener&>(*form.FindComponent("QvSharedEventListener1"));

  // The observer starts after the form has been read, so the first registrations are not among its
  // lines. It does not ask for unregistrations either, so the six lines below are just those of
  // the new registrations.
  qvtest::ManagerPeer observer(ns_, false, "Observer");
  for (const char* callback : {"registered", "published", "monitored"})
    ASSERT_EQ(observer.Command(std::string("set ") + callback + " on"), "ok");
  producer.SetPublicName("Producer 1");
  listener.SetPublicName("Listener 1");

  std::vector<std::string> seen;
  for (int i = 0; i < 6; ++i) {
    const std::vector<std::string> fields = qvtest::SplitFields(observer.Next("").value_or("none"));
    // Here the name matters and not the role: "registered|9|Producer 1|1" becomes "registered
    // Producer 1".
    seen.push_back(fields.size() == 4 ? fields[0] + " " + fields[2] : fields[0] + " " + fields.back());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"registered Producer 1", "published Hello", "published Shutdown",
                                            "registered Listener 1", "monitored Hello", "monitored Shutdown"}));
  rtl::TStringList expected;
  expected.SetCommaText("Hello,Shutdown");
  // Equals takes order into account, so the lists must come back in the order in which they were
  // stored.
  EXPECT_TRUE(producer.PublishedEvents().Equals(expected));
  EXPECT_TRUE(listener.MonitoredEvents().Equals(expected));
}

TEST_F(StoredFormTest, AStoredSharedMemoryComponentOpensWithItsAccessAfterItsConfiguration) {
  TComponentsTestForm form;
  std::string stored = StoredForm(ns_, block_);
  // The leading blanks and the line end make the pattern match a whole property line. Both
  // subjects store Active as True, so replacing "Active = False" below changes the memory
  // component alone.
  stored = Replaced(stored, "    Access = accNone\n", "    Access = accWrite\n");
  stored = Replaced(stored, "    Active = False\n", "    Active = True\n");
  // The state stored with it is ignored when read.
  stored = Replaced(stored, "    Acquired = False\n", "    Acquired = True\n");
  vcl::ReadComponent(form, stored);
  auto& memory = dynamic_cast<TQvSharedMemoryComp&>(*form.FindComponent("QvSharedMemoryComp1"));
  // Active is the last property stored for this component, so the name, sizes, access and timeout
  // have been set by the time it opens.
  EXPECT_TRUE(memory.Active());
  EXPECT_EQ(memory.Access(), accWrite);
  EXPECT_TRUE(memory.Acquired());
  EXPECT_TRUE(memory.IsResizable());
  // WasCreated is stored as False, so the True seen here comes from opening a block under a fresh
  // name and not from the form.
  EXPECT_TRUE(memory.WasCreated());
  EXPECT_EQ(memory.Timeout(), 5000u);
  EXPECT_EQ(memory.SharedMemoryName(), block_);
}

}  // namespace
}  // namespace qv

// The configured event lists of the producer and listener: what they hold while inactive,
// how assigning or editing them registers the difference while active, and what another
// process sees of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/ComponentsTestSupport.h"
#include "event_service/ManagerTestSupport.h"
#include "qvsharedevents/QvSharedEvents.h"

namespace qv {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using qvtest::AssignLines;
using qvtest::Lines;
using qvtest::ManagerPeer;

using TLines = std::vector<std::string>;

// Counts the change notifications of the backing lists, and can send one of its own.
class CountingProducer : public TQvSharedEventProducer {
public:
  int notifications = 0;
  // Makes the protected notification callable from a test, with a list of the test's choice.
  void NotifyFor(rtl::TStringList& list) { StringListChanged(list); }

protected:
  // Counts first and then passes the call on, so the producer behaves as usual and a notification
  // that raises is counted as well.
  void StringListChanged(rtl::TStringList& sender) override {
    ++notifications;
    TQvSharedEventProducer::StringListChanged(sender);
  }
};

class SubjectListsTest : public testing::Test {
protected:
  // A bare manager in another process that prints every change of the mappings.
  void StartObserver() {
    // Must run before NextChange, NextChanges or ActivateWith, which all read from this process.
    observer_ = std::make_unique<ManagerPeer>(ns_, false, "Observer");
    for (const char* callback : {"published", "unpublished", "monitored", "ignored"})
      ASSERT_EQ(observer_->Command(std::string("set ") + callback + " on"), "ok");
  }
  // The observer's next change as "<verb> <event name>".
  std::string NextChange() {
    const std::optional<std::string> line = observer_->Next("");
    if (!line) return "<none>";
    const std::vector<std::string> fields = qvtest::SplitFields(*line);
    // A change of a mapping has five fields, the event's name last: "published|3|Old|1|Hello"
    // becomes "published Hello". A line of another shape is returned whole, so that it shows up in
    // a failed comparison.
    return fields.size() == 5 ? fields[0] + " " + fields[4] : *line;
  }
  std::vector<std::string> NextChanges(size_t count) {
    std::vector<std::string> changes;
    while (changes.size() < count) changes.push_back(NextChange());
    return changes;
  }
  void ActivateWith(TQvSharedEventProducer& producer, const TLines& events) {
    // Filled before the namespace is set, so the names are published as part of the activation.
    AssignLines(producer.PublishedEvents(), events);
    producer.SetNamespace(ns_);
    ASSERT_TRUE(producer.Active());
    // Takes the first publications out of the observer's lines, so that a test's next line belongs
    // to its own change.
    ASSERT_EQ(NextChanges(events.size()).size(), events.size());
  }

  const std::string ns_ = qvtest::UniqueName("Qv/Test/Components/");
  std::unique_ptr<ManagerPeer> observer_;
};

TEST_F(SubjectListsTest, WhileInactiveTheListKeepsExactlyWhatWasConfigured) {
  CountingProducer producer;
  rtl::TStringList configured;
  // A duplicate, mixed letter case, surrounding blanks and no sorting: none of this may be tidied
  // up while the list is just configuration.
  AssignLines(configured, {"b", "A", "b", " blank "});
  producer.SetPublishedEvents(configured);
  EXPECT_EQ(Lines(producer.PublishedEvents()), (TLines{"b", "A", "b", " blank "}));
  EXPECT_EQ(producer.notifications, 0);  // filled with its notification off

  // Source and target are the same list here, so it must not be emptied before it has been read.
  producer.SetPublishedEvents(producer.PublishedEvents());
  EXPECT_EQ(Lines(producer.PublishedEvents()), (TLines{"b", "A", "b", " blank "}));
  EXPECT_EQ(producer.notifications, 0);

  // Removes the first "b" and leaves the second, as the list keeps duplicates while inactive.
  producer.PublishedEvents().Delete(0);  // an edit only changes the configuration
  EXPECT_EQ(producer.notifications, 1);
  EXPECT_EQ(Lines(producer.PublishedEvents()), (TLines{"A", "b", " blank "}));
  EXPECT_FALSE(producer.Active());
}

TEST_F(SubjectListsTest, AssigningNamesThatDifferOnlyInLetterCaseChangesNothing) {
  StartObserver();
  TQvSharedEventProducer producer;
  ActivateWith(producer, {"Hello", "Shutdown"});
  rtl::TStringList shouted;
  // Order and letter case both differ from what is published, and neither counts as a difference.
  AssignLines(shouted, {"SHUTDOWN", "hello"});
  producer.SetPublishedEvents(shouted);
  // Proves that nothing happened without waiting for a timeout: had the assignment changed
  // anything, that line would come before the marker's.
  ASSERT_TRUE(producer.PublishEvent("Marker"));
  EXPECT_EQ(NextChange(), "published Marker");  // nothing came before it
  // The names keep the spelling and order in which they were first published.
  EXPECT_EQ(Lines(producer.PublishedEvents()), (TLines{"Hello", "Shutdown", "Marker"}));
}

TEST_F(SubjectListsTest, AssigningPublishesWhatIsNewThenUnpublishesWhatIsGoneInListOrder) {
  StartObserver();
  TQvSharedEventProducer producer;
  ActivateWith(producer, {"A", "B", "C"});
  rtl::TStringList next;
  // B is in both lists and stays untouched. Z and Y are new, A and C are gone, which makes four
  // changes.
  AssignLines(next, {"Z", "B", "Y"});
  producer.SetPublishedEvents(next);
  EXPECT_EQ(NextChanges(4), (TLines{"published Z", "published Y", "unpublished A", "unpublished C"}));
  // Not the assigned order Z, B, Y: B has been published all along, and the new names follow it.
  EXPECT_EQ(Lines(producer.PublishedEvents()), (TLines{"B", "Z", "Y"}));  // the registry's order
}

// One row: an edit of the list {"Hello", "Shutdown"} and its effect inside and outside the
// process.
struct EditCase {
  const char* what;
  std::function<void(rtl::TStrings&)> edit;
  TLines changes;  // what another process sees, in order
  TLines after;    // the list read back
};

class SubjectListEditTest : public SubjectListsTest, public testing::WithParamInterface<EditCase> {};

TEST_P(SubjectListEditTest, EditingTheReturnedListRegistersTheDifferenceAtOnce) {
  StartObserver();
  TQvSharedEventProducer producer;
  ActivateWith(producer, {"Hello", "Shutdown"});
  // The edit goes straight to the list that the property returns, with no assignment back to the
  // producer.
  GetParam().edit(producer.PublishedEvents());
  EXPECT_EQ(NextChanges(GetParam().changes.size()), GetParam().changes);
  ASSERT_TRUE(producer.PublishEvent("Marker"));
  EXPECT_EQ(NextChange(), "published Marker");
  TLines after = GetParam().after;
  // Marker was published last, so it is expected at the end of whatever the edit has left.
  after.push_back("Marker");
  EXPECT_EQ(Lines(producer.PublishedEvents()), after);
}

// New names are published before old ones are withdrawn, as in Replace. The last row sets the
// whole text in one change: Shutdown is in both lists, so it must not be seen leaving and coming
// back.
INSTANTIATE_TEST_SUITE_P(
    Edits, SubjectListEditTest,
    testing::Values(
        EditCase{"Add", [](rtl::TStrings& l) { l.Add("Extra"); }, {"published Extra"}, {"Hello", "Shutdown", "Extra"}},
        EditCase{"Delete", [](rtl::TStrings& l) { l.Delete(0); }, {"unpublished Hello"}, {"Shutdown"}},
        EditCase{"Replace",
                 [](rtl::TStrings& l) { l.SetStrings(1, "Other"); },
                 {"published Other", "unpublished Shutdown"},
                 {"Hello", "Other"}},
        EditCase{"Clear", [](rtl::TStrings& l) { l.Clear(); }, {"unpublished Hello", "unpublished Shutdown"}, {}},
        EditCase{"AssignAsOneChange",
                 [](rtl::TStrings& l) { l.SetCommaText("Shutdown,New"); },
                 {"published New", "unpublished Hello"},
                 {"Shutdown", "New"}}),
    [](const testing::TestParamInfo<EditCase>& row) { return std::string(row.param.what); });

TEST_F(SubjectListsTest, AListenerMonitorsWhatItsListGainsAndIgnoresWhatItLoses) {
  StartObserver();
  TQvSharedEventListener listener;
  AssignLines(listener.MonitoredEvents(), {"Hello", "Shutdown"});
  listener.SetNamespace(ns_);
  EXPECT_EQ(NextChanges(2), (TLines{"monitored Hello", "monitored Shutdown"}));
  // Index 1 is Shutdown. An edit of the list withdraws the name just as a call of IgnoreEvent
  // does.
  listener.MonitoredEvents().Delete(1);
  EXPECT_EQ(NextChange(), "ignored Shutdown");
  listener.MonitoredEvents().Add("Later");
  EXPECT_EQ(NextChange(), "monitored Later");
  // The opposite direction: a direct call changes what the list holds when it is next read, so
  // that Later alone remains.
  ASSERT_TRUE(listener.IgnoreEvent("Hello"));
  EXPECT_EQ(NextChange(), "ignored Hello");
  EXPECT_EQ(Lines(listener.MonitoredEvents()), TLines{"Later"});
}

TEST_F(SubjectListsTest, ANotificationForAForeignListIsAnInternalError) {
  CountingProducer producer;
  // This list belongs to no component, so the producer cannot tell which role it stands for and
  // raises instead of registering anything.
  rtl::TStringList foreign;
  EXPECT_THAT([&] { producer.NotifyFor(foreign); },
              ThrowsMessage<rtl::Exception>(
                  StrEq("Internal error in TCustomQvSharedEventSubject.StringListChanged: invalid list")));
}

}  // namespace
}  // namespace qv

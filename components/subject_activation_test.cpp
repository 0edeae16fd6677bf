// Activation of the subject components: by namespace, by renaming, while loading and in
// design mode; what other processes see of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

using qvtest::ComponentLog;
using qvtest::Lines;
using qvtest::ManagerPeer;

class SubjectActivationTest : public testing::Test {
protected:
  // A bare manager in another process that prints registrations and publications.
  std::unique_ptr<ManagerPeer> Observer() {
    // The observer joins as a listener, so it does not show up among the producers that a test
    // lists.
    auto observer = std::make_unique<ManagerPeer>(ns_, false, "Observer");
    // EXPECT is used because the function returns a value, and the ASSERT macros can only leave a
    // function that returns void.
    for (const char* callback : {"registered", "unregistered", "published", "unpublished"})
      EXPECT_EQ(observer->Command(std::string("set ") + callback + " on"), "ok");
    return observer;
  }

  const std::string ns_ = qvtest::UniqueName("Qv/Test/Components/");
};

// One row of the table below: a namespace value and the state a subject must be in after it has
// been assigned.
struct NamespaceCase {
  const char* what;
  const char* value;  // "*" stands for a fresh namespace name
  bool active;
  size_t errors;  // OnError calls, each with code 6
};

class SubjectNamespaceTest : public SubjectActivationTest, public testing::WithParamInterface<NamespaceCase> {};

TEST_P(SubjectNamespaceTest, DecidesWhetherTheSubjectIsActive) {
  const NamespaceCase& c = GetParam();
  TQvSharedEventListener listener;
  ComponentLog log;
  // Attached before the first namespace is set, so an error of the preparing activation would also
  // show up in the comparison of the log.
  log.AttachError(listener);
  // An active subject first, so that the case's value also has to deactivate it.
  listener.SetNamespace(qvtest::UniqueName("Qv/Test/Components/Before/"));
  ASSERT_TRUE(listener.Active());

  const std::string value = std::string(c.value) == "*" ? ns_ : c.value;
  listener.SetNamespace(value);
  // The value is kept as given even when activation fails, so the blanks and the tab come back
  // untrimmed.
  EXPECT_EQ(listener.Namespace(), value);
  EXPECT_EQ(listener.Active(), c.active);
  // Builds a vector of c.errors equal lines: none for the first two cases, two for the blanks.
  EXPECT_EQ(log.Lines(), std::vector<std::string>(c.errors, "error|6|Namespace is not set."));
  EXPECT_EQ(listener.LastError(), c.errors ? 6 : 0);
  // The namespace is fresh, so an active listener finds just itself in the list, and an inactive
  // one finds nothing.
  EXPECT_EQ(Lines(listener.Listeners()).size(), c.active ? 1u : 0u);
}

// The row's text becomes part of the test's name, where gtest accepts letters and digits, hence
// names without blanks.
INSTANTIATE_TEST_SUITE_P(Values, SubjectNamespaceTest,
                         testing::Values(NamespaceCase{"NonEmptyActivates", "*", true, 0},
                                         NamespaceCase{"EmptyDeactivates", "", false, 0},
                                         // The failing step reports, then the failed activation.
                                         NamespaceCase{"BlanksFailTwiceWithCode6", "  \t ", false, 2}),
                         [](const testing::TestParamInfo<NamespaceCase>& row) { return std::string(row.param.what); });

TEST_F(SubjectActivationTest, RenamingAnActiveSubjectReRegistersItAndRepublishesWhatTheListHolds) {
  auto observer = Observer();
  TQvSharedEventProducer producer;
  // The names are put in while the producer is inactive. They are published when the namespace
  // activates it, after its registration.
  qvtest::AssignLines(producer.PublishedEvents(), {"Hello", "Shutdown"});
  producer.SetPublicName("Old");
  producer.SetNamespace(ns_);
  ASSERT_TRUE(producer.Active());
  // If no line comes, the empty text does not split into four fields, so the check below ends the
  // test before the fields are read.
  const std::vector<std::string> first = qvtest::SplitFields(observer->Next("registered|").value_or(""));
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[2], "Old");
  const std::string oldHandle = first[1];
  // The fourth field is the event's handle. Hello gets 1 and Shutdown 2 in this fresh namespace,
  // and Late gets 3 further down.
  EXPECT_EQ(observer->Next("published|"), "published|" + oldHandle + "|Old|1|Hello");
  EXPECT_EQ(observer->Next("published|"), "published|" + oldHandle + "|Old|2|Shutdown");

  // Published after the list was last read: the list does not hold it.
  EXPECT_EQ(Lines(producer.PublishedEvents()), (std::vector<std::string>{"Hello", "Shutdown"}));
  ASSERT_TRUE(producer.PublishEvent("Late"));
  ASSERT_EQ(observer->Next("published|"), "published|" + oldHandle + "|Old|3|Late");

  // Renaming leaves the namespace and joins it again: the old handle is unregistered first, then a
  // new one appears, and the names in the list are published under it.
  producer.SetPublicName("New");
  EXPECT_TRUE(producer.Active());
  EXPECT_EQ(observer->Next("unregistered|"), "unregistered|" + oldHandle + "|Old|1");
  const std::vector<std::string> second = qvtest::SplitFields(observer->Next("registered|").value_or(""));
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[2], "New");
  EXPECT_NE(second[1], oldHandle);
  EXPECT_EQ(observer->Next("published|"), "published|" + second[1] + "|New|1|Hello");
  EXPECT_EQ(observer->Next("published|"), "published|" + second[1] + "|New|2|Shutdown");
  ASSERT_TRUE(producer.PublishEvent("Marker"));
  // Marker gets 4, as Hello and Shutdown kept 1 and 2 and Late had used 3. That it follows
  // Shutdown directly proves that Late was not published again.
  EXPECT_EQ(observer->Next("published|"), "published|" + second[1] + "|New|4|Marker");
  EXPECT_EQ(Lines(producer.PublishedEvents()), (std::vector<std::string>{"Hello", "Shutdown", "Marker"}));
  EXPECT_EQ(Lines(producer.Producers()), std::vector<std::string>{"New"});
}

TEST_F(SubjectActivationTest, RenamingAnInactiveSubjectLeavesItInactive) {
  TQvSharedEventListener listener;
  listener.SetPublicName("Listener 1");
  EXPECT_FALSE(listener.Active());
  EXPECT_EQ(listener.PublicName(), "Listener 1");
}

TEST_F(SubjectActivationTest, DestroyingAnActiveSubjectIsSeenAsItsUnregistration) {
  auto observer = Observer();
  auto listener = std::make_unique<TQvSharedEventListener>();
  listener->SetPublicName("Going");
  listener->SetNamespace(ns_);
  const std::vector<std::string> registered = qvtest::SplitFields(observer->Next("registered|").value_or(""));
  ASSERT_EQ(registered.size(), 4u);
  // Destruction alone has to withdraw the registration. The others still learn the name and the
  // role of the subject that has gone, with 0 for a listener.
  listener.reset();
  EXPECT_EQ(observer->Next("unregistered|"), "unregistered|" + registered[1] + "|Going|0");
}

TEST_F(SubjectActivationTest, WhileLoadingTheNamespaceWaitsForActiveWhichOpensAtOnce) {
  auto observer = Observer();
  TQvSharedEventProducer producer;
  // Sets by hand the state that a component is in while a form is being read.
  producer.SetLoading(true);
  producer.SetPublicName("Loaded");
  // Outside loading this call would activate the producer at once. Here it just stores the name,
  // and the producer stays inactive until SetActive.
  producer.SetNamespace(ns_);
  EXPECT_FALSE(producer.Active());
  producer.SetActive(true);
  EXPECT_TRUE(producer.Active());  // not deferred to the end of loading
  const std::vector<std::string> registered = qvtest::SplitFields(observer->Next("registered|").value_or(""));
  ASSERT_EQ(registered.size(), 4u);
  // A stored list read after Active registers its names one by one.
  rtl::TStringList stored;
  qvtest::AssignLines(stored, {"Hello", "Shutdown"});
  producer.SetPublishedEvents(stored);
  EXPECT_EQ(observer->Next("published|"), "published|" + registered[1] + "|Loaded|1|Hello");
  EXPECT_EQ(observer->Next("published|"), "published|" + registered[1] + "|Loaded|2|Shutdown");
  producer.Loaded();
  EXPECT_FALSE(producer.IsLoading());
}

TEST_F(SubjectActivationTest, InDesignModeActiveIsOnlyAFlagAndErrorsRaise) {
  TQvSharedEventProducer producer;
  ComponentLog log;
  log.AttachError(producer);
  // Design mode has to be set before the namespace, or the producer would really register.
  producer.SetDesigning(true);
  producer.SetNamespace(ns_);
  EXPECT_TRUE(producer.Active());
  EXPECT_TRUE(producer.Producers().Count() == 0);  // no manager, no registration
  producer.SetNamespace("");
  EXPECT_FALSE(producer.Active());
  // The namespace is empty at this point, so in design mode the flag can be set without one.
  producer.SetActive(true);
  EXPECT_TRUE(producer.Active());

  EXPECT_THAT([&] { producer.PublishEvent("Hello"); },
              ThrowsMessage<rtl::Exception>(StrEq("Shared event manager is not active")));
  // The error is recorded although it was raised, while the attached OnError handler, as the empty
  // log shows, was not called.
  EXPECT_EQ(producer.LastError(), 7);
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace qv

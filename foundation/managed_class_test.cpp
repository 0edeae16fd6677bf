#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "qvsharedevents/QvManagedClass.h"

namespace qv {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A table-like subclass: its own class name, messages for some codes, and operations that
// end with the error setters as the registry tables do.
class TTestTable : public TQvManagedClass {
public:
  std::string ClassName() const override { return "TTestTable"; }
  // Only code 1 has a text. Its placeholders show whether a message was stored raw or formatted.
  std::string ErrorMessageFor(int32_t code) const override {
    return code == 1 ? "Failed to acquire shared memory %s in %d milliseconds." : "";
  }

  // The setters are protected in the base class; these wrappers let the tests call them and see
  // the returned value.
  bool Fail(int32_t code, const std::string& message) { return SetError(code, message); }
  bool FailFmt(int32_t code, std::string_view format, TQvFormatArgs args) { return SetErrorFmt(code, format, args); }
  bool FailFromCode(int32_t code, TQvFormatArgs args) { return SetErrorFromCode(code, args); }
  bool Succeed() { return ClearError(); }
};

class TestManager : public TTestTable {
public:
  // Differs from the C++ class name, so the expected messages can only match if they are built
  // from this override.
  std::string ClassName() const override { return "TQvSharedEventManager"; }
  // The static type of the source picks the base overload, one for a class reference and one for
  // the interface; both must behave alike.
  bool Forward(const TQvManagedClass& source, bool success) { return ForwardError(source, success); }
  bool Forward(const IQvManagedErrorHandling& source, bool success) { return ForwardError(source, success); }
};

TEST(ManagedConditions, FailedCheckNamesKindConditionRunTimeClassAndMethod) {
  TestManager manager;
  const IQvManagedConditions& conditions = manager;
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { manager.Precondition("CreateSharedTables", false, "not assigned(emCounters)"); },
       "Precondition \"not assigned(emCounters)\" was not satisfied in method "
       "TQvSharedEventManager.CreateSharedTables"},
      {[&] { manager.Postcondition("CreateSharedTables", false, "assigned(emEventQueue)"); },
       "Postcondition \"assigned(emEventQueue)\" was not satisfied in method "
       "TQvSharedEventManager.CreateSharedTables"},
      {[&] { manager.Check("Run", false, "x"); }, "Check \"x\" was not satisfied in method TQvSharedEventManager.Run"},
      {[&] { conditions.CheckCondition("Invariant", "M", false, "a%sb"); },
       "Invariant \"a%sb\" was not satisfied in method TQvSharedEventManager.M"},
      {[] { TTestTable().Check("Get", false, "ok"); }, "Check \"ok\" was not satisfied in method TTestTable.Get"},
      {[] { TQvManagedError().Check("Get", false, "ok"); },
       "Check \"ok\" was not satisfied in method TQvManagedError.Get"},
  };
  for (const auto& c : cases) EXPECT_THAT(c.call, ThrowsMessage<rtl::Exception>(StrEq(c.message)));
}

TEST(ManagedConditions, TrueConditionsDoNothingAndFailuresLeaveTheErrorState) {
  TTestTable table;
  // A recorded error that must survive both the passing checks and the one that raises.
  table.Fail(3, "earlier");
  table.Precondition("M", true, "c");
  table.Postcondition("M", true, "c");
  table.Check("M", true, "c");
  EXPECT_THROW(table.Check("M", false, "c"), rtl::Exception);
  EXPECT_EQ(table.LastError(), 3);
  EXPECT_EQ(table.LastErrorMessage(), "earlier");
}

TEST(ManagedErrorState, SettersReturnFalseAndClearReturnsTrue) {
  TTestTable table;
  EXPECT_EQ(table.LastError(), 0);
  EXPECT_FALSE(table.Fail(7, "Manager is not active."));
  EXPECT_EQ(table.LastError(), 7);
  EXPECT_EQ(table.LastErrorMessage(), "Manager is not active.");
  std::string message;
  EXPECT_EQ(table.LastErrorInfo(message), 7);
  EXPECT_EQ(message, "Manager is not active.");
  EXPECT_TRUE(table.Succeed());
  EXPECT_EQ(table.LastError(), 0);
  EXPECT_EQ(table.LastErrorMessage(), "");
}

TEST(ManagedErrorState, EmptyMessageComesFromErrorMessageFor) {
  TTestTable table;
  // Code 5 has no text, so the message stays empty while the code is still recorded.
  table.Fail(5, "");
  EXPECT_EQ(table.LastError(), 5);
  EXPECT_EQ(table.LastErrorMessage(), "");
  // Without arguments the template is stored as it stands, placeholders included.
  table.Fail(1, "");
  EXPECT_EQ(table.LastErrorMessage(), "Failed to acquire shared memory %s in %d milliseconds.");
}

TEST(ManagedErrorState, FormattedMessages) {
  TTestTable table;
  EXPECT_FALSE(table.FailFmt(4, "Invalid event name \"%s\" (%d)", {std::string("a b"), 3}));
  EXPECT_EQ(table.LastError(), 4);
  EXPECT_EQ(table.LastErrorMessage(), "Invalid event name \"a b\" (3)");
  // The same template is now filled in order: the string replaces %s and 10000 replaces %d.
  EXPECT_FALSE(table.FailFromCode(1, {"Qv/Ns/Subjects", 10000u}));
  EXPECT_EQ(table.LastError(), 1);
  EXPECT_EQ(table.LastErrorMessage(), "Failed to acquire shared memory Qv/Ns/Subjects in 10000 milliseconds.");
}

TEST(ManagedErrorState, ForwardErrorClearsOnSuccessAndCopiesOnFailure) {
  TTestTable table;
  TestManager manager;
  table.Fail(1, "table failed");

  manager.Fail(9, "old");
  EXPECT_TRUE(manager.Forward(table, true));  // success clears even though the table holds an error
  EXPECT_EQ(manager.LastError(), 0);
  EXPECT_EQ(manager.LastErrorMessage(), "");

  EXPECT_FALSE(manager.Forward(table, false));
  EXPECT_EQ(manager.LastError(), 1);
  EXPECT_EQ(manager.LastErrorMessage(), "table failed");

  table.Succeed();
  table.Fail(0, "code zero");
  const IQvManagedErrorHandling& asInterface = table;
  EXPECT_FALSE(manager.Forward(asInterface, false));  // copied exactly, code 0 included
  EXPECT_EQ(manager.LastError(), 0);
  EXPECT_EQ(manager.LastErrorMessage(), "code zero");
}

TEST(ManagedError, SettersArePublic) {
  TQvManagedError state;
  TTestTable table;
  table.Fail(2, "from table");
  EXPECT_FALSE(state.SetError(6, "Namespace is not set."));
  EXPECT_EQ(state.LastError(), 6);
  EXPECT_FALSE(state.SetErrorFmt(1, "%s/%d", {"a", 2}));
  EXPECT_EQ(state.LastErrorMessage(), "a/2");
  // TQvManagedError has no text for code 3, so the format is empty and the earlier a/2 is replaced
  // by an empty message.
  EXPECT_FALSE(state.SetErrorFromCode(3, {}));
  EXPECT_EQ(state.LastError(), 3);
  EXPECT_EQ(state.LastErrorMessage(), "");
  EXPECT_FALSE(state.ForwardError(table, false));
  EXPECT_EQ(state.LastErrorMessage(), "from table");
  EXPECT_TRUE(state.ClearError());
  EXPECT_EQ(state.LastError(), 0);
}

}  // namespace
}  // namespace qv

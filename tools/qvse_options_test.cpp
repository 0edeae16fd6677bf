// The command line of qvse and its text forms, without processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "event_service/QvSEMessages.h"
#include "tools/QvseOptions.h"
#include "tools/QvseTestNames.h"
#include "tools/QvseText.h"

namespace qvse {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Property;
using ::testing::Throws;

// Checks the parser, the help texts, the quoting and the handle reader by calling them directly.
// Accepted command lines are compared field by field with the TOptions they give; refused ones
// stand in a table that runs through one parameterized test, which checks both the message and the
// command that the error names. The helper here builds argument lists as well as expected event
// lists, so both sides of a comparison have the same type.
std::vector<std::string> Words(std::initializer_list<const char*> words) {
  return std::vector<std::string>(words.begin(), words.end());
}

TEST(QvseArguments, CommandsTakeTheirOperandsAndOptionsAnywhere) {
  // The option and its value stand between operands and must not shift them: Ns stays the
  // namespace, while A and B become the events.
  TOptions listen = ParseArguments(Words({"listen", "Ns", "--name", "L", "A", "B"}));
  EXPECT_EQ(listen.command, TCommand::Listen);
  EXPECT_EQ(listen.nameSpace, "Ns");
  EXPECT_EQ(listen.events, Words({"A", "B"}));
  EXPECT_EQ(listen.name, "L");

  // Mixes the two spellings of a value, "--count=5" and "--timeout 250". An interval of 0 is
  // accepted, whereas a count of 0 is refused in the table below.
  TOptions broadcast = ParseArguments(
      Words({"broadcast", "--count=5", "Ns", "E", "--timeout", "250", "--interval", "0", "hello world"}));
  EXPECT_EQ(broadcast.command, TCommand::Broadcast);
  EXPECT_EQ(broadcast.events, Words({"E"}));
  EXPECT_EQ(broadcast.data, "hello world");
  EXPECT_EQ(broadcast.count, 5u);
  EXPECT_EQ(broadcast.timeoutMs, 250u);
  EXPECT_EQ(broadcast.intervalMs, 0u);
  EXPECT_TRUE(broadcast.name.empty());

  // The subject stays text here even when it looks like a handle. The empty word still counts as
  // the DATA operand; dropping it would leave three operands where send needs four.
  TOptions send = ParseArguments(Words({"send", "Ns", "7", "E", "", "--name=P"}));
  EXPECT_EQ(send.subject, "7");
  EXPECT_EQ(send.events, Words({"E"}));
  EXPECT_EQ(send.data, "");
  EXPECT_EQ(send.name, "P");
  // Neither option was given, so these are the defaults.
  EXPECT_EQ(send.count, 1u);
  EXPECT_EQ(send.timeoutMs, 10000u);
}

TEST(QvseArguments, JsonStandsBeforeOrAfterTheCommand) {
  EXPECT_FALSE(ParseArguments(Words({"list", "Ns"})).json);
  EXPECT_TRUE(ParseArguments(Words({"--json", "list", "Ns"})).json);
  // The flag takes no value, so the word after it must remain the event and not be swallowed.
  TOptions after = ParseArguments(Words({"broadcast", "Ns", "--json", "E", "d"}));
  EXPECT_TRUE(after.json);
  EXPECT_EQ(after.events, Words({"E"}));
  EXPECT_EQ(after.data, "d");
  // Help lifts the need for a command; "--json" alone raises "no command given".
  EXPECT_TRUE(ParseArguments(Words({"--json", "--help"})).help);
}

TEST(QvseArguments, ListenRunsUntilStoppedUnlessGivenACount) {
  // Zero stands for no limit and comes from the default alone, since an explicit "--count 0" is a
  // usage error.
  EXPECT_EQ(ParseArguments(Words({"listen", "Ns", "E"})).count, 0u);
  EXPECT_EQ(ParseArguments(Words({"listen", "Ns", "E", "--count", "3"})).count, 3u);
  EXPECT_EQ(ParseArguments(Words({"broadcast", "Ns", "E", "d"})).count, 1u);
}

TEST(QvseArguments, DataFileTakesThePlaceOfTheDataOperand) {
  // With a data file, broadcast takes two operands instead of three; a DATA word beside it is
  // refused as one too many.
  TOptions broadcast = ParseArguments(Words({"broadcast", "--data-file", "big.txt", "Ns", "E"}));
  EXPECT_EQ(broadcast.dataFile, "big.txt");
  EXPECT_EQ(broadcast.events, Words({"E"}));
  // A dash joined to the option by '=' is its value, not an operand, so the three operands of send
  // keep their places.
  TOptions send = ParseArguments(Words({"send", "Ns", "7", "E", "--data-file=-"}));
  EXPECT_EQ(send.dataFile, "-");
  EXPECT_EQ(send.subject, "7");
  EXPECT_EQ(send.events, Words({"E"}));
  // The longest namespace the manager takes passes.
  EXPECT_EQ(ParseArguments({"list", std::string(qv::kQvSEMaxNamespaceLength, 'n')}).nameSpace.size(),
            qv::kQvSEMaxNamespaceLength);
}

TEST(QvseArguments, DoubleDashAndLoneDashMakeOperands) {
  // After "--" even a known option name is plain data, and the count therefore stays at its
  // default of 1.
  TOptions options = ParseArguments(Words({"broadcast", "Ns", "E", "--", "--count"}));
  EXPECT_EQ(options.data, "--count");
  EXPECT_EQ(options.count, 1u);
  EXPECT_EQ(ParseArguments(Words({"broadcast", "Ns", "E", "-"})).data, "-");
}

TEST(QvseArguments, HelpWinsOverMissingOperands) {
  TOptions overview = ParseArguments(Words({"--help"}));
  EXPECT_TRUE(overview.help);
  EXPECT_EQ(overview.command, TCommand::None);
  // The short form works too, and the four operands that send lacks raise no error.
  TOptions command = ParseArguments(Words({"send", "-h"}));
  EXPECT_TRUE(command.help);
  EXPECT_EQ(command.command, TCommand::Send);
}

struct BadLine {
  std::vector<std::string> args;
  // The command whose help main points the user to. It is None when the mistake comes before the
  // command word, as in "--bogus list Ns", even though a valid command follows.
  TCommand helpOf;
  // A part of the expected message, matched as a substring, so a row can name just the telling
  // words.
  std::string message;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of BadLine.
// A failing row then shows as "qvse [listen] [Ns]" with its word boundaries visible.
void PrintTo(const BadLine& line, std::ostream* out) { test::PrintCommandLine(line.args, out); }

class QvseBadArguments : public ::testing::TestWithParam<BadLine> {};

TEST_P(QvseBadArguments, RaiseUsageNamingTheMistake) {
  const BadLine& line = GetParam();
  // The parse runs inside a lambda because Throws calls what it is given and inspects the
  // exception. A line that parses without raising fails the test as well.
  EXPECT_THAT([&] { ParseArguments(line.args); },
              Throws<EUsage>(AllOf(Property("what", &EUsage::what, HasSubstr(line.message)),
                                   Property("Command", &EUsage::Command, line.helpOf))));
}

// Limits are probed one step outside: a namespace one byte over the maximum, counts of 0 and
// 1000001. The test name comes from the row's position and words, so inserting a row renumbers
// those after it; row 13, whose event holds a control byte, is "13_send_Ns_S_a_b_d".
INSTANTIATE_TEST_SUITE_P(
    Lines, QvseBadArguments,
    ::testing::Values(
        BadLine{{}, TCommand::None, "no command"},
        BadLine{Words({"shout", "Ns"}), TCommand::None, "unknown command \"shout\""},
        BadLine{Words({"listen", "Ns"}), TCommand::Listen, "missing operands"},
        BadLine{Words({"list", "Ns", "extra"}), TCommand::List, "too many operands"},
        BadLine{Words({"broadcast", "Ns", "E"}), TCommand::Broadcast, "usage: qvse broadcast NAMESPACE EVENT DATA"},
        BadLine{Words({
                    "watch",
                    "",
                }),
                TCommand::Watch, "NAMESPACE must not be empty"},
        BadLine{Words({"send", "Ns", "", "E", "d"}), TCommand::Send, "SUBJECT must not be empty"},
        BadLine{Words({"list", "Ns", "--count", "2"}), TCommand::List, "unknown option \"--count\" for list"},
        BadLine{Words({"listen", "Ns", "E", "--timeout", "2"}), TCommand::Listen,
                "unknown option \"--timeout\" for listen"},
        BadLine{Words({"listen", "Ns", "E", "--data-file", "f"}), TCommand::Listen,
                "unknown option \"--data-file\" for listen"},
        BadLine{Words({"--bogus", "list", "Ns"}), TCommand::None, "unknown option \"--bogus\""},
        BadLine{Words({"broadcast", "Ns", "", "d"}), TCommand::Broadcast, "EVENT must not be empty or blank"},
        BadLine{Words({"listen", "Ns", "A", " \t "}), TCommand::Listen, "EVENT must not be empty or blank"},
        BadLine{Words({"send", "Ns", "S", "a\001b", "d"}), TCommand::Send, "EVENT must not hold control characters"},
        BadLine{{"list", std::string(qv::kQvSEMaxNamespaceLength + 1, 'n')},
                TCommand::List,
                "NAMESPACE is too long: " + std::to_string(qv::kQvSEMaxNamespaceLength + 1) + " bytes (at most " +
                    std::to_string(qv::kQvSEMaxNamespaceLength) + ")"},
        BadLine{Words({"broadcast", "Ns", "E", "d", "--data-file", "f"}), TCommand::Broadcast,
                "too many operands; usage: qvse broadcast NAMESPACE EVENT DATA (or --data-file FILE without DATA)"},
        BadLine{Words({"send", "Ns", "S", "--data-file=f"}), TCommand::Send, "missing operands"},
        BadLine{Words({"send", "Ns", "S", "E", "--data-file="}), TCommand::Send, "--data-file needs a file name"},
        BadLine{Words({"listen", "Ns", "E", "--count", "0"}), TCommand::Listen, "from 1 to 1000000"},
        BadLine{Words({"watch", "Ns", "--json=yes"}), TCommand::Watch, "--json takes no value"},
        BadLine{Words({"--json"}), TCommand::None, "no command given"},
        BadLine{Words({"--json", "--name", "x", "list", "Ns"}), TCommand::None, "unknown option \"--name\""},
        BadLine{Words({"broadcast", "Ns", "E", "d", "--count"}), TCommand::Broadcast, "--count needs a value"},
        BadLine{Words({"broadcast", "Ns", "E", "d", "--count", "0"}), TCommand::Broadcast, "from 1 to 1000000"},
        BadLine{Words({"broadcast", "Ns", "E", "d", "--count=1000001"}), TCommand::Broadcast, "from 1 to 1000000"},
        BadLine{Words({"broadcast", "Ns", "E", "d", "--timeout", "5s"}), TCommand::Broadcast, "not \"5s\""},
        BadLine{Words({"broadcast", "Ns", "E", "d", "--interval=-1"}), TCommand::Broadcast, "not \"-1\""},
        BadLine{Words({"list", "Ns", "--name="}), TCommand::List, "--name needs a non-empty name"}),
    [](const ::testing::TestParamInfo<BadLine>& row) { return test::CommandLineName(row.index, row.param.args); });

TEST(QvseHelp, EveryCommandHasHelpAndTheOverviewListsTheExitCodes) {
  std::string overview = HelpText(TCommand::None);
  // None is left out because its help is the overview itself. The two spaces before each name are
  // the indentation that the manual page test also relies on when it cuts up this list.
  for (TCommand command : {TCommand::Listen, TCommand::Broadcast, TCommand::Send, TCommand::List, TCommand::Watch}) {
    EXPECT_THAT(overview, HasSubstr(std::string("  ") + CommandName(command) + " NAMESPACE"));
    EXPECT_THAT(HelpText(command), HasSubstr(std::string("usage: qvse ") + CommandName(command)));
  }
  // The spaces around each digit keep it from matching inside a longer number.
  for (const char* code : {"  0  ", "  1  ", "  2  ", "  3  ", "  4  ", "  5  "})
    EXPECT_THAT(overview, HasSubstr(code));
  // Help must agree with the parser, which takes --count for broadcast and listen but refuses it
  // for list.
  EXPECT_THAT(HelpText(TCommand::Broadcast), HasSubstr("--count"));
  EXPECT_THAT(HelpText(TCommand::Listen), HasSubstr("--count"));
  EXPECT_THAT(HelpText(TCommand::List), Not(HasSubstr("--count")));
  EXPECT_THAT(overview, HasSubstr("replaced by U+FFFD"));
}

TEST(QvseText, QuoteKeepsEveryPayloadOnOneLine) {
  // The row with a NUL gives its length, 9, because a string built from the bare literal would end
  // at that byte. Control bytes without a short escape become \x and two hex digits, 0x7f
  // included, while bytes above it pass through.
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"one\ntwo\r\tthree", "\"one\\ntwo\\r\\tthree\""},
      {std::string("nul\0bell\a", 9), "\"nul\\x00bell\\x07\""},
      {"\x7f", "\"\\x7f\""},
      {"gr\xc3\xbc\xc3\x9f", "\"gr\xc3\xbc\xc3\x9f\""},  // UTF-8 passes as it is
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(Quote(text), quoted);
}

TEST(QvseText, HandlesAreWholePositiveDecimalNumbers) {
  EXPECT_EQ(ParseHandle("7"), 7u);
  EXPECT_EQ(ParseHandle("4294967295"), 4294967295u);
  // 4294967296 is one more than 32 bits hold. The signs and the leading space matter because
  // strtoul would accept them; here such words must give none, so that they can serve as subject
  // names.
  for (const char* name : {"", "0", "4294967296", "-3", "+3", "7a", " 7", "listener"})
    EXPECT_EQ(ParseHandle(name), std::nullopt) << name;
}

}  // namespace
}  // namespace qvse

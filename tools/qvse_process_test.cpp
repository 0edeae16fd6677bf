// The real qvse program in several processes sharing one fresh namespace per test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/QvTestProcess.h"
#include "tools/QvseTestNames.h"

namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// qvse with stderr joined to stdout, so that tests read its messages in order, and the
// "NAME=value" entries of `environment` in its environment; its stdin is the file `input`
// when one is given.
std::unique_ptr<qvtest::ChildProcess> StartQvse(const std::vector<std::string>& args,
                                                const std::vector<std::string>& environment = {},
                                                const std::string& input = "") {
  // The path goes into the shell command between single quotes, so blanks in it are harmless, but
  // it must not contain a single quote itself.
  const std::string fromInput = input.empty() ? "" : " <'" + input + "'";
  // The shell takes the word after its command as $0, here the path of qvse, and the rest as "$@".
  // The arguments therefore never pass through shell parsing, and data with quotes, newlines or
  // backslashes arrives unchanged. Because of exec, qvse takes the place of the shell: signals
  // sent to the child and the exit code it returns are those of qvse.
  std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>&1" + fromInput, qvtest::PeerPath("qvse")};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  return std::make_unique<qvtest::ChildProcess>("/bin/sh", shellArgs, environment);
}

// What a finished run left: its exit code and its output, one entry per line without the newline.
// Text() puts the newlines back, so an expected text may span lines or end in "\n".
struct Finished {
  int exitCode;
  std::vector<std::string> lines;
  std::string Text() const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
};

// Runs qvse to its end (killed after 30 s without output).
Finished RunQvse(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                 const std::string& input = "") {
  auto child = StartQvse(args, environment, input);
  Finished result{0, {}};
  while (auto line = child->ReadLine(30000)) result.lines.push_back(*line);
  // The loop above also ends when qvse has merely been silent too long. Without the kill, Wait
  // could then block for as long as qvse runs.
  child->Kill();
  result.exitCode = child->Wait();
  return result;
}

// The subject handle from a "ready subject HANDLE "NAME"" line; 0 if none came.
uint32_t WaitReady(qvtest::ChildProcess& child) {
  // A line that comes too early fails the test but does not stop the search, so the failure shows
  // what was printed and the handle is still found if it follows within five lines.
  for (int i = 0; i < 5; ++i) {
    auto line = child.ReadLine();
    if (!line) return 0;
    unsigned handle = 0;
    if (std::sscanf(line->c_str(), "ready subject %u \"", &handle) == 1) return handle;
    ADD_FAILURE() << "before ready: " << *line;
  }
  return 0;
}

// A pattern for a whole line of the text listener. The arguments are spliced in as regular
// expressions: ".*" accepts any producer, and special characters in the data must be escaped by
// the caller. Handles differ from run to run and are matched only as numbers.
std::string Received(const std::string& producer, const std::string& event, const std::string& data) {
  return "received producer [0-9]+ \"" + producer + "\" event [0-9]+ \"" + event + "\" data \"" + data + "\"";
}

class QvseProcesses : public ::testing::Test {
protected:
  // Starts a text listener and returns only after its ready line, so whatever a test sends next
  // finds it registered. The events go at the end of the command line unaltered, which lets a test
  // add options there, such as "--count", "1".
  std::unique_ptr<qvtest::ChildProcess> Listen(const std::string& name, std::vector<std::string> events,
                                               uint32_t* handle = nullptr) {
    std::vector<std::string> args = {"listen", ns_, "--name", name};
    args.insert(args.end(), events.begin(), events.end());
    auto child = StartQvse(args);
    uint32_t subject = WaitReady(*child);
    // This cannot be an ASSERT, because the function returns a value. The test goes on after the
    // failure, with 0 as the handle.
    EXPECT_NE(subject, 0u) << name << " did not get ready";
    if (handle) *handle = subject;
    return child;
  }
  // Stops a long-running command the way a user would and returns its exit code.
  static int Stop(qvtest::ChildProcess& child, int signal = SIGTERM) {
    child.Kill(signal);
    return child.Wait();
  }

  // A member of the fixture, which is built anew for each test, so the processes of one test meet
  // in one namespace and stay apart from those of other tests.
  const std::string ns_ = qvtest::UniqueName("qvse-test/");
};

TEST_F(QvseProcesses, ListenerPrintsEveryBroadcastAndProducerEveryAcknowledgment) {
  auto listener = Listen("Ear", {"Tick", "Other"});
  Finished producer = RunQvse({"broadcast", ns_, "Tick", "hello \"world\"\nline 2", "--count", "3", "--name", "Mouth"});
  ASSERT_EQ(producer.exitCode, 0) << producer.Text();
  ASSERT_EQ(producer.lines.size(), 3u) << producer.Text();
  std::set<std::string> handles;
  for (const std::string& line : producer.lines) {
    EXPECT_THAT(line, MatchesRegex("acknowledged send [1-9][0-9]* event \"Tick\" round-trip [0-9]+\\.[0-9]{3} ms"));
    // Keeps the part up to the handle, such as "acknowledged send 12". A handle used twice would
    // collapse in the set and leave fewer than three entries.
    handles.insert(line.substr(0, line.find(" event")));
  }
  EXPECT_EQ(handles.size(), 3u) << "each send has a handle of its own";
  for (int i = 0; i < 3; ++i) {
    auto line = listener->ReadLine();
    ASSERT_TRUE(line);
    // In the raw string, two backslashes match one printed backslash. The listener must therefore
    // write the quotes as \" and the newline as \n, which keeps an event with a newline in its
    // data on a single output line.
    EXPECT_THAT(*line, MatchesRegex(Received("Mouth", "Tick", R"(hello \\"world\\"\\nline 2)")));
  }
  EXPECT_EQ(Stop(*listener, SIGINT), 0);
}

// A process beyond the most a namespace admits (lowered to 1 for it, so that the listener
// already fills the namespace) is told so in terms of the namespace it opened.
TEST_F(QvseProcesses, ProcessBeyondTheLimitIsToldTheNamespaceIsFull) {
  auto listener = Listen("Ear", {"Tick"});
  // The limit is set only in the environment of the broadcast. The listener opened the namespace
  // without it, so it is the newcomer that applies the limit and is refused.
  Finished refused = RunQvse({"broadcast", ns_, "Tick", "x"}, {"QV_WIN32_UNDO_PROCESSES=1"});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_THAT(refused.lines,
              ElementsAre("qvse: Namespace \"" + ns_ + "\": too many processes have it open (at most 1)"));
  EXPECT_EQ(Stop(*listener, SIGINT), 0);
}

TEST_F(QvseProcesses, BroadcastThatNobodyMonitorsIsAcknowledgedAtOnceWithHandleZero) {
  // The listener monitors another event, so the namespace is in use and the zero handles come from
  // nobody monitoring Tick, not from an absence of listeners.
  auto listener = Listen("Ear", {"Other"});
  Finished producer = RunQvse({"broadcast", ns_, "Tick", "x", "--count", "2"});
  EXPECT_EQ(producer.exitCode, 0) << producer.Text();
  EXPECT_THAT(producer.lines, ElementsAre(MatchesRegex("acknowledged send 0 event \"Tick\" .*"),
                                          MatchesRegex("acknowledged send 0 event \"Tick\" .*")));
  EXPECT_EQ(listener->ReadLine(300), std::nullopt);
}

TEST_F(QvseProcesses, SendReachesOnlyItsTargetByNameOrHandle) {
  uint32_t bHandle = 0;
  auto a = Listen("Alpha", {"E"});
  auto b = Listen("Beta", {"E"}, &bHandle);
  Finished toA = RunQvse({"send", ns_, "ALPHA", "E", "for a", "--name", "P"});  // names ignore case
  ASSERT_EQ(toA.exitCode, 0) << toA.Text();
  Finished toB = RunQvse({"send", ns_, std::to_string(bHandle), "E", "for b", "--name", "P"});
  ASSERT_EQ(toB.exitCode, 0) << toB.Text();
  Finished both = RunQvse({"broadcast", ns_, "E", "for all", "--name", "P"});
  ASSERT_EQ(both.exitCode, 0) << both.Text();

  // Each listener's next lines: its own send, then the broadcast, and nothing else.
  EXPECT_THAT(*a->ReadLine(), MatchesRegex(Received("P", "E", "for a")));
  // The three runs follow one another, so had "for b" reached Alpha too, it would stand here ahead
  // of "for all" and the match would fail. The same reading order protects Beta from "for a".
  EXPECT_THAT(*a->ReadLine(), MatchesRegex(Received("P", "E", "for all")));
  EXPECT_THAT(*b->ReadLine(), MatchesRegex(Received("P", "E", "for b")));
  EXPECT_THAT(*b->ReadLine(), MatchesRegex(Received("P", "E", "for all")));
}

TEST_F(QvseProcesses, ListShowsProducersListenersAndEventsOfLiveSubjectsOnly) {
  uint32_t earHandle = 0;
  auto listener = Listen("Ear", {"Heard"}, &earHandle);
  // A producer that stays: nobody monitors Solo, so every send is acknowledged at once.
  auto producer =
      StartQvse({"broadcast", ns_, "Solo", "x", "--count", "1000000", "--interval", "100", "--name", "Mouth"});
  // The first acknowledgment shows that the producer has registered and sent, so the list below
  // must contain both Mouth and Solo.
  ASSERT_TRUE(producer->ReadLine());

  Finished list = RunQvse({"list", ns_});
  ASSERT_EQ(list.exitCode, 0) << list.Text();
  EXPECT_THAT(list.lines, ElementsAre("producers:", MatchesRegex("  [0-9]+ \"Mouth\""),
                                      "listeners:", "  " + std::to_string(earHandle) + " \"Ear\"",
                                      "events:", "  \"Heard\"", "  \"Solo\""));

  // A stopped command unregisters its subject on the way out.
  EXPECT_EQ(Stop(*producer), 5);
  Finished after = RunQvse({"list", ns_});
  // Only the subject is gone: Solo stays among the events although its one producer has left.
  EXPECT_THAT(after.lines, ElementsAre("producers:", "listeners:", "  " + std::to_string(earHandle) + " \"Ear\"",
                                       "events:", "  \"Heard\"", "  \"Solo\""));
  EXPECT_EQ(Stop(*listener), 0);
}

TEST_F(QvseProcesses, WatchPrintsRegistrationsAndEventChanges) {
  auto watch = StartQvse({"watch", ns_});
  // The watch must be ready before the listener starts, or the registration expected below could
  // happen unseen.
  ASSERT_NE(WaitReady(*watch), 0u);
  uint32_t earHandle = 0;
  auto listener = Listen("Ear", {"Tick"}, &earHandle);
  const std::string ear = "subject " + std::to_string(earHandle) + " \"Ear\"";
  EXPECT_EQ(watch->ReadLine(), "registered " + ear + " listener");
  EXPECT_THAT(*watch->ReadLine(), MatchesRegex("monitored event [0-9]+ \"Tick\" by " + ear));
  EXPECT_EQ(Stop(*listener), 0);
  EXPECT_EQ(watch->ReadLine(), "unregistered " + ear + " listener");
  EXPECT_EQ(Stop(*watch), 0);
}

TEST_F(QvseProcesses, MissingAcknowledgmentEndsWithTheTimeoutCode) {
  auto listener = Listen("Ear", {"Tick"});
  // One acknowledged event first: the listener's start-up work (which takes registry
  // blocks) is then over, so the stop below cannot catch it holding a block.
  ASSERT_EQ(RunQvse({"broadcast", ns_, "Tick", "early"}).exitCode, 0);
  // Takes the early event out of the output, so that the next line read from this listener is the
  // late one.
  EXPECT_THAT(*listener->ReadLine(), MatchesRegex(Received(".*", "Tick", "early")));
  // A stopped process remains alive and registered as a monitor of Tick. The send is thus
  // addressed to it and stays unacknowledged, unlike a send that nobody monitors, which is
  // acknowledged at once.
  listener->Kill(SIGSTOP);
  Finished producer = RunQvse({"broadcast", ns_, "Tick", "late", "--timeout", "300"});
  EXPECT_EQ(producer.exitCode, 4) << producer.Text();
  EXPECT_THAT(producer.Text(), MatchesRegex("qvse: no acknowledgment for 300 ms; unacknowledged sends: [1-9][0-9]*\n"));
  // Once resumed, the listener still prints the event, although the producer gave up and exited: a
  // timeout ends the waiting and does not withdraw the send.
  listener->Kill(SIGCONT);
  EXPECT_THAT(*listener->ReadLine(), MatchesRegex(Received(".*", "Tick", "late")));
}

// The line as JSON; a line that is not one JSON object fails the test and gives null.
json ParseObject(const std::optional<std::string>& line) {
  if (!line) {
    ADD_FAILURE() << "no line";
    // Callers index the result without testing it. On a null json, operator[] with a key yields
    // another null, so their comparisons fail one by one instead of throwing.
    return nullptr;
  }
  // With exceptions off, malformed text gives a discarded value, which is no object either, so the
  // one test below covers both cases.
  json object = json::parse(*line, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) {
    ADD_FAILURE() << "not a JSON object: " << *line;
    return nullptr;
  }
  return object;
}

json Named(uint32_t handle, const std::string& name) { return {{"handle", handle}, {"name", name}}; }

TEST_F(QvseProcesses, JsonListenerGetsEveryPayloadByteForByteAndEndsAfterItsCount) {
  auto listener = StartQvse({"--json", "listen", ns_, "Ev", "--count", "3", "--name", "Ear"});
  json ready = ParseObject(listener->ReadLine());
  EXPECT_EQ(ready["type"], "ready");
  EXPECT_EQ(ready["subject"]["name"], "Ear");
  EXPECT_GT(ready["subject"]["handle"], 0);

  // There must be as many payloads as the listener's --count, or it would end too early or not at
  // all. The first holds backslash sequences that must arrive as typed and not be interpreted. In
  // the third, the letter e is written \x65 because a plain e after \x9f would be read as a
  // further hex digit.
  const std::string payloads[] = {
      R"(say "hi" \ \\ \n \u0041 \")",
      // Inside: blanks and control characters at the ends of data do not travel.
      std::string("<\x01\x02\t\r\n\x1b[0m\x1f\x7f>", 13),
      "gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
  };
  for (const std::string& payload : payloads) {
    Finished producer = RunQvse({"--json", "broadcast", ns_, "Ev", payload, "--name", "Mouth"});
    ASSERT_EQ(producer.exitCode, 0) << producer.Text();
    ASSERT_EQ(producer.lines.size(), 1u) << producer.Text();
    json ack = ParseObject(producer.lines[0]);
    EXPECT_EQ(ack["type"], "acknowledged");
    EXPECT_GT(ack["send"], 0);
    EXPECT_EQ(ack["event"]["name"], "Ev");
    EXPECT_TRUE(ack["round_trip_ms"].is_number()) << ack;

    json received = ParseObject(listener->ReadLine());
    EXPECT_EQ(received["type"], "received");
    EXPECT_EQ(received["producer"]["name"], "Mouth");
    EXPECT_GT(received["producer"]["handle"], 0);
    EXPECT_EQ(received["event"]["name"], "Ev");
    // Two processes report the same handle for Ev, so an event's handle belongs to the namespace
    // and not to the process that uses it.
    EXPECT_EQ(received["event"]["handle"], ack["event"]["handle"]);
    EXPECT_EQ(received["data"], payload);
    EXPECT_FALSE(received.contains("data_base64")) << "UTF-8 data comes once";
  }
  EXPECT_EQ(listener->ReadLine(), std::nullopt) << "nothing after the third event";
  EXPECT_EQ(listener->Wait(), 0);
}

TEST_F(QvseProcesses, JsonLineStaysValidWhenTheDataIsNotUtf8) {
  auto listener = StartQvse({"--json", "listen", ns_, "Ev", "--count", "1"});
  ASSERT_EQ(ParseObject(listener->ReadLine())["type"], "ready");
  ASSERT_EQ(RunQvse({"broadcast", ns_, "Ev", "bad \xff\xfe bytes \xc3"}).exitCode, 0);
  // Each byte that is not part of valid UTF-8 becomes U+FFFD; the bytes come in base64.
  json received = ParseObject(listener->ReadLine());
  // The final \xc3 opens a two-byte sequence that the end of the data cuts off, so it is replaced
  // just like \xff and \xfe.
  EXPECT_EQ(received["data"], "bad \xef\xbf\xbd\xef\xbf\xbd bytes \xef\xbf\xbd");
  EXPECT_EQ(received["data_base64"], "YmFkIP/+IGJ5dGVzIMM=");
  EXPECT_EQ(listener->Wait(), 0);
}

TEST_F(QvseProcesses, ListenCountsOnlyTheNamedEventsAndShowsTheOthersSentToIt) {
  uint32_t handle = 0;
  // Only Shutdown counts towards the 1. If Hello counted as well, the listener would end after it
  // and the Shutdown line below would be missing.
  auto listener = Listen("Waiter", {"Shutdown", "--count", "1"}, &handle);
  // What a tester does to every listener that joins.
  ASSERT_EQ(RunQvse({"send", ns_, std::to_string(handle), "Hello", "hi", "--name", "Tester"}).exitCode, 0);
  EXPECT_THAT(*listener->ReadLine(), MatchesRegex(Received("Tester", "Hello", "hi")));
  ASSERT_EQ(RunQvse({"broadcast", ns_, "Shutdown", "", "--name", "Tester"}).exitCode, 0);
  EXPECT_THAT(listener->ReadLine().value_or("ended before Shutdown"), MatchesRegex(Received("Tester", "Shutdown", "")));
  EXPECT_EQ(listener->Wait(), 0);
}

// The base64 text of the bytes, as qvse --json writes it.
std::string Base64Decoded(const std::string& text) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    // Each character adds six bits, and a byte is taken from the top as soon as eight are there.
    // For "Ym", Y is 24 and m is 38: the group is 24 * 64 + 38 = 1574 with 12 bits, and 1574 >> 4
    // = 98 is the letter b, with four bits left over. Older bits need no clearing, since the mask
    // drops them. The text must use only these digits and "=".
    group = (group << 6) | static_cast<uint32_t>(digits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return bytes;
}

struct DataFileCase {
  const char* name;
  bool fromStandardInput;
  std::string data;
};

class QvseDataFiles : public QvseProcesses, public ::testing::WithParamInterface<DataFileCase> {
protected:
  // Removal in the destructor also covers a test that an ASSERT leaves early.
  ~QvseDataFiles() override { std::remove(path_.c_str()); }
  const std::string path_ = "/tmp/" + qvtest::UniqueName("qvse-data-");
};

// Far beyond what one argument may hold (128 KiB), every byte arrives: as the data of a
// JSON line when it is UTF-8, and in data_base64 as well when it is not.
TEST_P(QvseDataFiles, CarryEveryByteOfTheirData) {
  const DataFileCase& c = GetParam();
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the producer opens it.
  std::ofstream(path_, std::ios::binary) << c.data;
  auto listener = StartQvse({"--json", "listen", ns_, "Ev", "--count", "1"});
  ASSERT_EQ(ParseObject(listener->ReadLine())["type"], "ready");
  // The listener's line is read while the producer waits: the line fills the pipe many times.
  auto producer = c.fromStandardInput ? StartQvse({"broadcast", "--data-file", "-", ns_, "Ev"}, {}, path_)
                                      : StartQvse({"broadcast", ns_, "Ev", "--data-file", path_});
  json received = ParseObject(listener->ReadLine(30000));
  EXPECT_THAT(producer->ReadLine().value_or(""), HasSubstr("acknowledged send"));
  EXPECT_EQ(producer->Wait(), 0);
  // For data that is not UTF-8 the "data" member holds replacement characters, so only the base64
  // form can be compared with the original bytes.
  if (received.contains("data_base64")) {
    EXPECT_EQ(Base64Decoded(received["data_base64"]), c.data);
  } else {
    EXPECT_EQ(received["data"], c.data);
  }
  EXPECT_EQ(listener->Wait(), 0);
}

// About 2 MB of numbered lines, so that a lost or repeated part shows. The quotes, tabs,
// backslashes and newlines must all be escaped in JSON, which makes the printed line longer still.
std::string BigText() {
  std::string text;
  for (int i = 0; text.size() < 2'000'000; ++i) text += "line " + std::to_string(i) + " \"quoted\"\t\\\n";
  return text;
}

std::string BigBytes() {
  std::string bytes;
  // A fixed generator with unsigned wrap-around gives the same bytes in every run. The top byte of
  // x is used: 1 gives 0, which is skipped because no event can carry a NUL, and the next x,
  // 1103527590, gives 65.
  for (uint32_t x = 1; bytes.size() < 2'000'000; x = x * 1103515245u + 12345u)
    if (char byte = static_cast<char>(x >> 24)) bytes += byte;
  // These bytes make the data invalid UTF-8 at its start and at its end, whatever lies between, so
  // the listener has to add data_base64.
  return "\xff\xfe" + bytes + "\xc3";
}

INSTANTIATE_TEST_SUITE_P(Data, QvseDataFiles,
                         ::testing::Values(DataFileCase{"TextFromAFile", false, BigText()},
                                           DataFileCase{"BytesFromStandardInput", true, BigBytes()},
                                           DataFileCase{"ShortTextFromStandardInput", true, "one line"}),
                         [](const ::testing::TestParamInfo<DataFileCase>& row) { return std::string(row.param.name); });

TEST_F(QvseProcesses, DataFileWithANulByteIsRefused) {
  const std::string path = "/tmp/" + qvtest::UniqueName("qvse-nul-");
  // The explicit length keeps all seven bytes; built from the bare literal, the string would end
  // at the NUL after "abc". The message counts bytes from 0, hence byte 3.
  std::ofstream(path, std::ios::binary) << std::string("abc\0def", 7);
  Finished producer = RunQvse({"broadcast", ns_, "Ev", "--data-file", path});
  std::remove(path.c_str());
  EXPECT_EQ(producer.exitCode, 2);
  EXPECT_THAT(producer.Text(), HasSubstr("holds a NUL byte (at byte 3), which no event can carry"));
}

// A subject killed in a quiet namespace: watch tells of it once, without any send.
TEST_F(QvseProcesses, WatchPrintsTheUnregistrationOfAKilledSubjectOnce) {
  auto watch = StartQvse({"watch", ns_});
  ASSERT_NE(WaitReady(*watch), 0u);
  uint32_t earHandle = 0;
  auto listener = Listen("Ear", {"Tick"}, &earHandle);
  const std::string left = "unregistered subject " + std::to_string(earHandle) + " \"Ear\" listener";
  auto isLeft = [&](const std::string& line) { return line == left; };
  // Reads past the listener's arrival first, so that the watch has fully taken note of it before
  // the kill.
  ASSERT_TRUE(watch->NextWithPrefix("monitored event "));
  // SIGKILL leaves the listener no chance to unregister itself, so the line awaited below must
  // come from others noticing its death.
  listener->Kill(SIGKILL);
  listener->Wait();
  EXPECT_TRUE(watch->NextWhere(isLeft));
  // A subject that comes and goes after it: its unregistration is the line to read up to.
  uint32_t laterHandle = 0;
  auto later = Listen("Later", {"Tick"}, &laterHandle);
  EXPECT_EQ(Stop(*later), 0);
  const std::string laterLeft = "unregistered subject " + std::to_string(laterHandle) + " \"Later\" listener";
  int again = 0;
  // The predicate also counts: it sees each line up to Later's unregistration and notes any repeat
  // of Ear's. That known last line bounds the search, so no waiting for silence is needed.
  watch->NextWhere([&](const std::string& line) {
    again += isLeft(line);
    return line == laterLeft;
  });
  EXPECT_EQ(again, 0);
  EXPECT_EQ(Stop(*watch), 0);
}

TEST_F(QvseProcesses, TextListenerEndsAfterItsCount) {
  auto listener = StartQvse({"listen", ns_, "Ev", "--count", "2"});
  ASSERT_NE(WaitReady(*listener), 0u);
  ASSERT_EQ(RunQvse({"broadcast", ns_, "Ev", "x", "--count", "2"}).exitCode, 0);
  EXPECT_THAT(*listener->ReadLine(), MatchesRegex(Received(".*", "Ev", "x")));
  EXPECT_THAT(*listener->ReadLine(), MatchesRegex(Received(".*", "Ev", "x")));
  EXPECT_EQ(listener->ReadLine(), std::nullopt);
  EXPECT_EQ(listener->Wait(), 0);
}

TEST_F(QvseProcesses, JsonWatchAndListDescribeTheRegistry) {
  auto watch = StartQvse({"watch", ns_, "--json", "--name", "Watcher"});
  json ready = ParseObject(watch->ReadLine());
  ASSERT_EQ(ready["type"], "ready");
  uint32_t earHandle = 0;
  auto listener = Listen("Ear", {"Tick"}, &earHandle);
  const json ear = Named(earHandle, "Ear");
  // Whole objects are compared, so an extra or missing member fails the test, while the order of
  // members does not matter.
  EXPECT_EQ(ParseObject(watch->ReadLine()), json({{"type", "registered"}, {"subject", ear}, {"role", "listener"}}));
  json monitored = ParseObject(watch->ReadLine());
  EXPECT_EQ(monitored["type"], "monitored");
  EXPECT_EQ(monitored["event"]["name"], "Tick");
  EXPECT_EQ(monitored["subject"], ear);

  Finished list = RunQvse({"--json", "list", ns_});
  ASSERT_EQ(list.exitCode, 0) << list.Text();
  ASSERT_EQ(list.lines.size(), 1u) << list.Text();
  // The watch has a subject of its own and is listed as a listener ahead of Ear. The list
  // command's subject must not appear in its own output.
  EXPECT_EQ(ParseObject(list.lines[0]), json({{"type", "list"},
                                              {"producers", json::array()},
                                              {"listeners", {ready["subject"], ear}},
                                              {"events", {"Tick"}}}));

  // After the list command's own subject came and went.
  EXPECT_EQ(Stop(*listener), 0);
  // Both earlier lines naming Ear, its registration and its monitoring, were read above, so the
  // first match here is its unregistration.
  auto earLeft = watch->NextWhere([](const std::string& line) { return line.find("\"Ear\"") != std::string::npos; });
  EXPECT_EQ(ParseObject(earLeft), json({{"type", "unregistered"}, {"subject", ear}, {"role", "listener"}}));
  EXPECT_EQ(Stop(*watch), 0);
}

// One command line and how it must end. The output need only occur somewhere in what qvse prints;
// an entry that closes with "\n" also fixes where its message line stops.
struct CommandLine {
  std::vector<std::string> args;  // "NS" stands for the test's namespace
  int exitCode;
  const char* output;
};

// GoogleTest finds this function through the argument's type, so it must stay in the namespace of
// CommandLine. Failures then show the command line instead of raw bytes.
void PrintTo(const CommandLine& line, std::ostream* out) { qvse::test::PrintCommandLine(line.args, out); }

class QvseCommandLines : public QvseProcesses, public ::testing::WithParamInterface<CommandLine> {};

TEST_P(QvseCommandLines, EndWithTheDocumentedCodeAndMessage) {
  // A copy, because the parameter is const and shared, while the namespace exists only once the
  // fixture is built. Only an argument that is exactly "NS" is replaced.
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args)
    if (arg == "NS") arg = ns_;
  Finished run = RunQvse(args);
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.Text();
  EXPECT_THAT(run.Text(), HasSubstr(GetParam().output));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, QvseCommandLines,
    ::testing::Values(
        CommandLine{{}, 2, "qvse: no command given\nqvse: see 'qvse --help'"},
        CommandLine{{"listen", "NS"}, 2, "see 'qvse listen --help'"},
        CommandLine{{"broadcast", "NS", "E", "d", "--count", "x"}, 2, "--count needs a whole number"},
        CommandLine{{"--help"}, 0, "exit codes:"},
        CommandLine{{"watch", "--help"}, 0, "usage: qvse watch [OPTIONS] NAMESPACE"},
        CommandLine{{"broadcast", "NS", "   ", "d"}, 2, "qvse: EVENT must not be empty or blank\n"},
        CommandLine{{"send", "NS", "nobody", "E", "d"}, 1, "qvse: no subject is named \"nobody\""},
        CommandLine{{"send", "NS", "99999", "E", "d"}, 1, "qvse: no subject has the handle 99999\n"},
        CommandLine{{"listen", "NS", "E", ""}, 2, "qvse: EVENT must not be empty or blank\n"},
        CommandLine{{"--bogus", "list", "NS"}, 2, "qvse: unknown option \"--bogus\""},
        CommandLine{{"list", std::string(5000, 'n')}, 2, "qvse: NAMESPACE is too long: 5000 bytes (at most 237)\n"},
        CommandLine{{"broadcast", "--data-file", "/nonexistent/data", "NS", "E"},
                    2,
                    "qvse: cannot read the data file \"/nonexistent/data\": No such file or directory\n"}),
    [](const ::testing::TestParamInfo<CommandLine>& row) {
      // Test names must be unique within the suite, and the row's index is passed along with its
      // arguments.
      return qvse::test::CommandLineName(row.index, row.param.args);
    });

}  // namespace

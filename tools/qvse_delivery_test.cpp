// qvse started from its argv, without a shell, so that these run on Windows (under Wine)
// as on Linux: one process's event reaches another process's qvse listen, and the
// producer hears the acknowledgment back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/QvTestProcess.h"

namespace {

using ::testing::Not;
using ::testing::StartsWith;

struct DeliveryCase {
  const char* name;
  const char* command;  // broadcast or send
  const char* target;   // send's target, as the user gives it; none for broadcast
  const char* data;
  const char* printedData;  // the data as the listener's line quotes it
};

std::ostream& operator<<(std::ostream& out, const DeliveryCase& c) { return out << c.name; }

// The subject handle from the "ready subject HANDLE "NAME"" line, which qvse listen
// prints once it has registered and monitors its events; 0 if another line or none came.
uint32_t WaitReady(qvtest::ChildProcess& listener) {
  auto line = listener.ReadLine(30000);
  unsigned handle = 0;
  if (!line || std::sscanf(line->c_str(), "ready subject %u \"Ear\"", &handle) != 1) {
    ADD_FAILURE() << "listener's first line: " << line.value_or("none");
    return 0;
  }
  return handle;
}

// The line with each run of digits (handles, times) as one '#', for exact comparisons:
// googletest's regular expressions on Windows have no character classes.
std::string DigitsMasked(const std::string& line) {
  std::string masked;
  for (char c : line)
    if (c < '0' || c > '9') masked += c;
    else if (masked.empty() || masked.back() != '#') masked += '#';
  return masked;
}

// The lines of a qvse run to its end (killed after 30 s without output) and its exit code.
int RunToEnd(qvtest::ChildProcess& child, std::vector<std::string>* lines) {
  while (auto line = child.ReadLine(30000)) lines->push_back(*line);
  child.Kill();
  return child.Wait();
}

class QvseDelivery : public ::testing::TestWithParam<DeliveryCase> {
protected:
  const std::string ns_ = qvtest::UniqueName("qvse-delivery/");
};

TEST_P(QvseDelivery, ListenerPrintsTheEventAndProducerTheAcknowledgment) {
  const DeliveryCase& c = GetParam();
  qvtest::ChildProcess listener(qvtest::PeerPath("qvse"), {"listen", ns_, "Tick", "--count", "1", "--name", "Ear"});
  uint32_t ear = WaitReady(listener);
  ASSERT_NE(ear, 0u);

  std::vector<std::string> args = {c.command, ns_};
  if (*c.target) args.push_back(c.target);
  args.insert(args.end(), {"Tick", c.data, "--name", "Mouth"});
  qvtest::ChildProcess producer(qvtest::PeerPath("qvse"), args);
  std::vector<std::string> acknowledged;
  EXPECT_EQ(RunToEnd(producer, &acknowledged), 0);
  ASSERT_EQ(acknowledged.size(), 1u) << "one send, one acknowledgment";
  EXPECT_THAT(acknowledged[0], Not(StartsWith("acknowledged send 0 "))) << "0 is a send nobody received";
  EXPECT_EQ(DigitsMasked(acknowledged[0]), "acknowledged send # event \"Tick\" round-trip #.# ms");

  auto received = listener.ReadLine(30000);
  ASSERT_TRUE(received) << "the listener printed nothing";
  EXPECT_EQ(DigitsMasked(*received),
            std::string("received producer # \"Mouth\" event # \"Tick\" data \"") + c.printedData + "\"");
  EXPECT_EQ(listener.ReadLine(30000), std::nullopt) << "the listener ends after its one event";
  EXPECT_EQ(listener.Wait(), 0);
}

// The data with quotes, a line feed, spaces and a backslash checks that each word reaches
// qvse whole on Windows, where a child gets one command line to split, not an argv.
INSTANTIATE_TEST_SUITE_P(Across, QvseDelivery,
                         ::testing::Values(DeliveryCase{"BroadcastOfPlainData", "broadcast", "", "hello", "hello"},
                                           DeliveryCase{"BroadcastOfEmptyData", "broadcast", "", "", ""},
                                           DeliveryCase{"BroadcastOfQuotesSpacesAndALineFeed", "broadcast", "",
                                                        "say \"hi\" \\ \nbye", R"(say \"hi\" \\ \nbye)"},
                                           DeliveryCase{"SendToTheListenerByName", "send", "EAR",  // names ignore case
                                                        "for you", "for you"}),
                         [](const ::testing::TestParamInfo<DeliveryCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace

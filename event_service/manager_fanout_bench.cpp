// Many processes on one namespace (run by hand; not a test): a producer and N listeners
// (manager_peer, 300 by default) started at once, each listener monitoring the event;
// then the producer broadcasts a few times and every broadcast must be acknowledged,
// which it is only once every listener took it, and every listener must count each one.
// Usage: manager_fanout_bench [listeners] [broadcasts]. Prints how long the start and
// the broadcasts took, which listeners failed and why; ends with 1 when any did.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/QvTestProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvtest::ChildProcess;

constexpr int kStartMs = 60000;  // for all listeners together, on a loaded machine
constexpr int kReplyMs = 30000;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int LeftMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 1));
}

// The first line that is not a callback's report, which the commands' replies are.
std::optional<std::string> Reply(ChildProcess& peer, int timeoutMs) {
  return peer.NextWhere([](const std::string& line) { return line.rfind("eventsent|", 0) != 0; }, timeoutMs);
}

struct Listener {
  std::unique_ptr<ChildProcess> process;
  std::string failure;  // empty while it does its part
};

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int broadcasts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string nameSpace = qvtest::UniqueName("Fanout");

  ChildProcess producer("manager_peer", {nameSpace, "producer", "Producer"});
  if (!producer.NextWithPrefix("ready|", kReplyMs)) {
    std::cout << "the producer did not start" << std::endl;
    return 1;
  }
  producer.Send("publish Ev");
  if (Reply(producer, kReplyMs) != "ok") {
    std::cout << "the producer could not publish" << std::endl;
    return 1;
  }

  const Clock::time_point startBegin = Clock::now();
  std::vector<Listener> listeners(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    listeners[size_t(i)].process = std::make_unique<ChildProcess>(
        "manager_peer", std::vector<std::string>{nameSpace, "listener", "L" + std::to_string(i)});
  const Clock::time_point startDeadline = startBegin + std::chrono::milliseconds(kStartMs);
  for (Listener& l : listeners) {
    const std::optional<std::string> line = l.process->ReadLine(LeftMs(startDeadline));
    if (!line || line->rfind("ready|", 0) != 0) l.failure = "start: " + line.value_or("no answer");
  }
  for (Listener& l : listeners)
    if (l.failure.empty()) l.process->Send("monitor Ev");
  for (Listener& l : listeners) {
    if (!l.failure.empty()) continue;
    const std::optional<std::string> line = Reply(*l.process, LeftMs(startDeadline));
    if (line != "ok") l.failure = "monitor: " + line.value_or("no answer");
    else l.process->Send("mute");
  }
  for (Listener& l : listeners)
    if (l.failure.empty() && Reply(*l.process, kReplyMs) != "ok") l.failure = "mute: no answer";
  const double startSeconds = SecondsSince(startBegin);

  const Clock::time_point sendBegin = Clock::now();
  int acknowledged = 0;
  std::string sendFailure;
  for (int b = 0; b < broadcasts && sendFailure.empty(); ++b) {
    producer.Send("broadcast Ev n" + std::to_string(b));
    const std::optional<std::string> sent = producer.NextWithPrefix("", kReplyMs);
    if (!sent || sent->rfind("sent|", 0) != 0 || *sent == "sent|0") {
      sendFailure = "broadcast: " + sent.value_or("no answer");
      break;
    }
    const std::string handle = sent->substr(5);
    if (producer.NextWithPrefix("eventsent|" + handle + "|", kReplyMs)) ++acknowledged;
    else sendFailure = "broadcast " + handle + " not acknowledged";
  }
  const double sendSeconds = SecondsSince(sendBegin);

  int answered = 0;
  for (Listener& l : listeners) {
    if (!l.failure.empty()) continue;
    l.process->Send("count");
    const std::optional<std::string> line = Reply(*l.process, kReplyMs);
    if (line == "count|" + std::to_string(acknowledged)) ++answered;
    else l.failure = "received " + line.value_or("no answer") + " of " + std::to_string(acknowledged);
  }

  for (size_t i = 0; i < listeners.size(); ++i)
    if (!listeners[i].failure.empty()) std::cout << "listener L" << i << ": " << listeners[i].failure << "\n";
  if (!sendFailure.empty()) std::cout << "producer: " << sendFailure << "\n";
  std::cout << "listeners=" << count << " answered_all=" << answered << " broadcasts=" << broadcasts
            << " acknowledged=" << acknowledged << " start_s=" << startSeconds << " broadcasts_s=" << sendSeconds
            << std::endl;
  const bool complete = answered == count && acknowledged == broadcasts;
  std::cout << (complete ? "every listener answered every broadcast" : "NOT every listener answered") << std::endl;
  return complete ? 0 : 1;
}

// A kill -9 soak of the manager (make soak; not a test): in each namespace a producer and
// two listeners live throughout while producers and listeners (manager_peer) beside them
// are killed with SIGKILL, at random moments or stopped inside a write-back that holds a
// block's lock, and replaced. When a namespace has had its share of the kills, it checks
// that a fresh listener and producer register, broadcast and are acknowledged within
// 1 s (else wedged), that the five registry documents parse (else corrupt), that no
// subject, entry or mapping of a dead process is left after a rescan (leftovers), and
// that every acknowledged send reached both listeners that lived throughout (lost).
// A subject whose process ended without being killed (it failed to register, or
// crashed) is a finding too (died), told on stderr with its status and last line; so is
// a namespace found wedged or corrupt, with the step or document at fault. Recovery is
// the time from a lock holder's death to the next send of the producer that lives
// throughout. Usage: manager_soak_bench [kills] [parallel namespaces]; prints one summary
// line and ends with 1 when anything was found.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "event_service/ManagerTestSupport.h"
#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSERegistryLists.h"
#include "event_service/QvSERegistryTables.h"
#include "sync/QvSync.h"
#include "tests/support/QvTestProcess.h"
#include "xml_data/QvSharedXML.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvtest::SplitFields;

constexpr int kKillsPerNamespace = 50;
constexpr int kBurst = 8;  // broadcasts a producer victim is given to work on
// Write-backs that hold a block's lock: the victim stops there and is killed.
const char* const kLockedPoints[] = {"SharedMemory.JournalFilled", "SharedMemory.JournalMarked", "SharedMemory.Resized",
                                     "SharedMemory.Copied", "SharedMemory.Counted"};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One manager_peer, with what its output said about its sends and receipts.
class Subject {
public:
  Subject(const std::string& nameSpace, bool isProducer, const std::string& name)
      : name_(name), process_("manager_peer", {nameSpace, isProducer ? "producer" : "listener", name}) {
    const std::optional<std::string> ready = process_.NextWhere(
        [](const std::string& line) { return line.rfind("ready|", 0) == 0 || line.rfind("inactive|", 0) == 0; }, 5000);
    started_ = ready && ready->rfind("ready|", 0) == 0;
    if (ready) last_ = *ready;
  }
  bool Started() const { return started_; }
  // A subject whose process has ended is not written to; that it ended is a finding.
  void Send(const std::string& line) {
    if (EndedByItself()) return;
    try {
      process_.Send(line);
    } catch (const std::runtime_error&) {
      EndedByItself();
    }
  }
  // A broadcast of data whose sent| reply comes in command order.
  void Broadcast(const std::string& data) {
    pending_.push_back(data);
    Send("broadcast Ev " + data);
  }
  // Reads what is there (waiting at most timeoutMs for the first line).
  void Drain(int timeoutMs = 0) {
    while (std::optional<std::string> line = process_.ReadLine(timeoutMs)) {
      timeoutMs = 0;
      Take(*line);
    }
  }
  // Waits for a line with the prefix, taking every line on the way.
  bool Await(const std::string& prefix, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      const int left =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      std::optional<std::string> line = process_.ReadLine(std::max(left, 1));
      if (!line) return false;
      Take(*line);
      if (line->rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // Waits until every broadcast has its reply.
  bool AwaitSends(int timeoutMs) {
    while (!pending_.empty())
      if (!Await("", timeoutMs)) return false;
    return true;
  }
  void Kill() {
    EndedByItself();
    killed_ = true;
    process_.Kill(9);
    process_.Wait();
    Drain();
  }
  // The data of the sends acknowledged so far.
  std::vector<std::string> Acknowledged() const {
    std::vector<std::string> data;
    for (const auto& [handle, sent] : sent_)
      if (acknowledged_.contains(handle)) data.push_back(sent);
    return data;
  }
  const std::set<std::string>& Received() const { return received_; }
  bool ReachedStop() const { return stopped_; }
  bool Failed() const { return failed_; }
  bool Died() const { return died_; }

private:
  // True when the process ended without being killed: it failed to register, or crashed.
  // Says so on stderr once, with its exit status and the last line it printed.
  bool EndedByItself() {
    if (died_ || killed_ || !process_.Ended()) return died_;
    died_ = true;
    Drain();
    std::cerr << "manager_peer \"" << name_ << "\" ended by itself with status " << process_.Wait()
              << "; its last line: " << last_ << std::endl;
    return true;
  }

  void Take(const std::string& line) {
    last_ = line;
    const std::vector<std::string> f = SplitFields(line);
    if (f[0] == "sent" && !pending_.empty()) {
      sent_[f[1]] = pending_.front();
      pending_.erase(pending_.begin());
    } else if (f[0] == "fail" && !pending_.empty()) {
      pending_.erase(pending_.begin());
      failed_ = true;
    } else if (f[0] == "eventsent") {
      acknowledged_.insert(f[1]);
    } else if (f[0] == "received" && f.size() >= 6) {
      received_.insert(f[5]);
    } else if (line.rfind("stopped ", 0) == 0) {
      stopped_ = true;
    }
  }

  std::string name_;
  qvtest::ChildProcess process_;
  std::string last_;
  bool started_ = false;
  bool killed_ = false;
  bool died_ = false;
  bool stopped_ = false;
  bool failed_ = false;
  std::vector<std::string> pending_;
  std::map<std::string, std::string> sent_;
  std::set<std::string> acknowledged_;
  std::set<std::string> received_;
};

struct Tally {
  int kills = 0, wedged = 0, corrupt = 0, leftovers = 0, lost = 0, died = 0, atLock = 0, acknowledged = 0;
  std::vector<double> recoveryMs;
  void Add(const Tally& other) {
    kills += other.kills;
    wedged += other.wedged;
    corrupt += other.corrupt;
    leftovers += other.leftovers;
    lost += other.lost;
    died += other.died;
    atLock += other.atLock;
    acknowledged += other.acknowledged;
    recoveryMs.insert(recoveryMs.end(), other.recoveryMs.begin(), other.recoveryMs.end());
  }
};

template <typename TList>
TList* ReadDocument(const std::string& name, uint32_t maxSize, std::unique_ptr<qv::TQvSharedXMLList>& holder,
                    bool report = false) {
  auto owned = std::make_unique<TList>();
  const TList& list = *owned;
  holder = std::make_unique<qv::TQvSharedXMLList>(name, std::move(owned), maxSize);
  auto* document = static_cast<TList*>(holder->Read(1000));
  if (!document && report)
    std::cerr << name << ": "
              << (holder->Corrupted() ? "does not parse: " + list.ErrorMessage()
                                      : std::string("its lock was not obtained within 1 s"))
              << std::endl;
  return document;
}

class NamespaceSoak {
public:
  NamespaceSoak(unsigned seed, int kills) : random_(seed), kills_(kills) {}

  Tally Run() {
    Subject keeper(ns_, true, "Keeper");
    Subject witness1(ns_, false, "Witness 1"), witness2(ns_, false, "Witness 2");
    keeper.Send("publish Ev");
    witness1.Send("monitor Ev");
    witness2.Send("monitor Ev");
    for (Subject* s : {&keeper, &witness1, &witness2}) s->Await("ok", 2000);
    std::vector<std::unique_ptr<Victim>> victims;
    for (int i = 0; i < 4; ++i) victims.push_back(StartVictim(i % 2 == 0));
    std::vector<std::string> acknowledged;
    while (tally_.kills < kills_) {
      std::unique_ptr<Victim>& victim = victims[random_() % victims.size()];
      const bool isProducer = (&victim - victims.data()) % 2 == 0;
      // Half of the victims are stopped inside a write-back of their next change, holding
      // that block's lock; the others are killed at a random moment of their work.
      const bool atLock = random_() % 2 == 0;
      if (atLock) {
        victim->subject->Send(std::string("stop-at ") + kLockedPoints[random_() % std::size(kLockedPoints)]);
        if (isProducer) victim->subject->Broadcast(NextData());
        else victim->subject->Send("monitor Ev" + std::to_string(++sends_ % 16));
        victim->subject->Await("stopped ", 1000);
      } else {
        if (isProducer) victim->subject->Broadcast(NextData());
        else victim->subject->Send("monitor Ev" + std::to_string(++sends_ % 16));
        std::this_thread::sleep_for(std::chrono::microseconds(random_() % 3000));
      }
      victim->subject->Kill();
      ++tally_.kills;
      tally_.died += victim->subject->Died();
      for (const std::string& data : victim->subject->Acknowledged()) acknowledged.push_back(data);
      if (atLock && victim->subject->ReachedStop()) {
        ++tally_.atLock;
        MeasureRecovery(keeper);
      } else keeper.Broadcast(NextData());
      victim = StartVictim(isProducer);
      for (Subject* s : {&keeper, &witness1, &witness2}) s->Drain();
    }
    for (std::unique_ptr<Victim>& victim : victims) {
      victim->subject->Kill();
      ++tally_.kills;
      tally_.died += victim->subject->Died();
      for (const std::string& data : victim->subject->Acknowledged()) acknowledged.push_back(data);
    }
    Check(keeper, witness1, witness2, acknowledged);
    return tally_;
  }

private:
  struct Victim {
    std::unique_ptr<Subject> subject;
  };

  std::unique_ptr<Victim> StartVictim(bool isProducer) {
    auto victim = std::make_unique<Victim>();
    victim->subject = std::make_unique<Subject>(ns_, isProducer,
                                                (isProducer ? "Producer " : "Listener ") + std::to_string(++started_));
    if (isProducer) {
      victim->subject->Send("publish Ev");
      for (int i = 0; i < kBurst; ++i) victim->subject->Broadcast(NextData());
    } else {
      victim->subject->Send("monitor Ev");
      victim->subject->Send("mute");
    }
    return victim;
  }

  void MeasureRecovery(Subject& keeper) {
    const Clock::time_point start = Clock::now();
    keeper.Broadcast(NextData());
    if (keeper.AwaitSends(5000)) tally_.recoveryMs.push_back(MsSince(start));
  }

  std::string NextData() { return "d" + std::to_string(++sends_); }

  void Check(Subject& keeper, Subject& witness1, Subject& witness2, std::vector<std::string> acknowledged) {
    // A fresh pair: registered, broadcast, delivered and acknowledged within 1 s.
    const Clock::time_point start = Clock::now();
    Subject listener(ns_, false, "Fresh listener");
    Subject producer(ns_, true, "Fresh producer");
    listener.Send("monitor Ev");
    producer.Send("publish Ev");
    const char* wedgedAt = !listener.Started()           ? "the fresh listener's registration"
                           : !producer.Started()         ? "the fresh producer's registration"
                           : !listener.Await("ok", 1000) ? "the fresh listener's monitor"
                           : !producer.Await("ok", 1000) ? "the fresh producer's publish"
                                                         : nullptr;
    if (!wedgedAt) {
      producer.Broadcast("fresh");
      const bool sent = producer.AwaitSends(1000);
      if (!sent) wedgedAt = "the fresh broadcast";
      else if (!qvtest::Eventually(
                   [&] {
                     listener.Drain(10);
                     producer.Drain(10);
                     return listener.Received().contains("fresh") && !producer.Acknowledged().empty();
                   },
                   static_cast<int>(std::max(1.0, 1000 - MsSince(start)))))
        wedgedAt = "the fresh broadcast's delivery and acknowledgment";
    }
    if (wedgedAt) {
      ++tally_.wedged;
      std::cerr << ns_ << ": wedged at " << wedgedAt << " (" << MsSince(start) << " ms)" << std::endl;
    }
    for (Subject* s : {&listener, &producer}) tally_.died += s->Died();
    if (!DocumentsParse()) ++tally_.corrupt;
    if (!qvtest::Eventually([&] { return Leftovers() == 0; }, 1000)) tally_.leftovers += Leftovers();
    // Every acknowledged send reached both witnesses.
    keeper.Drain(100);
    for (const std::string& data : keeper.Acknowledged()) acknowledged.push_back(data);
    for (Subject* witness : {&witness1, &witness2}) {
      qvtest::Eventually(
          [&] {
            witness->Drain(10);
            return std::all_of(acknowledged.begin(), acknowledged.end(),
                               [&](const std::string& d) { return witness->Received().contains(d); });
          },
          2000);
      for (const std::string& data : acknowledged) tally_.lost += !witness->Received().contains(data);
      tally_.acknowledged += static_cast<int>(acknowledged.size());
    }
    for (Subject* s : {&keeper, &witness1, &witness2}) tally_.died += s->Died();
  }

  bool DocumentsParse() {
    std::unique_ptr<qv::TQvSharedXMLList> holder;
    return ReadDocument<qv::TQvSECounterList>(ns_ + "/Counters", qv::TQvSECounters::kMaxSize, holder, true) &&
           ReadDocument<qv::TQvSESubjectList>(ns_ + "/Subjects", qv::TQvSESubjects::kMaxSize, holder, true) &&
           ReadDocument<qv::TQvSEEventList>(ns_ + "/Events", qv::TQvSEEvents::kMaxSize, holder, true) &&
           ReadDocument<qv::TQvSESEMappingList>(ns_ + "/SEMappings", qv::TQvSESEMappings::kMaxSize, holder, true) &&
           ReadDocument<qv::TQvSEEventQueueList>(ns_ + "/EventQueue", qv::TQvSEEventQueue::kMaxSize, holder, true);
  }

  // Subjects whose process is gone, and entries and mappings that name no living subject.
  int Leftovers() {
    std::unique_ptr<qv::TQvSharedXMLList> s, m, q;
    auto* subjects = ReadDocument<qv::TQvSESubjectList>(ns_ + "/Subjects", qv::TQvSESubjects::kMaxSize, s);
    auto* mappings = ReadDocument<qv::TQvSESEMappingList>(ns_ + "/SEMappings", qv::TQvSESEMappings::kMaxSize, m);
    auto* queue = ReadDocument<qv::TQvSEEventQueueList>(ns_ + "/EventQueue", qv::TQvSEEventQueue::kMaxSize, q);
    if (!subjects || !mappings || !queue) return 1;
    std::set<qv::TQvSEHandle> living;
    int count = 0;
    for (int32_t i = 0; i < subjects->Count(); ++i) {
      if (qv::TQvToken::IsTokenPublished(subjects->Items(i)->Token())) living.insert(subjects->Items(i)->Handle());
      else ++count;
    }
    for (int32_t i = 0; i < mappings->Count(); ++i) count += !living.contains(mappings->Items(i)->SubjectHandle());
    for (int32_t i = 0; i < queue->Count(); ++i) {
      qv::TQvSEEventQueueEntry& entry = *queue->Items(i);
      bool dead = !living.contains(entry.ProducerHandle());
      for (int32_t j = 0; j < entry.Listeners().Count(); ++j)
        dead = dead || !living.contains(entry.Listeners().Items(j)->Handle());
      count += dead;
    }
    return count;
  }

  const std::string ns_ = qvtest::UniqueName("Qv/Soak/");
  std::mt19937 random_;
  int kills_;
  Tally tally_;
  int started_ = 0;
  int sends_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int parallel = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  const unsigned seed = std::random_device{}();
  const int namespaces = (kills + kKillsPerNamespace - 1) / kKillsPerNamespace;
  std::atomic<int> next{0};
  std::mutex mutex;
  Tally total;
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < parallel; ++w)
    workers.emplace_back([&] {
      for (int n; (n = next++) < namespaces;) {
        const int share = std::min(kKillsPerNamespace, kills - n * kKillsPerNamespace);
        const Tally tally = NamespaceSoak(seed + static_cast<unsigned>(n), std::max(share - 4, 1)).Run();
        std::lock_guard<std::mutex> lock(mutex);
        total.Add(tally);
      }
    });
  for (std::thread& worker : workers) worker.join();
  std::vector<double>& r = total.recoveryMs;
  std::sort(r.begin(), r.end());
  const double median = r.empty() ? 0 : r[r.size() / 2];
  std::cout << "kills=" << total.kills << " wedged=" << total.wedged << " corrupt=" << total.corrupt
            << " leftovers=" << total.leftovers << " lost=" << total.lost << " died=" << total.died
            << " recovery_median_ms=" << median << " killed_holding_a_lock=" << total.atLock
            << " acknowledged_checked=" << total.acknowledged << " namespaces=" << namespaces
            << " seconds=" << static_cast<int>(MsSince(start) / 1000) << " seed=" << seed << std::endl;
  return total.wedged + total.corrupt + total.leftovers + total.lost + total.died > 0 ? 1 : 0;
}

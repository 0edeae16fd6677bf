// A subject in its own process for the manager's tests: manager_peer <namespace>
// producer|listener <subject name>. It prints "ready|<handle>" (or "inactive|<code>|<msg>"),
// then obeys one command per line on stdin while dispatching its message queue, and
// prints every callback and every reply as one line, fields separated by "|":
//   publish|unpublish|monitor|ignore <event>     -> ok | fail|<code>|<message>
//   broadcast <event> <data>                      -> sent|<handle> | fail|...
//   send <target> <event> <data>                  -> sent|<handle> | fail|...
//   pingpong <n> <event> <data>                   -> done|<n>: each broadcast waits for its
//                                                    OnEventSent; callbacks not printed
//   set <callback> on|off                         -> ok; callbacks: registered unregistered
//                                                    published unpublished monitored ignored
//   set greet <event>                             -> ok; OnSubjectRegistered then sends the
//                                                    event to the new subject: greeted|<h>|<send>
//   set received throw                            -> ok; OnEventReceived prints, then raises
//   set received destroy                          -> ok; OnEventReceived prints, then frees
//                                                    the manager, prints destroyed and ends
//   set received hold                             -> ok; OnEventReceived prints, then waits
//                                                    for the line "go" and prints released
//   set received defer                            -> ok; OnEventReceived prints, defers its
//                                                    take and prints deferred|<entry>|<listeners>
//                                                    (the entry's listeners, comma-separated)
//   take <entry>                                  -> ok: takes a deferred entry
//   monitors <event> <subject name>               -> monitors|yes or monitors|no: whether the
//                                                    subject of that name monitors the event now
//   inject <target> <text>                        -> ok: queues an internal message with that
//                                                    text for the target and wakes it
//   pause / resume                                -> ok: stop / go on dispatching messages
//   mute                                          -> ok: received events are only counted
//   count                                         -> count|<events received so far>
//   quit                                          -> bye, after freeing the manager
//   stop-at <point>                               -> ok; the process prints stopped <point>
//                                                    and stops itself when it reaches it
//   reached <point>                               -> reached|<how often the manager passed
//                                                    that stop point since the start>
// The data is the rest of the line exactly, blanks included. Exceptions that reach the
// message loop print exception|<message>.
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSERegistryReader.h"
#include "event_service/QvSERegistryTables.h"
#include "platform/win32/Win32StopPointPeer.h"
#include "qvsharedevents/QvSEManager.h"
#include "qvsharedevents/SysUtils.h"
#include "qvsharedevents/Win32.h"
#include "tests/support/QvPeerLoop.h"

namespace {

using qv::TQvSEHandle;
using qv::TQvSharedEventManager;

void Print(const std::string& line) { std::cout << line << std::endl; }

std::string Field(TQvSEHandle value) { return std::to_string(value); }

// The next word of the line; the rest stays in line.
std::string NextWord(std::string_view& line) {
  const size_t end = line.find(' ');
  std::string word(line.substr(0, end));
  line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
  return word;
}

// The registry as a bare client sees it, to put text into another subject's queue.
class QueueWriter final : private qv::IQvSEManagerLink {
public:
  explicit QueueWriter(const std::string& nameSpace)
      : counters_(nameSpace),
        mappings_(nameSpace),
        subjects_(nameSpace, counters_, mappings_, *this),
        queue_(nameSpace, counters_, subjects_, *this) {}

  bool Inject(TQvSEHandle sender, TQvSEHandle target, const std::string& text) {
    qv::TQvSEHandleList recipients;
    recipients.Add(target);
    TQvSEHandle entry = 0;
    return queue_.AddEntry(0, sender, text, static_cast<uint32_t>(text.size()), recipients, 0, entry) &&
           subjects_.NotifySubjects(recipients);
  }

private:
  void PostValidityRescan() override {}
  bool TakeListener(qv::TQvSEEventQueueList&, TQvSEHandle, TQvSEHandle, TQvSEHandle, TQvSEHandle,
                    qv::TQvSETokenProbe&) override {
    return false;
  }

  qv::TQvSECounters counters_;
  qv::TQvSESEMappings mappings_;
  qv::TQvSESubjects subjects_;
  qv::TQvSEEventQueue queue_;
};

class Peer {
public:
  Peer(const std::string& nameSpace, bool isProducer, const std::string& name)
      : nameSpace_(nameSpace), manager_(std::make_unique<TQvSharedEventManager>(nameSpace, isProducer, name)) {
    manager_->SetOnEventReceived([this](TQvSharedEventManager&, TQvSEHandle producer, const std::string& producerName,
                                        TQvSEHandle event, const std::string& eventName, const std::string& data) {
      ++received_;
      if (!quiet_ && !muted_)
        Print("received|" + Field(producer) + "|" + producerName + "|" + Field(event) + "|" + eventName + "|" + data);
      if (onReceived_ == "throw") throw qv::EQvSharedEventManager("callback failed for " + data);
      if (onReceived_ == "hold") Hold();
      if (onReceived_ == "defer") Defer();
      if (onReceived_ == "destroy") {
        manager_.reset();
        Print("destroyed");
      }
    });
    manager_->SetOnEventSent(
        [this](TQvSharedEventManager&, TQvSEHandle sendHandle, TQvSEHandle event, const std::string& eventName) {
          acknowledged_.insert(sendHandle);
          if (!quiet_) Print("eventsent|" + Field(sendHandle) + "|" + Field(event) + "|" + eventName);
        });
  }

  bool Active() const { return manager_->IsActive(); }
  TQvSharedEventManager& Manager() { return *manager_; }
  bool Paused() const { return paused_; }
  bool Done() const { return !manager_; }

  void Execute(std::string_view line) {
    const std::string command = NextWord(line);
    if (command == "publish") Reply(manager_->PublishEvent(std::string(line)));
    else if (command == "unpublish") Reply(manager_->UnpublishEvent(std::string(line)));
    else if (command == "monitor") Reply(manager_->MonitorEvent(std::string(line)));
    else if (command == "ignore") Reply(manager_->IgnoreEvent(std::string(line)));
    else if (command == "broadcast") Broadcast(line);
    else if (command == "send") Send(line);
    else if (command == "pingpong") PingPong(line);
    else if (command == "set") Set(line);
    else if (command == "inject") Inject(line);
    else if (command == "take") Take(line);
    else if (command == "monitors") Monitors(line);
    else if (command == "mute") Mute();
    else if (command == "count") Print("count|" + std::to_string(received_));
    else if (command == "pause") Pause(true);
    else if (command == "resume") Pause(false);
    else if (command == "quit") Quit();
    else if (command == "stop-at") StopAt(std::string(line));
    else if (command == "reached") Print("reached|" + std::to_string(qvtest::StopPointCount(std::string(line))));
    else Print("unknown|" + command);
  }

private:
  void Reply(bool success) {
    if (success) Print("ok");
    else Fail();
  }
  void Fail() { Print("fail|" + std::to_string(manager_->LastError()) + "|" + manager_->LastErrorMessage()); }
  void Sent(bool success, TQvSEHandle handle) {
    if (success) Print("sent|" + Field(handle));
    else Fail();
  }

  TQvSEHandle Broadcast(const std::string& event, const std::string& data) {
    TQvSEHandle handle = 0;
    const bool success = manager_->BroadcastEvent(event, data, handle);
    if (!quiet_) Sent(success, handle);
    return success ? handle : 0;
  }

  void Broadcast(std::string_view line) {
    const std::string event = NextWord(line);
    Broadcast(event, std::string(line));
  }

  void Send(std::string_view line) {
    const auto target = static_cast<TQvSEHandle>(std::stoul(NextWord(line)));
    const std::string event = NextWord(line);
    TQvSEHandle handle = 0;
    // Apart from the call: an argument list may read handle before the send fills it.
    const bool success = manager_->SendEvent(target, event, std::string(line), handle);
    Sent(success, handle);
  }

  void PingPong(std::string_view line) {
    const int count = std::stoi(NextWord(line));
    const std::string event = NextWord(line);
    quiet_ = true;
    int done = 0;
    for (; done < count; ++done) {
      const TQvSEHandle handle = Broadcast(event, std::string(line));
      if (handle == 0 || !AwaitAcknowledgment(handle)) break;
    }
    quiet_ = false;
    Print("done|" + std::to_string(done));
  }

  bool AwaitAcknowledgment(TQvSEHandle handle) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!acknowledged_.contains(handle)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      win32::PumpMessages(100);
    }
    acknowledged_.erase(handle);
    return true;
  }

  void Set(std::string_view line) {
    const std::string callback = NextWord(line);
    const std::string value(line);
    const bool on = value != "off";
    if (callback == "received") {
      onReceived_ = value;
      manager_->SetCopiesEntryListeners(value == "defer");
    } else if (callback == "greet") Greet(value);
    else if (callback == "registered") manager_->SetOnSubjectRegistered(on ? SubjectNotify("registered") : nullptr);
    else if (callback == "unregistered")
      manager_->SetOnSubjectUnregistered(on ? SubjectNotify("unregistered") : nullptr);
    else if (callback == "published") manager_->SetOnEventPublished(on ? ChangeNotify("published") : nullptr);
    else if (callback == "unpublished") manager_->SetOnEventUnpublished(on ? ChangeNotify("unpublished") : nullptr);
    else if (callback == "monitored") manager_->SetOnEventMonitored(on ? ChangeNotify("monitored") : nullptr);
    else if (callback == "ignored") manager_->SetOnEventIgnored(on ? ChangeNotify("ignored") : nullptr);
    else return Print("unknown|" + callback);
    Print("ok");
  }

  static qv::TQvSEManagerSubjectNotify SubjectNotify(const std::string& kind) {
    return [kind](TQvSharedEventManager&, TQvSEHandle subject, const std::string& name, bool isProducer) {
      Print(kind + "|" + Field(subject) + "|" + name + "|" + (isProducer ? "1" : "0"));
    };
  }

  static qv::TQvSEManagerEventChangeNotify ChangeNotify(const std::string& kind) {
    return [kind](TQvSharedEventManager&, TQvSEHandle subject, const std::string& subjectName, TQvSEHandle event,
                  const std::string& eventName) {
      Print(kind + "|" + Field(subject) + "|" + subjectName + "|" + Field(event) + "|" + eventName);
    };
  }

  // Greets every subject that registers with the event, from inside the callback.
  void Greet(const std::string& event) {
    manager_->SetOnSubjectRegistered(
        [this, event](TQvSharedEventManager& manager, TQvSEHandle subject, const std::string& name, bool isProducer) {
          SubjectNotify("registered")(manager, subject, name, isProducer);
          TQvSEHandle handle = 0;
          if (manager.SendEvent(subject, event, "hello " + name, handle))
            Print("greeted|" + Field(subject) + "|" + Field(handle));
          else Fail();
        });
  }

  void Inject(std::string_view line) {
    const auto target = static_cast<TQvSEHandle>(std::stoul(NextWord(line)));
    Print(QueueWriter(nameSpace_).Inject(manager_->SubjectHandle(), target, std::string(line)) ? "ok" : "fail");
  }

  void Defer() {
    const TQvSEHandle entry = manager_->DeferTake();
    std::string listeners;
    for (const TQvSEHandle listener : manager_->ReceivingEntry()->Listeners)
      listeners += (listeners.empty() ? "" : ",") + Field(listener);
    Print("deferred|" + Field(entry) + "|" + listeners);
  }

  void Monitors(std::string_view line) {
    const std::string event = NextWord(line);
    qv::TQvSERegistryReader registry(nameSpace_);
    TQvSEHandle subject = 0;
    if (qv::TQvSESubjectList* list = registry.Subjects().CurrentList())
      for (int32_t i = 0; i < list->Count(); ++i)
        if (list->Items(i)->Name() == line) subject = list->Items(i)->Handle();
    qv::TQvSEHandleList monitored;
    const bool monitors = subject != 0 &&
                          registry.Mappings().GetSubjectEvents(subject, monitored, false, true, false) &&
                          monitored.Contains(registry.Events().GetEventHandle(event));
    Print(std::string("monitors|") + (monitors ? "yes" : "no"));
  }

  void Take(std::string_view line) {
    manager_->TakeDeferred(static_cast<TQvSEHandle>(std::stoul(std::string(line))));
    Print("ok");
  }

  // Blocks inside the callback until the test lets it go.
  static void Hold() {
    std::string line;
    char c;
    while (line != "go" && read(0, &c, 1) == 1) {
      if (c == '\n') line.clear();
      else line += c;
      if (line == "go") break;
    }
    Print("released");
  }

  void Mute() {
    muted_ = true;
    Print("ok");
  }

  void Pause(bool paused) {
    paused_ = paused;
    Print("ok");
  }

  static void StopAt(const std::string& point) {
    qvtest::ArmStopPoint(point);
    Print("ok");
  }

  void Quit() {
    manager_.reset();
    Print("bye");
  }

  std::string nameSpace_;
  std::unique_ptr<TQvSharedEventManager> manager_;
  std::set<TQvSEHandle> acknowledged_;
  bool quiet_ = false;
  std::string onReceived_;
  bool paused_ = false;
  bool muted_ = false;
  int received_ = 0;
};

// Runs commands from stdin until quit or the end of input, dispatching messages meanwhile.
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: manager_peer <namespace> producer|listener <subject name>\n";
    return 2;
  }
  win32::SetApplicationExceptionHandler(
      [](const std::exception& error) { Print(std::string("exception|") + error.what()); });
  qvtest::CountStopPoints();
  Peer peer(argv[1], std::string_view(argv[2]) == "producer", argv[3]);
  if (!peer.Active()) {
    Print("inactive|" + std::to_string(peer.Manager().LastError()) + "|" + peer.Manager().LastErrorMessage());
    return 1;
  }
  Print("ready|" + std::to_string(peer.Manager().SubjectHandle()));
  qvtest::RunPeerLines([&](const std::string& line) { peer.Execute(line); }, [&] { return peer.Done(); },
                       [&] { return peer.Paused(); });
  return 0;
}

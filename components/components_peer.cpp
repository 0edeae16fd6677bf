// A component in its own process for the component tests, driven one command per line on
// stdin while its thread's message queue is dispatched; every reply and every component
// event is one line on stdout, fields separated by "|".
//
//   components_peer producer|listener <namespace> <public name>
//     prints ready (or, after the error lines, inactive); events print as
//     error|<code>|<message>, received|<producer>|<producer name>|<event>|<data>,
//     sent|<send handle>|<event>, registered|<handle>|<name>|producer|listener,
//     unregistered|..., published|<producer>|<name>|<event handle>|<event>, unpublished|...
//     publish|unpublish|monitor|ignore <event>  -> ok | fail|<code>|<message>
//     broadcast <event> <data>                  -> handle|<send handle>
//     send <subject> <event> <data>             -> handle|<send handle>
//     list                                      -> list|<configured events, comma text>
//     name <public name>                        -> ok (renames, which re-registers)
//
//   components_peer shm <name> <initial size> <max size> <timeout ms>
//     prints ready; then
//     access none|read|write  -> access|<acc name>|<ms the call took>
//     active 0|1              -> active|<acc name> | exception|<message>
//     read                    -> text|<AsString>
//     write <text>            -> ok | exception|<message>
//
//   quit -> bye, after destroying the component. The data is the rest of the line.

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "qvsharedevents/QvSharedEvents.h"
#include "qvsharedevents/QvSharedMemoryComp.h"
#include "qvsharedevents/Win32.h"
#include "tests/support/QvPeerLoop.h"

namespace {

using qv::TQvSEHandle;

// std::endl also flushes, so a driver that waits for a reply on a pipe gets the line at once.
void Print(const std::string& line) { std::cout << line << std::endl; }

// Cuts the first word off line and leaves what follows one space: "send 7 Tick a b" returns "send"
// and leaves "7 Tick a b". Without a space the whole text is the word and line becomes empty. A
// second space in a row makes the next word empty.
std::string NextWord(std::string_view& line) {
  const size_t end = line.find(' ');
  std::string word(line.substr(0, end));
  line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
  return word;
}

using TCommand = std::function<void(const std::string& command, std::string_view arguments)>;

// Runs commands until quit or the end of input, dispatching messages meanwhile.
void Run(const TCommand& execute) {
  // Shared by reference between the two lambdas below: the first sets it, the second reports it to
  // the loop.
  bool quit = false;
  qvtest::RunPeerLines(
      [&](const std::string& text) {
        // This view and the arguments cut from it point into text, so a command that keeps them
        // beyond the call has to copy them.
        std::string_view line(text);
        const std::string command = NextWord(line);
        if (command == "quit") {
          quit = true;
          return;
        }
        // An exception becomes the command's reply and the peer goes on. A "write x" before
        // activation ends here, as does a "send" whose target is not a number, because std::stoul
        // throws.
        try {
          execute(command, line);
        } catch (const std::exception& error) {
          Print(std::string("exception|") + error.what());
        }
      },
      [&] { return quit; });
}

// Has to run before the name and namespace are set, since the component can become active during
// those calls and its first errors and registrations need their handlers.
template <class Subject>
void PrintEvents(Subject& subject) {
  subject.SetOnError([](vcl::TComponent&, qv::TQvSharedEventError error, std::string message) {
    // The unscoped enum promotes to int, so seInvalidName prints as 4 and not as a character.
    Print("error|" + std::to_string(error) + "|" + message);
  });
  // verb is captured by copy because the temporary string behind the reference is gone when the
  // event fires. kind may stay a pointer, as the callers pass string literals.
  const auto registration = [](const std::string& verb, const char* kind) {
    return [verb, kind](vcl::TComponent&, TQvSEHandle handle, const std::string& name) {
      Print(verb + "|" + std::to_string(handle) + "|" + name + "|" + kind);
    };
  };
  subject.SetOnProducerRegistered(registration("registered", "producer"));
  subject.SetOnListenerRegistered(registration("registered", "listener"));
  subject.SetOnProducerUnregistered(registration("unregistered", "producer"));
  subject.SetOnListenerUnregistered(registration("unregistered", "listener"));
  const auto change = [](const std::string& verb) {
    return [verb](vcl::TComponent&, TQvSEHandle subjectHandle, const std::string& name, TQvSEHandle event,
                  const std::string& eventName) {
      Print(verb + "|" + std::to_string(subjectHandle) + "|" + name + "|" + std::to_string(event) + "|" + eventName);
    };
  };
  subject.SetOnEventPublished(change("published"));
  subject.SetOnEventUnpublished(change("unpublished"));
}

// The operation runs while the arguments are evaluated, before this body, so the error read here
// is the one it left. On success the error state is not looked at.
std::string Reply(bool success, const qv::TCustomQvSharedEventSubject& subject) {
  return success ? "ok" : "fail|" + std::to_string(subject.LastError()) + "|" + subject.LastErrorMsg();
}

int RunProducer(const std::string& nameSpace, const std::string& name) {
  auto producer = std::make_unique<qv::TQvSharedEventProducer>();
  PrintEvents(*producer);
  producer->SetOnEventSent([](vcl::TComponent&, TQvSEHandle handle, const std::string& event) {
    Print("sent|" + std::to_string(handle) + "|" + event);
  });
  // There is no separate activation call: once both properties are set, the component is either
  // active or the test below ends the process.
  producer->SetPublicName(name);
  producer->SetNamespace(nameSpace);
  // The comma operator prints first and then yields 1 as the exit code.
  if (!producer->Active()) return Print("inactive"), 1;
  Print("ready");
  Run([&](const std::string& command, std::string_view line) {
    // publish and unpublish take the whole rest as the event name, spaces included. broadcast and
    // send cut the name at the first space, so "broadcast Tick a b" sends Tick with the data "a
    // b".
    const std::string rest(line);
    if (command == "publish") Print(Reply(producer->PublishEvent(rest), *producer));
    else if (command == "unpublish") Print(Reply(producer->UnpublishEvent(rest), *producer));
    else if (command == "broadcast") {
      const std::string event = NextWord(line);
      Print("handle|" + std::to_string(producer->BroadcastEvent(event, std::string(line))));
    } else if (command == "send") {
      // The target is the decimal handle as the event lines print it. It must be cut off before
      // the event name, because each NextWord call shortens line.
      const auto target = static_cast<TQvSEHandle>(std::stoul(NextWord(line)));
      const std::string event = NextWord(line);
      Print("handle|" + std::to_string(producer->SendEvent(target, event, std::string(line))));
    } else if (command == "list") Print("list|" + producer->PublishedEvents().CommaText());
    else if (command == "name") {
      // The reply says that the call returned, not that the new name was registered; that shows in
      // the event lines.
      producer->SetPublicName(rest);
      Print("ok");
    } else Print("unknown|" + command);
  });
  // Destroyed before the farewell, so the component is gone by the time the driver reads it.
  producer.reset();
  Print("bye");
  return 0;
}

// Runs the same course as RunProducer. Messages are dispatched between commands, so received lines
// can stand ahead of the reply a driver is waiting for.
int RunListener(const std::string& nameSpace, const std::string& name) {
  auto listener = std::make_unique<qv::TQvSharedEventListener>();
  PrintEvents(*listener);
  listener->SetOnEventReceived([](vcl::TComponent&, TQvSEHandle producer, const std::string& producerName,
                                  const std::string& event, const std::string& data) {
    Print("received|" + std::to_string(producer) + "|" + producerName + "|" + event + "|" + data);
  });
  listener->SetPublicName(name);
  listener->SetNamespace(nameSpace);
  if (!listener->Active()) return Print("inactive"), 1;
  Print("ready");
  Run([&](const std::string& command, std::string_view line) {
    const std::string rest(line);
    if (command == "monitor") Print(Reply(listener->MonitorEvent(rest), *listener));
    else if (command == "ignore") Print(Reply(listener->IgnoreEvent(rest), *listener));
    else if (command == "list") Print("list|" + listener->MonitoredEvents().CommaText());
    else if (command == "name") {
      listener->SetPublicName(rest);
      Print("ok");
    } else Print("unknown|" + command);
  });
  listener.reset();
  Print("bye");
  return 0;
}

// Configures without activating: the block does not exist at "ready" but only after "active 1".
int RunSharedMemory(char** argv) {
  qv::TQvSharedMemoryComp memory;
  memory.SetSharedMemoryName(argv[2]);
  memory.SetInitialSize(static_cast<uint32_t>(std::stoul(argv[3])));
  memory.SetMaxSize(static_cast<uint32_t>(std::stoul(argv[4])));
  memory.SetTimeout(static_cast<uint32_t>(std::stoul(argv[5])));
  // Indexed by the enum's value, so the order must follow TQvSharedMemoryAccess: accWrite is 2 and
  // takes the third name.
  static const char* const kAccessNames[] = {"accNone", "accRead", "accWrite"};
  Print("ready");
  Run([&](const std::string& command, std::string_view line) {
    if (command == "access") {
      // Any word other than read and write counts as accNone and so gives up a held block.
      const qv::TQvSharedMemoryAccess access = line == "write"  ? qv::accWrite
                                               : line == "read" ? qv::accRead
                                                                : qv::accNone;
      const auto start = std::chrono::steady_clock::now();
      // Only this call is timed. On an inactive component it just stores the value; on an active
      // one it may wait up to the timeout, and the reply names the access held afterwards, not the
      // one requested.
      memory.SetAccess(access);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      Print(std::string("access|") + kAccessNames[memory.Access()] + "|" + std::to_string(took.count()));
    } else if (command == "active") {
      // Activation applies the stored access, so this can wait as well; a timeout then shows as
      // accNone and not as an exception.
      memory.SetActive(line == "1");
      Print(std::string("active|") + kAccessNames[memory.Access()]);
    } else if (command == "read") Print("text|" + memory.AsString());
    else if (command == "write") {
      memory.SetAsString(std::string(line));
      Print("ok");
    } else Print("unknown|" + command);
  });
  Print("bye");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Prints the same form as a command that raised, so a driver reads both alike.
  win32::SetApplicationExceptionHandler(
      [](const std::exception& error) { Print(std::string("exception|") + error.what()); });
  const std::string role = argc > 1 ? argv[1] : "";
  // argc counts the program name: two arguments after the role make 4, the four of shm make 6.
  // Other counts fall through to the usage text and exit code 2, distinct from the 1 of an
  // inactive component.
  if ((role == "producer" || role == "listener") && argc == 4)
    return role == "producer" ? RunProducer(argv[2], argv[3]) : RunListener(argv[2], argv[3]);
  if (role == "shm" && argc == 6) return RunSharedMemory(argv);
  std::cerr << "usage: components_peer producer|listener <namespace> <name>\n"
               "       components_peer shm <name> <initial size> <max size> <timeout ms>\n";
  return 2;
}

// ChildProcess on Windows: CreateProcess with pipes for standard input and output, a
// kill by TerminateProcess (exit code 128 + the signal, as a Linux parent sees a signalled
// child), a stop by the child's stop event (as SIGTERM), and stop points by named events.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32SignalPump.h"
#include "tests/support/QvTestProcess.h"

// Last: its macros would rename the layer's constants.
#include <windows.h>

namespace qvtest {
namespace {

std::string ProgramFolder() {
  char path[MAX_PATH];
  const ::DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length);
  // Turned to forward slashes so that one rfind finds the last separator: "C:\bin\test.exe" gives
  // "C:/bin".
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder.substr(0, folder.rfind('/'));
}

// One argument as the C runtime's parser of a command line reads it back.
std::string Quoted(const std::string& argument) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special to the parser only before a quote, so they are counted until the
    // next character is known. Before a quote they are doubled and one more escapes the quote: one
    // backslash and a quote become three backslashes and a quote. Before any other character they
    // stay as they are.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows, so trailing backslashes are doubled as well; a single one would
  // escape that quote and run this argument into the next.
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

// Windows ignores the case of variable names, so a given "PATH=" has to replace an inherited
// "Path=". The casts keep negative char values out of toupper, where they are undefined.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// This process's environment, each entry of `environment` in place of one of its name.
std::string EnvironmentBlock(const std::vector<std::string>& environment) {
  // The search starts at 1 because Windows keeps entries whose names begin with '=': "=C:=C:\tmp"
  // has the name "=C:", not an empty one.
  const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=', 1)); };
  std::string block;
  char* inherited = ::GetEnvironmentStringsA();
  // The block is a run of strings, each with its own terminator, and an empty string marks the
  // end.
  for (const char* entry = inherited; *entry != '\0'; entry += std::strlen(entry) + 1) {
    const bool replaced = std::ranges::any_of(
        environment, [&](const std::string& mine) { return SameName(nameOf(mine), nameOf(entry)); });
    if (!replaced) block.append(entry).push_back('\0');
  }
  ::FreeEnvironmentStringsA(inherited);
  for (const std::string& entry : environment) block.append(entry).push_back('\0');
  // This second terminator in a row is the empty string that ends the block.
  block.push_back('\0');
  return block;
}

// Children inherit every inheritable handle: pipe ends are inheritable only while one
// child is being made, so that no other child of this process keeps them open.
std::mutex& CreationMutex() {
  static std::mutex mutex;
  return mutex;
}

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string PeerPath(const std::string& program) { return ProgramFolder() + "/" + program + ".exe"; }

// Wine's ntdll exports its version; Windows' has no such function.
bool RunningUnderWine() {
  static const bool wine = ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

// Built from the process id alone, so that parent and child arrive at the same name without
// exchanging anything.
std::string StoppedEventName(long processId) { return "QvTest/Stopped/" + std::to_string(processId); }
std::string ContinueEventName(long processId) { return "QvTest/Continue/" + std::to_string(processId); }

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment) {
  std::string path = program.find_first_of("/\\") == std::string::npos ? PeerPath(program) : program;
  if (!path.ends_with(".exe")) path += ".exe";
  std::string commandLine = Quoted(path);
  for (const std::string& argument : args) commandLine += " " + Quoted(argument);
  std::string block = EnvironmentBlock(environment);

  ::HANDLE childInput = nullptr, toChild = nullptr, fromChild = nullptr, childOutput = nullptr;
  if (!::CreatePipe(&childInput, &toChild, nullptr, 0) || !::CreatePipe(&fromChild, &childOutput, nullptr, 0))
    throw std::runtime_error("pipe failed");
  ::STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  ::PROCESS_INFORMATION created{};
  ::BOOL started = FALSE;
  ::DWORD error = 0;
  {
    // Held until the child's ends are closed again: a child created by another thread in between
    // would inherit them, and this child's output would then not end when it does.
    std::lock_guard lock(CreationMutex());
    ::SetHandleInformation(childInput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    ::SetHandleInformation(childOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    // Suspended, so that the two events named after its process id exist before the child runs any
    // code that could look for them.
    started = ::CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, block.data(),
                               nullptr, &startup, &created);
    // Read at once, before the CloseHandle calls can overwrite it.
    error = ::GetLastError();
    ::CloseHandle(childInput);
    ::CloseHandle(childOutput);
  }
  // The descriptor takes over the handle, so _close is what closes the pipe; toChild and fromChild
  // must not go to CloseHandle as well.
  toChild_ = _open_osfhandle(reinterpret_cast<intptr_t>(toChild), O_WRONLY | O_BINARY);
  fromChild_ = _open_osfhandle(reinterpret_cast<intptr_t>(fromChild), O_RDONLY | O_BINARY);
  // The destructor does not run when the constructor throws, so both ends are closed here.
  if (!started) {
    _close(toChild_);
    _close(fromChild_);
    throw std::runtime_error("cannot start " + path + ": " + win32::SysErrorMessage(error));
  }
  process_ = created.hProcess;
  pid_ = pid_t(created.dwProcessId);
  // Manual reset: it stays set until WaitUntilStopped clears it.
  stoppedEvent_ = win32::CreateEventA(nullptr, TRUE, FALSE, StoppedEventName(long(pid_)).c_str());
  // Auto reset: one SIGCONT releases one wait, and one sent before the child waits stays set until
  // it does.
  continueEvent_ = win32::CreateEventA(nullptr, FALSE, FALSE, ContinueEventName(long(pid_)).c_str());
  ::ResumeThread(created.hThread);
  ::CloseHandle(created.hThread);
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    Kill();
    Wait();
  }
  if (toChild_ >= 0) _close(toChild_);
  if (fromChild_ >= 0) _close(fromChild_);
  for (void* handle : {stoppedEvent_, continueEvent_}) win32::CloseHandle(handle);
  if (process_ != nullptr) ::CloseHandle(process_);
}

void ChildProcess::Send(const std::string& line) {
  const std::string text = line + "\n";
  ::DWORD written = 0;
  ::HANDLE pipe = reinterpret_cast<::HANDLE>(_get_osfhandle(toChild_));
  // A pipe without a reader makes WriteFile fail; there is no signal to hold back here as there is
  // on Linux.
  if (!::WriteFile(pipe, text.data(), ::DWORD(text.size()), &written, nullptr) || written != text.size())
    throw std::runtime_error("child stdin closed");
}

// Anonymous pipes cannot be waited on: the read looks at the pipe every millisecond.
std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  ::HANDLE pipe = reinterpret_cast<::HANDLE>(_get_osfhandle(fromChild_));
  for (;;) {
    const size_t eol = buffer_.find('\n');
    if (eol != std::string::npos) {
      std::string line = buffer_.substr(0, eol);
      buffer_.erase(0, eol + 1);
      // A child whose stdout is in text mode ends its lines with a carriage return and a line
      // feed; without this, comparisons such as WaitFor's would fail.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    ::DWORD available = 0;
    // ReadFile would block on an empty pipe past the time-out, so it is called only when bytes are
    // known to be there. The peek still succeeds while unread output remains after the child's
    // end.
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;  // ended
    if (available > 0) {
      char chunk[4096];
      ::DWORD got = 0;
      if (!::ReadFile(pipe, chunk, std::min<::DWORD>(available, sizeof chunk), &got, nullptr) || got == 0)
        return std::nullopt;
      buffer_.append(chunk, got);
      continue;
    }
    // Checked after the peek, so a time-out of 0 still takes what is already in the pipe.
    if (NowMs() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool ChildProcess::Ended() {
  if (!reaped_ && ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
    ::DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    // status_ holds the plain exit code here, not a wait status as on Linux, so Wait can return it
    // as it is.
    status_ = int(code);
    reaped_ = true;
  }
  return reaped_;
}

bool ChildProcess::WaitUntilStopped() {
  if (!Running()) return false;
  // When both are set, the wait reports the lower index, so the stop event has to come first for a
  // stop to win over the end.
  const win32::HANDLE stoppedOrEnded[] = {stoppedEvent_, process_};
  const bool stopped = win32::WaitForMultipleObjects(2, stoppedOrEnded, FALSE, INFINITE) == WAIT_OBJECT_0;
  // Cleared so that the next call waits for a new stop instead of seeing this one again.
  if (stopped) win32::ResetEvent(stoppedEvent_);
  return stopped;
}

// SIGCONT only sets an event. SIGTERM and SIGINT ask the child to stop if its stop event exists;
// otherwise they end it like any other signal, with exit code 128 + signal: 143 for SIGTERM (15),
// 137 for the default 9.
void ChildProcess::Kill(int signal) {
  if (!Running()) return;
  if (signal == SIGCONT) {
    win32::SetEvent(continueEvent_);
    return;
  }
  if (signal == SIGTERM || signal == SIGINT) {
    // A program with a signal pump stops cleanly; any other ends as the signal would end it.
    const std::string stop = win32::SystemObjectName(win32::ProcessStopEventName(uint32_t(pid_)));
    if (::HANDLE event = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, stop.c_str())) {
      ::SetEvent(event);
      ::CloseHandle(event);
      return;
    }
  }
  ::TerminateProcess(process_, ::UINT(128 + signal));
}

int ChildProcess::Wait() {
  if (!reaped_) {
    ::WaitForSingleObject(process_, INFINITE);
    // The process handle is signalled by now, so this call fetches the exit code and sets reaped_.
    Ended();
  }
  return status_;
}

}  // namespace qvtest

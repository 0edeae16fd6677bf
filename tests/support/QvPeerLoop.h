// The main loop of a helper program that tests drive line by line: commands come on
// stdin, and the thread's window messages (where the managers' callbacks run) are
// dispatched while the loop waits for them.
#pragma once

#include <functional>
#include <string>

namespace qvtest {

// Calls execute with each line (without its line feed) until the end of input or until
// done() holds after a line. While paused() holds, messages are left pending, so that a
// test can hold a process in front of its queue.
void RunPeerLines(
    const std::function<void(const std::string& line)>& execute,
    const std::function<bool()>& done = [] { return false; },
    const std::function<bool()>& paused = [] { return false; });

// Answers each line with one line on stdout, what answer returns or "err <message>" when
// it raised, until the end of input or the line "exit".
void AnswerPeerLines(const std::function<std::string(const std::string& line)>& answer);

}  // namespace qvtest

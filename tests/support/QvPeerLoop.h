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
void RunPeerLines(const std::function<void(const std::string& line)>& execute,
                  const std::function<bool()>& done = [] { return false; },
                  const std::function<bool()>& paused = [] { return false; });

}  // namespace qvtest

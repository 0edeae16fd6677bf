// The registry peer program as seen from a test: one child process with its own tables
// of a namespace and its own token.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qvsharedevents/QvSEHandles.h"
#include "tests/support/QvTestProcess.h"

namespace qvtest {

class RegistryPeer {
public:
  explicit RegistryPeer(const std::string& nameSpace) : child_("registry_peer", {}) {
    EXPECT_TRUE(child_.WaitFor("ready"));
    token_ = Expect("open " + nameSpace);
  }

  // Sends the command and returns what follows "ok ", failing the test on another answer.
  std::string Expect(const std::string& command) {
    Send(command);
    return Answer(command);
  }
  void Send(const std::string& command) { child_.Send(command); }
  std::string Answer(const std::string& command) {
    std::string line = child_.ReadLine(30000).value_or("<no answer>");
    EXPECT_TRUE(line == "ok" || line.rfind("ok ", 0) == 0) << command << ": " << line;
    return line.size() > 3 ? line.substr(3) : "";
  }
  // The handles of an answer.
  static std::vector<qv::TQvSEHandle> Handles(const std::string& answer) {
    std::vector<qv::TQvSEHandle> handles;
    std::istringstream in(answer);
    for (qv::TQvSEHandle handle; in >> handle;) handles.push_back(handle);
    return handles;
  }

  const std::string& Token() const { return token_; }
  ChildProcess& Child() { return child_; }

private:
  ChildProcess child_;
  std::string token_;
};

}  // namespace qvtest

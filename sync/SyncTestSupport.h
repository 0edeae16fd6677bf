// What the sync tests share: the sync_peer process, and a check of EQvSync messages.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/QvSync.h"

#include "tests/support/QvTestProcess.h"

namespace qvtest {

class SyncPeer {
public:
  explicit SyncPeer(const std::vector<std::string>& environment = {}) : process_("sync_peer", {}, environment) {}

  std::string Ask(const std::string& command) {
    process_.Send(command);
    return Answer();
  }
  std::string Answer(int timeoutMs = 10000) { return process_.ReadLine(timeoutMs).value_or("<no answer>"); }

  // Sends "read|write NAME MS" and returns once the peer waits for the lock; Answer()
  // then gives "locked" or "timeout".
  bool StartLock(const std::string& command) { return Ask(command) == "waiting"; }
  std::string Lock(const std::string& command) { return StartLock(command) ? Answer() : "<not started>"; }

  void Kill() {
    process_.Kill(9);
    process_.Wait();
  }

private:
  ChildProcess process_;
};

// Runs `call`, which must raise qv::EQvSync with exactly `message`.
template <typename Call>
void ExpectSyncError(Call call, const std::string& message) {
  EXPECT_THAT(call, ::testing::ThrowsMessage<qv::EQvSync>(::testing::StrEq(message)));
}

}  // namespace qvtest

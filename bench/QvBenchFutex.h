// The baselines of the multi-process benchmarks, the least that cross-process wake-ups
// can cost on this machine: two processes taking turns on one shared futex word, and one
// process waking many on one word and sleeping until each has answered.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvtest {
class ChildProcess;
}

namespace qvbench {

// A page of futex words in a fresh file in /dev/shm, removed with the object.
class TSharedWords {
public:
  TSharedWords();
  ~TSharedWords();
  TSharedWords(const TSharedWords&) = delete;
  TSharedWords& operator=(const TSharedWords&) = delete;

  // Null when the file could not be made or mapped.
  std::atomic<uint32_t>* Words() const { return words_; }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
  std::atomic<uint32_t>* words_ = nullptr;
};

class TFutexPingPong {
public:
  // Starts the peer (win32_peer) that answers every odd value with the next even one.
  TFutexPingPong();
  ~TFutexPingPong();
  TFutexPingPong(const TFutexPingPong&) = delete;
  TFutexPingPong& operator=(const TFutexPingPong&) = delete;

  // False when the word or the peer could not be set up; then RoundTrip must not run.
  bool Ready() const { return ready_; }
  // Hands the word to the peer and sleeps until it answers.
  void RoundTrip();
  pid_t PeerPid() const;

private:
  TSharedWords page_;
  std::unique_ptr<qvtest::ChildProcess> peer_;
  bool ready_ = false;
};

// One word that every listener sleeps on and one that counts their answers.
class TFutexBroadcast {
public:
  // Starts `listeners` processes as `program --futex-listener PATH`; that program hands
  // the role to RunFutexBroadcastListener.
  TFutexBroadcast(int listeners, const std::string& program);
  ~TFutexBroadcast();
  TFutexBroadcast(const TFutexBroadcast&) = delete;
  TFutexBroadcast& operator=(const TFutexBroadcast&) = delete;

  bool Ready() const { return ready_; }
  // Bumps the generation, wakes every listener and sleeps until all have answered.
  void Broadcast();

private:
  TSharedWords page_;
  std::vector<std::unique_ptr<qvtest::ChildProcess>> peers_;
  bool ready_ = false;
};

// The listener of TFutexBroadcast: prints "ready", then answers every generation for good.
[[noreturn]] void RunFutexBroadcastListener(const std::string& path);

}  // namespace qvbench

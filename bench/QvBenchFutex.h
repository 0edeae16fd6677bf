// The baseline of the multi-process benchmarks: two processes taking turns on one shared
// futex word, the least a cross-process wake-up and answer can cost on this machine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace qvtest {
class ChildProcess;
}

namespace qvbench {

class TFutexPingPong {
public:
  // Maps the word from a fresh file in /dev/shm and starts the peer (win32_peer) that
  // answers every odd value with the next even one.
  TFutexPingPong();
  ~TFutexPingPong();
  TFutexPingPong(const TFutexPingPong&) = delete;
  TFutexPingPong& operator=(const TFutexPingPong&) = delete;

  // False when the word or the peer could not be set up; then RoundTrip must not run.
  bool Ready() const { return ready_; }
  // Hands the word to the peer and sleeps until it answers.
  void RoundTrip();

private:
  std::string path_;
  int fd_ = -1;
  std::atomic<uint32_t>* word_ = nullptr;
  std::unique_ptr<qvtest::ChildProcess> peer_;
  bool ready_ = false;
};

}  // namespace qvbench

#include "bench/QvBenchFutex.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "tests/support/QvTestProcess.h"

namespace qvbench {
namespace {

constexpr size_t kSize = 4096;
// The words of TFutexBroadcast.
constexpr int kGeneration = 0, kAnswers = 1, kListeners = 2;

void Wait(std::atomic<uint32_t>& word, uint32_t value) {
  syscall(SYS_futex, &word, FUTEX_WAIT, value, nullptr, nullptr, 0);
}
void WakeAll(std::atomic<uint32_t>& word) { syscall(SYS_futex, &word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

std::atomic<uint32_t>* Map(int fd) {
  void* view = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return view == MAP_FAILED ? nullptr : static_cast<std::atomic<uint32_t>*>(view);
}

}  // namespace

TSharedWords::TSharedWords() : path_("/dev/shm/" + qvtest::UniqueName("qvbench-futex-")) {
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ >= 0 && ftruncate(fd_, kSize) == 0) words_ = Map(fd_);
}

TSharedWords::~TSharedWords() {
  if (words_) munmap(words_, kSize);
  if (fd_ >= 0) {
    close(fd_);
    unlink(path_.c_str());
  }
}

TFutexPingPong::TFutexPingPong() {
  if (!page_.Words()) return;
  peer_ = std::make_unique<qvtest::ChildProcess>(qvtest::PeerPath("win32_peer"), std::vector<std::string>{});
  peer_->Send("futex " + page_.Path());
  ready_ = peer_->WaitFor("ready");
}

// The peer is killed before the word goes, so it never waits on a vanished page.
TFutexPingPong::~TFutexPingPong() { peer_.reset(); }

pid_t TFutexPingPong::PeerPid() const { return peer_ ? peer_->Pid() : -1; }

void TFutexPingPong::RoundTrip() {  // odd: the peer's turn; it answers with the next even value
  std::atomic<uint32_t>& word = *page_.Words();
  uint32_t mine = word.load() + 1;
  word.store(mine);
  WakeAll(word);
  uint32_t value;
  while ((value = word.load()) == mine) Wait(word, value);
}

TFutexBroadcast::TFutexBroadcast(int listeners, const std::string& program) {
  std::atomic<uint32_t>* words = page_.Words();
  if (!words) return;
  words[kListeners].store(uint32_t(listeners));
  for (int i = 0; i < listeners; ++i) {
    peers_.push_back(
        std::make_unique<qvtest::ChildProcess>(program, std::vector<std::string>{"--futex-listener", page_.Path()}));
    if (!peers_.back()->WaitFor("ready")) return;
  }
  ready_ = true;
}

TFutexBroadcast::~TFutexBroadcast() { peers_.clear(); }

void TFutexBroadcast::Broadcast() {
  std::atomic<uint32_t>* words = page_.Words();
  const uint32_t all = words[kListeners].load();
  // Every answer to the previous generation is in, so nobody adds to the count meanwhile.
  words[kAnswers].store(0);
  words[kGeneration].fetch_add(1);
  WakeAll(words[kGeneration]);
  uint32_t answers;
  while ((answers = words[kAnswers].load()) < all) Wait(words[kAnswers], answers);
}

void RunFutexBroadcastListener(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  std::atomic<uint32_t>* words = fd >= 0 ? Map(fd) : nullptr;
  if (!words) std::exit(1);
  const uint32_t all = words[kListeners].load();
  uint32_t seen = words[kGeneration].load();
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    uint32_t generation;
    while ((generation = words[kGeneration].load()) == seen) Wait(words[kGeneration], generation);
    seen = generation;
    // Only the last answer wakes the broadcaster, as it sleeps until all are in.
    if (words[kAnswers].fetch_add(1) + 1 == all) WakeAll(words[kAnswers]);
  }
}

}  // namespace qvbench

#include "bench/QvBenchFutex.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "tests/support/QvTestProcess.h"

namespace qvbench {
namespace {
constexpr size_t kSize = 4096;
}

TFutexPingPong::TFutexPingPong() : path_("/dev/shm/" + qvtest::UniqueName("qvbench-futex-")) {
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0 || ftruncate(fd_, kSize) != 0) return;
  void* view = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (view == MAP_FAILED) return;
  word_ = static_cast<std::atomic<uint32_t>*>(view);
  peer_ = std::make_unique<qvtest::ChildProcess>(qvtest::PeerPath("win32_peer"), std::vector<std::string>{});
  peer_->Send("futex " + path_);
  ready_ = peer_->WaitFor("ready");
}

TFutexPingPong::~TFutexPingPong() {
  peer_.reset();  // killed before the word goes, so it never waits on a vanished page
  if (word_) munmap(word_, kSize);
  if (fd_ >= 0) {
    close(fd_);
    unlink(path_.c_str());
  }
}

void TFutexPingPong::RoundTrip() {  // odd: the peer's turn; it answers with the next even value
  uint32_t mine = word_->load() + 1;
  word_->store(mine);
  syscall(SYS_futex, word_, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
  uint32_t value;
  while ((value = word_->load()) == mine) syscall(SYS_futex, word_, FUTEX_WAIT, value, nullptr, nullptr, 0);
}

}  // namespace qvbench

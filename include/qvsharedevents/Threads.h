// TThread: a thread object whose Execute runs on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

namespace rtl {

// C++ cannot run a derived class's Execute before that class is constructed, so the thread
// starts only at Start(). A thread that should run "at once" calls Start() as the last step
// of its most-derived constructor; created suspended, the owner calls Start() later.
// For the same reason a subclass whose Execute uses its own members must stop the thread in
// its own destructor (Terminate() and WaitFor(), plus whatever wakes Execute). The base
// destructor then only joins a thread whose Execute has returned (or never started).
class TThread {
public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  // Starts Execute on a new thread; a second call does nothing.
  void Start();
  // Asks Execute to end; Execute polls Terminated().
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // Waits until Execute has returned (at once when never started) and returns ReturnValue.
  // From the thread itself it does not wait.
  int32_t WaitFor();
  bool Started() const { return started_; }
  bool Finished() const { return finished_; }
  int32_t ReturnValue() const { return returnValue_; }
  // The exception that left Execute, or null.
  std::exception_ptr FatalException() const { return fatalException_; }

protected:
  // The thread's work, run once on the new thread; it should return soon after
  // Terminated() turns true. An exception leaving it ends the thread and is kept as
  // FatalException().
  virtual void Execute() = 0;
  // Sets what ReturnValue() and WaitFor() give (0 until set); called from Execute.
  void SetReturnValue(int32_t value) { returnValue_ = value; }

private:
  void Run();

  std::thread thread_;
  std::atomic<bool> terminated_ = false;
  std::atomic<bool> started_ = false;
  std::atomic<bool> finished_ = false;
  std::atomic<int32_t> returnValue_ = 0;
  std::exception_ptr fatalException_;
};

}  // namespace rtl

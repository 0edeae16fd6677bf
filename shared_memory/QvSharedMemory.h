// A named shared memory block that every process on the machine opens by the same name,
// with a verified 40-byte header, an optional single-writer/multiple-reader lock and
// acquire/release brackets; its stream and snapshot come with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32/Win32.h"
#include "shared_memory/QvBaseSharedMemory.h"
#include "shared_memory/QvSharedMemoryHeader.h"
#include "shared_memory/QvSharedSnapshot.h"
#include "shared_memory/QvSharedStream.h"
#include "sync/QvOwnedHandle.h"

namespace qv {

class TQvSWMR;
class TQvSharedMemoryJournal;

class TQvSharedMemory : public TQvBaseSharedMemory {
public:
  // maxSize > 0 makes the block resizable between 0 and maxSize; synchronize guards
  // Acquire with the lock name + "$SWMR". A synchronised resizable block writes a stream
  // back through a write-ahead copy (QvSharedMemoryJournal.h), so that a writer killed
  // at any instant leaves the others its old contents or its new ones. Opening waits up
  // to initMutexTimeout milliseconds for the initialization mutex name + "$MTX".
  static constexpr uint32_t kDefaultInitMutexTimeout = 10000;

  TQvSharedMemory(const std::string& name, uint32_t size, uint32_t maxSize, bool synchronize,
                  uint32_t initMutexTimeout = kDefaultInitMutexTimeout);
  ~TQvSharedMemory() override;

  void* Acquire(bool forWriting, uint32_t timeout) override;
  void Release() override;
  std::unique_ptr<TQvSharedSnapshot> Snapshot() override;
  // True when some object released the block after writing since this object's last
  // outermost release (or, before that, ever).
  bool Modified() const;
  // The block's change count as of this object's last outermost release.
  uint64_t SeenModificationCount() const { return rememberedModificationCount_; }
  uint32_t InitMutexTimeout() const { return initMutexTimeout_; }

  void SetSize(uint32_t value) override;
  void GetData(uint32_t offset, uint32_t count, void* buffer) override;
  void SetData(uint32_t offset, uint32_t count, const void* buffer) override;

protected:
  void Resize(uint32_t newSize) override;

private:
  TQvSharedMemoryHeader& Header() const { return *static_cast<TQvSharedMemoryHeader*>(view_); }
  bool InitializeMapping();
  // Maps the header and size data bytes; with getFromHeader it checks the header and
  // adopts its sizes, with initialize it writes a new header, otherwise it stores size.
  void MapView(win32::DWORD access, uint32_t size, bool getFromHeader, bool initialize);
  void MapLength(win32::DWORD access, uint32_t size);
  void WriteNewHeader(uint32_t size);
  void CheckHeader() const;
  void CommitMissingPages(win32::DWORD access, uint32_t mapped);
  void UnmapView();
  void DropView() noexcept;  // unmaps on a failure path, where a second error would hide the first
  void FinishOutermostRelease();
  void WriteBackStream();
  // Run by the lock when it is taken over from a holder that died: finishes that
  // holder's write-back from the write-ahead copy.
  void RollForward();

  void* view_ = nullptr;
  win32::DWORD access_ = win32::FILE_MAP_READ;
  TQvOwnedHandle mapping_;
  TQvOwnedHandle initMutex_;
  uint32_t initMutexTimeout_;
  uint64_t rememberedModificationCount_ = 0;
  std::unique_ptr<TQvSWMR> lock_;
  std::unique_ptr<TQvSharedMemoryJournal> journal_;  // synchronised resizable blocks only
  int32_t acquireCount_ = 0;
};

}  // namespace qv

// A named shared memory block that every process on the machine opens by the same name,
// with a verified 40-byte header, an optional single-writer/multiple-reader lock and
// acquire/release brackets; its stream and snapshot come with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qvsharedevents/QvBaseSharedMemory.h"
#include "qvsharedevents/QvOwnedHandle.h"
#include "qvsharedevents/QvSharedMemoryHeader.h"
#include "qvsharedevents/QvSharedSnapshot.h"
#include "qvsharedevents/QvSharedStream.h"
#include "qvsharedevents/Win32.h"

namespace qv {

class TQvSWMR;
class TQvSharedMemoryJournal;

// The block of one name, opened (or made, when no process has it) by its constructor.
class TQvSharedMemory : public TQvBaseSharedMemory {
public:
  // maxSize > 0 makes the block resizable between 0 and maxSize; synchronize guards
  // Acquire with the lock name + "$SWMR". A synchronised resizable block writes a stream
  // back through a write-ahead copy (QvSharedMemoryJournal.h), so that a writer killed
  // at any instant leaves the others its old contents or its new ones. Opening waits up
  // to initMutexTimeout milliseconds for the initialization mutex name + "$MTX".
  static constexpr uint32_t kDefaultInitMutexTimeout = 10000;

  // Raises EQvSharedMemory when the name is empty, the sizes are invalid, the mutex times
  // out, or an existing block is damaged or of other sizes (QvSharedMemoryMessages.h).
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
  // Without the lock, between acquisitions: true when this object has released the block
  // and nobody has counted a change since, so that whatever it took from the block then
  // is still the block's. A writer that is still writing (or died writing) has not
  // counted its change yet: until it does, the block's contents are those of before.
  bool UnchangedSinceRelease() const;
  // Without the lock, between acquisitions, for a synchronised resizable block that its
  // writers change only through its stream (so only in a write-back): a copy of the data
  // as of the block's change count, true when no write-back changed the block while it
  // was copied; one under way when it starts is waited out for some microseconds first.
  // False when one did, when a writer was killed in one (the next owner of the lock
  // finishes it), or for any other block: the caller takes the lock then. What
  // it copies counts as seen, as if this object had released the block at that count.
  // A damaged block gives false as well: the acquisition that follows raises.
  [[nodiscard]] bool CopyWithoutLock(std::string& data);
  uint32_t InitMutexTimeout() const { return initMutexTimeout_; }

  void SetSize(uint32_t value) override;
  // Direct copies in the mapping; see TQvBaseSharedMemory.
  void GetData(uint32_t offset, uint32_t count, void* buffer) override;
  void SetData(uint32_t offset, uint32_t count, const void* buffer) override;

protected:
  void Resize(uint32_t newSize) override;

private:
  TQvSharedMemoryHeader& Header() const { return *static_cast<TQvSharedMemoryHeader*>(view_); }
  [[nodiscard]] bool InitializeMapping();
  // The length of every view: the whole mapping this object asked for, so that one view
  // serves every size the block can take.
  uint32_t ViewLength() const;
  // Makes the view ready for the access (keeping the view of before where it can) and
  // points the data at it; with getFromHeader it checks the header and adopts its sizes,
  // with initialize it writes a new header of the given size.
  void MapView(win32::DWORD access, uint32_t size, bool getFromHeader, bool initialize);
  // A view is mapped again, which checks the file behind it against the mapping's length,
  // only when this object has none, needs write access through a read-only one, or
  // finds the change count or the size moved since it last looked through it.
  void KeepViewFor(win32::DWORD access);
  bool HeaderMovedSinceViewed() const;
  void RememberHeaderOfView();
  // False when the mapping (or the file behind it) ends before the given length.
  [[nodiscard]] bool MapLength(win32::DWORD access, uint32_t length);
  void AdoptHeader();
  void WriteNewHeader(uint32_t size);
  void CheckHeader() const;
  void CommitMissingPages(win32::DWORD access, uint32_t mapped);
  // Commits what the new size needs, then publishes it in the header.
  void PublishSize(uint32_t size);
  void UnmapView();
  void DropView() noexcept;  // unmaps on a failure path, where a second error would hide the first
  void FinishOutermostRelease();
  void WriteBackStream();
  // Run by the lock when it is taken over from a holder that died: finishes that
  // holder's write-back from the write-ahead copy.
  void RollForward();

  void* view_ = nullptr;  // kept between acquisitions
  win32::DWORD viewAccess_ = win32::FILE_MAP_READ;
  uint64_t viewedCount_ = 0;  // the header's count and size when this object last looked
  uint32_t viewedSize_ = 0;
  win32::DWORD access_ = win32::FILE_MAP_READ;  // of the current acquisition
  TQvOwnedHandle mapping_;
  TQvOwnedHandle initMutex_;
  uint32_t initMutexTimeout_;
  uint64_t rememberedModificationCount_ = 0;
  bool released_ = false;  // an outermost release happened
  std::unique_ptr<TQvSWMR> lock_;
  std::unique_ptr<TQvSharedMemoryJournal> journal_;  // synchronised resizable blocks only
  int32_t acquireCount_ = 0;
};

}  // namespace qv

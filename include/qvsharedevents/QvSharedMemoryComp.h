// TQvSharedMemoryComp: a component that configures one named shared memory block in a
// stored form and, while active, owns the block and gives access to its contents.
// Setting Access acquires or releases the block under its lock with Timeout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qvsharedevents/Components.h"

namespace qv {

class TQvSharedMemory;
class TQvSharedStream;

// The component's hold on its block: none, acquired for reading, acquired for writing.
enum TQvSharedMemoryAccess : uint8_t { accNone, accRead, accWrite };

// Used on one thread; misuse (a method that needs the block while inactive, or a
// configuration change while active) raises rtl::Exception.
class TQvSharedMemoryComp : public vcl::TComponent {
public:
  // Inactive, with no name; the owner is recorded only (TComponent::Create hands the
  // component over to it).
  explicit TQvSharedMemoryComp(vcl::TComponent* owner = nullptr);
  ~TQvSharedMemoryComp() override;

  // The class name and the properties a stored form sets.
  std::string ClassName() const override { return "TQvSharedMemoryComp"; }
  const vcl::TPropertyTable& Properties() const override;

  // The requested access; while active the held one (accNone after a timed-out
  // acquisition). Without a block the value only waits for the next activation.
  TQvSharedMemoryAccess Access() const { return access_; }
  virtual void SetAccess(TQvSharedMemoryAccess value);
  bool Active() const { return active_; }
  virtual void SetActive(bool value);

  // State of the block; the setters exist so that the state is stored with the
  // configuration, and do nothing.
  bool Acquired() const { return GetAcquired(); }
  virtual void SetAcquired(bool value);
  bool IsResizable() const { return GetIsResizable(); }
  virtual void SetIsResizable(bool value);
  bool Modified() const { return GetModified(); }
  virtual void SetModified(bool value);
  bool WasCreated() const { return GetWasCreated(); }
  void SetWasCreated(bool value);

  // The block's text while it is acquired, else empty.
  std::string AsString() const { return GetAsString(); }
  virtual void SetAsString(const std::string& value);
  // The block's size while active, InitialSize while not; set only while active.
  uint32_t Size() const { return GetSize(); }
  virtual void SetSize(uint32_t value);

  // Configuration, frozen while active.
  uint32_t InitialSize() const { return initialSize_; }
  virtual void SetInitialSize(uint32_t value);
  uint32_t MaxSize() const { return maxSize_; }
  virtual void SetMaxSize(uint32_t value);
  const std::string& SharedMemoryName() const { return sharedMemoryName_; }
  virtual void SetSharedMemoryName(const std::string& value);
  uint32_t Timeout() const { return timeout_; }
  void SetTimeout(uint32_t value) { timeout_ = value; }

  // The block's contents, by byte offset or by element index; the block enforces
  // acquisition and range.
  virtual uint8_t GetByte(uint32_t offset);
  virtual uint8_t GetByteIdx(uint32_t index);
  virtual uint16_t GetWord(uint32_t offset);
  virtual uint16_t GetWordIdx(uint32_t index);
  virtual uint32_t GetLong(uint32_t offset);
  virtual uint32_t GetLongIdx(uint32_t index);
  virtual uint64_t GetHuge(uint32_t offset);
  virtual uint64_t GetHugeIdx(uint32_t index);
  virtual void SetByte(uint32_t offset, uint8_t value);
  virtual void SetByteIdx(uint32_t index, uint8_t value);
  virtual void SetWord(uint32_t offset, uint16_t value);
  virtual void SetWordIdx(uint32_t index, uint16_t value);
  virtual void SetLong(uint32_t offset, uint32_t value);
  virtual void SetLongIdx(uint32_t index, uint32_t value);
  virtual void SetHuge(uint32_t offset, uint64_t value);
  virtual void SetHugeIdx(uint32_t index, uint64_t value);
  virtual void* GetDataPointer();
  virtual TQvSharedStream& GetAsStream();

protected:
  // Raise rtl::Exception "<method>: Shared memory is not active: <name>" / "... is active: ...".
  virtual void CheckActive(const std::string& methodName) const;
  virtual void CheckInactive(const std::string& methodName) const;

  // The public getters' values; without a block Acquired, Modified and WasCreated are
  // false, AsString empty and Size InitialSize.
  virtual bool GetAcquired() const;
  virtual std::string GetAsString() const;
  virtual bool GetIsResizable() const;
  virtual bool GetModified() const;
  virtual uint32_t GetSize() const;
  virtual bool GetWasCreated() const;

private:
  TQvSharedMemory& Block(const char* methodName);
  // Releases what is held and acquires as value asks; accNone when the lock timed out.
  TQvSharedMemoryAccess Reacquire(TQvSharedMemoryAccess value);

  TQvSharedMemoryAccess access_ = accNone;
  bool active_ = false;
  uint32_t initialSize_ = 0;
  uint32_t maxSize_ = 0;
  std::unique_ptr<TQvSharedMemory> block_;
  std::string sharedMemoryName_;
  uint32_t timeout_ = 0;
};

}  // namespace qv

// The common interface of shared memory blocks and their snapshots: acquisition state,
// sizes, text and stream access, and typed reads and writes at byte offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/QvCheckedMath.h"
#include "qvsharedevents/QvSharedMemoryMessages.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

// Every misuse of a block or snapshot, its message formatted with the block's name.
class EQvSharedMemory : public rtl::Exception {
public:
  using rtl::Exception::Exception;
};

class TQvSharedStream;
class TQvSharedSnapshot;

// An object is used by one thread; other objects of the same name, in this or another
// process, share its data. Acquire and Release nest; every access to the data needs an
// acquisition, every change one for writing, else EQvSharedMemory.
class TQvBaseSharedMemory {
public:
  // Not copyable: an object stands for its own acquisition state.
  virtual ~TQvBaseSharedMemory();
  TQvBaseSharedMemory(const TQvBaseSharedMemory&) = delete;
  TQvBaseSharedMemory& operator=(const TQvBaseSharedMemory&) = delete;

  // The data pointer, or null when the lock was not obtained in time.
  virtual void* Acquire(bool forWriting, uint32_t timeout) = 0;
  virtual void Release();
  virtual bool Acquired() const;
  virtual bool AcquiredForWriting() const;
  // A private copy of the current data; the caller owns it.
  virtual std::unique_ptr<TQvSharedSnapshot> Snapshot() = 0;

  // The name it was opened by; whether this object made the block rather than found it;
  // the data area while acquired.
  const std::string& Name() const { return name_; }
  bool WasCreated() const { return wasCreated_; }
  void* DataPointer() const { return dataPointer_; }
  // The size field, or the cached stream's size while acquired for writing.
  uint32_t Size() const;
  virtual void SetSize(uint32_t value) = 0;
  uint32_t MaxSize() const;
  bool IsResizable() const { return maxSize_ != 0; }

  // Copy count bytes out of or into the data area at offset; raise when not acquired
  // (for writing, to set) or when the range leaves the data.
  virtual void GetData(uint32_t offset, uint32_t count, void* buffer) = 0;
  virtual void SetData(uint32_t offset, uint32_t count, const void* buffer) = 0;

  // Text at the data area, ended by a zero byte.
  std::string AsString();
  virtual void SetAsString(const std::string& value);
  // Created on first use within an acquisition, owned here, discarded by every Release.
  TQvSharedStream& AsStream();
  bool IsStreamActive() const { return stream_ != nullptr; }
  // Drops the stream and whatever it cached, so that no release writes it back.
  void DiscardStream();

  // Typed values at a byte offset, through GetData and SetData (in place, little-endian);
  // raise while the stream is active.
  uint8_t Byte(uint32_t offset) { return ReadValue<uint8_t>(offset); }
  uint16_t Word(uint32_t offset) { return ReadValue<uint16_t>(offset); }
  uint32_t Long(uint32_t offset) { return ReadValue<uint32_t>(offset); }
  uint64_t Huge(uint32_t offset) { return ReadValue<uint64_t>(offset); }
  void SetByte(uint32_t offset, uint8_t value) { WriteValue(offset, value); }
  void SetWord(uint32_t offset, uint16_t value) { WriteValue(offset, value); }
  void SetLong(uint32_t offset, uint32_t value) { WriteValue(offset, value); }
  void SetHuge(uint32_t offset, uint64_t value) { WriteValue(offset, value); }

  // The same at index * the value's size.
  uint8_t ByteIdx(uint32_t index) { return ReadValue<uint8_t>(index); }
  uint16_t WordIdx(uint32_t index) { return ReadValue<uint16_t>(CheckedMul(index, 2)); }
  uint32_t LongIdx(uint32_t index) { return ReadValue<uint32_t>(CheckedMul(index, 4)); }
  uint64_t HugeIdx(uint32_t index) { return ReadValue<uint64_t>(CheckedMul(index, 8)); }
  void SetByteIdx(uint32_t index, uint8_t value) { WriteValue(index, value); }
  void SetWordIdx(uint32_t index, uint16_t value) { WriteValue(CheckedMul(index, 2), value); }
  void SetLongIdx(uint32_t index, uint32_t value) { WriteValue(CheckedMul(index, 4), value); }
  void SetHugeIdx(uint32_t index, uint64_t value) { WriteValue(CheckedMul(index, 8), value); }

protected:
  TQvBaseSharedMemory() = default;

  // Raises EQvSharedMemory with the message formatted with Name() and the arguments.
  template <typename... Args>
  [[noreturn]] void Raise(const char* message, const Args&... args) const {
    throw EQvSharedMemory(rtl::Format(message, name_, args...));
  }

  // Bounds of direct access are those of the data area itself (the size field), so no
  // access leaves the mapped bytes even while a cached stream is larger.
  void CheckIndex(uint32_t offset, uint32_t count) const;
  void CheckDirectAccess() const;
  virtual void Resize(uint32_t newSize);

  // The state the subclasses keep: the size and maximum size fields, the data pointer,
  // the acquisition's access, the name, whether it made the block, and its stream (null
  // when none was asked for).
  uint32_t SizeField() const { return size_; }
  void SetSizeField(uint32_t value) { size_ = value; }
  uint32_t MaxSizeField() const { return maxSize_; }
  void SetMaxSizeField(uint32_t value) { maxSize_ = value; }
  void SetDataPointer(void* value) { dataPointer_ = static_cast<uint8_t*>(value); }
  uint8_t* Data() const { return dataPointer_; }
  void SetAcquiredForWriting(bool value) { acquiredForWriting_ = value; }
  void SetName(const std::string& value) { name_ = value; }
  void SetWasCreated(bool value) { wasCreated_ = value; }
  TQvSharedStream* Stream() const { return stream_.get(); }

private:
  template <typename T>
  T ReadValue(uint32_t offset) {
    CheckDirectAccess();
    T value;
    GetData(offset, sizeof(T), &value);
    return value;
  }
  template <typename T>
  void WriteValue(uint32_t offset, T value) {
    CheckDirectAccess();
    SetData(offset, sizeof(T), &value);
  }

  uint8_t* dataPointer_ = nullptr;
  bool acquiredForWriting_ = false;
  uint32_t maxSize_ = 0;
  std::string name_;
  uint32_t size_ = 0;
  std::unique_ptr<TQvSharedStream> stream_;
  bool wasCreated_ = false;
};

}  // namespace qv

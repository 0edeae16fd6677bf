// TStream, the abstract byte stream, and the in-memory streams TMemoryStream and
// TStringStream. Positions and sizes are unsigned 32-bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

// Where Seek's offset counts from: the beginning, the position or the end.
enum TSeekOrigin : uint16_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// A byte stream read and written at its position. No locking: one thread at a time uses
// a stream.
class TStream {
public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Read and Write transfer up to count bytes at the position, advance it by the number
  // transferred and return that number.
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;
  virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
  // Returns the new position.
  virtual uint32_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(uint32_t newSize) = 0;

  // Derived from Seek.
  uint32_t Position();
  void SetPosition(uint32_t position) { Seek(position, soFromBeginning); }
  uint32_t Size();

  // Whole-buffer transfers; a short transfer raises EStreamError "Stream read error" /
  // "Stream write error".
  void ReadBuffer(void* buffer, uint32_t count);
  void WriteBuffer(const void* buffer, uint32_t count);
  // Copies count bytes from source's position; count 0 copies all of source from its
  // beginning. Returns the number of bytes copied.
  uint32_t CopyFrom(TStream& source, uint32_t count);
};

// Bytes in memory. Writing past the end grows the stream; the position may be set beyond
// the end (reads there return 0, a write there fills the gap with zeros). Setting the size
// below the position moves the position back to the new end. Seeking before 0 or beyond
// 4 GiB raises EStreamError "Invalid stream position".
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;

  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;
  uint32_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(uint32_t newSize) override;

  // Valid until the next change of size.
  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }
  // Size 0, position 0, memory released.
  void Clear();
  // Replaces the contents with all of stream (read from its beginning); own position kept
  // within the new size.
  void LoadFromStream(TStream& stream);
  // Writes all contents at stream's position.
  void SaveToStream(TStream& stream) const;

protected:
  // The size, without a Seek.
  uint32_t MemorySize() const { return static_cast<uint32_t>(data_.size()); }

private:
  std::vector<uint8_t> data_;
  uint32_t position_ = 0;
};

// A memory stream initialised from text, whose contents read back as text.
class TStringStream : public TMemoryStream {
public:
  // Holds a copy of text's bytes, position 0.
  explicit TStringStream(std::string_view text = {});
  // All of the contents, whatever the position.
  std::string DataString() const;
};

}  // namespace rtl

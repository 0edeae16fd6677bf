// The 40-byte header at the start of every shared memory block. Every opener checks it
// and adopts the sizes it finds, so the layout is fixed byte for byte (little-endian).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qv {

static_assert(std::endian::native == std::endian::little, "the block header is little-endian and is used in place");

// The bytes that open and close the header, and the one layout version this code reads.
inline constexpr uint8_t kQvSharedMemorySignature[8] = {0x22, 0xBC, 0xE0, 0xF4, 0xFE, 0x81, 0x2D, 0x7E};
inline constexpr uint32_t kQvSharedMemoryVersion = 1;

// Written by the block's creator, updated by every resize and write under the block's
// lock.
struct TQvSharedMemoryHeader {
  uint8_t Signature[8];          // kQvSharedMemorySignature
  uint32_t Version;              // kQvSharedMemoryVersion
  uint32_t Size;                 // data bytes in use
  uint32_t MaxSize;              // 0: not resizable
  uint32_t Committed;            // committed bytes of the mapping, header included, in whole pages
  uint64_t ModificationCount;    // raised by each outermost release of a write
  uint8_t TrailingSignature[8];  // kQvSharedMemorySignature again
};

static_assert(sizeof(TQvSharedMemoryHeader) == 40);
static_assert(offsetof(TQvSharedMemoryHeader, Version) == 8);
static_assert(offsetof(TQvSharedMemoryHeader, Size) == 12);
static_assert(offsetof(TQvSharedMemoryHeader, MaxSize) == 16);
static_assert(offsetof(TQvSharedMemoryHeader, Committed) == 20);
static_assert(offsetof(TQvSharedMemoryHeader, ModificationCount) == 24);
static_assert(offsetof(TQvSharedMemoryHeader, TrailingSignature) == 32);

// The data area starts this many bytes into the mapping.
inline constexpr uint32_t kQvSharedMemoryHeaderSize = sizeof(TQvSharedMemoryHeader);

}  // namespace qv

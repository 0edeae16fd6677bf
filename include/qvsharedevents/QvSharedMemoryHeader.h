// The 40-byte header at the start of every shared memory block. Every opener checks it
// and adopts the sizes it finds, so the layout is fixed byte for byte (little-endian).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qv {

static_assert(std::endian::native == std::endian::little, "the block header is little-endian and is used in place");

inline constexpr uint8_t kQvSharedMemorySignature[8] = {0x22, 0xBC, 0xE0, 0xF4, 0xFE, 0x81, 0x2D, 0x7E};
inline constexpr uint32_t kQvSharedMemoryVersion = 1;

struct TQvSharedMemoryHeader {
  uint8_t Signature[8];
  uint32_t Version;
  uint32_t Size;       // data bytes in use
  uint32_t MaxSize;    // 0: not resizable
  uint32_t Committed;  // committed bytes of the mapping, header included, in whole pages
  uint64_t ModificationCount;
  uint8_t TrailingSignature[8];
};

static_assert(sizeof(TQvSharedMemoryHeader) == 40);
static_assert(offsetof(TQvSharedMemoryHeader, Version) == 8);
static_assert(offsetof(TQvSharedMemoryHeader, Size) == 12);
static_assert(offsetof(TQvSharedMemoryHeader, MaxSize) == 16);
static_assert(offsetof(TQvSharedMemoryHeader, Committed) == 20);
static_assert(offsetof(TQvSharedMemoryHeader, ModificationCount) == 24);
static_assert(offsetof(TQvSharedMemoryHeader, TrailingSignature) == 32);

inline constexpr uint32_t kQvSharedMemoryHeaderSize = sizeof(TQvSharedMemoryHeader);

}  // namespace qv

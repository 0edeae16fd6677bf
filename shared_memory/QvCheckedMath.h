// Unsigned 32-bit sums and products of sizes and offsets: an overflow is an error, never a wrap.
#pragma once

#include <cstdint>

#include "platform/rtl/Exceptions.h"
#include "shared_memory/QvSharedMemoryMessages.h"

namespace qv {

inline uint32_t CheckedAdd(uint32_t a, uint32_t b) {
  uint32_t sum;
  if (__builtin_add_overflow(a, b, &sum)) throw rtl::EIntOverflow(shared_memory_messages::kIntOverflow);
  return sum;
}

inline uint32_t CheckedMul(uint32_t a, uint32_t b) {
  uint32_t product;
  if (__builtin_mul_overflow(a, b, &product)) throw rtl::EIntOverflow(shared_memory_messages::kIntOverflow);
  return product;
}

}  // namespace qv

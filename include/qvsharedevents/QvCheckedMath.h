// Unsigned 32-bit sums and products of sizes and offsets: an overflow is an error, never a wrap.
#pragma once

#include "qvsharedevents/SysUtils.h"

namespace qv {

using rtl::CheckedAdd;
using rtl::CheckedMul;

}  // namespace qv

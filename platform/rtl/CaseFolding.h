// Unicode simple case folding (status C and S of the Unicode case folding data), used by
// the locale-independent case-insensitive comparisons.
#pragma once

namespace rtl {

// The folded form of one code point; code points without a folding map to themselves.
char32_t SimpleCaseFold(char32_t codePoint);

}  // namespace rtl

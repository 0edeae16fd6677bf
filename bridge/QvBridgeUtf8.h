// The UTF-8 rules that the bridge's names and topics share: what is well formed, and the
// code points that a broker refuses in a topic or that would garble a log line.
#pragma once

#include <cstddef>
#include <string_view>

namespace qvbridge {

// The length (1 to 4) of the well-formed UTF-8 sequence that text starts with, and its
// code point; 0 when it starts with none: a stray continuation byte, a cut sequence, an
// overlong form, a surrogate or a value past U+10FFFF.
size_t Utf8Sequence(std::string_view text, char32_t& codePoint);

// C0, DEL and C1.
constexpr bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// U+FDD0..U+FDEF and the last two code points of every plane: valid UTF-8 that the MQTT
// client library still refuses in a topic.
constexpr bool IsNonCharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

}  // namespace qvbridge

// How qvse writes names and data on one output line, and reads subject handles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvse {

// The text in double quotes, with backslash, quote and control bytes escaped (\\, \",
// \n, \r, \t, \xHH), so that any payload stays on its line. Other bytes pass unchanged.
std::string Quote(std::string_view text);

// A subject handle written as decimal digits (1..4294967295); none for anything else,
// which is then taken as a subject name.
std::optional<uint32_t> ParseHandle(std::string_view text);

}  // namespace qvse

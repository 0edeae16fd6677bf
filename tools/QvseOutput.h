// How qvse writes its lines: each at once, so that a pipe sees it immediately.
#pragma once

#include <string>

namespace qvse {

// Writes the line and a line feed to stdout at once.
void PrintLine(const std::string& line);
// The same on stderr, after "qvse: ".
void PrintError(const std::string& message);

}  // namespace qvse

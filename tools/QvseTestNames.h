// Readable, stable names for the qvse tests' tables of command lines.
#pragma once

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace qvse::test {

// The words as one name of letters, digits and underscores, after the case's position
// in its table, which keeps the names apart: "7_list_Ns_count_2"; "0_no_words" for none.
// A long word gives its first 16 bytes.
inline std::string CommandLineName(size_t index, const std::vector<std::string>& args) {
  std::string name = std::to_string(index);
  if (args.empty()) return name + "_no_words";
  bool gap = true;
  for (const std::string& arg : args)
    for (char c : arg.substr(0, 16) + " ") {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        if (gap) name += '_';
        name += c;
        gap = false;
      } else {
        gap = true;
      }
    }
  return name;
}

inline void PrintCommandLine(const std::vector<std::string>& args, std::ostream* out) {
  *out << "qvse";
  for (const std::string& arg : args) *out << " [" << arg << "]";
}

}  // namespace qvse::test

// The parser used bare, without the DOM above it: the yardstick that document
// benchmarks compare against in the same run.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
}

namespace xml {

class TRawParser {
public:
  TRawParser();
  ~TRawParser();
  TRawParser(const TRawParser&) = delete;
  TRawParser& operator=(const TRawParser&) = delete;

  // Parses into the one document this object keeps, with the DOM's parse options.
  [[nodiscard]] bool Parse(std::string_view text);
  // The parsed document with output format 0.
  std::string Serialize() const;

private:
  std::unique_ptr<pugi::xml_document> doc_;
};

}  // namespace xml

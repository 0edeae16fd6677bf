// The lean path of the bridge's headers, which every event and report takes twice: a
// writer of the compact JSON objects that the wire carries, and a reader of exactly what
// that writer produces. Both stay within one flat object whose values are strings,
// booleans, integers and lists of strings.
//
// The writer spells its output as a general JSON library does in compact form (keys in
// the order given). It escapes only '"' and '\': the wire's rules (QvBridgeWireRules.h)
// keep control characters and malformed UTF-8 out of every name before anything is
// written.
//
// The reader takes only that plain spelling: no white space, no escapes but \" and \\,
// integers of at most 18 digits without a leading zero, each key once, well-formed UTF-8.
// It declines everything else, however valid, which then goes to the full JSON parser
// with its reasons; what it takes, it reads as that parser would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvbridge {

class TFlatJsonWriter {
public:
  TFlatJsonWriter() : text_(1, '{') {}

  void Add(std::string_view key, std::string_view value);
  // Text, not the boolean that a pointer would otherwise convert to.
  void Add(std::string_view key, const char* value) { Add(key, std::string_view(value)); }
  void Add(std::string_view key, bool value);
  void Add(std::string_view key, uint64_t value);
  void Add(std::string_view key, int64_t value);
  void Add(std::string_view key, const std::vector<std::string>& values);
  // The object, closed; the writer is done with it.
  std::string Finish();

private:
  void Key(std::string_view key);
  void String(std::string_view value);

  std::string text_;
};

struct TFlatJsonValue {
  enum class TType { String, Boolean, Unsigned, Negative, StringList };
  TType Type = TType::String;
  std::string Text;               // String
  bool Boolean = false;           // Boolean
  uint64_t Unsigned = 0;          // Unsigned: a number without a sign
  int64_t Negative = 0;           // Negative: a number below 0
  std::vector<std::string> List;  // StringList
};

struct TFlatJsonField {
  std::string_view Key;  // into the text read
  TFlatJsonValue Value;
};

// The fields of the object that is the whole of `text`, in their order; false when the
// reader declines it (fields then holds what it read so far).
bool ReadFlatJson(std::string_view text, std::vector<TFlatJsonField>& fields);

}  // namespace qvbridge

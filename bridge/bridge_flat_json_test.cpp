// The lean path of the headers, checked against the JSON library: the writer spells what
// the library would, the reader takes only what it reads exactly as the library does, and
// a header it declines still decodes through the full path.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/QvBridgeFlatJson.h"
#include "bridge/QvBridgeWire.h"

namespace {

using namespace qvbridge;
using nlohmann::json;

// What the library reads from a field the lean reader took.
json AsJson(const TFlatJsonValue& value) {
  // Each C++ type picks the library's matching JSON type. A value outside the enumeration falls
  // through to null, which no taken field can equal, as the reader declines null.
  switch (value.Type) {
    case TFlatJsonValue::TType::String: return value.Text;
    case TFlatJsonValue::TType::Boolean: return value.Boolean;
    case TFlatJsonValue::TType::Unsigned: return value.Unsigned;
    case TFlatJsonValue::TType::Negative: return value.Negative;
    case TFlatJsonValue::TType::StringList: return value.List;
  }
  return nullptr;
}

TEST(FlatJsonWriter, SpellsWhatTheJsonLibraryDumps) {
  // The names cover both characters that need a backslash, two-byte UTF-8, DEL, which the library
  // writes raw, and the empty string.
  const std::vector<std::string> names{"plain", "\"quoted\"", "back\\slash", "gr\xC3\xBC\xC3\x9F", "del\x7F", ""};
  TFlatJsonWriter writer;
  // An ordered_json keeps the keys as they were added. A plain json would sort them, and the dump
  // would differ from the writer's text.
  nlohmann::ordered_json expected;
  for (size_t i = 0; i < names.size(); ++i) {
    writer.Add("s" + std::to_string(i), names[i]);
    expected["s" + std::to_string(i)] = names[i];
  }
  writer.Add("list", names);
  expected["list"] = names;
  writer.Add("empty", std::vector<std::string>{});
  // Named as an array because an entry left without a value would dump as null, not as [].
  expected["empty"] = json::array();
  writer.Add("yes", true);
  expected["yes"] = true;
  writer.Add("no", false);
  expected["no"] = false;
  // The largest uint64_t, 2^64 - 1: a detour through a signed or floating-point type would change
  // its digits.
  writer.Add("big", uint64_t{18446744073709551615u});
  expected["big"] = uint64_t{18446744073709551615u};
  writer.Add("before", int64_t{-1700000000456});
  expected["before"] = int64_t{-1700000000456};
  // A literal converts to bool more readily than to a string class, so this catches a set of Add
  // overloads that would write true here.
  writer.Add("kind", "event");
  expected["kind"] = "event";
  EXPECT_EQ(writer.Finish(), expected.dump());
}

struct TakenCase {
  std::string Name;
  std::string Text;
};

class FlatJsonTaken : public testing::TestWithParam<TakenCase> {};

TEST_P(FlatJsonTaken, ReadsEveryFieldAsTheJsonLibraryDoes) {
  std::vector<TFlatJsonField> fields;
  ASSERT_TRUE(ReadFlatJson(GetParam().Text, fields));
  const json parsed = json::parse(GetParam().Text);
  // The library holds one entry per key. With equal counts and each key found below, the reader
  // has dropped no field.
  ASSERT_EQ(fields.size(), parsed.size());
  for (const TFlatJsonField& field : fields) {
    const std::string key(field.Key);
    ASSERT_TRUE(parsed.contains(key)) << key;
    // The library compares numbers by value, whether signed or unsigned, so this alone would miss
    // a wrong number type; the check after it covers that.
    EXPECT_EQ(AsJson(field.Value), parsed.at(key)) << key;
    // The library's own types: an unsigned number stays unsigned, a negative one is not.
    EXPECT_EQ(field.Value.Type == TFlatJsonValue::TType::Unsigned, parsed.at(key).is_number_unsigned()) << key;
  }
}

// Eighteen digits is the longest number taken here: 999999999999999999 fits a signed 64-bit
// integer, while nineteen digits may not, and the declined cases start there.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlatJsonTaken,
    testing::Values(TakenCase{"Empty", "{}"},
                    TakenCase{"EveryType", R"({"s":"x","t":true,"f":false,"u":0,"n":-12,"l":["a","b"],"e":[]})"},
                    TakenCase{"EscapedQuoteAndBackslash", R"({"s":"a\"b\\c\\"})"},
                    TakenCase{"Utf8AndDel", "{\"s\":\"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80 \x7F\"}"},
                    TakenCase{"LargestNumbers", R"({"u":999999999999999999,"n":-999999999999999999})"},
                    TakenCase{"EmptyKeyAndValue", R"({"":""})"}),
    [](const testing::TestParamInfo<TakenCase>& test) { return test.param.Name; });

class FlatJsonDeclined : public testing::TestWithParam<TakenCase> {};

TEST_P(FlatJsonDeclined, IsLeftToTheFullParser) {
  std::vector<TFlatJsonField> fields;
  // What fields holds after a false is not looked at, so nothing may rely on it.
  EXPECT_FALSE(ReadFlatJson(GetParam().Text, fields));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlatJsonDeclined,
    testing::Values(TakenCase{"WhiteSpace", R"({ "s":"x"})"}, TakenCase{"KeyTwice", R"({"s":"x","s":"y"})"},
                    TakenCase{"UnicodeEscape", R"({"s":"\u0041"})"}, TakenCase{"LineFeedEscape", R"({"s":"\n"})"},
                    TakenCase{"EscapeInAKey", R"({"\"":"x"})"}, TakenCase{"RawControlCharacter", "{\"s\":\"\x01\"}"},
                    TakenCase{"OverlongUtf8", "{\"s\":\"\xC0\x80\"}"},
                    TakenCase{"EncodedSurrogate", "{\"s\":\"\xED\xA0\x80\"}"}, TakenCase{"CutUtf8", "{\"s\":\"\xC3\"}"},
                    TakenCase{"LeadingZero", R"({"u":01})"}, TakenCase{"NegativeZero", R"({"n":-0})"},
                    TakenCase{"NineteenDigits", R"({"u":1000000000000000000})"}, TakenCase{"Fraction", R"({"u":1.5})"},
                    TakenCase{"Exponent", R"({"u":1e3})"}, TakenCase{"Null", R"({"x":null})"},
                    TakenCase{"NestedObject", R"({"x":{}})"}, TakenCase{"NumberInAList", R"({"l":[1]})"},
                    TakenCase{"TrailingComma", R"({"s":"x",})"}, TakenCase{"BytesAfterTheObject", R"({"s":"x"}x)"},
                    TakenCase{"Unterminated", R"({"s":"x)"}, TakenCase{"MisspelledLiteral", R"({"t":tru})"},
                    TakenCase{"NotAnObject", R"(["x"])"}),
    [](const testing::TestParamInfo<TakenCase>& test) { return test.param.Name; });

// Headers spelled otherwise than Encode spells them, which the lean reader declines: the
// full path decodes them to the same event.
class WireOtherSpellings : public testing::TestWithParam<TakenCase> {};

TEST_P(WireOtherSpellings, DecodeAsTheEncodedSpellingDoes) {
  // The values stand in the order of the struct's members. "size" has no member: it is the length
  // of Data, 2 for "Hi".
  const TEventMessage event{
      "lab", "0123456789abcdef0123456789abcdef", 7, "Producer 1", "Hello", true, {"Listener 1"}, 1700000000456, "Hi"};
  std::string why;
  const auto decoded = DecodeInboxMessage(GetParam().Text, why);
  // An ASSERT, since the next line dereferences the result.
  ASSERT_TRUE(decoded) << why;
  EXPECT_EQ(std::get<TEventMessage>(*decoded), event);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WireOtherSpellings,
    testing::Values(
        TakenCase{"Encoded", R"({"v":1,"kind":"event","origin":"lab","inc":"0123456789abcdef0123456789abcdef","seq":7,)"
                             R"("producer":"Producer 1","event":"Hello","broadcast":true,"to":["Listener 1"],)"
                             R"("sent":1700000000456,"size":2})"
                             "\nHi"},
        TakenCase{"WhiteSpace", R"({ "v" : 1, "kind":"event","origin":"lab","inc":"0123456789abcdef0123456789abcdef",)"
                                R"("seq":7,"producer":"Producer 1","event":"Hello","broadcast":true,)"
                                R"("to":[ "Listener 1" ],"sent":1700000000456,"size":2 })"
                                "\nHi"},
        TakenCase{"UnicodeEscapes",
                  R"({"v":1,"kind":"event","origin":"l\u0061b","inc":"0123456789abcdef0123456789abcdef",)"
                  R"("seq":7,"producer":"Producer\u00201","event":"Hello","broadcast":true,)"
                  R"("to":["Listener 1"],"sent":1700000000456,"size":2})"
                  "\nHi"},
        TakenCase{"UnknownNestedField",
                  R"({"v":1,"kind":"event","origin":"lab","inc":"0123456789abcdef0123456789abcdef",)"
                  R"("seq":7,"producer":"Producer 1","event":"Hello","broadcast":true,)"
                  R"("to":["Listener 1"],"sent":1700000000456,"size":2,"later":{"a":[1,null]}})"
                  "\nHi"}),
    [](const testing::TestParamInfo<TakenCase>& test) { return test.param.Name; });

}  // namespace

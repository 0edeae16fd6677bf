#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "qvsharedevents/SysUtils.h"

namespace rtl {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

struct GeneralCase {
  double value;
  const char* expected;
};

// FloatToStr / "%g": 15 significant digits, fixed while the integer part has at
// most 15 digits and the magnitude is at least 1E-4.
const GeneralCase kGeneralCases[] = {
    {0.0, "0"},
    {-0.0, "0"},
    {1.0, "1"},
    {-2.5, "-2.5"},
    {0.1, "0.1"},
    {0.1 + 0.2, "0.3"},
    {1.0 / 3.0, "0.333333333333333"},
    {2.0 / 3.0, "0.666666666666667"},
    {123.456, "123.456"},
    {1e14, "100000000000000"},
    {999999999999999.0, "999999999999999"},
    {1e15, "1E15"},
    {1234567890123456.0, "1.23456789012346E15"},
    {1e20, "1E20"},
    {-1.5e300, "-1.5E300"},
    {0.0001, "0.0001"},
    {0.00012345, "0.00012345"},
    {0.00001, "1E-5"},
    {1.5e-7, "1.5E-7"},
    {38061.5456, "38061.5456"},
    {std::numeric_limits<double>::infinity(), "INF"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
    {std::numeric_limits<double>::quiet_NaN(), "NAN"},
};

TEST(FloatToStr, GeneralFormatWith15SignificantDigits) {
  for (const auto& c : kGeneralCases) {
    EXPECT_EQ(FloatToStr(c.value), c.expected) << c.value;
    EXPECT_EQ(Format("%g", c.value), c.expected) << c.value;
  }
}

TEST(Format, GeneralHonoursPrecisionAndWidth) {
  EXPECT_EQ(Format("%.3g", 3.14159), "3.14");
  // 1234 has four integer digits but the precision allows two, so the exponent form is used:
  // 1.2E3.
  EXPECT_EQ(Format("%.2g", 1234.0), "1.2E3");
  EXPECT_EQ(Format("[%8g]", 2.5), "[     2.5]");
  EXPECT_EQ(Format("[%-8g]", 2.5), "[2.5     ]");
  EXPECT_EQ(Format("%G", 1e20), "1E20");
}

TEST(Format, PrintfDirectives) {
  EXPECT_EQ(Format("%d=%g", 17u, 0.5), "17=0.5");
  // String arguments may be literals, std::string or std::string_view, mixed in one call.
  EXPECT_EQ(Format("%s \"%s\" was not satisfied in method %s.%s", "Precondition", "x > 0", std::string("TClass"),
                   std::string_view("Method")),
            "Precondition \"x > 0\" was not satisfied in method TClass.Method");
  EXPECT_EQ(Format("All sent. Total time = %1.1f s", 2.26), "All sent. Total time = 2.3 s");
  // The double nearest to 0.05 lies slightly above it, so one decimal rounds up.
  EXPECT_EQ(Format("%1.1f", 0.05), "0.1");
  // The 0 stands before the percent sign and is plain text, not a fill flag: 42 is 2a, giving
  // $02a.
  EXPECT_EQ(Format("$0%x", 42), "$02a");
  // A negative number in hexadecimal shows the two's complement of its own type: 8 digits for
  // int32_t, 16 for int64_t.
  EXPECT_EQ(Format("%x", int32_t{-1}), "ffffffff");
  EXPECT_EQ(Format("%X", int64_t{-1}), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(Format("%d", int64_t{-9000000000}), "-9000000000");
  EXPECT_EQ(Format("%u", uint32_t{4294967295u}), "4294967295");
  EXPECT_EQ(Format("%ld|%5d|%-5d|%05d", 1L, 2, 3, 4), "1|    2|3    |00004");
  // %c takes a character or its integer code; 66 is 'B'.
  EXPECT_EQ(Format("%c%c", 'a', 66), "aB");
  EXPECT_EQ(Format("%.2s|%5s", "abc", "de"), "ab|   de");
  EXPECT_EQ(Format("100%%"), "100%");
  EXPECT_EQ(Format("%d", true), "1");
}

TEST(Format, IgnoresSurplusArguments) { EXPECT_EQ(Format("%d", 1, 2, "x"), "1"); }

TEST(Format, MissingOrMismatchedArgumentRaises) {
  // The message quotes the whole format string, not just the directive that failed, so each call
  // passes its format a second time.
  const auto expectInvalid = [](auto call, const char* format) {
    EXPECT_THAT(call, ThrowsMessage<EConvertError>(
                          StrEq(std::string("Format '") + format + "' invalid or incompatible with argument")));
  };
  expectInvalid([] { Format("%d %d", 1); }, "%d %d");
  expectInvalid([] { Format("%d", "text"); }, "%d");
  expectInvalid([] { Format("%s", 5); }, "%s");
  // An integer is not converted for a floating-point directive; callers have to pass a double.
  expectInvalid([] { Format("%f", 5); }, "%f");
  expectInvalid([] { Format("%g", 5); }, "%g");
  expectInvalid([] { Format("%y", 5); }, "%y");
  expectInvalid([] { Format("abc %", 5); }, "abc %");
}

}  // namespace
}  // namespace rtl

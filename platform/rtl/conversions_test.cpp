#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qvsharedevents/SysUtils.h"

namespace rtl {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Rows for both widths share this type, hence the 64-bit value. In invalid rows the value is a
// filler that is not compared.
struct IntCase {
  const char* text;
  bool valid;
  int64_t value;
};

// Decimal limits are tested on both sides of the signed range. Hexadecimal may fill 32 bits, so
// "$FFFFFFFF" is -1, while "$100000000" needs a 33rd bit and is refused.
const IntCase kInt32Cases[] = {
    {"0", true, 0},
    {"42", true, 42},
    {"+7", true, 7},
    {"-2147483648", true, -2147483648LL},
    {"2147483647", true, 2147483647},
    {"2147483648", false, 0},
    {"-2147483649", false, 0},
    {"00012", true, 12},
    {"   12", true, 12},  // leading spaces are skipped
    {"12 ", false, 0},    // trailing ones are not
    {"\t12", false, 0},   // only spaces lead
    {"", false, 0},
    {"  ", false, 0},
    {"-", false, 0},
    {"1 2", false, 0},
    {"12a", false, 0},
    {"1.0", false, 0},
    {"$1F", true, 31},
    {"0x1f", true, 31},
    {"0X1F", true, 31},
    {"-$10", true, -16},
    {"$FFFFFFFF", true, -1},  // hexadecimal spans the unsigned range
    {"$100000000", false, 0},
    {"$", false, 0},
    {"0x", false, 0},
    {"$G", false, 0},
};

// "4294967296" is 2^32, which would come out as 0 if the value passed through 32 bits.
const IntCase kInt64Cases[] = {
    {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
    {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
    {"9223372036854775808", false, 0},
    {"4294967296", true, 4294967296LL},
    {"$FFFFFFFFFFFFFFFF", true, -1},
    {"$10000000000000000", false, 0},
    {" -12", true, -12},
    {"x", false, 0},
};

TEST(StrToInt, SkipsLeadingBlanksTakesSignAndDecimalOrHexDigits) {
  for (const auto& c : kInt32Cases) {
    // No row expects 99, so a call that reports success without storing a value fails the
    // comparison.
    int32_t value = 99;
    EXPECT_EQ(TryStrToInt(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    }
    // No row expects -5 either, so the default cannot be mistaken for a value that was read.
    EXPECT_EQ(StrToIntDef(c.text, -5), c.valid ? c.value : -5) << c.text;
  }
}

TEST(StrToInt64, SkipsLeadingBlanksTakesSignAndDecimalOrHexDigits) {
  for (const auto& c : kInt64Cases) {
    int64_t value = 99;
    EXPECT_EQ(TryStrToInt64(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(StrToInt64Def(c.text, -5), c.valid ? c.value : -5) << c.text;
  }
  EXPECT_EQ(StrToInt64("$7FFFFFFFFFFFFFFF"), std::numeric_limits<int64_t>::max());
}

TEST(StrToInt, InvalidTextRaisesConvertError) {
  // The unary plus turns each lambda into a plain function pointer; the braced list needs one
  // common element type.
  for (const auto call : {+[] { StrToInt("12 "); }, +[] { StrToInt64("12 "); }})
    EXPECT_THAT(call, ThrowsMessage<EConvertError>(StrEq("'12 ' is not a valid integer value")));
}

TEST(IntToStr, AllWidths) {
  // Written as a subtraction because 2147483648 does not fit a 32-bit int before the minus sign
  // applies.
  EXPECT_EQ(IntToStr(int32_t{-2147483647 - 1}), "-2147483648");
  EXPECT_EQ(IntToStr(uint32_t{4294967295u}), "4294967295");
  EXPECT_EQ(IntToStr(int64_t{-9000000000}), "-9000000000");
  EXPECT_EQ(IntToStr(uint64_t{18446744073709551615u}), "18446744073709551615");
}

TEST(IntToHex, UpperCaseWithMinimumDigits) {
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // Zero requested digits still print one.
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(0x12345, 2), "12345");
  EXPECT_EQ(IntToHex(int32_t{-1}, 1), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 1), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(uint32_t{0xABCDEF01u}, 8), "ABCDEF01");
  // 2^40 has eleven hexadecimal digits, so a width of twelve adds one leading zero.
  EXPECT_EQ(IntToHex(uint64_t{0x1ull << 40}, 12), "010000000000");
}

TEST(CheckedArithmetic, RaisesInsteadOfWrapping) {
  EXPECT_EQ(CheckedAdd(4294967290u, 5u), 4294967295u);
  EXPECT_EQ(CheckedAdd(0u, 0u), 0u);
  // 65535 * 65537 is 2^32 - 1, the largest value that fits; 65536 * 65536 below is 2^32, one too
  // many.
  EXPECT_EQ(CheckedMul(65535u, 65537u), 4294967295u);
  EXPECT_EQ(CheckedMul(0u, 4294967295u), 0u);
  for (const auto call : {+[] { CheckedAdd(4294967295u, 1u); }, +[] { CheckedAdd(2147483648u, 2147483648u); },
                          +[] { CheckedMul(65536u, 65536u); }, +[] { CheckedMul(2147483648u, 2u); }})
    EXPECT_THAT(call, ThrowsMessage<EIntOverflow>(StrEq("Integer overflow")));
}

struct FloatCase {
  const char* text;
  bool valid;
  double value;
};

TEST(StrToFloat, PointDecimalSeparatorAndBlanks) {
  // The refused rows include words and hexadecimal that C's strtod would accept, and "1e999",
  // which exceeds the range of a double.
  const FloatCase cases[] = {
      {"0", true, 0},
      {"1.5", true, 1.5},
      {"-1.5", true, -1.5},
      {"+2", true, 2},
      {".5", true, 0.5},
      {"5.", true, 5},
      {" 38061.5 ", true, 38061.5},
      {"1E20", true, 1e20},
      {"1.5e-7", true, 1.5e-7},
      {"2E+3", true, 2000},
      {"1,5", false, 0},
      {"", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"1E", false, 0},
      {"E5", false, 0},
      {"1.5x", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"0x10", false, 0},
      {"1e999", false, 0},
  };
  for (const auto& c : cases) {
    double value = 99;
    EXPECT_EQ(TryStrToFloat(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
    EXPECT_DOUBLE_EQ(StrToFloatDef(c.text, -5), c.valid ? c.value : -5) << c.text;
  }
}

TEST(StrToFloat, InvalidTextRaisesConvertError) {
  EXPECT_THAT([] { StrToFloat("1,5"); },
              ThrowsMessage<EConvertError>(StrEq("'1,5' is not a valid floating point value")));
}

TEST(FloatToStr, ReadsBackWithinFifteenDigits) {
  for (double v : {0.1, 1.0 / 3.0, 12345.678901234, -1e-20, 6.02214076e23, 38061.000011574}) {
    const double back = StrToFloat(FloatToStr(v));
    // Rounding to 15 significant digits shifts a value by at most 5e-15 of its size. Scaling the
    // tolerance by the value keeps the test equally strict for -1e-20 and 6.02214076e23.
    EXPECT_NEAR(back, v, std::abs(v) * 1e-14) << FloatToStr(v);
  }
}

}  // namespace
}  // namespace rtl

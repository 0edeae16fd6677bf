/*
 * Pins down the text forms of booleans, numbers, dates and times in XML, and which texts are read
 * back. Write functions return text; the Try functions return whether the text was valid and store
 * a value only then. The child functions add the node access: they trim the stored text and fall
 * back to the caller's default when there is nothing usable. Every test runs once per locale, and
 * the fixture sets and restores that process-wide state around it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string_view>

#include "platform/xml/XmlNodeOps.h"
#include "qvsharedevents/SysUtils.h"
#include "xml_data/QvXMLValues.h"

namespace qv {
namespace {

// Every test runs in the C locale and again in a locale with a decimal comma, so that a
// locale-dependent conversion shows up; the second is skipped, saying so, on a machine
// that has no such locale.
enum class Locale { C, DecimalComma };

class XMLValues : public ::testing::TestWithParam<Locale> {
protected:
  void SetUp() override {
    if (GetParam() == Locale::C) return;
    // setlocale returns null for a locale that is not installed. The decimal point is checked as
    // well, because the name alone does not prove that a comma is in use. The first match stays
    // active for the test.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
      if (std::setlocale(LC_ALL, name) && std::string_view(std::localeconv()->decimal_point) == ",") return;
    // The loop may have switched to a locale that then failed the comma check, so the C locale is
    // set again before skipping.
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "No locale with a decimal comma is installed; scripts/install-deps.sh generates de_DE.UTF-8.";
  }
  // The locale belongs to the whole process and would otherwise leak into the next test.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// Days before 1899-12-30 count down while their time of day counts forward.
TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0) {
  const TDateTime date = rtl::EncodeDate(y, m, d);
  const TDateTime time = rtl::EncodeTime(h, n, s, z);
  // For 1899-12-29 06:00 the date is -1 and the time 0.25, which makes -1.25. Adding them would
  // give -0.75, which stands for 18:00 on that day.
  return date < 0 ? date - time : date + time;
}

TEST_P(XMLValues, WrittenForms) {
  EXPECT_EQ(XMLBoolText(true), "1");
  EXPECT_EQ(XMLBoolText(false), "0");
  EXPECT_EQ(XMLIntText(-2147483648LL), "-2147483648");
  EXPECT_EQ(XMLIntText(9223372036854775807LL), "9223372036854775807");
  // Reals are written with at most 15 significant digits, so 0.1 + 0.2 loses its rounding error
  // and the 18-digit number is rounded. The exponent has neither a plus sign nor leading zeros.
  struct RealCase {
    double value;
    const char* text;
  } reals[] = {{0.5, "0.5"},
               {-123.456, "-123.456"},
               {1e20, "1E20"},
               {1.5e-7, "1.5E-7"},
               {0.1 + 0.2, "0.3"},
               {100, "100"},
               {123456789012345678.0, "1.23456789012346E17"}};
  for (const RealCase& c : reals) EXPECT_EQ(XMLRealText(c.value), c.text) << c.value;

  // Date and time texts each take their part of the same stamp. Milliseconds always have three
  // digits, as the zero time below shows.
  const TDateTime stamp = At(2004, 3, 15, 13, 5, 7, 123);
  EXPECT_EQ(XMLDateText(stamp), "2004-03-15");
  EXPECT_EQ(XMLTimeText(stamp), "13:05:07.123");
  EXPECT_EQ(XMLDateTimeText(stamp), "2004-03-15T13:05:07.123");
  EXPECT_EQ(XMLDateTimeText(At(1, 1, 1)), "0001-01-01T00:00:00.000");
  // A day before the zero date must still show its time counted forward, 06:00 and not 18:00.
  EXPECT_EQ(XMLDateTimeText(At(1899, 12, 29, 6)), "1899-12-29T06:00:00.000");
}

TEST_P(XMLValues, NumberReadings) {
  // Only plain decimal digits with at most one sign are accepted, and the whole text must be used
  // up. 2147483648 is one above the 32-bit maximum and is refused, not wrapped.
  struct IntCase {
    const char* text;
    bool ok;
    int32_t value;
  } ints[] = {{"42", true, 42},         {"-7", true, -7},  {"+7", true, 7},   {"2147483647", true, 2147483647},
              {"2147483648", false, 0}, {"", false, 0},    {"1.0", false, 0}, {"$10", false, 0},
              {"0x10", false, 0},       {"12a", false, 0}, {"+-1", false, 0}, {"1 2", false, 0}};
  for (const IntCase& c : ints) {
    // No case expects -99, so finding it afterwards proves that a failed read did not touch the
    // variable.
    int32_t value = -99;
    EXPECT_EQ(TryXMLInt(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : -99) << c.text;
  }
  int64_t big = 0;
  EXPECT_TRUE(TryXMLInt64("4294967296", big));
  EXPECT_EQ(big, 4294967296LL);
  EXPECT_FALSE(TryXMLInt64("9223372036854775808", big));

  double real = 0;
  EXPECT_TRUE(TryXMLReal("1.5E-7", real));
  EXPECT_DOUBLE_EQ(real, 1.5e-7);
  // A decimal comma is refused even in the locale that uses one, since the text form does not
  // depend on the machine.
  EXPECT_FALSE(TryXMLReal("1,5", real));
  EXPECT_FALSE(TryXMLReal("x", real));

  bool flag = false;
  EXPECT_TRUE(TryXMLBool("1", flag));
  EXPECT_TRUE(flag);
  // The word is not a boolean here, only the digit form is; ReadChildBool relies on this refusal
  // to return its default.
  EXPECT_FALSE(TryXMLBool("true", flag));
  EXPECT_FALSE(TryXMLBool("2", flag));
}

TEST_P(XMLValues, DateTimeReading) {
  // A time alone falls on 1899-12-30, day zero, so its value is just the fraction of a day. Digits
  // after the point are a count of milliseconds, not a decimal fraction: ".5" means 5 ms, and
  // ".1000" is refused as above 999. Seconds may not be left out, and blanks are allowed around
  // both parts. Empty text is a valid zero, not an error.
  struct Case {
    const char* text;
    bool ok;
    TDateTime value;
  } cases[] = {
      {"2004-03-15T13:05:07.123", true, At(2004, 3, 15, 13, 5, 7, 123)},
      {" 2004-03-15 T 13:05:07 ", true, At(2004, 3, 15, 13, 5, 7)},
      {"2004-03-15", true, At(2004, 3, 15)},
      {"2004-3-5", true, At(2004, 3, 5)},
      {"2004-03-15T", true, At(2004, 3, 15)},
      {"13:05:07", true, At(1899, 12, 30, 13, 5, 7)},
      {"T13:05:07.5", true, At(1899, 12, 30, 13, 5, 7, 5)},
      {"23:59:59.999", true, At(1899, 12, 30, 23, 59, 59, 999)},
      {"1899-12-29T06:00:00", true, At(1899, 12, 29, 6)},
      {"13:05", false, 0},
      {"2004-02-30", false, 0},
      {"2004-13-01", false, 0},
      {"2004-03", false, 0},
      {"0000-01-01", false, 0},
      {"24:00:00", false, 0},
      {"12:60:00", false, 0},
      {"12:00:60", false, 0},
      {"12:00:00.1000", false, 0},
      {"12:00:00.", false, 0},
      {"12:00:00:00", false, 0},
      {"2004-03-15T13:05", false, 0},
      {"2004/03/15", false, 0},
      {"x", false, 0},
      {"", true, 0},
  };
  for (const Case& c : cases) {
    TDateTime value = -42;
    EXPECT_EQ(TryXMLDateTime(c.text, value), c.ok) << c.text;
    // A tolerance of 1e-9 days is about 0.09 ms, so an error of one millisecond still fails.
    if (c.ok) EXPECT_NEAR(value, c.value, 1e-9) << c.text;
    else EXPECT_EQ(value, -42) << c.text;
  }
}

TEST_P(XMLValues, DateAndTimeReadings) {
  TDateTime value = 0;
  // TryXMLDate accepts a full stamp and drops its time, whereas TryXMLTime below refuses text that
  // has a date. Neither accepts text that lacks its own part.
  ASSERT_TRUE(TryXMLDate("2004-03-15T13:05:07", value));
  EXPECT_EQ(value, At(2004, 3, 15));
  ASSERT_TRUE(TryXMLTime(" 13:05:07.123 ", value));
  EXPECT_NEAR(value, rtl::EncodeTime(13, 5, 7, 123), 1e-12);
  EXPECT_FALSE(TryXMLTime("2004-03-15T13:05:07", value));
  EXPECT_FALSE(TryXMLDate("13:05", value));
}

TEST_P(XMLValues, WrittenFormsReadBack) {
  // Stamps at the edges: the last millisecond of year 9999, the first of year 1, and a negative
  // day with a time.
  const TDateTime stamps[] = {At(2004, 3, 15, 13, 5, 7, 123), At(9999, 12, 31, 23, 59, 59, 999),
                              At(1899, 12, 29, 6, 30), At(1, 1, 1, 0, 0, 0, 1)};
  for (TDateTime stamp : stamps) {
    TDateTime read = 0;
    ASSERT_TRUE(TryXMLDateTime(XMLDateTimeText(stamp), read)) << XMLDateTimeText(stamp);
    // Far from day zero a double resolves time more coarsely, so the tolerance is wider here, yet
    // at 0.86 ms it still catches an error of one millisecond.
    EXPECT_NEAR(read, stamp, 1e-8) << XMLDateTimeText(stamp);
  }
  for (double real : {0.1, -1e-300, 1e300, 3.14159265358979}) {
    double read = 0;
    ASSERT_TRUE(TryXMLReal(XMLRealText(real), read));
    // The tolerance scales with the value, as the reals span 600 powers of ten and only 15 digits
    // are written.
    EXPECT_NEAR(read, real, std::abs(real) * 1e-14);
  }
}

TEST_P(XMLValues, ChildReadsFallBackToTheDefault) {
  xml::Document doc = xml::NewDocument();
  ASSERT_TRUE(xml::DocumentFromText(doc, "<r><s>  padded  </s><i> 12 </i><b>true</b><e/><n><x>1</x></n></r>"));
  xml::Node root = doc.documentElement();
  EXPECT_EQ(ReadChildString(root, "s", "d"), "padded");
  EXPECT_EQ(ReadChildString(root, "missing", "d"), "d");
  // An element that is present but empty counts as having no value, the same as a missing one.
  EXPECT_EQ(ReadChildString(root, "e", "d"), "d");
  EXPECT_EQ(ReadChildInt(root, "i", 5), 12);
  EXPECT_EQ(ReadChildInt(root, "s", 5), 5);
  EXPECT_EQ(ReadChildInt(root, "n", 5), 5);  // no text node of its own
  // Read with both defaults, because a single call could not tell a parsed "true" from the default
  // true.
  EXPECT_EQ(ReadChildBool(root, "b", true), true);
  EXPECT_EQ(ReadChildBool(root, "b", false), false);
  EXPECT_EQ(ReadChildDateTime(root, "s", 7.5), 7.5);

  // The document has no d or f yet, so writing has to create the child elements.
  WriteChildDateTime(root, "d", At(2004, 3, 15, 13, 5, 7, 123));
  WriteChildReal(root, "f", 2.5);
  std::string text;
  ASSERT_TRUE(xml::ReadChildText(root, "d", text));
  EXPECT_EQ(text, "2004-03-15T13:05:07.123");
  ASSERT_TRUE(xml::ReadChildText(root, "f", text));
  EXPECT_EQ(text, "2.5");
}

// Reads trim bytes up to and including space at either end, and nothing else: not the
// bytes of a non-ASCII character, which are above it.
TEST_P(XMLValues, ChildReadsTrimBlanksAtEitherEnd) {
  // A stored text without a valid integer yields the default -1; the blank inside "7 7" is kept
  // and so spoils the number. Octal escapes end after three digits, which keeps the 7 after "\251"
  // a separate character, where a hex escape would absorb it.
  struct Case {
    const char* stored;
    const char* string;
    int32_t integer;
  } cases[] = {
      {"7", "7", 7},
      {" 7", "7", 7},
      {"7\t", "7", 7},
      {"\r\n7 \x01", "7", 7},
      {"7 7", "7 7", -1},
      {"\303\2517", "\303\2517", -1},  // "é7"
      {"7\303\251", "7\303\251", -1},
      {" \303\251 ", "\303\251", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    xml::Document doc = xml::NewDocument();
    xml::Node root = doc.documentNode().appendElement("r");
    // The text node is made directly because parsing would change the input: XML turns "\r\n" into
    // "\n" and forbids the byte 1.
    root.appendElement("v").appendText(c.stored);
    EXPECT_EQ(ReadChildString(root, "v", "d"), c.string);
    EXPECT_EQ(ReadChildInt(root, "v", -1), c.integer);
  }
}

// Runs the whole suite for both locales. The function supplies the suffix of each test name, which
// may contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Locales, XMLValues, ::testing::Values(Locale::C, Locale::DecimalComma),
                         [](const ::testing::TestParamInfo<Locale>& row) {
                           return row.param == Locale::C ? "C" : "DecimalComma";
                         });

}  // namespace
}  // namespace qv

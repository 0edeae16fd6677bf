#include <gtest/gtest.h>

#include "qvsharedevents/SysUtils.h"

namespace rtl {
namespace {

struct TrimCase {
  std::string text, both, left, right;
};

TEST(Trim, RemovesBlanksAndControlCharactersOnly) {
  const TrimCase cases[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"abc", "abc", "abc", "abc"},
      {" a b ", "a b", "a b ", " a b"},
      {"\t\r\n\x01x\x1f ", "x", "x\x1f ", "\t\r\n\x01x"},
      {std::string("\0a\0", 3), "a", std::string("a\0", 2), std::string("\0a", 2)},
      // UTF-8 bytes are above ' ' and stay: no-break space U+00A0 is not trimmed.
      {"\xc2\xa0"
       "\xc3\xa4 ",
       "\xc2\xa0\xc3\xa4", "\xc2\xa0\xc3\xa4 ", "\xc2\xa0\xc3\xa4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.text), c.both) << c.text;
    EXPECT_EQ(TrimLeft(c.text), c.left) << c.text;
    EXPECT_EQ(TrimRight(c.text), c.right) << c.text;
  }
}

TEST(CaseMapping, AsciiOnly) {
  EXPECT_EQ(UpperCase("abcXYZ09-\xc3\xa4"), "ABCXYZ09-\xc3\xa4");
  EXPECT_EQ(LowerCase("ABCxyz09@[\xc3\x84"), "abcxyz09@[\xc3\x84");
}

struct SameTextCase {
  const char* a;
  const char* b;
  bool same;
};

TEST(SameText, FoldsAsciiAndUnicodeSimpleCase) {
  const SameTextCase cases[] = {
      {"", "", true},
      {"Shutdown", "shutdown", true},
      {"Shutdown", "Shutdow", false},
      {"a@", "A`", false},                                             // neighbours of the letter ranges
      {"\xc3\x84pfel", "\xc3\xa4PFEL", true},                          // Ä / ä
      {"\xce\xa3\xcf\x82", "\xcf\x83\xce\xa3", true},                  // Σς / σΣ (final sigma)
      {"\xd0\x9c\xd0\xb8\xd1\x80", "\xd0\xbc\xd0\x98\xd0\xa0", true},  // Мир / мИР
      {"\xe1\xba\x9e", "\xc3\x9f", true},                              // ẞ / ß
      {"\xc3\x9f", "ss", false},                                       // simple folding: no expansion
      {"\xc2\xb5", "\xce\xbc", true},                                  // micro sign / mu
      {"\xe2\x84\xaa", "k", true},                                     // Kelvin sign
      {"\xc4\xb0", "i", false},                                        // İ has no simple folding
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", true},                  // Deseret, outside the BMP
      {"\xab\xc3", "\xab\xc3", true},                                  // invalid UTF-8 compares bytewise
      {"\xc3", "\xe3", false},
      {"\xc0\xc1", "\xc0\xc1", true},  // overlong lead bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(CompareText, OrdersByFoldedCodePoints) {
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_LT(CompareText("ab", "ABC"), 0);
  EXPECT_GT(CompareText("abc", "AB"), 0);
  EXPECT_LT(CompareText("_", "a"), 0);  // '_' sorts before letters folded to lower case
  EXPECT_LT(CompareText("z", "\xc3\xa4"), 0);
  EXPECT_GT(CompareText("\xff", "\xf4\x8f\xbf\xbf"), 0);  // an invalid byte after U+10FFFF
}

}  // namespace
}  // namespace rtl

/*
 * Checks the form writer by comparing its text output character for character with expected text.
 * The shared fixture supplies a named form for each test, and the tests either load it from text
 * or build its objects in code before calling WriteComponent. The caption tests also read the
 * result back, so a spelling has to be both exact and reversible. The remaining tests cover where
 * nested objects are written and the error for an unnamed one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/vcl/FormStreaming.h"
#include "platform/vcl/FormTestClasses.h"

namespace vcl::test {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

class FormWriterTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterTestClasses();
    // The expected texts begin with this name, and with the form named, the item in the refusal
    // test is the only object lacking one.
    form.SetName("Form1");
  }

  TTestForm form;
};

// Every value kind, sub-properties, lists and nesting, in the writer's own layout.
const char* const kSampleForm =
    "object Form1: TTestForm\n"
    "  Caption = 'Shared ''Events'' tester'\n"
    "  Tag = 7\n"
    "  OnCreate = FormCreate\n"
    "  object Item1: TTestItem\n"
    "    Tag = -5\n"
    "    Big = -9223372036854775808\n"
    "    Enabled = False\n"
    "    Caption = 'Line 1'#13#10'Line 2 gr\xc3\xbc\xc3\x9f'#9\n"
    "    Align = alClient\n"
    "    Anchors = []\n"
    "    Font.Height = -13\n"
    "    Font.Name = 'Tahoma'\n"
    "    Lines.Strings = (\n"
    "      'Hello'\n"
    "      ''\n"
    "      #9'tabbed'\n"
    "      'It''s')\n"
    "    OnClick = btnOkClick\n"
    "    OnChange = EditChange\n"
    "    object Item2: TTestItem\n"
    "      Big = 9223372036854775807\n"
    "      Anchors = [akLeft, akRight, akBottom]\n"
    "      object Control1: TTestControl\n"
    "        Tag = 1\n"
    "      end\n"
    "    end\n"
    "  end\n"
    "  object Item3: TTestItem\n"
    "    Caption = #0\n"
    "  end\n"
    "end\n";

TEST_F(FormWriterTest, WritesBackTheFormItRead) {
  ReadComponent(form, kSampleForm);
  EXPECT_EQ(WriteComponent(form), kSampleForm);
}

// One row: value holds the raw caption bytes, spelled the exact text expected after "Caption = ".
struct SpellingCase {
  std::string name;
  std::string value;
  std::string spelled;
};
// Must stay in the namespace of SpellingCase, where GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const SpellingCase& c, std::ostream* out) { *out << c.name; }

class FormWriterStrings : public FormWriterTest, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(FormWriterStrings, QuotesPrintableTextAndCodesControlCharacters) {
  const SpellingCase& c = GetParam();
  TComponent::Create<TTestItem>(form).SetName("Item1");
  dynamic_cast<TTestItem&>(form.Components(0)).caption = c.value;
  std::string text = WriteComponent(form);
  // Comparing the whole text also proves that properties left untouched, such as Tag or Enabled,
  // are not written.
  EXPECT_EQ(text, "object Form1: TTestForm\n  object Item1: TTestItem\n    Caption = " + c.spelled + "\n  end\nend\n");

  // A second form, so the caption compared below can only have come from the text.
  TTestForm back;
  ReadComponent(back, text);
  EXPECT_EQ(dynamic_cast<TTestItem&>(back.Components(0)).caption, c.value);
}

// A value containing a zero byte needs an explicit length, as in OnlyControls; otherwise the
// string would end at that byte.
const SpellingCase kSpellingCases[] = {
    {"Plain", "Hello, world", "'Hello, world'"},
    {"Quote", "It's", "'It''s'"},
    {"OnlyAQuote", "'", "''''"},
    {"LineBreakInside", "a\r\nb", "'a'#13#10'b'"},
    {"ControlFirstAndLast", "\tx\n", "#9'x'#10"},
    {"OnlyControls", std::string("\0\x1f", 2), "#0#31"},
    {"Delete", "x\x7f", "'x'#127"},
    {"Utf8StaysAsItIs", "\xc3\xa4\xe2\x82\xac", "'\xc3\xa4\xe2\x82\xac'"},
    {"BytesThatAreNoUtf8StayToo", "\xff\x80", "'\xff\x80'"},
};

// Row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Strings, FormWriterStrings, ::testing::ValuesIn(kSpellingCases),
                         [](const auto& row) { return row.param.name; });

// The list order is A, B, C, D, E, yet B is written after D's header because D is its parent. A is
// given no parent and still appears directly under the form.
TEST_F(FormWriterTest, WritesOwnedObjectsInsideTheirParentsInInsertionOrder) {
  auto& a = TComponent::Create<TTestItem>(form);
  auto& b = TComponent::Create<TTestControl>(form);
  auto& c = TComponent::Create<TTestControl>(form);
  auto& d = TComponent::Create<TTestControl>(form);
  auto& e = TComponent::Create<TTestControl>(form);
  TTestControl outside;
  a.SetName("A");
  b.SetName("B");
  c.SetName("C");
  d.SetName("D");
  e.SetName("E");
  d.SetParentComponent(&a);  // after A in the list, inside it in the text
  b.SetParentComponent(&d);
  c.SetParentComponent(&form);
  e.SetParentComponent(&outside);  // in no object of this form: not written
  a.enabled = false;
  b.tag = 2;
  EXPECT_EQ(WriteComponent(form),
            "object Form1: TTestForm\n"
            "  object A: TTestItem\n"
            "    Enabled = False\n"
            "    object D: TTestControl\n"
            "      object B: TTestControl\n"
            "        Tag = 2\n"
            "      end\n"
            "    end\n"
            "  end\n"
            "  object C: TTestControl\n"
            "  end\n"
            "end\n");
}

TEST_F(FormWriterTest, RefusesAnObjectWithoutAName) {
  TComponent::Create<TTestItem>(form);
  EXPECT_THAT([&] { WriteComponent(form); },
              ThrowsMessage<EFilerError>(StrEq("an object of class TTestItem without a name cannot be stored")));
}

}  // namespace
}  // namespace vcl::test

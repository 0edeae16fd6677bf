/*
 * Reads stored form texts into a TTestForm and checks the outcome. One table puts a single
 * property line into an item and compares what the property's entry writes back; another feeds in
 * broken texts and expects an exact message and an untouched form. The remaining tests cover line
 * counting, name clashes, ownership and nesting, the order of setter and Loaded calls, event
 * binding, a setter that throws, the depth limit and the class registry. Most of them share the
 * fixture's form, whose log records what reading does to it and to the recorder objects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/vcl/FormStreaming.h"
#include "platform/vcl/FormTestClasses.h"

namespace vcl::test {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using V = std::vector<std::string>;

// Matches a read that raises EFilerError with exactly this message.
auto RaisesFilerError(const std::string& message) { return ThrowsMessage<EFilerError>(StrEq(message)); }

class FormReaderTest : public ::testing::Test {
protected:
  // The texts name classes such as TTestItem, and a read rejects a class that is not registered as
  // unknown.
  void SetUp() override { RegisterTestClasses(); }

  // The root owns nested objects as well, so one is found by name on the form however deep it
  // lies. A component of another class than T raises std::bad_cast, which fails the test.
  template <class T>
  T& Find(const std::string& name) {
    TComponent* component = form.FindComponent(name);
    EXPECT_NE(component, nullptr) << name;
    return dynamic_cast<T&>(*component);
  }

  TTestForm form;
};

// --- values ----------------------------------------------------------------------------

struct ValueCase {
  std::string name;
  std::string line;  // inside an object of class TTestItem
  std::string property;
  std::optional<TFormValue> stored;  // what the entry writes back after reading
};
// googletest calls this to show a parameter, which would otherwise print as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

class FormReaderValues : public FormReaderTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(FormReaderValues, ReadsEachValueKind) {
  const ValueCase& c = GetParam();
  ReadComponent(form, "object Form1: TTestForm\n  object Item1: TTestItem\n    " + c.line + "\n  end\nend\n");
  auto& item = Find<TTestItem>("Item1");
  // The lookup takes the entry's own name, so a list read as Lines.Strings is found here as Lines.
  const TPropertyInfo* entry = item.Properties().Find(c.property);
  ASSERT_NE(entry, nullptr);
  // Going through write tests both directions at once: the text is read into the component and the
  // property then spells its value again. No value means the entry chose not to store it.
  EXPECT_EQ(entry->write(item), c.stored);
}

TFormValue S(std::string text) { return TFormValue::String(std::move(text)); }
TFormValue I(std::string text) { return TFormValue::Identifier(std::move(text)); }

// Where text and result differ, the reader or the entry has normalised the value. #228, #$20AC and
// #128512 are code points and become two, three and four bytes of UTF-8. A set comes back in
// ordinal order, so [akBottom, akLeft] turns into akLeft, akBottom. In a list, a plus joins pieces
// while a blank separates lines, so 'one' 'two' + 'three' gives one and twothree. Handlers and
// enumeration values return in their declared spelling. CodeZero passes a length of 3 because a
// plain literal would end at the zero byte.
const ValueCase kValueCases[] = {
    {"Integer", "Tag = 42", "Tag", TFormValue::Integer(42)},
    {"NegativeInteger", "Tag = -2147483648", "Tag", TFormValue::Integer(std::numeric_limits<int32_t>::min())},
    {"LargestInt64", "Big = 9223372036854775807", "Big", TFormValue::Integer(std::numeric_limits<int64_t>::max())},
    {"SmallestInt64", "Big = -9223372036854775808", "Big", TFormValue::Integer(std::numeric_limits<int64_t>::min())},
    {"String", "Caption = 'Hello world'", "Caption", S("Hello world")},
    {"StringKeepsBlanks", "Caption = '  two  '", "Caption", S("  two  ")},
    {"DoubledQuote", "Caption = 'It''s'", "Caption", S("It's")},
    {"OnlyAQuote", "Caption = ''''", "Caption", S("'")},
    {"CodesBetweenPieces", "Caption = 'a'#13#10'b'", "Caption", S("a\r\nb")},
    {"HexCode", "Caption = #65#$42#$6a'!'", "Caption", S("ABj!")},
    {"CodeZero", "Caption = 'a'#0'b'", "Caption", S(std::string("a\0b", 3))},
    {"CodePointsAsUtf8", "Caption = #228#$20AC#128512", "Caption", S("\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80")},
    {"RawUtf8", "Caption = 'gr\xc3\xbc\xc3\x9f'", "Caption", S("gr\xc3\xbc\xc3\x9f")},
    {"PiecesJoinedAcrossLines", "Caption = 'ab' +\n      'cd' +\n'ef'#33", "Caption", S("abcdef!")},
    {"EmptyStringIsNotStored", "Caption = ''", "Caption", std::nullopt},
    {"False", "Enabled = False", "Enabled", I("False")},
    {"TrueIgnoresCase", "Enabled = true", "Enabled", std::nullopt},  // True is the default
    {"Enumeration", "Align = alClient", "Align", I("alClient")},
    {"NamesIgnoreCase", "align = ALTOP", "Align", I("alTop")},
    {"EmptySet", "Anchors = []", "Anchors", TFormValue::Set({})},
    {"Set", "Anchors = [akBottom, akLeft]", "Anchors", TFormValue::Set({"akLeft", "akBottom"})},
    {"SetSpacedOut", "Anchors = [ akRight\n ]", "Anchors", TFormValue::Set({"akRight"})},
    {"SubProperty", "Font.Height = -13", "Font.Height", TFormValue::Integer(-13)},
    {"SubPropertyIgnoresCase", "font.NAME = 'Tahoma'", "Font.Name", S("Tahoma")},
    {"List", "Lines.Strings = (\n      'a'\n      'b')", "Lines", TFormValue::StringList({"a", "b"})},
    {"ListOfJoinedAndCodedLines", "Lines.Strings = ('one' 'two' + 'three'\n #9 '')", "Lines",
     TFormValue::StringList({"one", "twothree", "\t", ""})},
    {"EmptyListIsNotStored", "Lines.Strings = ()", "Lines", std::nullopt},
    {"Handler", "OnClick = btnOkClick", "OnClick", I("btnOkClick")},
    {"HandlerKeepsItsOwnSpelling", "OnClick = BTNOKCLICK", "OnClick", I("btnOkClick")},
    {"HandlerOfAnotherType", "OnChange = EditChange", "OnChange", I("EditChange")},
};

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, FormReaderValues, ::testing::ValuesIn(kValueCases),
                         [](const auto& row) { return row.param.name; });

// --- malformed and unfitting forms -----------------------------------------------------

struct ErrorCase {
  std::string name;
  std::string text;
  // Compared for equality, line number included, so any change of wording in the reader shows up
  // here.
  std::string message;
};
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class FormReaderErrors : public FormReaderTest, public ::testing::WithParamInterface<ErrorCase> {};

// Each form that gets past the syntax starts with objects and properties that are fine,
// so that anything applied before the error shows.
TEST_P(FormReaderErrors, RaiseWithLineAndPropertyAndApplyNothing) {
  const ErrorCase& c = GetParam();
  // Neither value occurs in the error texts, so a name or caption applied before the error would
  // show.
  form.SetName("Before");
  form.caption = "kept";
  EXPECT_THAT([&] { ReadComponent(form, c.text); }, RaisesFilerError(c.message));
  EXPECT_EQ(form.Name(), "Before");
  EXPECT_EQ(form.caption, "kept");
  EXPECT_EQ(form.tag, 0);
  EXPECT_EQ(form.ComponentCount(), 0);
  EXPECT_FALSE(form.IsLoading());
  // The log also catches objects that were created and destroyed again, since a recorder logs the
  // moment it gets its parent.
  EXPECT_EQ(form.log, V{});
}

// Leaves Form1 and Item1 open, so a text built on it must close both unless a missing end is the
// point. It has to stand above kErrorCases, whose initialiser uses it, because globals of one
// source file are initialised in order of definition.
const std::string kGoodStart =
    "object Form1: TTestForm\n"       // 1
    "  Tag = 5\n"                     // 2
    "  object Rec1: TTestRecorder\n"  // 3
    "    First = 1\n"                 // 4
    "  end\n"                         // 5
    "  object Item1: TTestItem\n";    // 6, the erroneous line comes next as line 7

std::string ItemLine(const std::string& line) { return kGoodStart + "    " + line + "\n  end\nend\n"; }

// The depth includes the form: Nested(3) opens Form1, I1 and I2. With one header per line, the
// object at depth n stands on line n.
std::string Nested(int32_t depth) {
  std::string text;
  for (int32_t i = 0; i < depth; ++i)
    text += i == 0 ? "object Form1: TTestForm\n" : "object I" + rtl::IntToStr(i) + ": TTestControl\n";
  for (int32_t i = 0; i < depth; ++i) text += "end\n";
  return text;
}

const ErrorCase kErrorCases[] = {
    // Syntax
    {"EmptyText", "", "Line 1: object expected, found the end of the text"},
    {"NotAnObject", "inherited Form1: TTestForm\nend\n", "Line 1: object expected, found identifier inherited"},
    {"MissingColon", "object Form1 TTestForm\nend\n", "Line 1: ':' expected, found identifier TTestForm"},
    {"MissingClass", "object Form1: 12\nend\n", "Line 1: class name expected, found integer 12"},
    {"DottedObjectName", "object Form1.X: TTestForm\nend\n", "Line 1: object name expected, found identifier Form1.X"},
    {"FormNotClosed", "object Form1: TTestForm\n  Tag = 5\n\n", "Line 2: object Form1 is not closed (end expected)"},
    {"NestedObjectNotClosed", kGoodStart + "    Tag = 1\nend\n", "Line 8: object Form1 is not closed (end expected)"},
    {"TextAfterTheForm", "object Form1: TTestForm\nend\nobject Form2: TTestForm\nend\n",
     "Line 3: end of the text expected after the form, found identifier object"},
    {"PropertyAfterObjects", kGoodStart + "  end\n  Caption = 'x'\nend\n",
     "Line 8: property Caption: properties come before the nested objects"},
    {"NeitherPropertyNorObject", kGoodStart + "    'x'\n  end\nend\n",
     "Line 7: property, object or end expected, found a string"},
    {"MissingEquals", ItemLine("Tag 5"), "Line 7: property Tag: '=' expected, found integer 5"},
    {"MissingValue", ItemLine("Tag = )"), "Line 7: property Tag: value expected, found ')'"},
    {"UnterminatedString", ItemLine("Caption = 'abc"), "Line 7: property Caption: unterminated string"},
    {"UnterminatedJoinedPiece", ItemLine("Caption = 'a' +\n 'b"), "Line 8: property Caption: unterminated string"},
    {"PlusWithoutString", ItemLine("Caption = 'a' +"),
     "Line 8: property Caption: string expected after '+', found identifier end"},
    {"HashWithoutDigits", ItemLine("Caption = #x"), "Line 7: property Caption: character code expected after '#'"},
    {"CodeBeyondUnicode", ItemLine("Caption = #1114112"), "Line 7: property Caption: invalid character code #1114112"},
    {"SurrogateCode", ItemLine("Caption = 'a'#$D800"), "Line 7: property Caption: invalid character code #$D800"},
    {"HugeCode", ItemLine("Caption = #99999999999999999999"),
     "Line 7: property Caption: invalid character code #99999999999999999999"},
    {"IntegerBeyond64Bits", ItemLine("Big = 9223372036854775808"),
     "Line 7: property Big: integer 9223372036854775808 does not fit in 64 bits"},
    {"NegativeBeyond64Bits", ItemLine("Big = -9223372036854775809"),
     "Line 7: property Big: integer -9223372036854775809 does not fit in 64 bits"},
    {"DigitsThenLetters", ItemLine("Tag = 12abc"), "Line 7: property Tag: invalid number 12abc"},
    {"FloatingPoint", ItemLine("Tag = 1.5"), "Line 7: property Tag: invalid number 1.5"},
    {"UnexpectedCharacter", ItemLine("Caption = @"), "Line 7: property Caption: unexpected character '@'"},
    {"ControlCharacter", ItemLine("Caption = \x01"), "Line 7: property Caption: unexpected character #1"},
    {"ByteOutsideQuotes", ItemLine("Caption = \xc3\xa4"), "Line 7: property Caption: unexpected character #195"},
    {"BadCharacterAfterAValueBelongsToNoProperty", ItemLine("Tag = 1\n    {x}"), "Line 8: unexpected character '{'"},
    {"SetWithoutComma", ItemLine("Anchors = [akLeft akTop]"),
     "Line 7: property Anchors: ',' or ']' expected, found identifier akTop"},
    {"SetWithTrailingComma", ItemLine("Anchors = [akLeft,]"),
     "Line 7: property Anchors: identifier expected, found ']'"},
    {"SetOfIntegers", ItemLine("Anchors = [1]"),
     "Line 7: property Anchors: identifier or ']' expected, found integer 1"},
    {"ListOfIntegers", ItemLine("Lines.Strings = (1)"),
     "Line 7: property Lines.Strings: string or ')' expected, found integer 1"},
    {"ListNotClosed", ItemLine("Lines.Strings = (\n      'a'"),
     "Line 9: property Lines.Strings: string or ')' expected, found identifier end"},
    {"NestedTooDeep", Nested(65), "Line 65: objects are nested more than 64 levels deep"},
    // Classes, tables and values
    {"RootOfAnotherClass", "object Form1: TOther\nend\n",
     "Line 1: class TOther does not match the root's class TTestForm"},
    {"UnknownClass", kGoodStart + "    object Foo1: TFoo\n    end\n  end\nend\n", "Line 7: unknown class TFoo"},
    {"RootWithoutTheProperty", "object Form1: TTestForm\n  Tag = 5\n  Foo = 1\nend\n",
     "Line 3: TTestForm has no property Foo"},
    {"ObjectWithoutTheProperty", ItemLine("Foo = 1"), "Line 7: TTestItem has no property Foo"},
    {"ListWithoutStrings", ItemLine("Lines = ('a')"), "Line 7: TTestItem has no property Lines"},
    {"StringsOfNoList", ItemLine("Caption.Strings = ('a')"), "Line 7: TTestItem has no property Caption.Strings"},
    {"IdentifierExpected", ItemLine("Enabled = 1"),
     "Line 7: property Enabled: an identifier expected, found an integer"},
    {"StringListExpected", ItemLine("Lines.Strings = 'a'"),
     "Line 7: property Lines.Strings: a string list expected, found a string"},
    {"OutOfRange", ItemLine("Tag = 2147483648"),
     "Line 7: property Tag: 2147483648 is out of range -2147483648..2147483647"},
    {"NotABoolean", ItemLine("Enabled = Yes"), "Line 7: property Enabled: invalid value Yes"},
    {"NotAnEnumerationValue", ItemLine("Align = alNowhere"), "Line 7: property Align: invalid value alNowhere"},
    {"NotASetElement", ItemLine("Anchors = [akLeft, akFront]"), "Line 7: property Anchors: invalid value akFront"},
    {"UnknownHandler", ItemLine("OnClick = btnFooClick"), "Line 7: property OnClick: unknown handler btnFooClick"},
    {"HandlerOfTheWrongType", ItemLine("OnClick = EditChange"),
     "Line 7: property OnClick: handler EditChange is a TTextEvent, not a TNotifyEvent"},
    {"DuplicateName", kGoodStart + "    object rec1: TTestRecorder\n    end\n  end\nend\n",
     "Line 7: a component named rec1 already exists"},
    {"ErrorDeepDown",
     kGoodStart + "    object Ctl1: TTestControl\n      object Ctl2: TTestControl\n"
                  "        Tag = 1\n        Tag = x\n      end\n    end\n  end\nend\n",
     "Line 10: property Tag: an integer expected, found an identifier"},
};

INSTANTIATE_TEST_SUITE_P(Errors, FormReaderErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& row) { return row.param.name; });

TEST_F(FormReaderTest, CountsLinesEndedByCrLfOrCr) {
  for (const char* text : {"object Form1: TTestForm\r\n  Tag = 1\r\n  Foo = 2\r\nend\r\n",
                           "object Form1: TTestForm\r  Tag = 1\r  Foo = 2\rend\r"})
    EXPECT_THAT([&] { ReadComponent(form, text); }, RaisesFilerError("Line 3: TTestForm has no property Foo"));
}

// Names are unique among everything the root owns, whatever the letter case and whatever object
// encloses them, so a component present before the read counts too.
TEST_F(FormReaderTest, NamesMayNotClashWithComponentsTheRootOwnsAlready) {
  TComponent::Create<TTestItem>(form).SetName("Item1");
  EXPECT_THAT([&] { ReadComponent(form, "object Form1: TTestForm\n  object ITEM1: TTestItem\n  end\nend\n"); },
              RaisesFilerError("Line 2: a component named ITEM1 already exists"));
  EXPECT_EQ(form.ComponentCount(), 1);
}

// --- what reading does -----------------------------------------------------------------

TEST_F(FormReaderTest, CreatesNestedObjectsOwnedByTheRootInsideTheirEnclosingObject) {
  // Set before the read, so that the objects created by it can be seen to take design mode from
  // the form.
  form.SetDesigning(true);
  ReadComponent(form,
                "object MainForm: TTestForm\n"
                "  object Outer: TTestItem\n"
                "    object Middle: TTestControl\n"
                "      object Inner: TTestItem\n"
                "      end\n"
                "    end\n"
                "  end\n"
                "  object Sibling: TTestControl\n"
                "  end\n"
                "end\n");
  EXPECT_EQ(form.Name(), "MainForm");
  ASSERT_EQ(form.ComponentCount(), 4);
  // The root's list is flat and follows the order of the object headers in the text, so Inner
  // comes before Sibling.
  const V names{"Outer", "Middle", "Inner", "Sibling"};
  const V classes{"TTestItem", "TTestControl", "TTestItem", "TTestControl"};
  for (size_t i = 0; i < names.size(); ++i) {
    TComponent& component = form.Components(static_cast<int32_t>(i));
    EXPECT_EQ(component.Name(), names[i]);
    EXPECT_EQ(component.ClassName(), classes[i]);
    EXPECT_EQ(component.Owner(), &form);
    EXPECT_TRUE(component.IsDesigning());
    EXPECT_FALSE(component.IsLoading());
  }
  // Owner is the form for all four, so the nesting of the text survives only in ParentComponent.
  EXPECT_EQ(form.Components(0).ParentComponent(), &form);
  EXPECT_EQ(form.Components(1).ParentComponent(), &form.Components(0));
  EXPECT_EQ(form.Components(2).ParentComponent(), &form.Components(1));
  EXPECT_EQ(form.Components(3).ParentComponent(), &form);
}

TEST_F(FormReaderTest, AppliesPropertiesInFileOrderWhileLoadingThenLoadedOnceEach) {
  ReadComponent(form,
                "object Form1: TTestForm\n"
                "  Tag = 1\n"
                "  object A: TTestRecorder\n"
                "    Second = 2\n"
                "    First = 3\n"
                "    object B: TTestRecorder\n"
                "      First = 4\n"
                "    end\n"
                "    object C: TTestRecorder\n"
                "    end\n"
                "  end\n"
                "  object D: TTestRecorder\n"
                "    First = 5\n"
                "    First = 6\n"
                "  end\n"
                "end\n");
  // Reading works in two passes. The first creates objects and sets properties in text order, an
  // object getting its name and parent before its properties; Second precedes First in A, and both
  // values of First reach D. The second pass calls Loaded, root first and then in order of
  // creation, once everything is set. The loading state lasts through both.
  EXPECT_EQ(form.log,
            (V{"Form1 Tag=1 (loading)", "A parent Form1 (loading)", "A Second=2 (loading)", "A First=3 (loading)",
               "B parent A (loading)", "B First=4 (loading)", "C parent A (loading)", "D parent Form1 (loading)",
               "D First=5 (loading)", "D First=6 (loading)", "Form1 Loaded (loading)", "A Loaded (loading)",
               "B Loaded (loading)", "C Loaded (loading)", "D Loaded (loading)"}));
  EXPECT_FALSE(form.IsLoading());
  for (int32_t i = 0; i < form.ComponentCount(); ++i) EXPECT_FALSE(form.Components(i).IsLoading());
}

TEST_F(FormReaderTest, BindsEventsToTheRootsHandlersByName) {
  ReadComponent(form,
                "object Form1: TTestForm\n"
                "  OnCreate = formcreate\n"
                "  object Edit1: TTestItem\n"
                "    OnClick = btnOkClick\n"
                "    OnChange = EditChange\n"
                "  end\n"
                "end\n");
  auto& edit = Find<TTestItem>("Edit1");
  // Calling an empty std::function throws, so the test stops here if one was not bound.
  ASSERT_TRUE(edit.onClick && edit.onChange && form.onCreate);
  // Drops what the read itself logged, leaving just the calls below.
  form.log.clear();
  edit.onClick(edit);
  edit.onChange(edit, "typed");
  form.onCreate(form);
  EXPECT_EQ(form.log, (V{"click Edit1", "change Edit1 typed", "create"}));
  EXPECT_EQ(edit.BoundHandlerName("OnClick"), "btnOkClick");
  // The form said formcreate; the name kept is the one from the handler table.
  EXPECT_EQ(form.BoundHandlerName("OnCreate"), "FormCreate");
}

TEST_F(FormReaderTest, SetterFailurePassesThroughAndTheObjectsReadAreDestroyed) {
  // Owned before the read, it shows that the clean-up removes just the objects the read created.
  TComponent::Create<TTestControl>(form).SetName("Existing");
  try {
    ReadComponent(form,
                  "object Form1: TTestForm\n"
                  "  Tag = 1\n"
                  "  object A: TTestRecorder\n"
                  "    First = 2\n"
                  "  end\n"
                  "  object Bad: TTestThrower\n"
                  "    Fail = True\n"
                  "  end\n"
                  "  object C: TTestRecorder\n"
                  "    First = 3\n"
                  "  end\n"
                  "end\n");
    FAIL() << "no error";
  } catch (const ESetterFailed& e) {
    // The catch clause would also accept a derived class; this makes sure that the setter's own
    // exception arrives unwrapped.
    EXPECT_EQ(typeid(e), typeid(ESetterFailed));
    EXPECT_EQ(e.Message(), "cannot set Fail on Bad");
  }
  // The value True passes the check, so the failure comes while properties are being applied. What
  // was set before it has happened, the form's Tag included; C is never reached and Loaded is not
  // called.
  EXPECT_EQ(form.log, (V{"Form1 Tag=1 (loading)", "A parent Form1 (loading)", "A First=2 (loading)"}));
  ASSERT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(form.Components(0).Name(), "Existing");
  EXPECT_FALSE(form.IsLoading());
}

// The form is the first of the 64 levels, so it owns 63 objects. The last, at index 62, is I63,
// and its parent I62 sits at index 61. One level more is the NestedTooDeep case.
TEST_F(FormReaderTest, AcceptsTheDeepestNestingAllowed) {
  ReadComponent(form, Nested(64));
  EXPECT_EQ(form.ComponentCount(), 63);
  EXPECT_EQ(form.Components(62).ParentComponent(), &form.Components(61));
}

TEST(ClassRegistry, FindsByNameIgnoringCaseAndTheLastRegistrationWins) {
  // The registry is shared by the whole process, so the test registers a name of its own and
  // leaves those used by other tests alone.
  TClassRegistry::Register<TTestItem>("TRegistryProbe");
  const TClassRegistry::TFactory* factory = TClassRegistry::Find("tregistryPROBE");
  ASSERT_NE(factory, nullptr);
  TComponent owner;
  // ClassName comes from the class and not from the name it was registered under, which shows
  // which factory ran.
  EXPECT_EQ((*factory)(owner).ClassName(), "TTestItem");
  TClassRegistry::Register<TTestControl>("TRegistryProbe");
  EXPECT_EQ((*TClassRegistry::Find("TRegistryProbe"))(owner).ClassName(), "TTestControl");
  // Both factories handed their component to the owner passed in.
  EXPECT_EQ(owner.ComponentCount(), 2);
  EXPECT_EQ(TClassRegistry::Find("TNeverRegistered"), nullptr);
}

}  // namespace
}  // namespace vcl::test

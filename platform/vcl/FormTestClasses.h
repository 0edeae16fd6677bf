// Component classes that the form reader's tests and its fuzz target read forms into.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/vcl/FormStreaming.h"
#include "qvsharedevents/Classes.h"
#include "qvsharedevents/Components.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/SysUtils.h"

namespace vcl::test {

using TTextEvent = std::function<void(TComponent& sender, const std::string& text)>;

// The root: handlers to bind events to, and a log in which the objects it owns write
// what is done to them, in order.
class TTestForm : public TComponent {
public:
  // These are the names that event properties in a form's text can bind to. The lambdas capture
  // this, and bound copies of them sit in the events of owned components, which the destructor
  // destroys while log still exists.
  explicit TTestForm(TComponent* owner = nullptr) : TComponent(owner) {
    handlers_.Add<void(TComponent&)>("btnOkClick", "TNotifyEvent",
                                     [this](TComponent& sender) { log.push_back("click " + sender.Name()); });
    handlers_.Add<void(TComponent&)>("FormCreate", "TNotifyEvent", [this](TComponent&) { log.push_back("create"); });
    handlers_.Add<void(TComponent&, const std::string&)>(
        "EditChange", "TTextEvent",
        [this](TComponent& sender, const std::string& text) { log.push_back("change " + sender.Name() + " " + text); });
  }
  // The owned objects write into log while they go.
  ~TTestForm() override { DestroyComponents(); }

  // The class of the top object in the text has to match this, or the reader refuses the form
  // before changing anything.
  std::string ClassName() const override { return "TTestForm"; }
  // The table is built on the first call and shared by all instances, so its lambdas get the
  // component as an argument and capture none.
  const TPropertyTable& Properties() const override {
    static const TPropertyTable table(
        TComponent::Properties(),
        {StringProperty<TTestForm>(
             "Caption", [](const TTestForm& c) { return c.caption; },
             [](TTestForm& c, const std::string& v) { c.caption = v; }),
         IntegerProperty<TTestForm, int32_t>(
             "Tag", [](const TTestForm& c) { return c.tag; },
             [](TTestForm& c, int32_t v) {
               // Logged through Log so that a test can see where this setter ran among the other
               // steps, and whether the form was still loading.
               c.Log("Tag=" + rtl::IntToStr(v));
               c.tag = v;
             },
             0),
         EventProperty<TTestForm, void(TComponent&)>(
             "OnCreate", "TNotifyEvent", [](const TTestForm& c) { return static_cast<bool>(c.onCreate); },
             [](TTestForm& c, TNotifyEvent handler) { c.onCreate = std::move(handler); })});
    return table;
  }
  // The reader takes handlers from the root alone, so events of nested objects are bound from this
  // table too.
  const THandlerTable* Handlers() const override { return &handlers_; }
  void Loaded() override {
    // Logged before the base call, so the entry shows the loading state in which Loaded was
    // entered.
    Log("Loaded");
    TComponent::Loaded();
  }
  // Reading Tag = 5 into Form1 logs "Form1 Tag=5 (loading)"; the same setter run outside loading
  // logs "Form1 Tag=5".
  void Log(const std::string& what) { log.push_back(Name() + " " + what + (IsLoading() ? " (loading)" : "")); }

  std::string caption;
  int32_t tag = 0;
  TNotifyEvent onCreate;
  std::vector<std::string> log;

private:
  THandlerTable handlers_;
};

// Appends to the log of the form that owns `component`, marking what happens while loading.
inline void Record(const TComponent& component, const std::string& what) {
  // The cast gives null for a missing owner or one of another class, and nothing is logged then.
  // This keeps the checker's probes out of the log, since their scratch owner is a plain
  // TComponent.
  if (auto* form = dynamic_cast<TTestForm*>(component.Owner()))
    form->log.push_back(component.Name() + " " + what + (component.IsLoading() ? " (loading)" : ""));
}

// Values in failure messages.
inline std::string Describe(const TFormValue& value) {
  // Items are quoted one by one so that empty ones stay visible: akLeft and akTop end the text as
  // ['akLeft' 'akTop' ].
  std::string text = rtl::Format("kind %d, %d, '%s' [", static_cast<int32_t>(value.kind), value.integer, value.text);
  for (const auto& item : value.items) text += "'" + item + "' ";
  return text + "]";
}

// A control: written inside the object it was read inside.
class TTestControl : public TComponent {
public:
  using TComponent::TComponent;
  std::string ClassName() const override { return "TTestControl"; }
  const TPropertyTable& Properties() const override {
    static const TPropertyTable table(TComponent::Properties(), {IntegerProperty<TTestControl, int32_t>(
                                                                    "Tag", [](const TTestControl& c) { return c.tag; },
                                                                    [](TTestControl& c, int32_t v) { c.tag = v; }, 0)});
    return table;
  }
  TComponent* ParentComponent() const override { return parent_; }
  // The reader calls this with the enclosing object before it applies the properties. The pointer
  // is only kept for ParentComponent; ownership stays with the root.
  void SetParentComponent(TComponent* parent) override { parent_ = parent; }

  int32_t tag = 0;

private:
  TComponent* parent_ = nullptr;
};

// The Align entry lists its names in this same order, so a new value has to be added at the same
// place in both.
enum class TTestAlign { alNone, alTop, alBottom, alClient };
// The enumerators are bit positions, not masks: akRight is 2, so its bit in anchors is 1u << 2 =
// 4. The names in the Anchors entry follow the same order.
enum TTestAnchor : uint32_t { akLeft, akTop, akRight, akBottom };

// One property of every kind, and sub-properties.
class TTestItem : public TTestControl {
public:
  using TTestControl::TTestControl;
  std::string ClassName() const override { return "TTestItem"; }
  // Building on TTestControl's table keeps Tag available. Font.Height and Font.Name are plain
  // entries with dotted names, which suits the parser's single dotted token. OnClick and OnChange
  // differ in signature, so a form can also try to bind a handler of the wrong type.
  const TPropertyTable& Properties() const override {
    static const TPropertyTable table(
        TTestControl::Properties(),
        {IntegerProperty<TTestItem, int64_t>(
             "Big", [](const TTestItem& c) { return c.big; }, [](TTestItem& c, int64_t v) { c.big = v; }, 0),
         BoolProperty<TTestItem>(
             "Enabled", [](const TTestItem& c) { return c.enabled; }, [](TTestItem& c, bool v) { c.enabled = v; },
             true),
         StringProperty<TTestItem>(
             "Caption", [](const TTestItem& c) { return c.caption; },
             [](TTestItem& c, const std::string& v) { c.caption = v; }),
         EnumProperty<TTestItem, TTestAlign>(
             "Align", {"alNone", "alTop", "alBottom", "alClient"}, [](const TTestItem& c) { return c.align; },
             [](TTestItem& c, TTestAlign v) { c.align = v; }, TTestAlign::alNone),
         SetProperty<TTestItem>(
             "Anchors", {"akLeft", "akTop", "akRight", "akBottom"}, [](const TTestItem& c) { return c.anchors; },
             [](TTestItem& c, uint32_t v) { c.anchors = v; }, kDefaultAnchors),
         IntegerProperty<TTestItem, int32_t>(
             "Font.Height", [](const TTestItem& c) { return c.fontHeight; },
             [](TTestItem& c, int32_t v) { c.fontHeight = v; }, -11),
         StringProperty<TTestItem>(
             "Font.Name", [](const TTestItem& c) { return c.fontName; },
             [](TTestItem& c, const std::string& v) { c.fontName = v; }),
         StringListProperty<TTestItem>(
             "Lines", [](const TTestItem& c) -> const rtl::TStrings& { return c.lines; },
             [](TTestItem& c, const rtl::TStrings& v) { c.lines.Assign(v); }),
         EventProperty<TTestItem, void(TComponent&)>(
             "OnClick", "TNotifyEvent", [](const TTestItem& c) { return static_cast<bool>(c.onClick); },
             [](TTestItem& c, TNotifyEvent handler) { c.onClick = std::move(handler); }),
         EventProperty<TTestItem, void(TComponent&, const std::string&)>(
             "OnChange", "TTextEvent", [](const TTestItem& c) { return static_cast<bool>(c.onChange); },
             [](TTestItem& c, TTextEvent handler) { c.onChange = std::move(handler); })});
    return table;
  }

  // Serves both as the field's initial value and as the default in the Anchors entry, so the two
  // cannot drift apart. Its value is 1 | 2 = 3.
  static constexpr uint32_t kDefaultAnchors = (1u << akLeft) | (1u << akTop);
  int64_t big = 0;
  bool enabled = true;
  std::string caption;
  TTestAlign align = TTestAlign::alNone;
  uint32_t anchors = kDefaultAnchors;
  // Repeats the default in the Font.Height entry; change both together.
  int32_t fontHeight = -11;
  std::string fontName;
  rtl::TStringList lines;
  TNotifyEvent onClick;
  TTextEvent onChange;
};

// Records every setter call, its parent and Loaded in the owning form's log.
class TTestRecorder : public TTestControl {
public:
  using TTestControl::TTestControl;
  std::string ClassName() const override { return "TTestRecorder"; }
  const TPropertyTable& Properties() const override {
    // The two entries differ only in name, so the log shows that setters run in the order of the
    // text, not of this table.
    static const TPropertyTable table(TTestControl::Properties(), {Recorded("First"), Recorded("Second")});
    return table;
  }
  void SetParentComponent(TComponent* parent) override {
    // Written before the parent changes. The reader has set the name by then, so the entry starts
    // with it; a null parent is logged as "parent none".
    Record(*this, "parent " + (parent ? parent->Name() : std::string("none")));
    TTestControl::SetParentComponent(parent);
  }
  void Loaded() override {
    Record(*this, "Loaded");
    TTestControl::Loaded();
  }

private:
  // Makes an entry that stores nothing: the setter only logs, and the getter returns 0, the same
  // as the default. The name is captured by value because the lambda lives on in the static table
  // after this call.
  static TPropertyInfo Recorded(const std::string& name) {
    return IntegerProperty<TTestRecorder, int32_t>(
        name, [](const TTestRecorder&) { return 0; },
        [name](TTestRecorder& c, int32_t v) { Record(c, name + "=" + rtl::IntToStr(v)); }, 0);
  }
};

// A type apart from EFilerError, so a test can tell that a setter's exception came through
// ReadComponent unchanged.
class ESetterFailed : public rtl::Exception {
public:
  using rtl::Exception::Exception;
};

// A setter that fails at run time, after the text was found good.
class TTestThrower : public TTestControl {
public:
  using TTestControl::TTestControl;
  std::string ClassName() const override { return "TTestThrower"; }
  const TPropertyTable& Properties() const override {
    static const TPropertyTable table(TTestControl::Properties(),
                                      {BoolProperty<TTestThrower>(
                                          "Fail", [](const TTestThrower&) { return false; },
                                          [](TTestThrower& c, bool fail) {
                                            // Thrown while the form is being applied, when objects
                                            // read earlier already exist. The reader destroys
                                            // those it created and rethrows. A value of False
                                            // passes without effect.
                                            if (fail) throw ESetterFailed("cannot set Fail on " + c.Name());
                                          },
                                          false)});
    return table;
  }
};

// Has to run before a form that nests these classes is read, or the checker reports an unknown
// class. TTestForm is left out because the caller makes the root itself, not a factory. Calling
// this again only replaces the factories.
inline void RegisterTestClasses() {
  TClassRegistry::Register<TTestControl>("TTestControl");
  TClassRegistry::Register<TTestItem>("TTestItem");
  TClassRegistry::Register<TTestRecorder>("TTestRecorder");
  TClassRegistry::Register<TTestThrower>("TTestThrower");
}

}  // namespace vcl::test

namespace vcl {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in vcl, the namespace
// of TFormValue, and not in vcl::test.
inline void PrintTo(const TFormValue& value, std::ostream* out) { *out << test::Describe(value); }
}  // namespace vcl

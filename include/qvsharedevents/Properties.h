// Published properties: one table per class, in stored order, each entry knowing how to
// apply a stored value (through the property's setter, so its side effects happen) and
// how to write the current value back. Event properties bind by handler name through the
// table of handlers of the form's root object.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/StringLists.h"

namespace vcl {

class TComponent;

// A value as a stored form spells it.
struct TFormValue {
  // The spellings: a number, a quoted string, a bare identifier (an enumeration's value,
  // True, a handler's name), "[a, b]" and a property's "( 'line' 'line' )".
  enum class TKind { Integer, String, Identifier, Set, StringList };

  // Which fields hold the value; integer holds an Integer's.
  TKind kind = TKind::Integer;
  int64_t integer = 0;
  std::string text;                // String, Identifier
  std::vector<std::string> items;  // Set (identifiers), StringList (strings)

  // A value of each kind; values compare field by field.
  static TFormValue Integer(int64_t value);
  static TFormValue String(std::string value);
  static TFormValue Identifier(std::string value);
  static TFormValue Set(std::vector<std::string> names);
  static TFormValue StringList(std::vector<std::string> lines);
  bool operator==(const TFormValue&) const = default;
};

// A stored value that does not fit its property, a handler that is missing or of the
// wrong type; the form reader adds the line and the property to the message.
class EPropertyError : public rtl::Exception {
public:
  using rtl::Exception::Exception;
};

// One bindable method of a root object: its name, the name of its event type and the
// handler, a std::function of that type held in a std::any.
struct THandler {
  // The method's name, ignoring letter case; typeName is only for error messages.
  std::string name;
  std::string typeName;
  std::any function;
};

// The methods a root object offers its event properties, in the order added.
class THandlerTable {
public:
  // typeName names Signature in messages; an event property binds only a handler of its
  // own Signature. Of two with one name, Find gives the first.
  template <class Signature>
  void Add(std::string name, std::string typeName, std::function<Signature> function) {
    handlers_.push_back({std::move(name), std::move(typeName), std::any(std::move(function))});
  }
  // Method names ignore letter case, as every name in a stored form does.
  const THandler* Find(std::string_view name) const;

private:
  std::vector<THandler> handlers_;
};

// What an entry's apply gets besides the value: the root whose handlers events bind to.
struct TReadContext {
  // None when the root has no handlers: every event property then fails to bind.
  const THandlerTable* handlers = nullptr;
};

// One published property: how a stored value is checked, applied and written back.
struct TPropertyInfo {
  // A dotted name ("Font.Height") is a sub-property; a string list is stored as
  // "<name>.Strings".
  std::string name;
  TFormValue::TKind kind;
  // Raises EPropertyError when the value does not fit (wrong kind, out of range, unknown
  // identifier, missing handler or one of another type); touches no component.
  std::function<void(const TFormValue&, const TReadContext&)> check;
  // Applies a value that passed check, through the property's setter.
  std::function<void(TComponent&, const TFormValue&, const TReadContext&)> apply;
  // The value to store, or none when the property is not stored (an unassigned event,
  // an empty string or list, a value equal to its default).
  std::function<std::optional<TFormValue>(const TComponent&)> write;
};

// A class's published properties, in stored order; built once per class, usually as a
// function-local static.
class TPropertyTable {
public:
  // A root class's table.
  TPropertyTable(std::initializer_list<TPropertyInfo> entries);
  // The parent's entries first, then these.
  TPropertyTable(const TPropertyTable& parent, std::initializer_list<TPropertyInfo> entries);

  // The entries in stored order, the parent's first.
  const std::vector<TPropertyInfo>& Entries() const { return entries_; }
  // Ignores letter case.
  const TPropertyInfo* Find(std::string_view name) const;

private:
  std::vector<TPropertyInfo> entries_;
};

// Entry makers. C is the component class the table belongs to; get and set are usually
// lambdas over its getter and setter. Integers are range-checked against T.
template <class C>
using TGetter = std::function<int64_t(const C&)>;

namespace detail {
// The entry of these parts; the makers below build theirs with it.
TPropertyInfo MakeEntry(std::string name, TFormValue::TKind kind,
                        std::function<void(const TFormValue&, const TReadContext&)> check,
                        std::function<void(TComponent&, const TFormValue&, const TReadContext&)> apply,
                        std::function<std::optional<TFormValue>(const TComponent&)> write);
// Each raises EPropertyError for a value of another kind, an integer outside min..max,
// an identifier other than True or False; the others return the value checked.
void CheckKind(const TFormValue& value, TFormValue::TKind kind);
int64_t CheckedInteger(const TFormValue& value, int64_t min, int64_t max);
bool BoolOf(const TFormValue& value);
// The ordinal of an identifier among names; raises for an unknown one.
int32_t OrdinalOf(const TFormValue& value, const std::vector<std::string>& names);
uint32_t SetOf(const TFormValue& value, const std::vector<std::string>& names);
std::vector<std::string> SetNames(uint32_t mask, const std::vector<std::string>& names);
// The root's handler the identifier names; raises EPropertyError when there is none or
// it holds another type than `type`, which typeName names in the message.
const THandler& BindHandler(const TFormValue& value, const TReadContext& context, const std::type_info& type,
                            std::string_view typeName);
}  // namespace detail

// An integer of type T; a value equal to defaultValue is not stored.
template <class C, class T>
TPropertyInfo IntegerProperty(std::string name, std::function<T(const C&)> get, std::function<void(C&, T)> set,
                              std::optional<T> defaultValue = {}) {
  return detail::MakeEntry(
      std::move(name), TFormValue::TKind::Integer,
      [](const TFormValue& v, const TReadContext&) {
        detail::CheckedInteger(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
      },
      [set](TComponent& c, const TFormValue& v, const TReadContext&) {
        set(static_cast<C&>(c),
            static_cast<T>(detail::CheckedInteger(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())));
      },
      [get, defaultValue](const TComponent& c) -> std::optional<TFormValue> {
        T value = get(static_cast<const C&>(c));
        if (defaultValue && value == *defaultValue) return std::nullopt;
        return TFormValue::Integer(static_cast<int64_t>(value));
      });
}

// A Boolean, stored as True or False; a value equal to defaultValue is not stored.
template <class C>
TPropertyInfo BoolProperty(std::string name, std::function<bool(const C&)> get, std::function<void(C&, bool)> set,
                           std::optional<bool> defaultValue = {}) {
  return detail::MakeEntry(
      std::move(name), TFormValue::TKind::Identifier,
      [](const TFormValue& v, const TReadContext&) { detail::BoolOf(v); },
      [set](TComponent& c, const TFormValue& v, const TReadContext&) { set(static_cast<C&>(c), detail::BoolOf(v)); },
      [get, defaultValue](const TComponent& c) -> std::optional<TFormValue> {
        bool value = get(static_cast<const C&>(c));
        if (defaultValue && value == *defaultValue) return std::nullopt;
        return TFormValue::Identifier(value ? "True" : "False");
      });
}

// An empty string is not stored.
template <class C>
TPropertyInfo StringProperty(std::string name, std::function<std::string(const C&)> get,
                             std::function<void(C&, const std::string&)> set) {
  return detail::MakeEntry(
      std::move(name), TFormValue::TKind::String,
      [](const TFormValue& v, const TReadContext&) { detail::CheckKind(v, TFormValue::TKind::String); },
      [set](TComponent& c, const TFormValue& v, const TReadContext&) {
        detail::CheckKind(v, TFormValue::TKind::String);
        set(static_cast<C&>(c), v.text);
      },
      [get](const TComponent& c) -> std::optional<TFormValue> {
        std::string value = get(static_cast<const C&>(c));
        if (value.empty()) return std::nullopt;
        return TFormValue::String(std::move(value));
      });
}

// An enumeration stored by the names of its values, names[i] being ordinal i.
template <class C, class E>
TPropertyInfo EnumProperty(std::string name, std::vector<std::string> names, std::function<E(const C&)> get,
                           std::function<void(C&, E)> set, std::optional<E> defaultValue = {}) {
  return detail::MakeEntry(
      std::move(name), TFormValue::TKind::Identifier,
      [names](const TFormValue& v, const TReadContext&) { detail::OrdinalOf(v, names); },
      [names, set](TComponent& c, const TFormValue& v, const TReadContext&) {
        set(static_cast<C&>(c), static_cast<E>(detail::OrdinalOf(v, names)));
      },
      [names, get, defaultValue](const TComponent& c) -> std::optional<TFormValue> {
        E value = get(static_cast<const C&>(c));
        if (defaultValue && value == *defaultValue) return std::nullopt;
        return TFormValue::Identifier(names.at(static_cast<size_t>(value)));
      });
}

// A set stored as "[name, name]"; bit i of the mask is names[i].
template <class C>
TPropertyInfo SetProperty(std::string name, std::vector<std::string> names, std::function<uint32_t(const C&)> get,
                          std::function<void(C&, uint32_t)> set, std::optional<uint32_t> defaultValue = {}) {
  return detail::MakeEntry(
      std::move(name), TFormValue::TKind::Set,
      [names](const TFormValue& v, const TReadContext&) { detail::SetOf(v, names); },
      [names, set](TComponent& c, const TFormValue& v, const TReadContext&) {
        set(static_cast<C&>(c), detail::SetOf(v, names));
      },
      [names, get, defaultValue](const TComponent& c) -> std::optional<TFormValue> {
        uint32_t value = get(static_cast<const C&>(c));
        if (defaultValue && value == *defaultValue) return std::nullopt;
        return TFormValue::Set(detail::SetNames(value, names));
      });
}

// A string list, stored as "<name>.Strings = ( 'a' 'b' )"; an empty list is not stored.
// set receives a list holding the stored lines.
template <class C>
TPropertyInfo StringListProperty(std::string name, std::function<const rtl::TStrings&(const C&)> get,
                                 std::function<void(C&, const rtl::TStrings&)> set) {
  return detail::MakeEntry(
      std::move(name), TFormValue::TKind::StringList,
      [](const TFormValue& v, const TReadContext&) { detail::CheckKind(v, TFormValue::TKind::StringList); },
      [set](TComponent& c, const TFormValue& v, const TReadContext&) {
        detail::CheckKind(v, TFormValue::TKind::StringList);
        rtl::TStringList lines;
        for (const auto& line : v.items) lines.Add(line);
        set(static_cast<C&>(c), lines);
      },
      [get](const TComponent& c) -> std::optional<TFormValue> {
        const rtl::TStrings& list = get(static_cast<const C&>(c));
        if (list.Count() == 0) return std::nullopt;
        std::vector<std::string> lines;
        for (int32_t i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
        return TFormValue::StringList(std::move(lines));
      });
}

// An event property of handler type std::function<Signature>, named typeName in
// messages. Bound by name through the reading root's handlers; the bound name is kept
// on the component so that writing gives it back.
template <class C, class Signature>
TPropertyInfo EventProperty(std::string name, std::string typeName, std::function<bool(const C&)> assigned,
                            std::function<void(C&, std::function<Signature>)> set);

}  // namespace vcl

#include "qvsharedevents/Properties.h"

#include "qvsharedevents/SysUtils.h"

namespace vcl {

namespace {

const char* KindName(TFormValue::TKind kind) {
  switch (kind) {
    case TFormValue::TKind::Integer: return "an integer";
    case TFormValue::TKind::String: return "a string";
    case TFormValue::TKind::Identifier: return "an identifier";
    case TFormValue::TKind::Set: return "a set";
    case TFormValue::TKind::StringList: return "a string list";
  }
  return "a value";
}

}  // namespace

TFormValue TFormValue::Integer(int64_t value) {
  TFormValue v;
  v.kind = TKind::Integer;
  v.integer = value;
  return v;
}

TFormValue TFormValue::String(std::string value) {
  TFormValue v;
  v.kind = TKind::String;
  v.text = std::move(value);
  return v;
}

TFormValue TFormValue::Identifier(std::string value) {
  TFormValue v;
  v.kind = TKind::Identifier;
  v.text = std::move(value);
  return v;
}

TFormValue TFormValue::Set(std::vector<std::string> names) {
  TFormValue v;
  v.kind = TKind::Set;
  v.items = std::move(names);
  return v;
}

TFormValue TFormValue::StringList(std::vector<std::string> lines) {
  TFormValue v;
  v.kind = TKind::StringList;
  v.items = std::move(lines);
  return v;
}

// The first handler of a name wins. The pointer leads into handlers_, so a later Add may leave it
// dangling.
const THandler* THandlerTable::Find(std::string_view name) const {
  for (const auto& handler : handlers_)
    if (rtl::SameText(handler.name, name)) return &handler;
  return nullptr;
}

TPropertyTable::TPropertyTable(std::initializer_list<TPropertyInfo> entries) : entries_(entries) {}

TPropertyTable::TPropertyTable(const TPropertyTable& parent, std::initializer_list<TPropertyInfo> entries)
    : entries_(parent.entries_) {
  entries_.insert(entries_.end(), entries);
}

// The search runs in stored order, parent entries first, so an entry that repeats a parent's name
// is not found here.
const TPropertyInfo* TPropertyTable::Find(std::string_view name) const {
  for (const auto& entry : entries_)
    if (rtl::SameText(entry.name, name)) return &entry;
  return nullptr;
}

namespace detail {

TPropertyInfo MakeEntry(std::string name, TFormValue::TKind kind,
                        std::function<void(const TFormValue&, const TReadContext&)> check,
                        std::function<void(TComponent&, const TFormValue&, const TReadContext&)> apply,
                        std::function<std::optional<TFormValue>(const TComponent&)> write) {
  return TPropertyInfo{std::move(name), kind, std::move(check), std::move(apply), std::move(write)};
}

void CheckKind(const TFormValue& value, TFormValue::TKind kind) {
  if (value.kind != kind)
    throw EPropertyError(rtl::Format("%s expected, found %s", KindName(kind), KindName(value.kind)));
}

int64_t CheckedInteger(const TFormValue& value, int64_t min, int64_t max) {
  // The kind comes first because integer is 0 in values of other kinds, and that would pass many
  // ranges.
  CheckKind(value, TFormValue::TKind::Integer);
  if (value.integer < min || value.integer > max)
    throw EPropertyError(rtl::Format("%d is out of range %d..%d", value.integer, min, max));
  return value.integer;
}

bool BoolOf(const TFormValue& value) { return OrdinalOf(value, {"False", "True"}) == 1; }

int32_t OrdinalOf(const TFormValue& value, const std::vector<std::string>& names) {
  CheckKind(value, TFormValue::TKind::Identifier);
  for (size_t i = 0; i < names.size(); ++i)
    if (rtl::SameText(names[i], value.text)) return static_cast<int32_t>(i);
  throw EPropertyError(rtl::Format("invalid value %s", value.text));
}

// Each name sets the bit of its ordinal, so names[0] and names[3] give 1 | 8 = 9, and a repeated
// name changes nothing. The mask has 32 bits, so names may hold at most 32 entries.
uint32_t SetOf(const TFormValue& value, const std::vector<std::string>& names) {
  CheckKind(value, TFormValue::TKind::Set);
  uint32_t mask = 0;
  for (const auto& item : value.items) {
    int32_t ordinal = OrdinalOf(TFormValue::Identifier(item), names);
    mask |= 1u << ordinal;
  }
  return mask;
}

// Names come out in ordinal order, whatever order a form listed them in. Bits beyond the end of
// names are dropped.
std::vector<std::string> SetNames(uint32_t mask, const std::vector<std::string>& names) {
  std::vector<std::string> result;
  for (size_t i = 0; i < names.size() && i < 32; ++i)
    if ((mask & (1u << i)) != 0) result.push_back(names[i]);
  return result;
}

const THandler& BindHandler(const TFormValue& value, const TReadContext& context, const std::type_info& type,
                            std::string_view typeName) {
  CheckKind(value, TFormValue::TKind::Identifier);
  const THandler* handler = context.handlers ? context.handlers->Find(value.text) : nullptr;
  if (handler == nullptr) throw EPropertyError(rtl::Format("unknown handler %s", value.text));
  // The type must be exactly the same, since std::any gives its content back only under the type
  // it was stored with.
  if (handler->function.type() != type)
    throw EPropertyError(rtl::Format("handler %s is a %s, not a %s", handler->name, handler->typeName, typeName));
  return *handler;
}

}  // namespace detail

}  // namespace vcl

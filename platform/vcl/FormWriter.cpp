#include "platform/vcl/FormParser.h"
#include "platform/vcl/FormStreaming.h"
#include "platform/vcl/StoredNames.h"
#include "qvsharedevents/SysUtils.h"

namespace vcl {

namespace {

void Indent(std::string& out, int32_t depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

// Control characters as #nnn between quoted runs; bytes from 0x80 on stay as they are, so
// UTF-8 text reads as written.
std::string QuotedString(std::string_view value) {
  // The loop below would yield nothing for an empty value, and an empty line in a string list
  // would vanish.
  if (value.empty()) return "''";
  std::string out;
  bool quoted = false;
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    bool control = byte < 0x20 || byte == 0x7F;
    // The flags are equal exactly when the quotes must flip: a control character while a run is
    // open, or an ordinary one while none is. So a, CR, LF, b becomes 'a'#13#10'b'.
    if (control == quoted) {
      out += '\'';
      quoted = !quoted;
    }
    if (control) {
      out += "#" + rtl::IntToStr(static_cast<int32_t>(byte));
    } else {
      out += c;
      if (c == '\'') out += '\'';
    }
  }
  if (quoted) out += '\'';
  return out;
}

void WriteValue(std::string& out, const TFormValue& value, int32_t depth) {
  switch (value.kind) {
    case TFormValue::TKind::Integer: out += rtl::IntToStr(value.integer); break;
    case TFormValue::TKind::String: out += QuotedString(value.text); break;
    case TFormValue::TKind::Identifier: out += value.text; break;
    case TFormValue::TKind::Set:
      out += '[';
      for (size_t i = 0; i < value.items.size(); ++i) out += (i == 0 ? "" : ", ") + value.items[i];
      out += ']';
      break;
    case TFormValue::TKind::StringList:
      // Each line on its own, two further in, the last one closing the list.
      out += '(';
      for (const auto& line : value.items) {
        out += '\n';
        Indent(out, depth + 1);
        out += QuotedString(line);
      }
      out += ')';
      break;
  }
}

// Recursion is bounded by the nesting the reader accepts.
void WriteObject(std::string& out, const TComponent& component, const TComponent& root, int32_t depth) {
  if (depth > detail::kMaxObjectDepth)
    throw EFilerError(
        rtl::Format("%s: objects are nested more than %d levels deep", component.Name(), detail::kMaxObjectDepth));
  if (component.Name().empty())
    throw EFilerError("an object of class " + component.ClassName() + " without a name cannot be stored");
  Indent(out, depth - 1);
  out += "object " + component.Name() + ": " + component.ClassName() + "\n";
  for (const auto& entry : component.Properties().Entries()) {
    std::optional<TFormValue> value = entry.write(component);
    if (!value) continue;
    Indent(out, depth);
    out += detail::StoredName(entry) + " = ";
    WriteValue(out, *value, depth);
    out += '\n';
  }
  for (int32_t i = 0; i < root.ComponentCount(); ++i) {
    const TComponent& owned = root.Components(i);
    const TComponent* parent = owned.ParentComponent();
    // The root owns nested components too, so its whole list is scanned for this object's
    // children. A component without a parent counts as directly inside the root; otherwise it
    // would match no object and be left out.
    bool inside = &component == &root ? (parent == nullptr || parent == &root) : parent == &component;
    if (inside) WriteObject(out, owned, root, depth + 1);
  }
  Indent(out, depth - 1);
  out += "end\n";
}

}  // namespace

std::string WriteComponent(const TComponent& root) {
  std::string out;
  WriteObject(out, root, root, 1);
  return out;
}

}  // namespace vcl

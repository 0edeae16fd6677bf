// The syntax of the text form: the whole text parsed into a tree of stored objects, with
// the line of every object and property kept for messages. Nothing here knows classes or
// property tables; the reader checks the tree against them afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qvsharedevents/Properties.h"

namespace vcl::detail {

struct TStoredProperty {
  std::string name;  // as spelled, dotted for sub-properties ("Font.Height", "Lines.Strings")
  TFormValue value;
  int32_t line = 0;
};

struct TStoredObject {
  std::string name;
  std::string className;
  int32_t line = 0;
  std::vector<TStoredProperty> properties;  // in file order
  std::vector<TStoredObject> objects;       // nested, in file order, after the properties
};

// Deeper nesting is refused, so that nothing reading a tree recurses without bound.
constexpr int32_t kMaxObjectDepth = 64;

// Raises EFilerError "Line <n>: [property <name>: ]<what is wrong>".
TStoredObject ParseForm(std::string_view text);

}  // namespace vcl::detail

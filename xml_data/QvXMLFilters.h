// The element markers that keep parts of a document out of its text form and its saves.
#pragma once

#include <string_view>

#include "platform/xml/XmlDom.h"

namespace qv {

// On the root element.
inline constexpr std::string_view kContainsPrivateNodes = "ContainsPrivateNodes";
inline constexpr std::string_view kContainsVolatileNodes = "ContainsVolatileNodes";
// On any element below it.
inline constexpr std::string_view kPrivate = "Private";
inline constexpr std::string_view kVolatile = "Volatile";

// The marker read as "1" true, anything else false.
bool HasMarker(xml::Node node, std::string_view marker);

// Filters for CopyElement/CloneFiltered.
void RefusePrivate(xml::Node node, bool& accept);
void RefusePrivateOrVolatile(xml::Node node, bool& accept);

}  // namespace qv

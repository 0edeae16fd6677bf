// The node operations the XML-backed objects, the manager's messages and the tester are
// written against. A document node given as parent stands for its root element, and a
// tag equal to the root's name yields the root itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/xml/XmlDom.h"
#include "platform/xml/XmlRegistry.h"

namespace rtl {
class TStrings;
}

namespace xml {

// Decides whether a child element takes part in a copy; accept arrives preset to true.
using TNodeFilter = std::function<void(Node node, bool& accept)>;

Document NewDocument();
[[nodiscard]] bool DocumentFromText(Document& document, std::string_view text);
std::string DocumentToText(const Document& document, TOutputFormat format);

Node FindChild(Node parent, std::string_view name);
Node FindOrAddChild(Node parent, std::string_view tag);

// The value of the child's first text node, untrimmed; false without child or text node.
bool ReadChildText(Node parent, std::string_view tag, std::string& text);
// The same text in place, valid until the document changes: for reads that only parse it.
bool ReadChildTextView(Node parent, std::string_view tag, std::string_view& text);
// Finds or adds the child, removes its text nodes and appends one text node.
void WriteChildText(Node parent, std::string_view tag, std::string_view text);

// Replaces list's lines by the trimmed texts of all children tagged tag.
void ReadChildList(Node parent, std::string_view tag, rtl::TStrings& list);
// Appends one child tagged tag per line.
void AppendChildList(Node parent, std::string_view tag, const rtl::TStrings& list);

// "1" true, "0" false, anything else (or no attribute) defaultValue.
bool ReadBoolAttribute(Node node, std::string_view name, bool defaultValue);

// Removes target's child elements tagged name; its text stays.
void RemoveChildren(Node target, std::string_view name);
// Target's attributes become source's; source's text nodes are appended; for every
// accepted child element of source the first of its name removes target's children of
// that name, then each gets a new element of its name appended to target, filled the
// same way when deep.
void CopyElement(Node source, Node target, bool deep, const TNodeFilter& filter = {});
// A new document with a root of the same name, filled by a deep CopyElement.
Document CloneFiltered(const Document& document, const TNodeFilter& filter);

// The document's text as a registry string value; saves use output format 0. False on
// any failure, missing values included.
[[nodiscard]] bool DocumentFromRegistry(Document& document, TRootKey rootKey, std::string_view key,
                                        std::string_view valueName);
[[nodiscard]] bool DocumentToRegistry(const Document& document, TRootKey rootKey, std::string_view key,
                                      std::string_view valueName);

}  // namespace xml

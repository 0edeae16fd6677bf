// xml::Node over pugixml.
#include <pugixml.hpp>

#include "platform/xml/XmlDom.h"
#include "platform/xml/XmlWriter.h"

namespace xml {

namespace {

// A handle converts to the parser's node without owning anything. A null handle gives the parser's
// null node, whose reads return empty values and whose changes do nothing, so the methods below
// call it without a null check.
pugi::xml_node P(pugi::xml_node_struct* node) { return pugi::xml_node(node); }

// Measures up to the terminator. The parser returns "" rather than a null pointer for an absent
// name or value, which this conversion relies on.
std::string_view View(const char* text) { return text; }

// Each parser call is out of line and the hot reads make many: one type() per node.
bool IsText(pugi::xml_node node) {
  const pugi::xml_node_type type = node.type();
  return type == pugi::node_pcdata || type == pugi::node_cdata;
}

// Appends in document order and skips comments and processing instructions:
// <a>x<b>y</b><!--c-->z</a> gives "xyz". It recurses once per element level, which is why loads
// limit the depth.
void AppendText(pugi::xml_node node, std::string& text) {
  for (pugi::xml_node child : node.children()) {
    if (IsText(child)) text += child.value();
    else if (child.type() == pugi::node_element) AppendText(child, text);
  }
}

Node AppendValueNode(pugi::xml_node parent, pugi::xml_node_type type, std::string_view text) {
  pugi::xml_node child = parent.append_child(type);
  // The append yields a null node when the parent cannot hold children; the caller then gets none
  // and nothing has changed.
  if (child) child.set_value(text.data(), text.size());
  return Node(child.internal_object());
}

}  // namespace

TNodeType Node::nodeType() const {
  switch (P(node_).type()) {
    case pugi::node_element: return ntElement;
    case pugi::node_pcdata: return ntText;
    case pugi::node_cdata: return ntCData;
    case pugi::node_pi:
    // A declaration has no type number of its own here, so callers see it as a processing
    // instruction.
    case pugi::node_declaration: return ntProcessingInstr;
    case pugi::node_comment: return ntComment;
    case pugi::node_document: return ntDocument;
    case pugi::node_doctype: return ntDocumentType;
    case pugi::node_null: break;
  }
  return ntNone;
}

std::string_view Node::nodeName() const {
  switch (P(node_).type()) {
    case pugi::node_pcdata: return "#text";
    case pugi::node_cdata: return "#cdata-section";
    case pugi::node_comment: return "#comment";
    case pugi::node_document: return "#document";
    // Elements give their tag and processing instructions their target; a null handle gives "".
    default: return View(P(node_).name());
  }
}

bool Node::hasName(std::string_view name) const {
  // The type test keeps a processing instruction whose target equals the name from passing as an
  // element.
  return P(node_).type() == pugi::node_element && View(P(node_).name()) == name;
}

std::string_view Node::nodeValue() const { return View(P(node_).value()); }

void Node::SetNodeValue(std::string_view value) { P(node_).set_value(value.data(), value.size()); }

Node Node::ownerDocument() const {
  // The parser's root of a document node is that node itself, so it has to be excluded first.
  if (!node_ || P(node_).type() == pugi::node_document) return Node();
  return Node(P(node_).root().internal_object());
}

Node Node::parentNode() const { return Node(P(node_).parent().internal_object()); }
Node Node::firstChild() const { return Node(P(node_).first_child().internal_object()); }
Node Node::nextSibling() const { return Node(P(node_).next_sibling().internal_object()); }
Node Node::lastChild() const { return Node(P(node_).last_child().internal_object()); }
// The iterator reads the next sibling from the current node, so a loop must not remove the node it
// stands on. Code that removes nodes takes the next sibling beforehand.
Node::Range Node::childNodes() const { return Range(firstChild()); }

// A name with a NUL inside is refused, because a terminated comparison would stop there and
// "ab\0c" would find "ab".
Node Node::childElement(std::string_view name) const {
  // The parser compares names in one call per sibling; it wants them terminated.
  if (name.find('\0') != std::string_view::npos) return Node();
  char shortName[64];
  std::string longName;
  const char* wanted = shortName;
  // Strictly less, to leave room for the terminator: names up to 63 bytes use the stack buffer,
  // longer ones the string.
  if (name.size() < sizeof shortName) {
    name.copy(shortName, name.size());
    shortName[name.size()] = '\0';
  } else {
    longName = name;
    wanted = longName.c_str();
  }
  // The parser's lookup matches other named nodes too, such as processing instructions, so the
  // search goes on until an element turns up.
  pugi::xml_node child = P(node_).child(wanted);
  while (child && child.type() != pugi::node_element) child = child.next_sibling(wanted);
  return Node(child.internal_object());
}

std::vector<TAttribute> Node::attributes() const {
  std::vector<TAttribute> result;
  for (pugi::xml_attribute attribute : P(node_).attributes())
    result.push_back({View(attribute.name()), View(attribute.value())});
  return result;
}

bool Node::hasAttribute(std::string_view name) const {
  for (pugi::xml_attribute attribute : P(node_).attributes())
    if (View(attribute.name()) == name) return true;
  return false;
}

// A missing attribute and an empty one both read as empty; hasAttribute tells them apart.
std::string_view Node::getAttribute(std::string_view name) const {
  for (pugi::xml_attribute attribute : P(node_).attributes())
    if (View(attribute.name()) == name) return View(attribute.value());
  return {};
}

void Node::setAttribute(std::string_view name, std::string_view value) {
  pugi::xml_node node = P(node_);
  for (pugi::xml_attribute attribute : node.attributes()) {
    if (View(attribute.name()) == name) {
      // An existing attribute is changed where it stands, so attribute order is kept and no
      // duplicate arises.
      attribute.set_value(value.data(), value.size());
      return;
    }
  }
  // The parser wants a terminated name and a view need not have a terminator, hence the temporary
  // string.
  pugi::xml_attribute added = node.append_attribute(std::string(name).c_str());
  added.set_value(value.data(), value.size());
}

void Node::removeAttribute(std::string_view name) {
  pugi::xml_node node = P(node_);
  for (pugi::xml_attribute attribute : node.attributes()) {
    if (View(attribute.name()) == name) {
      node.remove_attribute(attribute);
      // The loop must end here, since going on would read the attribute just removed.
      return;
    }
  }
}

void Node::removeAllAttributes() { P(node_).remove_attributes(); }

Node Node::appendElement(std::string_view name) {
  pugi::xml_node child = P(node_).append_child(pugi::node_element);
  if (child) child.set_name(std::string(name).c_str());  // short names stay in the small buffer
  return Node(child.internal_object());
}

Node Node::appendText(std::string_view text) { return AppendValueNode(P(node_), pugi::node_pcdata, text); }

Node Node::appendCData(std::string_view text) { return AppendValueNode(P(node_), pugi::node_cdata, text); }

// Handles to the child and to nodes below it are invalid afterwards. A node that is not a direct
// child of this one is left where it is.
void Node::removeChild(Node child) { P(node_).remove_child(P(child.node_)); }

std::string Node::text() const {
  std::string result;
  // A text node has no children to collect from, so its own value is the result.
  if (IsText(P(node_))) result = P(node_).value();
  else AppendText(P(node_), result);
  return result;
}

bool Node::textInPlace(std::string_view& text) const {
  const pugi::xml_node node = P(node_);
  if (IsText(node)) {
    text = View(node.value());
    return true;
  }
  const pugi::xml_node first = node.first_child();
  if (!first) {
    text = {};
    return true;
  }
  // A single child that is not text fails too, as does text followed by a comment; the output
  // argument is then unchanged and text() does the joining.
  if (!IsText(first) || first.next_sibling()) return false;
  text = View(first.value());
  return true;
}

// The old children go before the new text is read, so text must not be a view into this node's own
// content.
void Node::SetText(std::string_view text) {
  P(node_).remove_children();
  if (!text.empty()) appendText(text);
}

Node Node::selectSingleNode(std::string_view name) const {
  for (Node child : childNodes())
    if (child.nodeName() == name) return child;
  return Node();
}

std::vector<Node> Node::selectNodes(std::string_view name) const {
  std::vector<Node> result;
  for (Node child : childNodes())
    if (child.nodeName() == name) result.push_back(child);
  return result;
}

std::string Node::xml(TOutputFormat format) const {
  StringWriter writer;
  const FormatFlags flags = FlagsFor(format);
  P(node_).print(writer, flags.indent, flags.flags, pugi::encoding_utf8);
  // The text is a member of a local object, so without the move the return would copy it.
  return std::move(writer.text);
}

}  // namespace xml

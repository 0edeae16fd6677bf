// The XML DOM the system works with: documents that own their tree, and nodes that are
// cheap handles into it. Nothing outside this folder sees the parser behind it.
//
// A Node is a plain value (one pointer). It stays valid while its node is in the tree
// of a living Document; removing the node, clearing the document or loading new content
// into it invalidates it. Text returned as std::string_view stays valid until the node
// it came from is changed.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
struct xml_node_struct;
class xml_document;
}  // namespace pugi

namespace rtl {
class TStream;
}

namespace xml {

// W3C node type numbers.
enum TNodeType : int32_t {
  ntNone = 0,
  ntElement = 1,
  ntText = 3,
  ntCData = 4,
  ntProcessingInstr = 7,
  ntComment = 8,
  ntDocument = 9,
  ntDocumentType = 10,
};

// 0: no whitespace added; 1: a line break after every node; 2: line breaks and two
// spaces per level.
enum TOutputFormat : int32_t { ofRaw = 0, ofLineBreaks = 1, ofIndented = 2 };

struct TAttribute {
  std::string_view name;
  std::string_view value;
};

class Node {
public:
  class Iterator;
  class Range;

  Node() = default;
  explicit Node(pugi::xml_node_struct* node) : node_(node) {}

  explicit operator bool() const { return node_ != nullptr; }
  friend bool operator==(Node, Node) = default;

  TNodeType nodeType() const;
  // Element tag; "#text", "#cdata-section", "#comment", "#document" for the others.
  std::string_view nodeName() const;
  bool hasName(std::string_view name) const;
  // Text of text, comment and processing-instruction nodes; "" for elements.
  std::string_view nodeValue() const;
  void SetNodeValue(std::string_view value);

  // The document node the node belongs to; none for the document itself.
  Node ownerDocument() const;
  Node parentNode() const;
  Node firstChild() const;
  Node nextSibling() const;
  Range childNodes() const;
  // The first child element tagged `name`, or none.
  Node childElement(std::string_view name) const;

  std::vector<TAttribute> attributes() const;
  bool hasAttribute(std::string_view name) const;
  std::string_view getAttribute(std::string_view name) const;
  void setAttribute(std::string_view name, std::string_view value);
  void removeAttribute(std::string_view name);
  void removeAllAttributes();

  // Nodes are created in place: createElement followed by appendChild is one call.
  // Both return none when the node cannot hold children.
  Node appendElement(std::string_view name);
  Node appendText(std::string_view text);
  Node appendCData(std::string_view text);
  void removeChild(Node child);
  // Appends, as this node's last children, the elements that text holds when it is
  // exactly what the raw writer writes for them: elements only, each tagged `tag`, none
  // nested deeper here than a loaded document may be. A document that is what its text
  // says stays what the text with them written in says. False, with nothing appended,
  // for any other text.
  bool appendWrittenElements(std::string_view text, std::string_view tag);
  Node lastChild() const;

  // All descendant text concatenated / every child removed, then one text node unless
  // text is empty.
  std::string text() const;
  // The same text in place when one node holds all of it (a text node, or an element with
  // one text child or none); false when it would have to be joined.
  bool textInPlace(std::string_view& text) const;
  void SetText(std::string_view text);

  // Direct children whose nodeName equals name exactly, in document order.
  Node selectSingleNode(std::string_view name) const;
  std::vector<Node> selectNodes(std::string_view name) const;

  // The node and its subtree as XML text.
  std::string xml(TOutputFormat format) const;

  pugi::xml_node_struct* handle() const { return node_; }

private:
  pugi::xml_node_struct* node_ = nullptr;
};

class Node::Iterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Node;
  using difference_type = std::ptrdiff_t;
  using pointer = const Node*;
  using reference = Node;

  Iterator() = default;
  explicit Iterator(Node node) : node_(node) {}
  Node operator*() const { return node_; }
  Iterator& operator++() {
    node_ = node_.nextSibling();
    return *this;
  }
  Iterator operator++(int) {
    Iterator previous = *this;
    ++*this;
    return previous;
  }
  friend bool operator==(Iterator, Iterator) = default;

private:
  Node node_;
};

class Node::Range {
public:
  explicit Range(Node first) : first_(first) {}
  Iterator begin() const { return Iterator(first_); }
  Iterator end() const { return Iterator(); }

private:
  Node first_;
};

// Loads refuse documents whose elements nest deeper than this (the root element is
// level 1): walks over a tree recurse once per level, and text from another process must
// not decide how deep.
constexpr int kMaxElementDepth = 256;

// An XML document; owns its tree. Loads either succeed completely or leave the previous
// content untouched, so nodes taken before a failed load stay valid.
class Document {
public:
  Document();
  ~Document();
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The document as a node (nodeType ntDocument); a parent for the root element.
  Node documentNode() const;
  Node documentElement() const;

  // Text is UTF-8. Bytes (files, streams) are UTF-8, or UTF-16 with a byte-order mark;
  // a declared encoding is not followed, and a declaration that names another encoding
  // than UTF-8 loses its encoding name, since the document is held and written as UTF-8.
  // False when the input is not well-formed XML with exactly one root element, nests
  // deeper than kMaxElementDepth, or refers to the character U+0000 ("&#0;"), which XML
  // forbids.
  bool loadXML(std::string_view text);
  bool loadBytes(std::string_view bytes);
  bool load(const std::string& fileName);
  // Reads the stream from its position to its end.
  bool load(rtl::TStream& stream);

  // UTF-8 without byte-order mark; a declaration only when the document holds one.
  std::string xml(TOutputFormat format) const;
  // Raise rtl::EStreamError when the file cannot be written. The stream is emptied first.
  void save(const std::string& fileName, TOutputFormat format) const;
  void save(rtl::TStream& stream, TOutputFormat format) const;

  void clear();

private:
  bool adopt(std::string_view bytes, bool text);

  std::unique_ptr<pugi::xml_document> doc_;
};

}  // namespace xml

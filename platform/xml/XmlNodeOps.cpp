/*
 * Reads, writes and copies named children for callers that may hold either a document node or an
 * element. EffectiveParent turns a document node into its root element, and the lookups and list
 * functions go through it before they touch children. Text writes build on FindOrAddChild, text
 * reads on FindChild. CopyElement recurses through a subtree and carries CloneFiltered. The last
 * two functions pass a whole document, as raw text, through the registry files. Nodes are handles
 * into the caller's document, so a node that a function removes must not be used again.
 */
#include "platform/xml/XmlNodeOps.h"

#include <algorithm>
#include <vector>

#include "qvsharedevents/StringLists.h"
#include "qvsharedevents/SysUtils.h"

namespace xml {

namespace {

// The element a parent stands for when looking up tag below it: a document's root
// (itself when it carries tag), or the parent itself.
Node EffectiveParent(Node parent, std::string_view tag, bool& isRoot) {
  isRoot = false;
  if (parent.nodeType() != ntDocument) return parent;
  // A declaration or comment can stand before the root, so the walk goes on to the first element.
  Node root = parent.firstChild();
  while (root && root.nodeType() != ntElement) root = root.nextSibling();
  if (!root) return parent;  // an empty document: tag becomes the root
  // With a root "r", tag "r" sets isRoot and the root is the answer; tag "a" leaves it false and
  // the caller looks below the root.
  isRoot = root.hasName(tag);
  return root;
}

bool IsTextNode(Node node) {
  const TNodeType type = node.nodeType();
  return type == ntText || type == ntCData;
}

}  // namespace

Document NewDocument() { return Document(); }

bool DocumentFromText(Document& document, std::string_view text) { return document.loadXML(text); }

std::string DocumentToText(const Document& document, TOutputFormat format) { return document.xml(format); }

Node FindChild(Node parent, std::string_view name) {
  // Records look up their fields below elements, many times per pass.
  if (parent.nodeType() != ntDocument) return parent.childElement(name);
  bool isRoot = false;
  Node effective = EffectiveParent(parent, name, isRoot);
  if (isRoot) return effective;
  // The document itself comes back when it has no root, so there is nothing to match.
  if (effective.nodeType() == ntDocument) return Node();
  return effective.childElement(name);
}

Node FindOrAddChild(Node parent, std::string_view tag) {
  Node child = FindChild(parent, tag);
  if (child) return child;
  bool isRoot = false;
  // FindChild found nothing, so the tag is not the root's name. On an empty document "a" becomes
  // the root; on one with root "r" it is added below "r".
  return EffectiveParent(parent, tag, isRoot).appendElement(tag);
}

// The first text or CDATA node decides: "x", a comment and "y" give "x". An element without text
// returns false and leaves the caller's view as it was, so an empty element differs from an empty
// value.
bool ReadChildTextView(Node parent, std::string_view tag, std::string_view& text) {
  Node child = FindChild(parent, tag);
  if (!child) return false;
  for (Node node : child.childNodes()) {
    if (IsTextNode(node)) {
      text = node.nodeValue();
      return true;
    }
  }
  return false;
}

bool ReadChildText(Node parent, std::string_view tag, std::string& text) {
  std::string_view view;
  if (!ReadChildTextView(parent, tag, view)) return false;
  text = view;
  return true;
}

void WriteChildText(Node parent, std::string_view tag, std::string_view text) {
  Node child = FindOrAddChild(parent, tag);
  for (Node node = child.firstChild(); node;) {
    // The sibling is fetched first because removal invalidates the node.
    Node next = node.nextSibling();
    if (IsTextNode(node)) child.removeChild(node);
    node = next;
  }
  // Child elements stay and the new text goes behind them: "x" followed by element b, written with
  // "y", becomes b followed by "y".
  child.appendText(text);
}

void ReadChildList(Node parent, std::string_view tag, rtl::TStrings& list) {
  rtl::TStringList lines;
  bool isRoot = false;
  // isRoot is not consulted: the items are the root's children even when they share its name.
  for (Node child : EffectiveParent(parent, tag, isRoot).childNodes())
    if (child.hasName(tag)) lines.Add(rtl::Trim(child.text()));
  list.Assign(lines);  // one change notification
}

void AppendChildList(Node parent, std::string_view tag, const rtl::TStrings& list) {
  bool isRoot = false;
  Node effective = EffectiveParent(parent, tag, isRoot);
  for (int32_t i = 0; i < list.Count(); ++i) effective.appendElement(tag).SetText(list.Strings(i));
}

bool ReadBoolAttribute(Node node, std::string_view name, bool defaultValue) {
  if (!node.hasAttribute(name)) return defaultValue;
  const std::string_view value = node.getAttribute(name);
  if (value == "1") return true;
  if (value == "0") return false;
  return defaultValue;
}

void RemoveChildren(Node target, std::string_view name) {
  for (Node node = target.firstChild(); node;) {
    Node next = node.nextSibling();
    if (node.hasName(name)) target.removeChild(node);
    node = next;
  }
}

void CopyElement(Node source, Node target, bool deep, const TNodeFilter& filter) {
  target.removeAllAttributes();
  for (const TAttribute& attribute : source.attributes()) target.setAttribute(attribute.name, attribute.value);

  // Names whose old elements are already gone from target. Without this list, a second "a" in
  // source would remove the copy of the first. The views point into source, so source must not
  // change during the copy.
  std::vector<std::string_view> replaced;
  for (Node child : source.childNodes()) {
    switch (child.nodeType()) {
      case ntText: target.appendText(child.nodeValue()); break;
      case ntCData: target.appendCData(child.nodeValue()); break;
      case ntElement: {
        bool accept = true;
        if (filter) filter(child, accept);
        // A rejected child is not copied and does not clear target's elements of its name either.
        if (!accept) break;
        const std::string_view name = child.nodeName();
        if (std::find(replaced.begin(), replaced.end(), name) == replaced.end()) {
          RemoveChildren(target, name);
          replaced.push_back(name);
        }
        Node copy = target.appendElement(name);
        // Without deep, the new element stays empty, attributes included.
        if (deep) CopyElement(child, copy, true, filter);
        break;
      }
      // Comments and processing instructions are not copied.
      default: break;
    }
  }
}

Document CloneFiltered(const Document& document, const TNodeFilter& filter) {
  Document clone;
  Node root = document.documentElement();
  // The filter is asked about the root's descendants, not the root itself. An empty document gives
  // an empty clone.
  if (root) CopyElement(root, clone.documentNode().appendElement(root.nodeName()), true, filter);
  return clone;
}

bool DocumentFromRegistry(Document& document, TRootKey rootKey, std::string_view key, std::string_view valueName) {
  std::string text;
  // A failed load keeps the old content, so on false the document is unchanged whichever step
  // failed.
  return RegistryReadString(rootKey, key, valueName, text) && document.loadXML(text);
}

bool DocumentToRegistry(const Document& document, TRootKey rootKey, std::string_view key, std::string_view valueName) {
  return RegistryWriteString(rootKey, key, valueName, document.xml(ofRaw));
}

}  // namespace xml

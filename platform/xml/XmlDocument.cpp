// xml::Document over pugixml: transactional loads, text, file and stream forms.
#include <malloc.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>

#include "platform/xml/XmlDom.h"
#include "platform/xml/XmlWriter.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/Streams.h"
#include "qvsharedevents/SysUtils.h"

namespace xml {

namespace {

// The parser allocates its node pages and a copy of the input per document. With
// glibc's default thresholds every large copy is a fresh mmap and every freed page run
// is trimmed back to the system, so each parse of a large document pays its page faults
// again (measured: about four times slower). Keeping freed memory in the process fixes
// that for every document of the program.
bool KeepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
  return true;
}

[[maybe_unused]] const bool memoryKept = KeepFreedMemory();

// Fragments may have any number of roots and text at the top; a document has one root.
bool HasSingleRoot(const pugi::xml_document& doc) {
  int elements = 0;
  for (pugi::xml_node child : doc.children()) {
    switch (child.type()) {
      case pugi::node_element: ++elements; break;
      case pugi::node_pcdata:
      case pugi::node_cdata: return false;
      default: break;
    }
  }
  return elements == 1;
}

// Whether the input holds more than `limit` bytes '<'. Every element has one of its own
// (in any encoding the parser takes, that byte stands for '<' or for more).
bool MoreOpeningsThan(std::string_view bytes, int limit) {
  for (size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at + 1))
    if (--limit < 0) return true;
  return false;
}

// Whether no element lies more than `limit` levels below the document node. The parser's
// own walk is iterative, so input of any depth can be measured. Input with too few '<'
// to nest that deep needs no walk: most registry documents are that small, and there
// the walk cost more than half as much as the parse.
bool NestedWithin(pugi::xml_document& doc, std::string_view bytes, int limit) {
  if (!MoreOpeningsThan(bytes, limit)) return true;
  struct DepthWalker : pugi::xml_tree_walker {
    explicit DepthWalker(int deepest) : limit(deepest) {}
    bool for_each(pugi::xml_node& node) override {
      // depth() counts from 0 for the root element.
      return depth() < limit || node.type() != pugi::node_element;
    }
    int limit;
  } walker(limit);
  return doc.traverse(walker);
}

// Whether text holds a character reference to U+0000 ("&#0;", "&#x00;"). XML forbids the
// character and the parser would end the value at it, so the value would read one way now
// and another after the document is written back.
bool HasNulReference(std::string_view text) {
  for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
    size_t digit = at + 2;
    if (digit < text.size() && text[digit] == 'x') ++digit;
    size_t end = digit;
    while (end < text.size() && text[end] == '0') ++end;
    if (end > digit && end < text.size() && text[end] == ';') return true;
  }
  return false;
}

// Looks again at a document whose input may hold such a reference, this time with
// references left as written, so that the same characters inside comments and CDATA
// sections (which are no references) do not count.
bool ReferencesNul(std::string_view bytes, pugi::xml_encoding encoding) {
  pugi::xml_document literal;
  literal.load_buffer(bytes.data(), bytes.size(), kParseOptions & ~pugi::parse_escapes, encoding);
  struct ReferenceFinder : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node& node) override {
      if (node.type() == pugi::node_pcdata) return !HasNulReference(node.value());
      for (pugi::xml_attribute attribute : node.attributes())
        if (HasNulReference(attribute.value())) return false;
      return true;
    }
  } finder;
  return !literal.traverse(finder);
}

// Bytes are UTF-16 when a byte-order mark says so and UTF-8 otherwise. A declared encoding
// never decides: documents are always written back as UTF-8, so honouring a declaration
// would convert the same bytes again on every load.
pugi::xml_encoding BytesEncoding(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return pugi::encoding_utf16_le;
  if (bytes.starts_with("\xFE\xFF")) return pugi::encoding_utf16_be;
  return pugi::encoding_utf8;
}

bool NamesUtf8(std::string_view encoding) {
  return encoding.size() == 5 && (encoding[0] | 0x20) == 'u' && (encoding[1] | 0x20) == 't' &&
         (encoding[2] | 0x20) == 'f' && encoding.substr(3) == "-8";
}

// The tree holds UTF-8 and is written as UTF-8; a declaration that names another encoding
// loses that name, so that no stored text ever disagrees with its bytes.
void DropForeignEncodingNames(pugi::xml_document& doc) {
  for (pugi::xml_node child : doc.children()) {
    if (child.type() != pugi::node_declaration) continue;
    pugi::xml_attribute encoding = child.attribute("encoding");
    if (encoding && !NamesUtf8(encoding.value())) child.remove_attribute(encoding);
  }
}

std::string ReadRest(rtl::TStream& stream) {
  const uint32_t position = stream.Position();
  const uint32_t size = stream.Size();
  std::string bytes(size > position ? size - position : 0, '\0');
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

}  // namespace

bool Node::appendWrittenElements(std::string_view text, std::string_view tag) {
  pugi::xml_node self(node_);
  if (!self || self.type() != pugi::node_element || text.empty()) return false;
  // The new elements lie one level below this node, which lies `levels` below the
  // document node.
  int levels = 0;
  for (pugi::xml_node up = self; up.parent(); up = up.parent()) ++levels;
  pugi::xml_document fragment;
  if (!fragment.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8) ||
      !NestedWithin(fragment, text, kMaxElementDepth - levels))
    return false;
  // Written back byte for byte, the text holds nothing the parser dropped or changed: no
  // blanks, comments, other escapes, or a reference to U+0000 (which ends a value).
  StringWriter written;
  const FormatFlags flags = FlagsFor(ofRaw);
  for (pugi::xml_node child : fragment.children()) {
    if (child.type() != pugi::node_element || tag != child.name()) return false;
    child.print(written, flags.indent, flags.flags, pugi::encoding_utf8);
  }
  if (written.text != text) return false;
  const pugi::xml_node before = self.last_child();
  for (pugi::xml_node child : fragment.children()) {
    if (self.append_copy(child)) continue;
    // Out of memory: what was appended goes again.
    while (self.last_child() != before) self.remove_child(self.last_child());
    return false;
  }
  return true;
}

Document::Document() : doc_(std::make_unique<pugi::xml_document>()) {}
Document::~Document() = default;
Document::Document(Document&& other) noexcept = default;
Document& Document::operator=(Document&& other) noexcept = default;

Node Document::documentNode() const { return Node(doc_->internal_object()); }

Node Document::documentElement() const { return Node(doc_->document_element().internal_object()); }

bool Document::adopt(std::string_view bytes, bool text) {
  auto parsed = std::make_unique<pugi::xml_document>();
  const pugi::xml_parse_result result =
      parsed->load_buffer(bytes.data(), bytes.size(), kParseOptions, text ? pugi::encoding_utf8 : BytesEncoding(bytes));
  if (!result || !HasSingleRoot(*parsed) || !NestedWithin(*parsed, bytes, kMaxElementDepth)) return false;
  // Any other encoding than UTF-8 may hide a reference from a byte search.
  const bool mayReferenceNul = result.encoding != pugi::encoding_utf8 || HasNulReference(bytes);
  if (mayReferenceNul && ReferencesNul(bytes, result.encoding)) return false;
  DropForeignEncodingNames(*parsed);
  doc_ = std::move(parsed);
  return true;
}

bool Document::loadXML(std::string_view text) { return adopt(text, true); }

bool Document::loadBytes(std::string_view bytes) { return adopt(bytes, false); }

bool Document::load(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) return false;
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return !file.bad() && loadBytes(bytes);
}

bool Document::load(rtl::TStream& stream) { return loadBytes(ReadRest(stream)); }

std::string Document::xml(TOutputFormat format) const { return documentNode().xml(format); }

void Document::save(const std::string& fileName, TOutputFormat format) const {
  const std::string text = xml(format);
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  if (file) file.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (file) file.close();
  if (!file) throw rtl::EStreamError(rtl::Format("Cannot create file \"%s\". %s", fileName, std::strerror(errno)));
}

void Document::save(rtl::TStream& stream, TOutputFormat format) const {
  const std::string text = xml(format);
  stream.SetSize(0);
  stream.SetPosition(0);
  stream.WriteBuffer(text.data(), static_cast<uint32_t>(text.size()));
}

void Document::clear() { doc_->reset(); }

}  // namespace xml

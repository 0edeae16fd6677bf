/*
 * Parses UTF-8 text directly into a pugixml document and writes it back through a string writer.
 */
#include "platform/xml/XmlBaseline.h"

#include "platform/xml/XmlWriter.h"

namespace xml {

TRawParser::TRawParser() : doc_(std::make_unique<pugi::xml_document>()) {}
// Defined here because unique_ptr needs the complete document type to delete it.
TRawParser::~TRawParser() = default;

bool TRawParser::Parse(std::string_view text) {
  return doc_->load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
}

std::string TRawParser::Serialize() const {
  StringWriter writer;
  const FormatFlags flags = FlagsFor(ofRaw);
  doc_->save(writer, flags.indent, flags.flags, pugi::encoding_utf8);
  return std::move(writer.text);
}

}  // namespace xml

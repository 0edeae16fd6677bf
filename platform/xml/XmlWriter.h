// Serialization details shared by nodes and documents (private to this folder).
#pragma once

#include <pugixml.hpp>
#include <string>

#include "platform/xml/XmlDom.h"

namespace xml {

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

struct FormatFlags {
  const char* indent;
  unsigned int flags;
};

// Declarations are written only when the document holds one.
inline FormatFlags FlagsFor(TOutputFormat format) {
  switch (format) {
    case ofRaw: return {"", pugi::format_raw | pugi::format_no_declaration};
    case ofLineBreaks: return {"", pugi::format_indent | pugi::format_no_declaration};
    default: return {"  ", pugi::format_indent | pugi::format_no_declaration};
  }
}

// Parsed as a fragment so that stray top-level text shows up as nodes, which the loader
// then refuses together with missing or multiple roots.
// Blank text is kept where it is an element's only child: that is a value (the writer puts
// it inline in every format), while blanks beside other nodes are the writer's indentation.
// No end-of-line normalisation: the writer leaves carriage returns in text unescaped, so
// normalising on load would lose them and a saved document would not load back the same.
constexpr unsigned int kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                       pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi |
                                       pugi::parse_ws_pcdata_single | pugi::parse_fragment;

}  // namespace xml

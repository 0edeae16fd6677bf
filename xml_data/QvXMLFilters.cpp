/*
 * Reads boolean marker attributes and lets them veto elements during a filtered copy. The filters
 * only ever clear accept, so a refusal made earlier stands, and an element without markers passes.
 */
#include "xml_data/QvXMLFilters.h"

#include "platform/xml/XmlNodeOps.h"

namespace qv {

bool HasMarker(xml::Node node, std::string_view marker) { return xml::ReadBoolAttribute(node, marker, false); }

void RefusePrivate(xml::Node node, bool& accept) {
  if (HasMarker(node, kPrivate)) accept = false;
}

void RefusePrivateOrVolatile(xml::Node node, bool& accept) {
  if (HasMarker(node, kPrivate) || HasMarker(node, kVolatile)) accept = false;
}

}  // namespace qv

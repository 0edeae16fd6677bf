#include "xml_data/QvXMLDoc.h"

#include <exception>
#include <filesystem>

#include "platform/xml/XmlNodeOps.h"
#include "xml_data/QvXMLFilters.h"
#include "xml_data/QvXMLMessages.h"

namespace qv {

TQvXMLDoc::TQvXMLDoc(std::string rootTag) : rootTag_(std::move(rootTag)) { EnsureRootNode(); }

TQvXMLDoc::TQvXMLDoc(const TQvXMLDoc& source) : rootTag_(source.rootTag_) {
  // Text the DOM wrote itself always parses again.
  (void)xml::DocumentFromText(xmlDoc_, xml::DocumentToText(source.xmlDoc_, xml::ofRaw));
  EnsureRootNode();
}

TQvXMLDoc::~TQvXMLDoc() = default;

template <typename LoadFn>
bool TQvXMLDoc::RunLoad(LoadFn load) {
  errorMessage_.clear();
  try {
    if (!load()) {
      errorMessage_ = SQvXMLFileIsCorrupt;
      return false;
    }
    // The root must exist before the hook runs: TQvXMLDocList builds its list on it there, and the
    // TQvXMLList constructor raises on a null parent.
    EnsureRootNode();
    DocumentLoaded();
    return true;
  } catch (const std::exception& error) {
    errorMessage_ = error.what();
    return false;
  }
}

template <typename SaveFn>
bool TQvXMLDoc::RunSave(SaveFn save) {
  errorMessage_.clear();
  try {
    // The filtered copy lives in this frame because GetPersistentDocument may return a reference
    // into it, which has to stay valid until save returns.
    std::optional<xml::Document> filtered;
    return save(GetPersistentDocument(filtered));
  } catch (const std::exception& error) {
    errorMessage_ = error.what();
    return false;
  }
}

const xml::Document& TQvXMLDoc::GetPersistentDocument(std::optional<xml::Document>& filtered) const {
  const xml::Node root = GetRootNode();
  // Without either marker the document is returned as it is, which spares the cost of a copy.
  // Marked elements are then written too, since only the root markers switch filtering on.
  if (!HasMarker(root, kContainsVolatileNodes) && !HasMarker(root, kContainsPrivateNodes)) return xmlDoc_;
  filtered = xml::CloneFiltered(xmlDoc_, RefusePrivateOrVolatile);
  // The attributes are dropped from the copy only; the document in memory keeps its markers, so
  // the next save filters again.
  filtered->documentElement().removeAllAttributes();
  return *filtered;
}

std::string TQvXMLDoc::GetAsString() const {
  // Volatile elements stay in this text: a root marked only with ContainsVolatileNodes gives its
  // whole content here but is filtered when saved.
  if (!HasMarker(GetRootNode(), kContainsPrivateNodes)) return xml::DocumentToText(xmlDoc_, xml::ofRaw);
  return xml::DocumentToText(xml::CloneFiltered(xmlDoc_, RefusePrivate), xml::ofRaw);
}

xml::Node TQvXMLDoc::GetRootNode() const { return xmlDoc_.documentElement(); }

void TQvXMLDoc::SetAsString(std::string_view text) { (void)LoadFromString(text); }

void TQvXMLDoc::DocumentLoaded() {}

void TQvXMLDoc::EnsureRootNode() {
  // An existing root is kept even if its name differs from rootTag_, so callers cannot assume that
  // the two match.
  if (!xmlDoc_.documentElement()) xmlDoc_.documentNode().appendElement(rootTag_);
}

bool TQvXMLDoc::LoadFromFile(const std::string& fileName) {
  std::error_code error;
  // The overload with an error code reports trouble through its result instead of raising, which
  // matters because this test runs outside the try block of RunLoad.
  if (!std::filesystem::exists(fileName, error)) {
    errorMessage_.clear();
    Reset();
    return true;
  }
  return RunLoad([&] { return xmlDoc_.load(fileName); });
}

bool TQvXMLDoc::LoadFromRegistry(xml::TRootKey rootKey, std::string_view key, std::string_view valueName) {
  return RunLoad([&] { return xml::DocumentFromRegistry(xmlDoc_, rootKey, key, valueName); });
}

bool TQvXMLDoc::LoadFromStream(rtl::TStream& stream) {
  return RunLoad([&] { return xmlDoc_.load(stream); });
}

bool TQvXMLDoc::LoadFromBytes(std::string_view bytes) {
  return RunLoad([&] { return xmlDoc_.loadBytes(bytes); });
}

bool TQvXMLDoc::LoadFromString(std::string_view text) {
  return RunLoad([&] { return xml::DocumentFromText(xmlDoc_, text); });
}

bool TQvXMLDoc::LoadAppended(std::string_view before, std::string_view after) {
  // A refusal returns before errorMessage_ is touched, so the message of an earlier operation
  // remains and the caller can fall back to a full load.
  if (!AppendWritten(before, after)) return false;
  errorMessage_.clear();
  // The hook has to run although the document was extended in place, because objects built over
  // it, such as a list of items, must pick up the added elements.
  DocumentLoaded();
  return true;
}

// The order matters: the hook may build on the root, so the root is put back before it is called.
void TQvXMLDoc::Reset() {
  xmlDoc_.clear();
  EnsureRootNode();
  DocumentLoaded();
}

bool TQvXMLDoc::SaveToFile(const std::string& fileName, xml::TOutputFormat format) {
  return RunSave([&](const xml::Document& document) {
    // The lambda returns true once save comes back, so a failure shows up as false only if save
    // raises.
    document.save(fileName, format);
    return true;
  });
}

bool TQvXMLDoc::SaveToRegistry(xml::TRootKey rootKey, std::string_view key, std::string_view valueName,
                               xml::TOutputFormat /*format*/) {
  return RunSave(
      [&](const xml::Document& document) { return xml::DocumentToRegistry(document, rootKey, key, valueName); });
}

bool TQvXMLDoc::SaveToStream(rtl::TStream& stream, xml::TOutputFormat format) {
  return RunSave([&](const xml::Document& document) {
    document.save(stream, format);
    return true;
  });
}

bool TQvXMLDoc::SaveToString(std::string& text, xml::TOutputFormat format) {
  return RunSave([&](const xml::Document& document) {
    text = xml::DocumentToText(document, format);
    return true;
  });
}

}  // namespace qv

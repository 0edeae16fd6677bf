// TQvXMLDoc owns one XML document with a fixed root tag and loads and saves it from
// files, registry values, streams and text. Loads and saves never raise: they return
// false and leave the reason in ErrorMessage. A failed load keeps the previous content.
//
// Marker attributes on the root (read as "1"): ContainsPrivateNodes keeps elements
// marked Private="1" out of AsString and of saves; ContainsVolatileNodes (or
// ContainsPrivateNodes) keeps elements marked Volatile="1" or Private="1" out of saves,
// and saves then drop every attribute of the root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/xml/XmlDom.h"
#include "platform/xml/XmlRegistry.h"
#include "qvsharedevents/Streams.h"

namespace qv {

class TQvXMLDoc {
public:
  // Stores RootTag and starts from the root element alone. DocumentLoaded is not called
  // from here (no override could run yet): subclasses whose hook matters call it at the
  // end of their own constructor.
  explicit TQvXMLDoc(std::string rootTag);
  // Same root tag and the source's whole text, unfiltered; a copy of a plain document
  // (document lists do not offer it).
  explicit TQvXMLDoc(const TQvXMLDoc& source);
  TQvXMLDoc& operator=(const TQvXMLDoc&) = delete;
  virtual ~TQvXMLDoc();

  // XMLDoc itself, or a filtered copy placed in `filtered` (see the markers above).
  virtual const xml::Document& GetPersistentDocument(std::optional<xml::Document>& filtered) const;
  virtual std::string GetAsString() const;
  virtual xml::Node GetRootNode() const;
  // LoadFromString with the result dropped; ErrorMessage tells.
  virtual void SetAsString(std::string_view text);
  // Runs after every successful load and every Reset.
  virtual void DocumentLoaded();
  // Appends a RootTag element when the document has no root; another root stays.
  virtual void EnsureRootNode();
  // A missing file is no error: the document is Reset and the load succeeds.
  [[nodiscard]] virtual bool LoadFromFile(const std::string& fileName);
  [[nodiscard]] virtual bool LoadFromRegistry(xml::TRootKey rootKey, std::string_view key, std::string_view valueName);
  // Reads from the stream's position to its end: UTF-8, or UTF-16 with byte-order mark.
  [[nodiscard]] virtual bool LoadFromStream(rtl::TStream& stream);
  // The bytes as LoadFromStream reads them from a stream that holds them.
  [[nodiscard]] bool LoadFromBytes(std::string_view bytes);
  [[nodiscard]] virtual bool LoadFromString(std::string_view text);
  // For a document whose raw text is `before`: loads `after` by parsing only what it adds,
  // when it is `before` with elements written in that the document can take as they are
  // (see AppendWritten). False, with the document unchanged, otherwise.
  bool LoadAppended(std::string_view before, std::string_view after);
  virtual void Reset();
  [[nodiscard]] virtual bool SaveToFile(const std::string& fileName, xml::TOutputFormat format);
  // Registry values are always written with output format 0.
  [[nodiscard]] virtual bool SaveToRegistry(xml::TRootKey rootKey, std::string_view key, std::string_view valueName,
                                            xml::TOutputFormat format);
  // Empties the stream, then writes UTF-8 without byte-order mark or added declaration.
  [[nodiscard]] virtual bool SaveToStream(rtl::TStream& stream, xml::TOutputFormat format);
  [[nodiscard]] virtual bool SaveToString(std::string& text, xml::TOutputFormat format);

  std::string AsString() const { return GetAsString(); }
  xml::Node RootNode() const { return GetRootNode(); }
  const std::string& ErrorMessage() const { return errorMessage_; }
  const std::string& RootTag() const { return rootTag_; }
  xml::Document& XMLDoc() { return xmlDoc_; }
  const xml::Document& XMLDoc() const { return xmlDoc_; }

protected:
  // Where a document knows how its text grows (a list's items written in at its end), it
  // takes the added elements here; none does by default.
  virtual bool AppendWritten(std::string_view /*before*/, std::string_view /*after*/) { return false; }

private:
  template <typename LoadFn>
  [[nodiscard]] bool RunLoad(LoadFn load);
  template <typename SaveFn>
  [[nodiscard]] bool RunSave(SaveFn save);

  std::string errorMessage_;
  std::string rootTag_;
  xml::Document xmlDoc_;
};

}  // namespace qv

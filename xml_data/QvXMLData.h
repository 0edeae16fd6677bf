// TQvXMLData maps one object onto one XML element: property i is the child element
// tagged ChildTags()[i], whose text is the value in its stored text form. The object
// never owns the XML (only a standalone object owns the document it lives in).
//
// Subclasses declare their properties in their element constructor, T(xml::Node), by
// calling InitChildNodes, preferably with one TQvXMLChildNodes kept by the class (a
// function-local static), since lists create an object per item element. Every other way of creating an object
// (standalone, from text, below a parent, by a list) goes through a TQvXMLDataClass, which is that constructor, so a
// subclass's tags are set whichever way it is created.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/XmlDom.h"
#include "qvsharedevents/SysUtils.h"
#include "xml_data/QvXMLDefault.h"

namespace qv {

class TQvXMLData;
class TQvXMLList;

// The tags and defaults of a record class. Immutable, so that all objects of a class can
// share one instead of copying the arrays per object; raises rtl::Exception when the
// lengths differ.
class TQvXMLChildNodes {
public:
  TQvXMLChildNodes(std::vector<std::string> childTags, std::vector<TQvXMLDefault> childDefaults);
  const std::vector<std::string> tags;
  const std::vector<TQvXMLDefault> defaults;
};

using TQvXMLChildNodesPtr = std::shared_ptr<const TQvXMLChildNodes>;

// A class reference: the element constructor of a TQvXMLData subclass.
using TQvXMLDataClass = std::unique_ptr<TQvXMLData> (*)(xml::Node node);

template <std::derived_from<TQvXMLData> T>
std::unique_ptr<TQvXMLData> ConstructXMLData(xml::Node node) {
  return std::make_unique<T>(node);
}

template <std::derived_from<TQvXMLData> T>
inline constexpr TQvXMLDataClass XMLDataClass = &ConstructXMLData<T>;

class TQvXMLData {
public:
  // The element constructor; raises rtl::EAssertionFailed without an element.
  explicit TQvXMLData(xml::Node node);
  TQvXMLData(const TQvXMLData&) = delete;
  TQvXMLData& operator=(const TQvXMLData&) = delete;
  virtual ~TQvXMLData();

  // A new document of its own whose root "_" the object maps onto.
  static std::unique_ptr<TQvXMLData> CreateStandalone(TQvXMLDataClass itemClass);
  // CreateStandalone, then SetAsString(text).
  static std::unique_ptr<TQvXMLData> CreateFromString(TQvXMLDataClass itemClass, std::string_view text);
  // On FindOrAddChild(parent, tag).
  static std::unique_ptr<TQvXMLData> Create(TQvXMLDataClass itemClass, xml::Node parent, std::string_view tag);

  template <std::derived_from<TQvXMLData> T>
  static std::unique_ptr<T> CreateStandalone() {
    return Downcast<T>(CreateStandalone(XMLDataClass<T>));
  }
  template <std::derived_from<TQvXMLData> T>
  static std::unique_ptr<T> CreateFromString(std::string_view text) {
    return Downcast<T>(CreateFromString(XMLDataClass<T>, text));
  }
  template <std::derived_from<TQvXMLData> T>
  static std::unique_ptr<T> Create(xml::Node parent, std::string_view tag) {
    return Downcast<T>(Create(XMLDataClass<T>, parent, tag));
  }

  virtual void FilterPrivateVolatileNodes(xml::Node node, bool& accept);
  virtual void FilterPrivateNodes(xml::Node node, bool& accept);
  // The XML of the element's content without the element's own tag; Private elements
  // are left out when the root says ContainsPrivateNodes="1". A non-standalone object
  // needs its OwnerList.
  virtual std::string GetAsString();
  virtual std::string GetNodeText();
  virtual std::string GetChildString(int32_t index);
  virtual bool GetChildBool(int32_t index);
  virtual uint32_t GetChildCardinal(int32_t index);
  virtual rtl::TDateTime GetChildDate(int32_t index);
  virtual rtl::TDateTime GetChildDateTime(int32_t index);
  virtual uint32_t GetChildDWORD(int32_t index);
  virtual int32_t GetChildInt(int32_t index);
  virtual int64_t GetChildInt64(int32_t index);
  virtual double GetChildReal(int32_t index);
  virtual rtl::TDateTime GetChildTime(int32_t index);
  // Replaces both arrays by copies; raises rtl::Exception when their lengths differ.
  virtual void InitChildNodes(const std::vector<std::string>& tags, const std::vector<TQvXMLDefault>& defaults);
  void InitChildNodes(TQvXMLChildNodesPtr childNodes);
  // Loads the object from its text form; false (and nothing changed) when the text is
  // not well-formed. A standalone object then maps onto a new root element, so a
  // subclass that keeps objects bound below its element rebinds them in an override.
  virtual bool SetAsString(std::string_view text);
  virtual void SetNodeText(std::string_view text);
  virtual void SetChildString(int32_t index, std::string_view value);
  virtual void SetChildBool(int32_t index, bool value);
  virtual void SetChildCardinal(int32_t index, uint32_t value);
  virtual void SetChildDate(int32_t index, rtl::TDateTime value);
  virtual void SetChildDateTime(int32_t index, rtl::TDateTime value);
  // Raises rtl::ERangeError above 2147483647, writing nothing.
  virtual void SetChildDWORD(int32_t index, uint32_t value);
  virtual void SetChildInt(int32_t index, int32_t value);
  virtual void SetChildInt64(int32_t index, int64_t value);
  virtual void SetChildReal(int32_t index, double value);
  virtual void SetChildTime(int32_t index, rtl::TDateTime value);

  // Deep CopyElement of source's element into this one, unfiltered.
  void CopyFrom(const TQvXMLData& source);

  std::string AsString() { return GetAsString(); }
  std::string NodeText() { return GetNodeText(); }
  xml::Node Node() const { return node_; }
  TQvXMLList* OwnerList() const { return ownerList_; }
  void SetOwnerList(TQvXMLList* list) { ownerList_ = list; }
  bool IsStandalone() const { return standalone_ != nullptr; }
  const std::vector<std::string>& ChildTags() const { return childNodes_->tags; }
  const std::vector<TQvXMLDefault>& ChildDefaults() const { return childNodes_->defaults; }

private:
  template <typename T>
  static std::unique_ptr<T> Downcast(std::unique_ptr<TQvXMLData> object) {
    return std::unique_ptr<T>(static_cast<T*>(object.release()));
  }
  // Raise rtl::ERangeError outside ChildTags.
  size_t Index(int32_t index) const;
  const std::string& Tag(int32_t index) const;
  const TQvXMLDefault& Default(int32_t index) const;
  TQvXMLList& RequireOwnerList(const char* message) const;

  std::unique_ptr<xml::Document> standalone_;
  TQvXMLList* ownerList_ = nullptr;
  xml::Node node_;
  TQvXMLChildNodesPtr childNodes_;
};

}  // namespace qv

// TQvXMLList: one TQvXMLData object per item element below a list element. The objects
// are owned by the list; the elements stay in the document when objects are freed, and
// only Delete removes XML. An item's object is made when it is first asked for: a list
// read from a shared block is built anew after every change by another process, and
// most of its items are never looked at before the next one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/XmlDom.h"
#include "xml_data/QvXMLData.h"

namespace qv {

class TQvXMLList {
public:
  // Binds to parent's child listTag (appended when missing) and builds one item per
  // direct child tagged itemTag, in document order.
  TQvXMLList(xml::Node parent, std::string_view listTag, std::string_view itemTag, TQvXMLDataClass itemClass);
  TQvXMLList(const TQvXMLList&) = delete;
  TQvXMLList& operator=(const TQvXMLList&) = delete;
  virtual ~TQvXMLList();

  // Appends a new item element and returns its object, which reads its defaults.
  virtual TQvXMLData* Add();
  // Frees the objects; the XML stays.
  virtual void Clear();
  virtual int32_t Count() const;
  // Removes the item's element and frees the object; raises rtl::EAssertionFailed for
  // an object that is not in the list.
  virtual void Delete(TQvXMLData* item);

  // Raises rtl::EListError outside 0..Count()-1.
  TQvXMLData* Items(int32_t index) const;
  // The item's element without making its object, for walks that only read; raises like
  // Items.
  xml::Node ItemNode(int32_t index) const;
  int32_t IndexOf(const TQvXMLData* item) const;

  TQvXMLDataClass ItemClass() const { return itemClass_; }
  const std::string& ItemTag() const { return itemTag_; }
  xml::Node ListNode() const { return listNode_; }

private:
  struct TItem {
    xml::Node element;
    std::unique_ptr<TQvXMLData> object;  // null until first asked for
  };

  TItem& Item(int32_t index) const;
  TQvXMLData* ObjectOf(TItem& item) const;

  TQvXMLDataClass itemClass_;
  std::string itemTag_;
  mutable std::vector<TItem> items_;
  xml::Node listNode_;
};

}  // namespace qv

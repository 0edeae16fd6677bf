#include "xml_data/QvXMLList.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlNodeOps.h"
#include "xml_data/QvXMLMessages.h"

namespace qv {

TQvXMLList::TQvXMLList(xml::Node parent, std::string_view listTag, std::string_view itemTag,
                       TQvXMLDataClass itemClass)
    : itemClass_(itemClass), itemTag_(itemTag) {
  if (!parent) throw rtl::EAssertionFailed(SQvXMLListParentNotAssigned);
  listNode_ = xml::FindOrAddChild(parent, listTag);
  for (xml::Node child : listNode_.childNodes())
    if (child.hasName(itemTag_)) Adopt(child);
}

TQvXMLList::~TQvXMLList() = default;

TQvXMLData* TQvXMLList::Adopt(xml::Node element) {
  std::unique_ptr<TQvXMLData> item = itemClass_(element);
  item->SetOwnerList(this);
  items_.push_back(std::move(item));
  return items_.back().get();
}

TQvXMLData* TQvXMLList::Add() {
  if (!listNode_) throw rtl::EAssertionFailed(SQvXMLListNodeNotAssigned);
  xml::Node element = listNode_.appendElement(itemTag_);
  if (!element) throw rtl::EAssertionFailed(SQvXMLListChildNotAssigned);
  return Adopt(element);
}

void TQvXMLList::Clear() { items_.clear(); }

int32_t TQvXMLList::Count() const { return static_cast<int32_t>(items_.size()); }

void TQvXMLList::Delete(TQvXMLData* item) {
  const int32_t index = IndexOf(item);
  if (index < 0) throw rtl::EAssertionFailed(SQvXMLListDeleteNotFound);
  listNode_.removeChild(item->Node());
  items_.erase(items_.begin() + index);
}

TQvXMLData* TQvXMLList::Items(int32_t index) const {
  if (index < 0 || index >= Count())
    throw rtl::EListError(rtl::Format("List index out of bounds (%d)", index));
  return items_[static_cast<size_t>(index)].get();
}

int32_t TQvXMLList::IndexOf(const TQvXMLData* item) const {
  const auto found = std::find_if(items_.begin(), items_.end(),
                                  [item](const auto& owned) { return owned.get() == item; });
  return found == items_.end() ? -1 : static_cast<int32_t>(found - items_.begin());
}

}  // namespace qv

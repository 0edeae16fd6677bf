/*
 * Keeps a vector of element and object pairs that stands for the matching children of one list
 * node. The constructor collects bare elements; lookups by index pass the bounds check in Item,
 * and ObjectOf then fills in the object on first use. Add and Delete change the document and the
 * vector together, so indexes keep following document order.
 */
#include "xml_data/QvXMLList.h"

#include <algorithm>

#include "platform/xml/XmlNodeOps.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/SysUtils.h"
#include "xml_data/QvXMLMessages.h"

namespace qv {

TQvXMLList::TQvXMLList(xml::Node parent, std::string_view listTag, std::string_view itemTag, TQvXMLDataClass itemClass)
    : itemClass_(itemClass), itemTag_(itemTag) {
  if (!parent) throw rtl::EAssertionFailed(SQvXMLListParentNotAssigned);
  listNode_ = xml::FindOrAddChild(parent, listTag);
  // Children with other tags take no index: with Item, Other, Item below the list node, the second
  // Item is index 1.
  for (xml::Node child : listNode_.childNodes())
    if (child.hasName(itemTag_)) items_.push_back({child, nullptr});
}

TQvXMLList::~TQvXMLList() = default;

// Returned pointers survive growth of items_, because only the unique_ptr moves; a TItem reference
// does not.
TQvXMLData* TQvXMLList::ObjectOf(TItem& item) const {
  if (!item.object) {
    item.object = itemClass_(item.element);
    // The list owns its objects whichever call made them.
    item.object->SetOwnerList(const_cast<TQvXMLList*>(this));
  }
  return item.object.get();
}

TQvXMLData* TQvXMLList::Add() {
  if (!listNode_) throw rtl::EAssertionFailed(SQvXMLListNodeNotAssigned);
  xml::Node element = listNode_.appendElement(itemTag_);
  if (!element) throw rtl::EAssertionFailed(SQvXMLListChildNotAssigned);
  return ObjectOf(items_.emplace_back(TItem{element, nullptr}));
}

// Count drops to 0 here, and a later Add starts again at index 0 although earlier elements still
// precede its own.
void TQvXMLList::Clear() { items_.clear(); }

int32_t TQvXMLList::Count() const { return static_cast<int32_t>(items_.size()); }

void TQvXMLList::Delete(TQvXMLData* item) {
  const int32_t index = IndexOf(item);
  if (index < 0) throw rtl::EAssertionFailed(SQvXMLListDeleteNotFound);
  // Must precede the erase, which frees item and would leave Node() called on a dead object.
  listNode_.removeChild(item->Node());
  items_.erase(items_.begin() + index);
}

TQvXMLList::TItem& TQvXMLList::Item(int32_t index) const {
  if (index < 0 || index >= Count()) throw rtl::EListError(rtl::Format("List index out of bounds (%d)", index));
  return items_[static_cast<size_t>(index)];
}

TQvXMLData* TQvXMLList::Items(int32_t index) const { return ObjectOf(Item(index)); }

xml::Node TQvXMLList::ItemNode(int32_t index) const { return Item(index).element; }

int32_t TQvXMLList::IndexOf(const TQvXMLData* item) const {
  if (!item) return -1;  // items not asked for yet have no object either
  const auto found =
      std::find_if(items_.begin(), items_.end(), [item](const TItem& owned) { return owned.object.get() == item; });
  return found == items_.end() ? -1 : static_cast<int32_t>(found - items_.begin());
}

}  // namespace qv

/*
 * Keeps one TQvXMLList over the list element of the root and forwards item operations to it.
 * DocumentLoaded replaces that list, which frees the old item objects. AppendWritten extends the
 * document in place and leaves the kept item count for the DocumentLoaded call that follows.
 */
#include "xml_data/QvXMLDocList.h"

#include <utility>

namespace qv {

TQvXMLDocList::TQvXMLDocList(std::string rootTag, std::string listTag, std::string itemTag, TQvXMLDataClass itemClass)
    : TQvXMLDoc(std::move(rootTag)), itemClass_(itemClass), itemTag_(std::move(itemTag)), listTag_(std::move(listTag)) {
  // The base constructor cannot reach this override, and list_ is null until it has run, so Add or
  // Count would have nothing to work on.
  DocumentLoaded();
}

TQvXMLDocList::~TQvXMLDocList() = default;

void TQvXMLDocList::DocumentLoaded() {
  // Taking the count also zeroes it, so a later full load or Reset reports 0 kept items.
  itemsKept_ = std::exchange(itemsBeforeAppend_, 0);
  list_ = std::make_unique<TQvXMLList>(GetRootNode(), listTag_, itemTag_, itemClass_);
}

bool TQvXMLDocList::AppendWritten(std::string_view before, std::string_view after) {
  const xml::Node root = GetRootNode();
  xml::Node list = ListNode();
  // A root with markers is written filtered, so its text is not the document's own.
  if (!root || !root.attributes().empty() || root.parentNode().lastChild() != root || root.lastChild() != list)
    return false;
  const std::string tail = "</" + listTag_ + "></" + std::string(root.nodeName()) + ">";
  if (after.size() <= before.size() || !before.ends_with(tail) || !after.ends_with(tail)) return false;
  // With a before of 40 characters, a tail of 15 and an after of 52, at is 25 and the 12
  // characters from there are the added elements.
  const size_t at = before.size() - tail.size();
  if (after.substr(0, at) != before.substr(0, at)) return false;
  const int32_t itemsBefore = Count();
  if (!list.appendWrittenElements(after.substr(at, after.size() - before.size()), itemTag_)) return false;
  // Stored only once the append has succeeded, so a refused one leaves no count behind for the
  // next load.
  itemsBeforeAppend_ = itemsBefore;
  return true;
}

xml::Node TQvXMLDocList::GetListNode() const { return list_->ListNode(); }

TQvXMLData* TQvXMLDocList::Add() { return list_->Add(); }

void TQvXMLDocList::Clear() { list_->Clear(); }

int32_t TQvXMLDocList::Count() const { return list_->Count(); }

void TQvXMLDocList::Delete(TQvXMLData* item) { list_->Delete(item); }

}  // namespace qv

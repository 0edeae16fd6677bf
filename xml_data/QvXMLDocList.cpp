#include "xml_data/QvXMLDocList.h"

namespace qv {

TQvXMLDocList::TQvXMLDocList(std::string rootTag, std::string listTag, std::string itemTag, TQvXMLDataClass itemClass)
    : TQvXMLDoc(std::move(rootTag)), itemClass_(itemClass), itemTag_(std::move(itemTag)), listTag_(std::move(listTag)) {
  DocumentLoaded();
}

TQvXMLDocList::~TQvXMLDocList() = default;

void TQvXMLDocList::DocumentLoaded() {
  list_ = std::make_unique<TQvXMLList>(GetRootNode(), listTag_, itemTag_, itemClass_);
}

xml::Node TQvXMLDocList::GetListNode() const { return list_->ListNode(); }

TQvXMLData* TQvXMLDocList::Add() { return list_->Add(); }

void TQvXMLDocList::Clear() { list_->Clear(); }

int32_t TQvXMLDocList::Count() const { return list_->Count(); }

void TQvXMLDocList::Delete(TQvXMLData* item) { list_->Delete(item); }

}  // namespace qv

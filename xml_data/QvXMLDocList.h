// TQvXMLDocList: a TQvXMLDoc whose root holds one list element of items, the shape of
// every registry table. The list is rebuilt after every successful load and Reset, so
// item objects taken before one must not be used after it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "xml_data/QvXMLData.h"
#include "xml_data/QvXMLDoc.h"
#include "xml_data/QvXMLList.h"

namespace qv {

class TQvXMLDocList : public TQvXMLDoc {
public:
  // The document starts as the root with an empty list element.
  TQvXMLDocList(std::string rootTag, std::string listTag, std::string itemTag, TQvXMLDataClass itemClass);
  TQvXMLDocList(const TQvXMLDocList&) = delete;
  ~TQvXMLDocList() override;

  // Frees the list and builds it again over the current document.
  void DocumentLoaded() override;
  virtual xml::Node GetListNode() const;
  // The items the last load kept as they were, before those it appended: 0 after a load
  // of the whole text or a Reset.
  int32_t ItemsKeptByLastLoad() const { return itemsKept_; }
  virtual TQvXMLData* Add();
  virtual void Clear();
  virtual int32_t Count() const;
  virtual void Delete(TQvXMLData* item);

  TQvXMLData* Items(int32_t index) const { return list_->Items(index); }
  TQvXMLList& List() const { return *list_; }
  xml::Node ListNode() const { return GetListNode(); }
  TQvXMLDataClass ItemClass() const { return itemClass_; }
  const std::string& ItemTag() const { return itemTag_; }
  const std::string& ListTag() const { return listTag_; }

protected:
  // Items written in at the end of the list: `after` is `before` with them before the
  // list's and the root's end tags, where the list is the root's last child.
  bool AppendWritten(std::string_view before, std::string_view after) override;

private:
  TQvXMLDataClass itemClass_;
  std::string itemTag_;
  std::unique_ptr<TQvXMLList> list_;
  std::string listTag_;
  int32_t itemsKept_ = 0;
  int32_t itemsBeforeAppend_ = 0;  // from AppendWritten to the DocumentLoaded that follows
};

// Typed access for a list document of records of class T.
template <std::derived_from<TQvXMLData> T>
class TQvXMLDocListOf : public TQvXMLDocList {
public:
  TQvXMLDocListOf(std::string rootTag, std::string listTag, std::string itemTag)
      : TQvXMLDocList(std::move(rootTag), std::move(listTag), std::move(itemTag), XMLDataClass<T>) {}

  T* Add() override { return static_cast<T*>(TQvXMLDocList::Add()); }
  T* Items(int32_t index) const { return static_cast<T*>(TQvXMLDocList::Items(index)); }
};

}  // namespace qv

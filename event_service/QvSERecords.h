// The registry records: one class per kind of element in the five registry documents.
// Field i of a record is the child element tagged ChildTags()[i]; a field never written
// has no child and reads as its default; a write appends the child when it is missing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "qvsharedevents/QvSEHandles.h"
#include "xml_data/QvXMLData.h"
#include "xml_data/QvXMLList.h"

namespace qv {

class TQvSEXMLData : public TQvXMLData {
public:
  using TQvXMLData::TQvXMLData;

  // The low 32 bits of the field's decimal 64-bit value.
  virtual TQvSEHandle GetHandle(int32_t index);
  // The unsigned value in decimal.
  virtual void SetHandle(int32_t index, TQvSEHandle value);
};

// A named counter of the counters document.
class TQvSECounter : public TQvSEXMLData {
public:
  explicit TQvSECounter(xml::Node node);

  std::string Name() { return GetChildString(0); }
  void SetName(std::string_view value) { SetChildString(0, value); }
  uint32_t Value() { return GetChildCardinal(1); }
  void SetValue(uint32_t value) { SetChildCardinal(1, value); }
};

class TQvSESubject : public TQvSEXMLData {
public:
  explicit TQvSESubject(xml::Node node);

  // Handle() of the subject's element, without an object for it.
  static TQvSEHandle HandleOf(xml::Node subjectNode);
  using TQvSEXMLData::GetHandle;
  using TQvSEXMLData::SetHandle;
  TQvSEHandle Handle() { return GetHandle(0); }
  void SetHandle(TQvSEHandle value) { SetHandle(0, value); }
  std::string Name() { return GetChildString(1); }
  void SetName(std::string_view value) { SetChildString(1, value); }
  // The registering manager's token; the subject lives while some process holds it.
  std::string Token() { return GetChildString(2); }
  void SetToken(std::string_view value) { SetChildString(2, value); }
  uint32_t CommID() { return GetChildDWORD(3); }
  void SetCommID(uint32_t value) { SetChildDWORD(3, value); }
  // Bits of the internal notifications the subject wants.
  int32_t Interest() { return GetChildInt(4); }
  void SetInterest(int32_t value) { SetChildInt(4, value); }
  bool IsProducer() { return GetChildBool(5); }
  void SetIsProducer(bool value) { SetChildBool(5, value); }
};

class TQvSEEvent : public TQvSEXMLData {
public:
  explicit TQvSEEvent(xml::Node node);

  using TQvSEXMLData::GetHandle;
  using TQvSEXMLData::SetHandle;
  TQvSEHandle Handle() { return GetHandle(0); }
  void SetHandle(TQvSEHandle value) { SetHandle(0, value); }
  std::string Name() { return GetChildString(1); }
  void SetName(std::string_view value) { SetChildString(1, value); }
};

// A subject publishes (IsProducer) or monitors an event.
class TQvSESEMapping : public TQvSEXMLData {
public:
  explicit TQvSESEMapping(xml::Node node);

  TQvSEHandle SubjectHandle() { return GetHandle(0); }
  void SetSubjectHandle(TQvSEHandle value) { SetHandle(0, value); }
  TQvSEHandle EventHandle() { return GetHandle(1); }
  void SetEventHandle(TQvSEHandle value) { SetHandle(1, value); }
  bool IsProducer() { return GetChildBool(2); }
  void SetIsProducer(bool value) { SetChildBool(2, value); }
};

// A subject that has still to take a queue entry: the element's text is its handle.
class TQvSEEventQueueEntryListener : public TQvSEXMLData {
public:
  explicit TQvSEEventQueueEntryListener(xml::Node node);

  // Raises rtl::EConvertError when the text is no number.
  TQvSEHandle Handle();
  // The same without raising: false when the text is no number.
  bool TryGetHandle(TQvSEHandle& handle);
  // TryGetHandle of a listener element, for walks that make no objects.
  static bool TryReadHandle(xml::Node listener, TQvSEHandle& handle);
  using TQvSEXMLData::SetHandle;
  void SetHandle(TQvSEHandle value);
};

class TQvSEEventQueueEntryListeners : public TQvXMLList {
public:
  // The list element "Ls" below the entry's element, items "L".
  explicit TQvSEEventQueueEntryListeners(xml::Node entryNode);

  TQvSEEventQueueEntryListener* Add();
  TQvSEEventQueueEntryListener* Items(int32_t index) const;
  // Index of the first listener with the handle, or -1. Listeners whose text is no
  // number are passed over: they name nobody.
  int32_t IndexOfHandle(TQvSEHandle handle) const;

  // For walks over an entry's element that make no objects: the list element that the
  // list binds to (added when missing, as the list adds it), and which of its children
  // are items.
  static xml::Node ListElementOf(xml::Node entryNode);
  static bool IsItem(xml::Node node);
  // Whether the entry's element lists the handle, as IndexOfHandle of its list would find.
  static bool ListsHandle(xml::Node entryNode, TQvSEHandle handle);
};

// An event or internal message on its way, with the subjects that have still to take it.
class TQvSEEventQueueEntry : public TQvSEXMLData {
public:
  // Gives the entry its "Ls" element at once, so that it is the first child of an entry
  // written anew.
  explicit TQvSEEventQueueEntry(xml::Node node);
  ~TQvSEEventQueueEntry() override;

  using TQvSEXMLData::GetHandle;
  using TQvSEXMLData::SetHandle;
  TQvSEHandle Handle() { return GetHandle(0); }
  void SetHandle(TQvSEHandle value) { SetHandle(0, value); }
  // Handle of an entry element, for walks that make no objects.
  static TQvSEHandle HandleOf(xml::Node entryNode);
  // 0 for an internal message.
  TQvSEHandle EventHandle() { return GetHandle(1); }
  void SetEventHandle(TQvSEHandle value) { SetHandle(1, value); }
  TQvSEHandle ProducerHandle() { return GetHandle(2); }
  void SetProducerHandle(TQvSEHandle value) { SetHandle(2, value); }
  // The payload, or the name of the block holding it when SharedMemory is not 0.
  std::string Data() { return GetChildString(3); }
  void SetData(std::string_view value) { SetChildString(3, value); }
  uint32_t DataSize() { return GetChildCardinal(4); }
  void SetDataSize(uint32_t value) { SetChildCardinal(4, value); }
  // Nonzero: the sender's own reference to the block it keeps open for this entry.
  uint32_t SharedMemory() { return GetChildCardinal(5); }
  void SetSharedMemory(uint32_t value) { SetChildCardinal(5, value); }
  // Made when first asked for: a search by handle meets many entries and reads no listeners.
  TQvSEEventQueueEntryListeners& Listeners() const;

private:
  mutable std::unique_ptr<TQvSEEventQueueEntryListeners> listeners_;
};

}  // namespace qv

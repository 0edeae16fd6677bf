#include "event_service/QvSERecords.h"

#include "platform/rtl/SysUtils.h"

namespace qv {

TQvSEHandle TQvSEXMLData::GetHandle(int32_t index) { return GetChildCardinal(index); }

void TQvSEXMLData::SetHandle(int32_t index, TQvSEHandle value) { SetChildCardinal(index, value); }

TQvSECounter::TQvSECounter(xml::Node node) : TQvSEXMLData(node) {
  InitChildNodes({"Name", "Value"}, {"", uint32_t{0}});
}

TQvSESubject::TQvSESubject(xml::Node node) : TQvSEXMLData(node) {
  InitChildNodes({"Handle", "Name", "Token", "CommID", "Interest", "IsProducer"},
                 {uint32_t{0}, "", "", uint32_t{0}, int32_t{0}, false});
}

TQvSEEvent::TQvSEEvent(xml::Node node) : TQvSEXMLData(node) {
  InitChildNodes({"Handle", "Name"}, {uint32_t{0}, ""});
}

TQvSESEMapping::TQvSESEMapping(xml::Node node) : TQvSEXMLData(node) {
  InitChildNodes({"SubjectHandle", "EventHandle", "IsProducer"}, {uint32_t{0}, uint32_t{0}, false});
}

TQvSEEventQueueEntryListener::TQvSEEventQueueEntryListener(xml::Node node) : TQvSEXMLData(node) {
  InitChildNodes({}, {});
}

TQvSEHandle TQvSEEventQueueEntryListener::Handle() {
  return static_cast<TQvSEHandle>(rtl::StrToInt(GetNodeText()));
}

// Written as the signed number that Handle reads back.
void TQvSEEventQueueEntryListener::SetHandle(TQvSEHandle value) {
  SetNodeText(rtl::IntToStr(static_cast<int32_t>(value)));
}

TQvSEEventQueueEntryListeners::TQvSEEventQueueEntryListeners(xml::Node entryNode)
    : TQvXMLList(entryNode, "Ls", "L", XMLDataClass<TQvSEEventQueueEntryListener>) {}

TQvSEEventQueueEntryListener* TQvSEEventQueueEntryListeners::Add() {
  return static_cast<TQvSEEventQueueEntryListener*>(TQvXMLList::Add());
}

TQvSEEventQueueEntryListener* TQvSEEventQueueEntryListeners::Items(int32_t index) const {
  return static_cast<TQvSEEventQueueEntryListener*>(TQvXMLList::Items(index));
}

int32_t TQvSEEventQueueEntryListeners::IndexOfHandle(TQvSEHandle handle) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Handle() == handle) return i;
  return -1;
}

TQvSEEventQueueEntry::TQvSEEventQueueEntry(xml::Node node) : TQvSEXMLData(node) {
  InitChildNodes({"H", "EH", "PH", "D", "DS", "SM"},
                 {uint32_t{0}, uint32_t{0}, uint32_t{0}, "", uint32_t{0}, uint32_t{0}});
  listeners_ = std::make_unique<TQvSEEventQueueEntryListeners>(node);
}

TQvSEEventQueueEntry::~TQvSEEventQueueEntry() = default;

}  // namespace qv

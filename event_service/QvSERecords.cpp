/*
 * Gives the XML elements of the registry documents typed records. A record's constructor hands its
 * base class a table of child tags and defaults, and the accessors address a field by its position
 * in that table. Static functions beside the classes read handles and listeners straight from an
 * element, using the same tables, tags and parsing, so that both ways agree on what an element
 * says. A queue entry also holds a nested listener list, whose object is made on first use.
 */
#include "event_service/QvSERecords.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/xml/XmlNodeOps.h"
#include "qvsharedevents/SysUtils.h"
#include "xml_data/QvXMLValues.h"

namespace qv {

namespace {
constexpr std::string_view kListenersTag = "Ls";
constexpr std::string_view kListenerTag = "L";

// Every record of a class shares its tags and defaults: lists make one object per element.
TQvXMLChildNodesPtr ChildNodes(std::vector<std::string> tags, std::vector<TQvXMLDefault> defaults) {
  return std::make_shared<const TQvXMLChildNodes>(std::move(tags), std::move(defaults));
}

const TQvXMLChildNodesPtr& EntryChildNodes() {
  // A tag's position is its field index, and tags and defaults run in parallel: SharedMemory()
  // asks for 5 and gets SM with default 0. H has to stay first, since HandleOf reads position 0.
  static const TQvXMLChildNodesPtr kChildNodes = ChildNodes(
      {"H", "EH", "PH", "D", "DS", "SM"}, {uint32_t{0}, uint32_t{0}, uint32_t{0}, "", uint32_t{0}, uint32_t{0}});
  return kChildNodes;
}

const TQvXMLChildNodesPtr& SubjectChildNodes() {
  static const TQvXMLChildNodesPtr kChildNodes =
      ChildNodes({"Handle", "Name", "Token", "CommID", "Interest", "IsProducer"},
                 {uint32_t{0}, "", "", uint32_t{0}, int32_t{0}, false});
  return kChildNodes;
}

// As GetChildCardinal(0) reads field 0 of a record with these fields.
TQvSEHandle HandleField(xml::Node node, const TQvXMLChildNodes& fields) {
  // Parses 64 bits and keeps the low 32, so 4294967297 reads as 1. This serves only records whose
  // handle is their first tag.
  return static_cast<TQvSEHandle>(ReadChildInt64(node, fields.tags[0], fields.defaults[0].TextAsInt()));
}
}  // namespace

TQvSEHandle TQvSEXMLData::GetHandle(int32_t index) { return GetChildCardinal(index); }

void TQvSEXMLData::SetHandle(int32_t index, TQvSEHandle value) { SetChildCardinal(index, value); }

TQvSECounter::TQvSECounter(xml::Node node) : TQvSEXMLData(node) {
  static const TQvXMLChildNodesPtr kChildNodes = ChildNodes({"Name", "Value"}, {"", uint32_t{0}});
  InitChildNodes(kChildNodes);
}

TQvSESubject::TQvSESubject(xml::Node node) : TQvSEXMLData(node) { InitChildNodes(SubjectChildNodes()); }

TQvSEHandle TQvSESubject::HandleOf(xml::Node subjectNode) { return HandleField(subjectNode, *SubjectChildNodes()); }

TQvSEEvent::TQvSEEvent(xml::Node node) : TQvSEXMLData(node) {
  static const TQvXMLChildNodesPtr kChildNodes = ChildNodes({"Handle", "Name"}, {uint32_t{0}, ""});
  InitChildNodes(kChildNodes);
}

TQvSESEMapping::TQvSESEMapping(xml::Node node) : TQvSEXMLData(node) {
  static const TQvXMLChildNodesPtr kChildNodes =
      ChildNodes({"SubjectHandle", "EventHandle", "IsProducer"}, {uint32_t{0}, uint32_t{0}, false});
  InitChildNodes(kChildNodes);
}

TQvSEEventQueueEntryListener::TQvSEEventQueueEntryListener(xml::Node node) : TQvSEXMLData(node) {
  // The table is empty because a listener's value is the element's own text, not a child.
  static const TQvXMLChildNodesPtr kChildNodes = ChildNodes({}, {});
  InitChildNodes(kChildNodes);
}

TQvSEHandle TQvSEEventQueueEntryListener::Handle() { return static_cast<TQvSEHandle>(rtl::StrToInt(GetNodeText())); }

bool TQvSEEventQueueEntryListener::TryGetHandle(TQvSEHandle& handle) { return TryReadHandle(Node(), handle); }

bool TQvSEEventQueueEntryListener::TryReadHandle(xml::Node listener, TQvSEHandle& handle) {
  int32_t value = 0;
  std::string_view inPlace;
  if (!(listener.textInPlace(inPlace) ? rtl::TryStrToInt(inPlace, value) : rtl::TryStrToInt(listener.text(), value)))
    return false;
  // Reached only after a successful parse, so on false the caller's handle keeps its value. The
  // cast undoes the signed form: -1 becomes 4294967295.
  handle = static_cast<TQvSEHandle>(value);
  return true;
}

// Written as the signed number that Handle reads back.
void TQvSEEventQueueEntryListener::SetHandle(TQvSEHandle value) {
  // 4294967295 is stored here as -1, while a handle in a child field is written unsigned.
  SetNodeText(rtl::IntToStr(static_cast<int32_t>(value)));
}

TQvSEEventQueueEntryListeners::TQvSEEventQueueEntryListeners(xml::Node entryNode)
    : TQvXMLList(entryNode, kListenersTag, kListenerTag, XMLDataClass<TQvSEEventQueueEntryListener>) {}

xml::Node TQvSEEventQueueEntryListeners::ListElementOf(xml::Node entryNode) {
  // Adds an empty Ls when there is none, so even a search through ListsHandle can change the
  // document.
  return xml::FindOrAddChild(entryNode, kListenersTag);
}

bool TQvSEEventQueueEntryListeners::IsItem(xml::Node node) { return node.hasName(kListenerTag); }

TQvSEEventQueueEntryListener* TQvSEEventQueueEntryListeners::Add() {
  return static_cast<TQvSEEventQueueEntryListener*>(TQvXMLList::Add());
}

TQvSEEventQueueEntryListener* TQvSEEventQueueEntryListeners::Items(int32_t index) const {
  return static_cast<TQvSEEventQueueEntryListener*>(TQvXMLList::Items(index));
}

namespace {
bool IsListener(xml::Node node, TQvSEHandle handle) {
  TQvSEHandle listener = 0;
  // The order of the test matters: after a failed read listener is still 0, and comparing it
  // anyway would make unreadable text match a search for handle 0.
  return TQvSEEventQueueEntryListener::TryReadHandle(node, listener) && listener == handle;
}
}  // namespace

// Searches run on every pass over the queue and need no objects.
int32_t TQvSEEventQueueEntryListeners::IndexOfHandle(TQvSEHandle handle) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (IsListener(ItemNode(i), handle)) return i;
  return -1;
}

bool TQvSEEventQueueEntryListeners::ListsHandle(xml::Node entryNode, TQvSEHandle handle) {
  for (xml::Node node : ListElementOf(entryNode).childNodes())
    if (IsItem(node) && IsListener(node, handle)) return true;
  return false;
}

TQvSEEventQueueEntry::TQvSEEventQueueEntry(xml::Node node) : TQvSEXMLData(node) {
  InitChildNodes(EntryChildNodes());
  TQvSEEventQueueEntryListeners::ListElementOf(node);
}

TQvSEHandle TQvSEEventQueueEntry::HandleOf(xml::Node entryNode) { return HandleField(entryNode, *EntryChildNodes()); }

TQvSEEventQueueEntryListeners& TQvSEEventQueueEntry::Listeners() const {
  // Kept for the entry's lifetime: every call returns the same list, so a listener deleted through
  // one call is gone for the next.
  if (!listeners_) listeners_ = std::make_unique<TQvSEEventQueueEntryListeners>(Node());
  return *listeners_;
}

TQvSEEventQueueEntry::~TQvSEEventQueueEntry() = default;

}  // namespace qv

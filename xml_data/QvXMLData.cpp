#include "xml_data/QvXMLData.h"

#include <limits>

#include "platform/xml/XmlNodeOps.h"
#include "qvsharedevents/Exceptions.h"
#include "xml_data/QvXMLFilters.h"
#include "xml_data/QvXMLList.h"
#include "xml_data/QvXMLMessages.h"
#include "xml_data/QvXMLValues.h"

namespace qv {

namespace {

// The root's content as text: its children with output format 0, without its own tag.
std::string RootContentText(const xml::Document& document) {
  std::string text;
  for (xml::Node child : document.documentElement().childNodes()) text += child.xml(xml::ofRaw);
  return text;
}

// Gives an object a non-null, empty set until InitChildNodes runs, so an early property access
// fails the range check instead of dereferencing null.
const TQvXMLChildNodesPtr& NoChildNodes() {
  static const TQvXMLChildNodesPtr none =
      std::make_shared<TQvXMLChildNodes>(std::vector<std::string>{}, std::vector<TQvXMLDefault>{});
  return none;
}

}  // namespace

TQvXMLChildNodes::TQvXMLChildNodes(std::vector<std::string> childTags, std::vector<TQvXMLDefault> childDefaults)
    : tags(std::move(childTags)), defaults(std::move(childDefaults)) {
  // Tests the members, since the parameters have already been moved from. Index relies on equal
  // lengths to check both arrays at once.
  if (tags.size() != defaults.size()) throw rtl::Exception(SQvXMLDataSizeMismatch);
}

TQvXMLData::TQvXMLData(xml::Node node) : node_(node), childNodes_(NoChildNodes()) {
  if (!node_) throw rtl::EAssertionFailed(SQvXMLDataNodeNotAssigned);
}

TQvXMLData::~TQvXMLData() = default;

std::unique_ptr<TQvXMLData> TQvXMLData::CreateStandalone(TQvXMLDataClass itemClass) {
  auto document = std::make_unique<xml::Document>();
  std::unique_ptr<TQvXMLData> object = itemClass(xml::FindOrAddChild(document->documentNode(), "_"));
  // Handing over the pointer does not move the document itself, so the node taken above stays
  // valid. While the item's constructor runs, IsStandalone is still false.
  object->standalone_ = std::move(document);
  return object;
}

std::unique_ptr<TQvXMLData> TQvXMLData::CreateFromString(TQvXMLDataClass itemClass, std::string_view text) {
  std::unique_ptr<TQvXMLData> object = CreateStandalone(itemClass);
  // The result is not passed on: malformed text yields the object as CreateStandalone left it.
  object->SetAsString(text);
  return object;
}

std::unique_ptr<TQvXMLData> TQvXMLData::Create(TQvXMLDataClass itemClass, xml::Node parent, std::string_view tag) {
  return itemClass(xml::FindOrAddChild(parent, tag));
}

void TQvXMLData::FilterPrivateVolatileNodes(xml::Node node, bool& accept) { RefusePrivateOrVolatile(node, accept); }

void TQvXMLData::FilterPrivateNodes(xml::Node node, bool& accept) { RefusePrivate(node, accept); }

std::string TQvXMLData::GetAsString() {
  if (!standalone_) {
    TQvXMLList& list = RequireOwnerList(SQvXMLDataGetOwnerListNotSet);
    std::unique_ptr<TQvXMLData> copy = CreateStandalone(list.ItemClass());
    // The copy has its own document, so the call below takes the other branch and the recursion
    // ends after one step.
    copy->CopyFrom(*this);
    return copy->GetAsString();
  }
  // Without the marker no clone is needed. With it, the filter works on a clone, so the private
  // elements stay in this object.
  if (!HasMarker(standalone_->documentElement(), kContainsPrivateNodes)) return RootContentText(*standalone_);
  return RootContentText(
      xml::CloneFiltered(*standalone_, [this](xml::Node node, bool& accept) { FilterPrivateNodes(node, accept); }));
}

std::string TQvXMLData::GetNodeText() { return node_.text(); }

std::string TQvXMLData::GetChildString(int32_t index) {
  return ReadChildString(node_, Tag(index), Default(index).AsString());
}

bool TQvXMLData::GetChildBool(int32_t index) { return ReadChildBool(node_, Tag(index), Default(index).AsBool()); }

// Goes through 64 bits so that 4294967295 survives, which a signed 32-bit read could not hold.
uint32_t TQvXMLData::GetChildCardinal(int32_t index) { return static_cast<uint32_t>(GetChildInt64(index)); }

rtl::TDateTime TQvXMLData::GetChildDate(int32_t index) {
  return ReadChildDate(node_, Tag(index), Default(index).AsReal());
}

rtl::TDateTime TQvXMLData::GetChildDateTime(int32_t index) {
  return ReadChildDateTime(node_, Tag(index), Default(index).AsReal());
}

// Goes through a signed 32-bit read, so a stored -1 comes back as 4294967295, a value
// SetChildDWORD refuses to write.
uint32_t TQvXMLData::GetChildDWORD(int32_t index) { return static_cast<uint32_t>(GetChildInt(index)); }

int32_t TQvXMLData::GetChildInt(int32_t index) { return ReadChildInt(node_, Tag(index), Default(index).AsInt()); }

int64_t TQvXMLData::GetChildInt64(int32_t index) {
  return ReadChildInt64(node_, Tag(index), Default(index).TextAsInt());
}

double TQvXMLData::GetChildReal(int32_t index) { return ReadChildReal(node_, Tag(index), Default(index).AsReal()); }

rtl::TDateTime TQvXMLData::GetChildTime(int32_t index) {
  return ReadChildTime(node_, Tag(index), Default(index).AsReal());
}

void TQvXMLData::InitChildNodes(const std::vector<std::string>& tags, const std::vector<TQvXMLDefault>& defaults) {
  // The new set is built and checked before it replaces the old one, so a length mismatch leaves
  // the present arrays in use.
  InitChildNodes(std::make_shared<const TQvXMLChildNodes>(tags, defaults));
}

// The pointer must not be null, as every index check dereferences it.
void TQvXMLData::InitChildNodes(TQvXMLChildNodesPtr childNodes) { childNodes_ = std::move(childNodes); }

bool TQvXMLData::SetAsString(std::string_view text) {
  if (!standalone_) {
    TQvXMLList& list = RequireOwnerList(SQvXMLDataSetOwnerListNotSet);
    std::unique_ptr<TQvXMLData> parsed = CreateStandalone(list.ItemClass());
    // Parsing happens away from the list's document, so malformed text never touches this element.
    if (!parsed->SetAsString(text)) return false;
    CopyFrom(*parsed);
    return true;
  }
  std::string wrapped;
  // 25 is the length of the two tags, 12 + 13, so the appends need no further allocation.
  wrapped.reserve(text.size() + 25);
  // The wrapper supplies the single root XML demands, so text such as <A>1</A><B>2</B> or no text
  // at all parses.
  wrapped.append("<standalone>").append(text).append("</standalone>");
  if (!xml::DocumentFromText(*standalone_, wrapped)) return false;
  // Loading replaced the tree, so the handle must move to the new root before any further property
  // access.
  node_ = standalone_->documentElement();
  return true;
}

void TQvXMLData::SetNodeText(std::string_view text) { node_.SetText(text); }

void TQvXMLData::SetChildString(int32_t index, std::string_view value) {
  xml::WriteChildText(node_, Tag(index), value);
}

void TQvXMLData::SetChildBool(int32_t index, bool value) { WriteChildBool(node_, Tag(index), value); }

void TQvXMLData::SetChildCardinal(int32_t index, uint32_t value) { SetChildInt64(index, int64_t{value}); }

void TQvXMLData::SetChildDate(int32_t index, rtl::TDateTime value) { WriteChildDate(node_, Tag(index), value); }

void TQvXMLData::SetChildDateTime(int32_t index, rtl::TDateTime value) { WriteChildDateTime(node_, Tag(index), value); }

void TQvXMLData::SetChildDWORD(int32_t index, uint32_t value) {
  // Checked before the cast, which would turn 2147483648 into a negative number.
  if (value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) throw rtl::ERangeError(SQvRangeError);
  SetChildInt(index, static_cast<int32_t>(value));
}

void TQvXMLData::SetChildInt(int32_t index, int32_t value) { WriteChildInt(node_, Tag(index), value); }

void TQvXMLData::SetChildInt64(int32_t index, int64_t value) { WriteChildInt(node_, Tag(index), value); }

void TQvXMLData::SetChildReal(int32_t index, double value) { WriteChildReal(node_, Tag(index), value); }

void TQvXMLData::SetChildTime(int32_t index, rtl::TDateTime value) { WriteChildTime(node_, Tag(index), value); }

void TQvXMLData::CopyFrom(const TQvXMLData& source) { xml::CopyElement(source.node_, node_, true); }

size_t TQvXMLData::Index(int32_t index) const {
  // With three tags, 0 to 2 pass, while -1 and 3 raise.
  if (index < 0 || static_cast<size_t>(index) >= childNodes_->tags.size()) throw rtl::ERangeError(SQvRangeError);
  return static_cast<size_t>(index);
}

const std::string& TQvXMLData::Tag(int32_t index) const { return childNodes_->tags[Index(index)]; }

const TQvXMLDefault& TQvXMLData::Default(int32_t index) const { return childNodes_->defaults[Index(index)]; }

TQvXMLList& TQvXMLData::RequireOwnerList(const char* message) const {
  if (!ownerList_) throw rtl::Exception(message);
  return *ownerList_;
}

}  // namespace qv

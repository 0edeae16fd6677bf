// Arbitrary bytes as the stored text of a record with a field of every value type, as
// another process may have written it: every typed read must give a value or the default,
// and writing a value read back must give a text that reads and writes back unchanged, so
// that no rewrite ever changes a stored value again. Bad input may only raise an
// rtl::Exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/xml/XmlNodeOps.h"
#include "qvsharedevents/Exceptions.h"
#include "xml_data/EveryTypeTestSupport.h"
#include "xml_data/QvXMLData.h"

namespace {

using qvtest::TEveryType;
using Field = qvtest::EveryTypeField;
using enum qvtest::EveryTypeField;

std::string ChildText(TEveryType& record, const char* tag) {
  std::string text;
  xml::ReadChildText(record.Node(), tag, text);
  return text;
}

// Reads the field, writes what it read, and again: the two texts written must agree.
template <typename Get, typename Set>
void Rewrite(TEveryType& record, Field field, Get get, Set set) {
  const char* tag = record.ChildTags()[field].c_str();
  try {
    set(record, field, get(record, field));
    const std::string first = ChildText(record, tag);
    set(record, field, get(record, field));
    if (ChildText(record, tag) != first) std::abort();
  } catch (const rtl::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<TEveryType> record;
  try {
    record = qv::TQvXMLData::CreateFromString<TEveryType>(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const rtl::Exception&) {
    return 0;
  }
  TEveryType& r = *record;
  Rewrite(
      r, kString, [](auto& x, Field f) { return x.GetChildString(f); },
      [](auto& x, Field f, const std::string& v) { x.SetChildString(f, v); });
  Rewrite(
      r, kBool, [](auto& x, Field f) { return x.GetChildBool(f); },
      [](auto& x, Field f, bool v) { x.SetChildBool(f, v); });
  Rewrite(
      r, kCardinal, [](auto& x, Field f) { return x.GetChildCardinal(f); },
      [](auto& x, Field f, uint32_t v) { x.SetChildCardinal(f, v); });
  Rewrite(
      r, kDate, [](auto& x, Field f) { return x.GetChildDate(f); },
      [](auto& x, Field f, double v) { x.SetChildDate(f, v); });
  Rewrite(
      r, kDateTime, [](auto& x, Field f) { return x.GetChildDateTime(f); },
      [](auto& x, Field f, double v) { x.SetChildDateTime(f, v); });
  Rewrite(
      r, kDWORD, [](auto& x, Field f) { return x.GetChildDWORD(f); },
      [](auto& x, Field f, uint32_t v) { x.SetChildDWORD(f, v); });
  Rewrite(
      r, kInt, [](auto& x, Field f) { return x.GetChildInt(f); },
      [](auto& x, Field f, int32_t v) { x.SetChildInt(f, v); });
  Rewrite(
      r, kInt64, [](auto& x, Field f) { return x.GetChildInt64(f); },
      [](auto& x, Field f, int64_t v) { x.SetChildInt64(f, v); });
  Rewrite(
      r, kReal, [](auto& x, Field f) { return x.GetChildReal(f); },
      [](auto& x, Field f, double v) { x.SetChildReal(f, v); });
  Rewrite(
      r, kTime, [](auto& x, Field f) { return x.GetChildTime(f); },
      [](auto& x, Field f, double v) { x.SetChildTime(f, v); });
  record->AsString();
  return 0;
}

// The text forms that typed values take in the stored XML, and typed reads and writes of
// a child element's text. Every form is locale-independent: "." is the decimal separator
// and the date-time separators are the literal "-", "T", ":" and ".".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xml/XmlDom.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

using rtl::TDateTime;

std::string XMLBoolText(bool value);           // "1" / "0"
std::string XMLIntText(int64_t value);         // decimal, "-" for negatives
std::string XMLRealText(double value);         // 15 significant digits, "E" exponent
std::string XMLDateText(TDateTime value);      // yyyy-mm-dd
std::string XMLTimeText(TDateTime value);      // hh:mm:ss.zzz
std::string XMLDateTimeText(TDateTime value);  // yyyy-mm-ddThh:mm:ss.zzz

// Readings of trimmed text; false (value untouched) when the text does not convert.
bool TryXMLBool(std::string_view text, bool& value);
bool TryXMLInt(std::string_view text, int32_t& value);
bool TryXMLInt64(std::string_view text, int64_t& value);
bool TryXMLReal(std::string_view text, double& value);
// "date[Tt]ime", "date" (when there is a "-" but no "T") or "time"; an empty date part is
// day 0, an empty time part midnight; seconds are required, milliseconds optional.
bool TryXMLDateTime(std::string_view text, TDateTime& value);
bool TryXMLDate(std::string_view text, TDateTime& value);  // whole days of the above
bool TryXMLTime(std::string_view text, TDateTime& value);  // the time part alone

// The trimmed text of the child's first text node, defaultValue without one.
std::string ReadChildString(xml::Node parent, std::string_view tag, std::string_view defaultValue);
// The child's trimmed text converted, defaultValue when missing or unconvertible.
bool ReadChildBool(xml::Node parent, std::string_view tag, bool defaultValue);
int32_t ReadChildInt(xml::Node parent, std::string_view tag, int32_t defaultValue);
int64_t ReadChildInt64(xml::Node parent, std::string_view tag, int64_t defaultValue);
double ReadChildReal(xml::Node parent, std::string_view tag, double defaultValue);
TDateTime ReadChildDate(xml::Node parent, std::string_view tag, TDateTime defaultValue);
TDateTime ReadChildTime(xml::Node parent, std::string_view tag, TDateTime defaultValue);
TDateTime ReadChildDateTime(xml::Node parent, std::string_view tag, TDateTime defaultValue);

void WriteChildBool(xml::Node parent, std::string_view tag, bool value);
void WriteChildInt(xml::Node parent, std::string_view tag, int64_t value);
void WriteChildReal(xml::Node parent, std::string_view tag, double value);
void WriteChildDate(xml::Node parent, std::string_view tag, TDateTime value);
void WriteChildTime(xml::Node parent, std::string_view tag, TDateTime value);
void WriteChildDateTime(xml::Node parent, std::string_view tag, TDateTime value);

}  // namespace qv

/*
 * Translates Booleans, numbers and dates to their stored texts and back, and reads or writes them
 * as child elements. The ReadChild functions share one template that starts from the default and
 * lets a TryXML parser replace it, so a missing child or an unreadable text yields the default.
 * Date-times are day counts with the time of day as the fraction. Their parsers split the text at
 * T and handle the two parts separately.
 */
#include "xml_data/QvXMLValues.h"

#include <charconv>
#include <cmath>

#include "platform/xml/XmlNodeOps.h"

namespace qv {

namespace {

// Optional sign and decimal digits, nothing else.
template <typename T>
bool TryDecimal(std::string_view text, T& value) {
  // from_chars takes a minus but no plus, so the plus is removed by hand: "+7" gives 7. In "+-7"
  // it stays, which makes the parse fail instead of giving -7.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  T parsed{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Comparing end with the end of the text refuses trailing characters, as in "12a", and error
  // covers values too large for T.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  // The caller's variable changes only after the whole text has been accepted, which lets
  // ReadChild keep its default.
  value = parsed;
  return true;
}

// Splits at the first separator; false when there is none.
bool SplitAt(std::string_view text, char separator, std::string_view& head, std::string_view& tail) {
  // Later separators stay in the tail: "2024-03-05" split at the hyphen gives "2024" and "03-05".
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return false;
  head = text.substr(0, at);
  tail = text.substr(at + 1);
  return true;
}

bool TryDatePart(std::string_view text, TDateTime& date) {
  std::string_view year, month, day, rest;
  int32_t y = 0, m = 0, d = 0;
  // A fourth part is refused because it stays in day: "05-1" is no decimal. A leading hyphen
  // leaves year empty, so negative years fail too.
  return SplitAt(text, '-', year, rest) && SplitAt(rest, '-', month, day) && TryDecimal(year, y) &&
         TryDecimal(month, m) && TryDecimal(day, d) && rtl::TryEncodeDate(y, m, d, date);
}

bool TryTimePart(std::string_view text, TDateTime& time) {
  // An empty time counts as midnight, which lets a text holding only a date pass through
  // TryXMLDateTime.
  if (text.empty()) {
    time = 0;
    return true;
  }
  std::string_view hour, minute, second, rest, millis;
  int32_t h = 0, n = 0, s = 0, z = 0;
  // Both colons are required, so "10:30" without seconds is refused.
  if (!SplitAt(text, ':', hour, rest) || !SplitAt(rest, ':', minute, second)) return false;
  // The digits after the point are a count of milliseconds, so "15.250" gives s = 15 and z = 250.
  // Passing second as both input and output works because SplitAt takes its text by value.
  if (SplitAt(second, '.', second, millis) && !TryDecimal(millis, z)) return false;
  return TryDecimal(hour, h) && TryDecimal(minute, n) && TryDecimal(second, s) && rtl::TryEncodeTime(h, n, s, z, time);
}

// Days before 1899-12-30 are negative while their time of day still counts forward.
TDateTime Compose(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

// The precision pads with zeros, so 7 becomes "07".
std::string TwoDigits(int32_t value) { return rtl::Format("%.2d", value); }

template <typename T, typename Parse>
T ReadChild(xml::Node parent, std::string_view tag, T defaultValue, Parse parse) {
  std::string_view text;
  T value = defaultValue;
  // The parser's result is ignored on purpose: value already holds the default and is returned as
  // it stands when parsing fails.
  if (xml::ReadChildTextView(parent, tag, text)) parse(rtl::TrimView(text), value);
  return value;
}

}  // namespace

std::string XMLBoolText(bool value) { return value ? "1" : "0"; }
std::string XMLIntText(int64_t value) { return std::to_string(value); }
std::string XMLRealText(double value) { return rtl::FloatToStr(value); }

std::string XMLDateText(TDateTime value) {
  int32_t year = 0, month = 0, day = 0;
  rtl::DecodeDate(value, year, month, day);
  // Zero padding keeps the year at four digits or more, so dates with four-digit years sort as
  // text in calendar order.
  return rtl::Format("%.4d-", year) + TwoDigits(month) + "-" + TwoDigits(day);
}

// Only the time of day is written: 0.25 gives "06:00:00.000".
std::string XMLTimeText(TDateTime value) {
  int32_t hour = 0, minute = 0, second = 0, millis = 0;
  rtl::DecodeTime(value, hour, minute, second, millis);
  return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second) + rtl::Format(".%.3d", millis);
}

std::string XMLDateTimeText(TDateTime value) { return XMLDateText(value) + "T" + XMLTimeText(value); }

// Accepts exactly what XMLBoolText writes; "true" and " 1" fail, so callers trim first.
bool TryXMLBool(std::string_view text, bool& value) {
  if (text != "1" && text != "0") return false;
  value = text == "1";
  return true;
}

bool TryXMLInt(std::string_view text, int32_t& value) { return TryDecimal(text, value); }
bool TryXMLInt64(std::string_view text, int64_t& value) { return TryDecimal(text, value); }
bool TryXMLReal(std::string_view text, double& value) { return rtl::TryStrToFloat(text, value); }

// The date is optional and so is the time. An empty text therefore succeeds with 0 rather than
// failing.
bool TryXMLDateTime(std::string_view text, TDateTime& value) {
  std::string_view datePart, timePart;
  if (!SplitAt(text, 'T', datePart, timePart)) {
    // Without a T, a hyphen marks the text as a date; anything else, such as "10:30:00", is tried
    // as a time.
    if (text.find('-') != std::string_view::npos) datePart = text;
    else timePart = text;
  }
  const std::string dateText = rtl::Trim(datePart);
  TDateTime date = 0, time = 0;
  if (!dateText.empty() && !TryDatePart(dateText, date)) return false;
  if (!TryTimePart(rtl::Trim(timePart), time)) return false;
  // For a date of -2 and a time of 0.25 this gives -2.25, which is 06:00 on 1899-12-28; plain
  // addition would give -1.75 and land on the next day.
  value = Compose(date, time);
  return true;
}

bool TryXMLDate(std::string_view text, TDateTime& value) {
  TDateTime dateTime = 0;
  if (!TryXMLDateTime(text, dateTime)) return false;
  // Truncation toward zero undoes Compose on both sides of day 0: -2.25 gives -2, where rounding
  // down would give the day before.
  value = std::trunc(dateTime);
  return true;
}

// Takes a time alone. A text with a date in front fails because its hour part is no decimal,
// whereas TryXMLDate accepts a full date-time and drops the time.
bool TryXMLTime(std::string_view text, TDateTime& value) { return TryTimePart(rtl::Trim(text), value); }

std::string ReadChildString(xml::Node parent, std::string_view tag, std::string_view defaultValue) {
  std::string_view text;
  // Only text from the document is trimmed; the default is returned unchanged. Building a string
  // copies the characters, so the result does not depend on the document's buffer.
  return std::string(xml::ReadChildTextView(parent, tag, text) ? rtl::TrimView(text) : defaultValue);
}

bool ReadChildBool(xml::Node parent, std::string_view tag, bool defaultValue) {
  return ReadChild(parent, tag, defaultValue, TryXMLBool);
}
int32_t ReadChildInt(xml::Node parent, std::string_view tag, int32_t defaultValue) {
  // A number that does not fit 32 bits, such as 3000000000, gives the default and is not clipped.
  return ReadChild(parent, tag, defaultValue, TryXMLInt);
}
int64_t ReadChildInt64(xml::Node parent, std::string_view tag, int64_t defaultValue) {
  return ReadChild(parent, tag, defaultValue, TryXMLInt64);
}
double ReadChildReal(xml::Node parent, std::string_view tag, double defaultValue) {
  return ReadChild(parent, tag, defaultValue, TryXMLReal);
}
TDateTime ReadChildDate(xml::Node parent, std::string_view tag, TDateTime defaultValue) {
  return ReadChild(parent, tag, defaultValue, TryXMLDate);
}
TDateTime ReadChildTime(xml::Node parent, std::string_view tag, TDateTime defaultValue) {
  return ReadChild(parent, tag, defaultValue, TryXMLTime);
}
TDateTime ReadChildDateTime(xml::Node parent, std::string_view tag, TDateTime defaultValue) {
  return ReadChild(parent, tag, defaultValue, TryXMLDateTime);
}

void WriteChildBool(xml::Node parent, std::string_view tag, bool value) {
  xml::WriteChildText(parent, tag, XMLBoolText(value));
}
// Takes 64 bits, so narrower integers widen without loss and share this one writer.
void WriteChildInt(xml::Node parent, std::string_view tag, int64_t value) {
  xml::WriteChildText(parent, tag, XMLIntText(value));
}
void WriteChildReal(xml::Node parent, std::string_view tag, double value) {
  xml::WriteChildText(parent, tag, XMLRealText(value));
}
// The time of day is lost: 2.25 is stored as "1900-01-01" and reads back as 2.
void WriteChildDate(xml::Node parent, std::string_view tag, TDateTime value) {
  xml::WriteChildText(parent, tag, XMLDateText(value));
}
// The date is lost, so reading back gives only the fraction of the day.
void WriteChildTime(xml::Node parent, std::string_view tag, TDateTime value) {
  xml::WriteChildText(parent, tag, XMLTimeText(value));
}
// Keeps both parts, with the time limited to whole milliseconds by XMLTimeText.
void WriteChildDateTime(xml::Node parent, std::string_view tag, TDateTime value) {
  xml::WriteChildText(parent, tag, XMLDateTimeText(value));
}

}  // namespace qv

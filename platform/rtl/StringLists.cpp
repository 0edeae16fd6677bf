#include "qvsharedevents/StringLists.h"

#include <algorithm>

#include "platform/rtl/SortedSearch.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/Streams.h"
#include "qvsharedevents/SysUtils.h"

namespace rtl {
namespace {

constexpr char kQuote = '"';
constexpr char kDelimiter = ',';

// Where char is signed, bytes from 0x80 up, as in UTF-8 letters, would be negative and count as
// blanks without the cast.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Quoted(std::string_view text) {
  std::string result(1, kQuote);
  for (char c : text) {
    if (c == kQuote) result += kQuote;
    result += c;
  }
  return result + kQuote;
}

// Reads a quoted item at text[pos] (the opening quote); a doubled quote is one quote, and
// a missing closing quote ends the item at the end of the text.
std::string ExtractQuoted(std::string_view text, size_t& pos) {
  // On return pos is just past the closing quote: for "a""b",c read from 0 the result is a"b and
  // pos is 6, the comma.
  std::string result;
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] == kQuote) {
      if (pos + 1 < text.size() && text[pos + 1] == kQuote) {
        // Steps onto the second quote of the pair, which the append below then adds once.
        ++pos;
      } else {
        // The break skips the loop's own increment, so the closing quote has to be stepped over
        // here.
        ++pos;
        break;
      }
    }
    result += text[pos];
  }
  return result;
}

}  // namespace

// --- TStrings --------------------------------------------------------------------------

void TStrings::CheckIndex(int32_t index, int32_t count) const {
  if (index < 0 || index >= count) throw EListError(Format("List index out of bounds (%d)", index));
}

int32_t TStrings::Add(const std::string& text) {
  const int32_t index = Count();
  Insert(index, text);
  return index;
}

void TStrings::Put(int32_t index, const std::string& text) {
  // Replacing is a deletion plus an insertion here; the bracket makes the two count as one change.
  BeginUpdate();
  Delete(index);
  Insert(index, text);
  EndUpdate();
}

void TStrings::Exchange(int32_t index1, int32_t index2) {
  BeginUpdate();
  const std::string temp = Get(index1);
  Put(index1, Get(index2));
  Put(index2, temp);
  EndUpdate();
}

void TStrings::Move(int32_t currentIndex, int32_t newIndex) {
  if (currentIndex == newIndex) return;
  BeginUpdate();
  const std::string temp = Get(currentIndex);
  Delete(currentIndex);
  // newIndex counts positions after the removal: moving item 0 of A, B, C to 2 gives B, C, A.
  Insert(newIndex, temp);
  EndUpdate();
}

void TStrings::AddStrings(const TStrings& source) {
  BeginUpdate();
  for (int32_t i = 0; i < source.Count(); ++i) Add(source.Get(i));
  EndUpdate();
}

void TStrings::Assign(const TStrings& source) {
  // Without this check Clear would empty the source before it is copied.
  if (&source == this) return;
  BeginUpdate();
  Clear();
  AddStrings(source);
  EndUpdate();
}

bool TStrings::Equals(const TStrings& other) const {
  if (Count() != other.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (Get(i) != other.Get(i)) return false;
  return true;
}

int32_t TStrings::IndexOf(std::string_view text) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(Get(i), text)) return i;
  return -1;
}

std::string TStrings::Text() const {
  std::string result;
  for (int32_t i = 0; i < Count(); ++i) result += Get(i) + '\n';
  return result;
}

void TStrings::SetText(std::string_view text) {
  BeginUpdate();
  Clear();
  size_t pos = 0;
  while (pos < text.size()) {
    // With no break left the search gives npos; min turns that into the end of the text, so an
    // unterminated last line is still added.
    const size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    Add(std::string(text.substr(pos, end - pos)));
    pos = end;
    // Testing CR before LF takes CR LF as one break. LF CR is two: "a\n\rb" gives "a", "" and "b".
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  EndUpdate();
}

std::string TStrings::CommaText() const {
  // Joined plainly, one empty line would give the same empty text as a list without lines, and
  // would be lost on reading back.
  if (Count() == 1 && Get(0).empty()) return std::string(2, kQuote);
  std::string result;
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string item = Get(i);
    const bool quote =
        std::any_of(item.begin(), item.end(), [](char c) { return IsBlank(c) || c == kQuote || c == kDelimiter; });
    if (i > 0) result += kDelimiter;
    // An empty line among others needs no quotes: "a", "" and "b" give a,,b, and SetCommaText
    // reads the empty item between the commas.
    result += quote ? Quoted(item) : item;
  }
  return result;
}

void TStrings::SetCommaText(std::string_view text) {
  BeginUpdate();
  Clear();
  size_t pos = 0;
  const auto skipBlanks = [&] {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
  };
  // Done before the loop so that text made only of blanks yields no items.
  skipBlanks();
  while (pos < text.size()) {
    if (text[pos] == kQuote) {
      Add(ExtractQuoted(text, pos));
    } else {
      // When pos already stands at a comma the scan takes nothing, and an empty item is added.
      const size_t start = pos;
      while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != kDelimiter) ++pos;
      Add(std::string(text.substr(start, pos - start)));
    }
    // Blanks around a comma belong to that one separator, so "a , b" is two items; blanks without
    // a comma separate as well.
    skipBlanks();
    if (pos < text.size() && text[pos] == kDelimiter) {
      ++pos;
      if (pos == text.size()) Add("");  // a trailing delimiter ends with an empty item
      skipBlanks();
    }
  }
  EndUpdate();
}

std::string TStrings::Names(int32_t index) const {
  const std::string line = Get(index);
  const size_t separator = line.find('=');
  return separator == std::string::npos ? std::string() : line.substr(0, separator);
}

std::string TStrings::ValueFromIndex(int32_t index) const {
  const std::string line = Get(index);
  // Only the first "=" splits, so a value may contain more: "a=b=c" gives "b=c".
  const size_t separator = line.find('=');
  return separator == std::string::npos ? std::string() : line.substr(separator + 1);
}

int32_t TStrings::IndexOfName(std::string_view name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string line = Get(i);
    const size_t separator = line.find('=');
    // A line without "=" has no name and is passed over, so an empty name matches only a line that
    // starts with "=".
    if (separator != std::string::npos && SameText(std::string_view(line).substr(0, separator), name)) return i;
  }
  return -1;
}

std::string TStrings::Values(std::string_view name) const {
  const int32_t index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStrings::SetValues(std::string_view name, std::string_view value) {
  int32_t index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  // The whole line is rebuilt, so the name takes the caller's letter case: "Key=1" set through
  // "KEY" to "2" becomes "KEY=2".
  const std::string line = std::string(name) + '=' + std::string(value);
  if (index < 0) Add(line);
  else Put(index, line);
}

void TStrings::LoadFromStream(TStream& stream) {
  const uint32_t position = stream.Position();
  const uint32_t size = stream.Size();
  // The subtraction is unsigned; a position beyond the end would wrap to a huge length without the
  // comparison.
  std::string text(size > position ? size - position : 0, '\0');
  stream.ReadBuffer(text.data(), static_cast<uint32_t>(text.size()));
  SetText(text);
}

void TStrings::SaveToStream(TStream& stream) const {
  const std::string text = Text();
  stream.WriteBuffer(text.data(), static_cast<uint32_t>(text.size()));
}

void TStrings::BeginUpdate() {
  // Notify before counting up: TStringList's Changing stays silent unless the count is still zero.
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  // Count down first, the mirror of BeginUpdate, so that Changed already sees zero when it is
  // called.
  if (--updateCount_ == 0) SetUpdateState(false);
}

// --- TStringList -----------------------------------------------------------------------

void TStringList::Changing() {
  if (UpdateCount() == 0 && onChanging_) onChanging_(*this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && onChange_) onChange_(*this);
}

void TStringList::SetUpdateState(bool updating) {
  if (updating) Changing();
  else Changed();
}

std::string TStringList::Get(int32_t index) const {
  CheckIndex(index, Count());
  return items_[static_cast<size_t>(index)];
}

void TStringList::Put(int32_t index, const std::string& text) {
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  CheckIndex(index, Count());
  Changing();
  items_[static_cast<size_t>(index)] = text;
  Changed();
}

// Does not check the index itself: Insert validates it beforehand, and Add passes Count() or the
// position from Find.
void TStringList::InsertItem(int32_t index, const std::string& text) {
  Changing();
  items_.insert(items_.begin() + index, text);
  Changed();
}

int32_t TStringList::Add(const std::string& text) {
  if (!sorted_) {
    InsertItem(Count(), text);
    return Count() - 1;
  }
  int32_t index;
  // Find sets index on a miss too, to the place where the text belongs. On a match, dupIgnore
  // returns the existing item without any event, and dupAccept goes on to insert in front of the
  // equals.
  if (Find(text, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EListError("String list does not allow duplicates");
  }
  InsertItem(index, text);
  return index;
}

void TStringList::Insert(int32_t index, const std::string& text) {
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  // One more than Count() is allowed, so an index equal to the count appends.
  CheckIndex(index, Count() + 1);
  InsertItem(index, text);
}

void TStringList::Delete(int32_t index) {
  CheckIndex(index, Count());
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::Exchange(int32_t index1, int32_t index2) {
  // Both indexes are checked before Changing, so a bad one raises before any event or edit.
  CheckIndex(index1, Count());
  CheckIndex(index2, Count());
  Changing();
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
  Changed();
}

bool TStringList::Find(std::string_view text, int32_t& index) const {
  // Items are compared by the same CompareText order that Sort uses; with another order the search
  // could miss items that are present.
  return SortedSearch(
      Count(), duplicates_ != dupAccept, [&](int32_t i) { return CompareText(items_[static_cast<size_t>(i)], text); },
      index);
}

int32_t TStringList::IndexOf(std::string_view text) const {
  if (!sorted_) return TStrings::IndexOf(text);
  int32_t index;
  return Find(text, index) ? index : -1;
}

void TStringList::Sort() {
  if (Count() < 2) return;
  Changing();
  // A stable sort keeps lines that differ only in letter case in their former order: "b", "A", "a"
  // becomes "A", "a", "b".
  std::stable_sort(items_.begin(), items_.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  Changed();
}

void TStringList::SetSorted(bool value) {
  if (value == sorted_) return;
  // Sorting comes before the flag is set, since Find and Add depend on the order once sorted_ is
  // true. Switching off leaves the items as they are.
  if (value) Sort();
  sorted_ = value;
}

}  // namespace rtl

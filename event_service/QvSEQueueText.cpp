#include "event_service/QvSEQueueText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "event_service/QvSEWrittenText.h"

namespace qv {

namespace {

constexpr std::string_view kEmptyQueue = "<EQT><EQ/></EQT>";
constexpr std::string_view kQueueStart = "<EQT><EQ>";
constexpr std::string_view kQueueEnd = "</EQ></EQT>";
// Handles are written as the signed numbers they read back as; up to here both agree.
constexpr uint32_t kMaxPlainNumber = std::numeric_limits<int32_t>::max();

// Data as the writer writes it: printable ASCII, with "&", "<" and ">" escaped and
// nothing else. Data that is empty is read as "<D/>": a parse leaves no text child.
bool IsWrittenData(std::string_view content) {
  if (content.empty()) return false;
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (!IsPrintableAscii(c) || c == '>') return false;
    if (c != '&') continue;
    const std::string_view rest = content.substr(i);
    if (!rest.starts_with("&amp;") && !rest.starts_with("&lt;") && !rest.starts_with("&gt;")) return false;
  }
  return true;
}

bool TakeNumber(TQvSEWrittenText& at, std::string_view tag, uint32_t& value) {
  std::string_view digits;
  return at.TakeElement(tag, digits) && ReadWrittenCardinal(digits, value) && value <= kMaxPlainNumber;
}

bool AllDifferent(std::vector<uint32_t> values) {
  std::sort(values.begin(), values.end());
  return std::adjacent_find(values.begin(), values.end()) == values.end();
}

// One entry, its handle added to handles.
bool TakeEntry(TQvSEWrittenText& at, std::vector<uint32_t>& handles, std::vector<uint32_t>& listeners) {
  if (!at.Take("<EQE>")) return false;
  if (!at.Take("<Ls/>")) {
    if (!at.Take("<Ls>")) return false;
    listeners.clear();
    do {
      uint32_t listener = 0;
      if (!TakeNumber(at, "L", listener)) return false;
      listeners.push_back(listener);
    } while (!at.Take("</Ls>"));
    if (!AllDifferent(listeners)) return false;
  }
  uint32_t handle = 0, number = 0;
  if (!TakeNumber(at, "H", handle) || !TakeNumber(at, "EH", number) || !TakeNumber(at, "PH", number)) return false;
  handles.push_back(handle);
  if (!at.Take("<D/>")) {
    std::string_view data;
    if (!at.TakeElement("D", data) || !IsWrittenData(data)) return false;
  }
  return TakeNumber(at, "DS", number) && TakeNumber(at, "SM", number) && at.Take("</EQE>");
}

void AppendNumber(std::string& text, std::string_view open, uint32_t value, std::string_view close) {
  text.append(open).append(std::to_string(value)).append(close);
}

void AppendEntry(std::string& text, const TQvSENewEntry& entry, TQvSEHandle handle) {
  text.append("<EQE>");
  if (entry.Recipients.Count() == 0) {
    text.append("<Ls/>");
  } else {
    text.append("<Ls>");
    for (int32_t i = 0; i < entry.Recipients.Count(); ++i) AppendNumber(text, "<L>", entry.Recipients.Items(i), "</L>");
    text.append("</Ls>");
  }
  AppendNumber(text, "<H>", handle, "</H>");
  AppendNumber(text, "<EH>", entry.EventHandle, "</EH>");
  AppendNumber(text, "<PH>", entry.SenderHandle, "</PH>");
  // A new entry's data element has a text child, empty or not; only a parse drops an
  // empty one, which is why a text read must hold "<D/>" and a text written "<D></D>".
  text.append("<D>");
  for (const char c : entry.Data) {
    if (c == '&') text.append("&amp;");
    else if (c == '<') text.append("&lt;");
    else if (c == '>') text.append("&gt;");
    else text.push_back(c);
  }
  text.append("</D>");
  AppendNumber(text, "<DS>", entry.DataSize, "</DS>");
  AppendNumber(text, "<SM>", entry.SharedMemory, "</SM>");
  text.append("</EQE>");
}

}  // namespace

// The entries of `earlier` that lie wholly within the start the two texts share: each
// entry's form is its own text's, so they are what they were there.
size_t SharedEntries(std::string_view text, const TQvSEQueueTextSeen& earlier) {
  const std::string_view before(earlier.Text);
  const size_t length = std::min(text.size(), before.size());
  // Compared a block at a time: memcmp runs many times faster than a loop over bytes.
  constexpr size_t kBlock = 64;
  size_t common = 0;
  while (common + kBlock <= length && std::memcmp(text.data() + common, before.data() + common, kBlock) == 0)
    common += kBlock;
  while (common < length && text[common] == before[common]) ++common;
  return static_cast<size_t>(std::upper_bound(earlier.EntryEnds.begin(), earlier.EntryEnds.end(), common) -
                             earlier.EntryEnds.begin());
}

// Where the entries end (npos for the empty list), with each entry's end and handle.
std::optional<size_t> ReadEntries(std::string_view text, const TQvSEQueueTextSeen* earlier, std::vector<size_t>& ends,
                                  std::vector<uint32_t>& handles) {
  ends.clear();
  handles.clear();
  if (text == kEmptyQueue) return std::string_view::npos;
  const size_t kept = earlier ? SharedEntries(text, *earlier) : 0;
  if (kept > 0) {
    ends.assign(earlier->EntryEnds.begin(), earlier->EntryEnds.begin() + static_cast<long>(kept));
    handles.assign(earlier->Handles.begin(), earlier->Handles.begin() + static_cast<long>(kept));
  }
  TQvSEWrittenText at(text, kept > 0 ? ends.back() : 0);
  // One entry at least, then the end of the list.
  if (kept == 0 && !at.Take(kQueueStart)) return std::nullopt;
  if (kept == 0 || !at.Take(kQueueEnd)) {
    std::vector<uint32_t> listeners;
    do {
      if (!TakeEntry(at, handles, listeners)) return std::nullopt;
      ends.push_back(at.Position());
    } while (!at.Take(kQueueEnd));
  }
  if (!at.AtEnd() || !AllDifferent(handles)) return std::nullopt;
  return ends.back();
}

std::optional<TQvSEQueueText> TQvSEQueueText::Read(std::string_view text) {
  std::vector<size_t> ends;
  std::vector<uint32_t> handles;
  const std::optional<size_t> entriesEnd = ReadEntries(text, nullptr, ends, handles);
  if (!entriesEnd) return std::nullopt;
  return TQvSEQueueText(text, *entriesEnd);
}

std::optional<TQvSEQueueText> TQvSEQueueText::Read(std::string_view text, TQvSEQueueTextSeen& seen) {
  std::vector<size_t> ends;
  std::vector<uint32_t> handles;
  const std::optional<size_t> entriesEnd = ReadEntries(text, &seen, ends, handles);
  if (!entriesEnd) return std::nullopt;
  seen.Text.assign(text);
  seen.EntryEnds = std::move(ends);
  seen.Handles = std::move(handles);
  return TQvSEQueueText(text, *entriesEnd);
}

bool TQvSEQueueText::Writable(const TQvSENewEntry& entry) {
  for (int32_t i = 0; i < entry.Recipients.Count(); ++i)
    if (entry.Recipients.Items(i) > kMaxPlainNumber) return false;
  return entry.EventHandle <= kMaxPlainNumber && entry.SenderHandle <= kMaxPlainNumber &&
         entry.DataSize <= kMaxPlainNumber && entry.SharedMemory <= kMaxPlainNumber &&
         std::all_of(entry.Data.begin(), entry.Data.end(), IsPrintableAscii);
}

std::string TQvSEQueueText::WithEntries(const std::vector<TQvSENewEntry>& entries, TQvSEHandle firstHandle,
                                        size_t maxSize, size_t& added) const {
  const bool empty = entriesEnd_ == std::string_view::npos;
  const std::string_view tail = empty ? kQueueEnd : text_.substr(entriesEnd_);
  std::string text;
  text.reserve(text_.size() + entries.size() * 128);
  text.append(empty ? kQueueStart : text_.substr(0, entriesEnd_));
  added = 0;
  for (const TQvSENewEntry& entry : entries) {
    const size_t before = text.size();
    AppendEntry(text, entry, firstHandle + static_cast<TQvSEHandle>(added));
    if (text.size() + tail.size() > maxSize) {
      text.resize(before);
      break;
    }
    ++added;
  }
  if (added == 0) return std::string(text_);
  return text.append(tail);
}

}  // namespace qv

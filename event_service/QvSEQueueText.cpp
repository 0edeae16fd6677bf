#include "event_service/QvSEQueueText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "event_service/QvSEWrittenText.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

namespace {

constexpr std::string_view kEmptyQueue = "<EQT><EQ/></EQT>";
constexpr std::string_view kQueueStart = "<EQT><EQ>";
constexpr std::string_view kQueueEnd = "</EQ></EQT>";
// Handles are written as the signed numbers they read back as; up to here both agree.
constexpr uint32_t kMaxPlainNumber = std::numeric_limits<int32_t>::max();

// The escapes the writer writes in data, and nothing else, each with its character.
struct TEscape {
  char Character;
  std::string_view Written;
};
constexpr TEscape kEscapes[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}};

// The escape the text starts with, or null.
const TEscape* EscapeAtStart(std::string_view text) {
  const auto found = std::ranges::find_if(kEscapes, [text](const TEscape& e) { return text.starts_with(e.Written); });
  return found == std::end(kEscapes) ? nullptr : found;
}

// Data as the writer writes it: printable ASCII, with "&", "<" and ">" escaped and
// nothing else. Data that is empty is read as "<D/>": a parse leaves no text child.
bool IsWrittenData(std::string_view content) {
  if (content.empty()) return false;
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (!IsPrintableAscii(c) || c == '>') return false;
    if (c == '&' && !EscapeAtStart(content.substr(i))) return false;
  }
  return true;
}

bool TakeNumber(TQvSEWrittenText& at, std::string_view open, std::string_view close, uint32_t& value) {
  return at.TakeCardinal(open, close, value) && value <= kMaxPlainNumber;
}

// How long a start the two texts share, compared a block at a time: memcmp runs many
// times faster than a loop over bytes.
size_t CommonLength(std::string_view a, std::string_view b) {
  const size_t length = std::min(a.size(), b.size());
  size_t common = 0;
  for (const size_t block : {size_t(512), size_t(32)})
    while (common + block <= length && std::memcmp(a.data() + common, b.data() + common, block) == 0) common += block;
  while (common < length && a[common] == b[common]) ++common;
  return common;
}

bool AllDifferent(std::span<const uint32_t> values) {
  // The writer lists listeners, and the counter hands out handles, in ascending order.
  if (std::adjacent_find(values.begin(), values.end(), std::greater_equal<>()) == values.end()) return true;
  std::vector<uint32_t> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// One entry, its listeners appended to listeners.
bool TakeEntry(TQvSEWrittenText& at, std::vector<uint32_t>& listeners, TQvSEQueueTextEntry& entry) {
  if (!at.Take("<EQE>")) return false;
  if (!at.Take("<Ls/>")) {
    if (!at.Take("<Ls>")) return false;
    const size_t first = listeners.size();
    do {
      uint32_t listener = 0;
      if (!TakeNumber(at, "<L>", "</L>", listener)) return false;
      listeners.push_back(listener);
    } while (!at.Take("</Ls>"));
    if (!AllDifferent(std::span(listeners).subspan(first))) return false;
  }
  if (!TakeNumber(at, "<H>", "</H>", entry.Handle) || !TakeNumber(at, "<EH>", "</EH>", entry.EventHandle) ||
      !TakeNumber(at, "<PH>", "</PH>", entry.ProducerHandle))
    return false;
  entry.WrittenData = {};
  if (!at.Take("<D/>") && (!at.TakeElement("D", entry.WrittenData) || !IsWrittenData(entry.WrittenData)))
    return false;
  return TakeNumber(at, "<DS>", "</DS>", entry.DataSize) && TakeNumber(at, "<SM>", "</SM>", entry.SharedMemory) &&
         at.Take("</EQE>");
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
    const auto escape = std::ranges::find(kEscapes, c, &TEscape::Character);
    if (escape != std::end(kEscapes)) text.append(escape->Written);
    else text.push_back(c);
  }
  text.append("</D>");
  AppendNumber(text, "<DS>", entry.DataSize, "</DS>");
  AppendNumber(text, "<SM>", entry.SharedMemory, "</SM>");
  text.append("</EQE>");
}

}  // namespace

std::string TQvSEQueueTextEntry::Data() const {
  std::string data;
  data.reserve(WrittenData.size());
  for (size_t i = 0; i < WrittenData.size(); ++i) {
    // A read took only the writer's escapes.
    const TEscape* escape = WrittenData[i] == '&' ? EscapeAtStart(WrittenData.substr(i)) : nullptr;
    data.push_back(escape ? escape->Character : WrittenData[i]);
    if (escape) i += escape->Written.size() - 1;
  }
  // A parse reads an element's text trimmed, as every field of a record is read.
  return std::string(rtl::TrimView(data));
}

bool TQvSEQueueText::Read(std::string_view text) {
  if (!ReadEntries(text)) return false;
  text_.assign(text);
  std::swap(entries_, spare_);
  return true;
}

bool TQvSEQueueText::Take(std::string& text) {
  if (!ReadEntries(text)) return false;
  text_.swap(text);
  std::swap(entries_, spare_);
  return true;
}

bool TQvSEQueueText::ReadEntries(std::string_view text) {
  // Every copy and every hold reads: into the spare entries, whose buffers the read
  // before last left.
  spare_.Clear();
  if (text == kEmptyQueue) return true;
  TQvSEWrittenText at(text);
  return at.Take(kQueueStart) && ReadEntriesFrom(text, at, spare_) && at.AtEnd() && AllDifferent(spare_.Handles);
}

void TQvSEQueueText::TEntries::Clear() {
  Ends.clear();
  Handles.clear();
  Producers.clear();
  Listeners.clear();
  ListenerEnds.clear();
}

bool TQvSEQueueText::ReadEntriesFrom(std::string_view text, TQvSEWrittenText& at, TEntries& read) const {
  const TEntries& before = entries_;
  // The entry taken before that this text most likely goes on with: entries are only
  // appended at the end, changed or deleted, so the ones kept come in the same order.
  size_t next = 0;
  while (!at.Take(kQueueEnd)) {
    const size_t start = at.Position();
    // The entries taken before from `next` on that this text holds here byte for byte,
    // as many as follow one another, are taken in one go. An entry's form is its own
    // text's: the same bytes are the same entry.
    const size_t from = next < Count() ? EntryStart(next) : 0;
    const size_t same = next < Count() ? CommonLength(text.substr(start), std::string_view(text_).substr(from)) : 0;
    const auto kept = static_cast<size_t>(
        std::upper_bound(before.Ends.begin() + static_cast<long>(next), before.Ends.end(), from + same) -
        before.Ends.begin());
    if (kept > next) {
      const size_t firstListener = next == 0 ? 0 : before.ListenerEnds[next - 1];
      for (size_t k = next; k < kept; ++k) {
        read.Ends.push_back(before.Ends[k] - from + start);
        read.ListenerEnds.push_back(before.ListenerEnds[k] - firstListener + read.Listeners.size());
      }
      const auto run = [next, kept](const std::vector<uint32_t>& values) {
        return std::span(values).subspan(next, kept - next);
      };
      const std::span<const uint32_t> listeners =
          std::span(before.Listeners).subspan(firstListener, before.ListenerEnds[kept - 1] - firstListener);
      read.Listeners.insert(read.Listeners.end(), listeners.begin(), listeners.end());
      read.Handles.insert(read.Handles.end(), run(before.Handles).begin(), run(before.Handles).end());
      read.Producers.insert(read.Producers.end(), run(before.Producers).begin(), run(before.Producers).end());
      at = TQvSEWrittenText(text, read.Ends.back());
      next = kept;
      continue;
    }
    TQvSEQueueTextEntry entry;
    if (!TakeEntry(at, read.Listeners, entry)) return false;
    read.Handles.push_back(entry.Handle);
    read.Producers.push_back(entry.ProducerHandle);
    read.Ends.push_back(at.Position());
    read.ListenerEnds.push_back(read.Listeners.size());
    // A handle not taken before is an appended entry, and so is every one after it.
    const auto found = std::find(before.Handles.begin() + static_cast<long>(next), before.Handles.end(), entry.Handle);
    next = static_cast<size_t>(found - before.Handles.begin()) + (found == before.Handles.end() ? 0 : 1);
  }
  // The list holds one entry at least: an empty one is written as an empty element.
  return !read.Handles.empty();
}

size_t TQvSEQueueText::EntryStart(size_t index) const {
  return index == 0 ? kQueueStart.size() : entries_.Ends[index - 1];
}

std::span<const uint32_t> TQvSEQueueText::ListenersAt(size_t index) const {
  const size_t from = index == 0 ? 0 : entries_.ListenerEnds[index - 1];
  return std::span(entries_.Listeners).subspan(from, entries_.ListenerEnds[index] - from);
}

bool TQvSEQueueText::Lists(size_t index, uint32_t subject) const {
  const std::span<const uint32_t> listeners = ListenersAt(index);
  return std::find(listeners.begin(), listeners.end(), subject) != listeners.end();
}

size_t TQvSEQueueText::IndexOf(uint32_t handle) const {
  const auto found = std::find(entries_.Handles.begin(), entries_.Handles.end(), handle);
  return found == entries_.Handles.end() ? npos : static_cast<size_t>(found - entries_.Handles.begin());
}

TQvSEQueueTextEntry TQvSEQueueText::EntryAt(size_t index) const {
  TQvSEWrittenText at(text_, EntryStart(index));
  std::vector<uint32_t> listeners;
  TQvSEQueueTextEntry entry;
  TakeEntry(at, listeners, entry);  // read whole before
  return entry;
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
  const bool empty = Count() == 0;
  const std::string_view text(text_);
  const std::string_view tail = empty ? kQueueEnd : text.substr(entries_.Ends.back());
  std::string written;
  written.reserve(text.size() + entries.size() * 128);
  written.append(empty ? kQueueStart : text.substr(0, entries_.Ends.back()));
  added = 0;
  for (const TQvSENewEntry& entry : entries) {
    const size_t before = written.size();
    AppendEntry(written, entry, firstHandle + static_cast<TQvSEHandle>(added));
    if (written.size() + tail.size() > maxSize) {
      written.resize(before);
      break;
    }
    ++added;
  }
  if (added == 0) return text_;
  return written.append(tail);
}

std::string TQvSEQueueText::Taken(std::string_view text, uint32_t subject, const std::vector<size_t>& takenFrom,
                                  const std::vector<size_t>& deleted) const {
  const std::string listener = "<L>" + std::to_string(subject) + "</L>";
  std::string written;
  written.reserve(text.size());
  size_t copied = 0;
  auto takeFrom = takenFrom.begin();
  auto drop = deleted.begin();
  while (takeFrom != takenFrom.end() || drop != deleted.end()) {
    if (drop != deleted.end() && (takeFrom == takenFrom.end() || *drop < *takeFrom)) {
      written.append(text.substr(copied, EntryStart(*drop) - copied));
      copied = entries_.Ends[*drop++];
      continue;
    }
    const size_t index = *takeFrom++;
    if (!Lists(index, subject)) throw std::invalid_argument("Taken: the entry does not list the subject");
    // Data holds no "<": the listener's element can only be the one in the list.
    const size_t at = text.find(listener, EntryStart(index));
    if (ListenersAt(index).size() == 1) {
      // A list left empty is written as an empty element.
      constexpr std::string_view kOpen = "<Ls>", kClose = "</Ls>";
      written.append(text.substr(copied, at - kOpen.size() - copied)).append("<Ls/>");
      copied = at + listener.size() + kClose.size();
    } else {
      written.append(text.substr(copied, at - copied));
      copied = at + listener.size();
    }
  }
  written.append(text.substr(copied));
  // So is a queue left without entries.
  if (written.size() == kQueueStart.size() + kQueueEnd.size()) return std::string(kEmptyQueue);
  return written;
}

}  // namespace qv

#include "event_service/QvSEQueueCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/xml/XmlWrittenForm.h"
#include "qvsharedevents/QvSEManagerMessages.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

namespace {

constexpr std::string_view kEmptyQueue = "<EQT><EQ/></EQT>";
constexpr std::string_view kQueueStart = "<EQT><EQ>";
constexpr std::string_view kQueueEnd = "</EQ></EQT>";
// Handles are written as the signed numbers they read back as; up to here both agree.
constexpr uint32_t kMaxPlainNumber = std::numeric_limits<int32_t>::max();

using xml::TWrittenText;

// Data as the writer writes it. Data that is empty is read as "<D/>": a parse leaves no
// text child.
bool IsWrittenData(std::string_view content) { return xml::IsWrittenText(content); }

bool TakeNumber(TWrittenText& at, std::string_view open, std::string_view close, uint32_t& value) {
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
bool TakeEntry(TWrittenText& at, std::vector<uint32_t>& listeners, TQvSEQueueTextEntry& entry) {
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
  if (!at.Take("<D/>") && (!at.TakeElement("D", entry.WrittenData) || !IsWrittenData(entry.WrittenData))) return false;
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
  xml::AppendWrittenText(text, entry.Data);
  text.append("</D>");
  AppendNumber(text, "<DS>", entry.DataSize, "</DS>");
  AppendNumber(text, "<SM>", entry.SharedMemory, "</SM>");
  text.append("</EQE>");
}

}  // namespace

std::string TQvSEQueueTextEntry::Data() const {
  // A read took only the writer's escapes. A parse reads an element's text trimmed, as
  // every field of a record is read.
  return std::string(rtl::TrimView(xml::ReadWrittenText(WrittenData)));
}

TQvSETextRead TQvSEQueueCodec::Read(std::string_view text) {
  if (!ReadEntries(text)) return TQvSETextRead::NotInWritersForm;
  text_.assign(text);
  std::swap(entries_, spare_);
  return TQvSETextRead::Taken;
}

TQvSETextRead TQvSEQueueCodec::Take(std::string& text) {
  if (!ReadEntries(text)) return TQvSETextRead::NotInWritersForm;
  text_.swap(text);
  std::swap(entries_, spare_);
  return TQvSETextRead::Taken;
}

bool TQvSEQueueCodec::ReadEntries(std::string_view text) {
  // Every copy and every hold reads: into the spare entries, whose buffers the read
  // before last left.
  spare_.Clear();
  if (text == kEmptyQueue) return true;
  TWrittenText at(text);
  return at.Take(kQueueStart) && ReadEntriesFrom(text, at, spare_) && at.AtEnd() && AllDifferent(spare_.Handles);
}

void TQvSEQueueCodec::TEntries::Clear() {
  Ends.clear();
  Handles.clear();
  Producers.clear();
  Listeners.clear();
  ListenerEnds.clear();
}

bool TQvSEQueueCodec::ReadEntriesFrom(std::string_view text, TWrittenText& at, TEntries& read) const {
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
      at = TWrittenText(text, read.Ends.back());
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

size_t TQvSEQueueCodec::EntryStart(size_t index) const {
  return index == 0 ? kQueueStart.size() : entries_.Ends[index - 1];
}

std::span<const uint32_t> TQvSEQueueCodec::ListenersAt(size_t index) const {
  const size_t from = index == 0 ? 0 : entries_.ListenerEnds[index - 1];
  return std::span(entries_.Listeners).subspan(from, entries_.ListenerEnds[index] - from);
}

bool TQvSEQueueCodec::Lists(size_t index, uint32_t subject) const {
  const std::span<const uint32_t> listeners = ListenersAt(index);
  return std::find(listeners.begin(), listeners.end(), subject) != listeners.end();
}

size_t TQvSEQueueCodec::IndexOf(uint32_t handle) const {
  const auto found = std::find(entries_.Handles.begin(), entries_.Handles.end(), handle);
  return found == entries_.Handles.end() ? npos : static_cast<size_t>(found - entries_.Handles.begin());
}

TQvSEQueueTextEntry TQvSEQueueCodec::EntryAt(size_t index) const {
  TWrittenText at(text_, EntryStart(index));
  std::vector<uint32_t> listeners;
  TQvSEQueueTextEntry entry;
  TakeEntry(at, listeners, entry);  // read whole before
  return entry;
}

bool TQvSEQueueCodec::Writable(const TQvSENewEntry& entry) {
  for (int32_t i = 0; i < entry.Recipients.Count(); ++i)
    if (entry.Recipients.Items(i) > kMaxPlainNumber) return false;
  return entry.EventHandle <= kMaxPlainNumber && entry.SenderHandle <= kMaxPlainNumber &&
         entry.DataSize <= kMaxPlainNumber && entry.SharedMemory <= kMaxPlainNumber &&
         std::all_of(entry.Data.begin(), entry.Data.end(), xml::IsPrintableAscii);
}

std::string TQvSEQueueCodec::WithEntries(const std::vector<TQvSENewEntry>& entries, TQvSEHandle firstHandle,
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

std::string TQvSEQueueCodec::Taken(std::string_view text, uint32_t subject, const std::vector<size_t>& takenFrom,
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

namespace {

// The counters document as the XML writer writes it: no declaration, no whitespace, and
// every record its Name and then its Value.
constexpr std::string_view kCountersHead = "<CountersTable><Counters>";
constexpr std::string_view kCountersTail = "</Counters></CountersTable>";
constexpr std::string_view kCounterHead = "<Counter><Name>";
constexpr std::string_view kCounterNameToValue = "</Name><Value>";
constexpr std::string_view kCounterTail = "</Value></Counter>";

// A name that the writer writes as it is and that reads back, trimmed, as itself.
bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name)
    if (!xml::IsPlainTextCharacter(c) || c == ' ' || c == '"' || c == '\'') return false;
  return true;
}

// Text of an element that a parse gives back unchanged, trimmed or not: printable ASCII,
// no markup or reference, no blank at either end, and not empty (an empty one is written
// as an empty element).
bool IsPlainText(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  return std::all_of(text.begin(), text.end(), xml::IsPlainTextCharacter);
}

}  // namespace

std::optional<TQvSEWrittenCounter> TQvSEQueueCodec::CounterValue(std::string_view text, std::string_view counterName) {
  if (!IsPlainName(counterName) || text.size() < kCountersHead.size() + kCountersTail.size() ||
      !text.starts_with(kCountersHead) || !text.ends_with(kCountersTail))
    return std::nullopt;
  std::optional<TQvSEWrittenCounter> found;
  TWrittenText records(text.substr(0, text.size() - kCountersTail.size()), kCountersHead.size());
  while (!records.AtEnd()) {
    std::string_view name, digits;
    if (!records.Take(kCounterHead) || !records.TakeContent(kCounterNameToValue, name) || !IsPlainName(name))
      return std::nullopt;
    const size_t offset = records.Position();
    uint32_t value = 0;
    if (!records.TakeContent(kCounterTail, digits) || !xml::ReadWrittenCardinal(digits, value)) return std::nullopt;
    if (name != counterName) continue;
    if (found) return std::nullopt;  // named twice: the document decides which one counts
    found = TQvSEWrittenCounter{offset, digits.size(), value};
  }
  return found;
}

std::optional<TQvSEInternalMessage> TQvSEQueueCodec::Message(std::string_view text) {
  // Every acknowledgment is in this form, and its sender reads many of them in a pass.
  constexpr std::string_view kHead = "<S>", kTail = "</S>", kEmptyLine = "<D/>";
  if (!text.starts_with(kHead) || !text.ends_with(kTail)) return std::nullopt;
  TWrittenText body(text.substr(0, text.size() - kTail.size()), kHead.size());
  std::string_view name, handle;
  uint32_t value = 0;
  if (!body.TakeElement("M", name) || !IsPlainText(name) || !body.TakeElement("H", handle) ||
      !xml::ReadWrittenCardinal(handle, value))
    return std::nullopt;
  TQvSEInternalMessage message{std::string(name), value, "", ""};
  for (int line = 0; !body.AtEnd(); ++line) {
    std::string_view content;
    if (!body.Take(kEmptyLine) && (!body.TakeElement("D", content) || !IsPlainText(content))) return std::nullopt;
    if (line == 0) message.Line1 = content;
    else if (line == 1) message.Line2 = content;
  }
  return message;
}

std::optional<std::string> TQvSEQueueCodec::MessageText(std::string_view name, TQvSEHandle handle,
                                                        std::string_view line1, std::string_view line2) {
  // Lines as a string list splits them, an empty line as an empty element.
  const auto plainOrEmpty = [](std::string_view line) { return line.empty() || IsPlainText(line); };
  if (!IsPlainText(name) || !plainOrEmpty(line1) || !plainOrEmpty(line2)) return std::nullopt;
  std::string text;
  text.reserve(40 + name.size() + line1.size() + line2.size());
  text.append("<S><M>").append(name).append("</M><H>").append(std::to_string(handle)).append("</H>");
  const auto appendLine = [&text](std::string_view line) {
    if (line.empty()) text.append("<D/>");
    else text.append("<D>").append(line).append("</D>");
  };
  appendLine(line1);
  if (!line2.empty()) appendLine(line2);
  return text.append("</S>");
}

}  // namespace qv

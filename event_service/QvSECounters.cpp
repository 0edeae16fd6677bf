#include <cstddef>
#include <optional>
#include <string>

#include "event_service/QvSERegistryTables.h"
#include "event_service/QvSEWrittenText.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

namespace {

// The counters document as the XML writer writes it: no declaration, no whitespace, and
// every record its Name and then its Value.
constexpr std::string_view kHead = "<CountersTable><Counters>";
constexpr std::string_view kTail = "</Counters></CountersTable>";
constexpr std::string_view kRecordHead = "<Counter><Name>";
constexpr std::string_view kNameToValue = "</Name><Value>";
constexpr std::string_view kRecordTail = "</Value></Counter>";

// A name that the writer writes as it is and that reads back, trimmed, as itself.
bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name)
    if (!IsPlainTextCharacter(c) || c == ' ' || c == '"' || c == '\'') return false;
  return true;
}

struct TCounterValue {
  size_t Offset;  // of the value's digits in the text
  size_t Length;
  uint32_t Value;
};

// The counter's value in the text, when the text is exactly what the writer writes for a
// document that holds the counter once and nothing the writer would write otherwise.
// Anything else, and a counter still to be added, is left to the document.
std::optional<TCounterValue> FindCounterValue(std::string_view text, std::string_view counterName) {
  if (!IsPlainName(counterName) || text.size() < kHead.size() + kTail.size() || !text.starts_with(kHead) ||
      !text.ends_with(kTail))
    return std::nullopt;
  std::optional<TCounterValue> found;
  TQvSEWrittenText records(text.substr(0, text.size() - kTail.size()), kHead.size());
  while (!records.AtEnd()) {
    std::string_view name, digits;
    if (!records.Take(kRecordHead) || !records.TakeContent(kNameToValue, name) || !IsPlainName(name))
      return std::nullopt;
    const size_t offset = records.Position();
    uint32_t value = 0;
    if (!records.TakeContent(kRecordTail, digits) || !ReadWrittenCardinal(digits, value)) return std::nullopt;
    if (name != counterName) continue;
    if (found) return std::nullopt;  // named twice: the document decides which one counts
    found = TCounterValue{offset, digits.size(), value};
  }
  return found;
}

}  // namespace

TQvSECounters::TQvSECounters(const std::string& nameSpace, uint32_t timeout)
    : TQvSETable(nameSpace, "Counters", kMaxSize, timeout) {}

TQvSEHandle TQvSECounters::NextValue(std::string_view counterName) { return NextValues(counterName, 1); }

TQvSEHandle TQvSECounters::NextValues(std::string_view counterName, uint32_t count) {
  ClearError();
  TQvSEHandle value = 0;
  // Every send and acknowledgment takes a handle, and the other process has mostly
  // written the block since: a counter found in the writer's own form is taken on the
  // text, without a parse of the document and a serialisation.
  const TQvSharedXML::TTextEdit edit = EditText([&](std::string_view text) -> std::optional<std::string> {
    const std::optional<TCounterValue> found = FindCounterValue(text, counterName);
    if (!found) return std::nullopt;
    value = rtl::CheckedAdd(found->Value, 1);
    const std::string last = std::to_string(rtl::CheckedAdd(found->Value, count));
    std::string edited;
    edited.reserve(text.size() - found->Length + last.size());
    edited.append(text.substr(0, found->Offset)).append(last).append(text.substr(found->Offset + found->Length));
    return edited;
  });
  if (edit == TQvSharedXML::TTextEdit::Stored) return value;
  if (edit == TQvSharedXML::TTextEdit::NotAcquired) throw EQvSharedEventManager(NotAcquiredMessage());
  const bool acquired = TryWriteAccess([&](TQvSECounterList& list) {
    int32_t index = list.IndexWhere([counterName](TQvSECounter& counter) { return counter.Name() == counterName; });
    TQvSECounter* counter = index >= 0 ? list.Items(index) : list.Add();
    if (index < 0) counter->SetName(counterName);
    // A counter written at its end by another process raises instead of starting again
    // at 0, which would hand out a handle that means "none" and then reused ones.
    value = rtl::CheckedAdd(counter->Value(), 1);
    counter->SetValue(rtl::CheckedAdd(counter->Value(), count));
  });
  if (!acquired) throw EQvSharedEventManager(NotAcquiredMessage());
  return value;
}

}  // namespace qv

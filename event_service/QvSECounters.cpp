#include <cstddef>
#include <limits>
#include <optional>
#include <string>

#include "event_service/QvSEQueueCodec.h"
#include "event_service/QvSERegistryTables.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

TQvSECounters::TQvSECounters(const std::string& nameSpace, uint32_t timeout)
    : TQvSETable(nameSpace, "Counters", kMaxSize, timeout) {}

TQvSEHandle TQvSECounters::NextValue(std::string_view counterName) { return NextValues(counterName, 1); }

TQvSEHandle TQvSECounters::NextValues(std::string_view counterName, uint32_t count) {
  const TTaken taken = TryNextValues(counterName, count);
  RaiseFor(taken.Refusal);
  return taken.First;
}

void TQvSECounters::RaiseFor(TRefusal refusal) const {
  switch (refusal) {
    case TRefusal::None: return;
    case TRefusal::NotAcquired: throw EQvSharedEventManager(NotAcquiredMessage());
    case TRefusal::AtItsEnd: throw rtl::EIntOverflow("Integer overflow");  // as rtl::CheckedAdd raises it
  }
}

namespace {

// Whether the values after `value`, count of them and one at least, stay within a handle:
// a counter written at its end by another process must not start again at 0, which would
// hand out a handle that means "none" and then reused ones.
bool ValuesFit(uint32_t value, uint32_t count) {
  return value < std::numeric_limits<uint32_t>::max() && std::numeric_limits<uint32_t>::max() - value >= count;
}

}  // namespace

TQvSECounters::TTaken TQvSECounters::TryNextValues(std::string_view counterName, uint32_t count) {
  ClearError();
  TTaken taken;
  // Every send and acknowledgment takes a handle, and the other process has mostly
  // written the block since: a counter found in the writer's own form is taken on the
  // text, without a parse of the document and a serialisation.
  const TQvSharedXML::TTextEdit edit = EditText([&](std::string_view text) -> std::optional<std::string> {
    const std::optional<TQvSEWrittenCounter> found = TQvSEQueueCodec::CounterValue(text, counterName);
    if (!found) return std::nullopt;
    if (!ValuesFit(found->Value, count)) {
      taken.Refusal = TRefusal::AtItsEnd;
      return std::nullopt;
    }
    taken.First = found->Value + 1;
    const std::string last = std::to_string(found->Value + count);
    std::string edited;
    edited.reserve(text.size() - found->Length + last.size());
    edited.append(text.substr(0, found->Offset)).append(last).append(text.substr(found->Offset + found->Length));
    return edited;
  });
  if (edit == TQvSharedXML::TTextEdit::Stored || taken.Refusal == TRefusal::AtItsEnd) return taken;
  if (edit == TQvSharedXML::TTextEdit::NotAcquired) return {0, TRefusal::NotAcquired};
  const bool acquired = TryWriteAccess([&](TQvSECounterList& list) {
    int32_t index = list.IndexWhere([counterName](TQvSECounter& counter) { return counter.Name() == counterName; });
    TQvSECounter* counter = index >= 0 ? list.Items(index) : list.Add();
    if (index < 0) counter->SetName(counterName);
    if (!ValuesFit(counter->Value(), count)) {
      taken.Refusal = TRefusal::AtItsEnd;
      return;
    }
    taken.First = counter->Value() + 1;
    counter->SetValue(counter->Value() + count);
  });
  if (!acquired) return {0, TRefusal::NotAcquired};
  return taken;
}

}  // namespace qv

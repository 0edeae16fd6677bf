// The queue's text as the XML writer writes it, for the producer's append: a new entry is
// written straight into the text, without a parse of the queue and its serialisation,
// when the text is exactly what the writer gives and holds nothing that the check after
// a load would change. Any other text goes the document way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event_service/QvSEHandles.h"
#include "event_service/QvSERegistryLists.h"

namespace qv {

// What a Read learnt of the last text it took: the text, where each entry of it ends and
// each entry's handle. A writer keeps it between its edits: the next text it finds mostly
// begins with the same entries, byte for byte, and those need no second look.
struct TQvSEQueueTextSeen {
  std::string Text;
  std::vector<size_t> EntryEnds;
  std::vector<uint32_t> Handles;
};

class TQvSEQueueText {
public:
  // The text when it is the queue in the writer's form: every entry with its listeners
  // and then H, EH, PH, D, DS and SM, numbers as the writer writes them and no larger
  // than a handle written as a signed number reads back, data in plain printable ASCII
  // with the writer's escapes only, entry handles all different and no listener twice
  // in an entry. Nullopt for anything else.
  static std::optional<TQvSEQueueText> Read(std::string_view text);
  // The same, passing over the entries at the start that the text shares with the one
  // `seen` tells of; a text taken is told of in `seen` then.
  static std::optional<TQvSEQueueText> Read(std::string_view text, TQvSEQueueTextSeen& seen);
  // Whether the entry can be written here: its data plain printable ASCII, its numbers
  // no larger than 2147483647.
  static bool Writable(const TQvSENewEntry& entry);
  // The text with the entries appended under firstHandle, firstHandle + 1, ..., as many
  // of them, in order, as leave the text within maxSize bytes (`added`): what the writer
  // writes for the document with those added. The text as it is when none fits.
  std::string WithEntries(const std::vector<TQvSENewEntry>& entries, TQvSEHandle firstHandle, size_t maxSize,
                          size_t& added) const;

private:
  TQvSEQueueText(std::string_view text, size_t entriesEnd) : text_(text), entriesEnd_(entriesEnd) {}

  std::string_view text_;
  size_t entriesEnd_;  // where the entries end; npos for the empty list
};

}  // namespace qv

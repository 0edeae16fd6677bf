// The codec of the registry's texts in the XML writer's form (platform/xml/XmlWrittenForm.h),
// for the paths that change the queue or copy from it most often: the producer's append
// and a listener's copy and take work on the queue's text itself, without a parse of the
// queue and its serialisation, when the text is exactly what the writer gives and holds
// nothing that the check after a load would change. So do the counters' handles that
// every append takes and the internal messages that the queue carries.
// The document way (TQvSEEventQueueList, TQvSECounterList, DecodeMessageDocument) is the
// reference: the codec must give exactly the text and the values it gives, and answers
// "not in the writer's form" for anything else, which then goes the document way. Its
// refusals are results, never exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "event_service/QvSEInternalMessages.h"
#include "event_service/QvSERegistryLists.h"
#include "qvsharedevents/QvSEHandles.h"

namespace xml {
class TWrittenText;
}

namespace qv {

// What a read of a text in the writer's form found.
enum class TQvSETextRead { Taken, NotInWritersForm };

// A counter's value as the counters' text holds it: its digits' place and the value.
struct TQvSEWrittenCounter {
  size_t Offset;
  size_t Length;
  uint32_t Value;
};

// One entry as its text holds it.
struct TQvSEQueueTextEntry {
  uint32_t Handle = 0;
  uint32_t EventHandle = 0;
  uint32_t ProducerHandle = 0;
  // As written, with the writer's escapes.
  std::string_view WrittenData;
  uint32_t DataSize = 0;
  uint32_t SharedMemory = 0;
  // The data as the document's entry reads it.
  std::string Data() const;
};

// The queue's codec: the last text taken, with where each entry ends, its handle and its
// listeners. A writer or reader keeps one between its reads: the next text it finds mostly
// holds the same entries, byte for byte, and those need no second look.
class TQvSEQueueCodec {
public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  // Takes the text when it is the queue in the writer's form: every entry with its
  // listeners and then H, EH, PH, D, DS and SM, numbers as the writer writes them and no
  // larger than a handle written as a signed number reads back, data in plain printable
  // ASCII with the writer's escapes only, entry handles all different and no listener
  // twice in an entry. NotInWritersForm for anything else, and what was taken before is kept.
  TQvSETextRead Read(std::string_view text);
  // The same for a text the caller lets go of: it is moved in, and `text` is left with
  // the buffer of the text it replaces.
  TQvSETextRead Take(std::string& text);

  const std::string& Text() const { return text_; }
  size_t Count() const { return entries_.Handles.size(); }
  uint32_t HandleAt(size_t index) const { return entries_.Handles[index]; }
  uint32_t ProducerAt(size_t index) const { return entries_.Producers[index]; }
  std::span<const uint32_t> ListenersAt(size_t index) const;
  bool Lists(size_t index, uint32_t subject) const;
  // The index of the entry with the handle, or npos.
  size_t IndexOf(uint32_t handle) const;
  TQvSEQueueTextEntry EntryAt(size_t index) const;

  // Whether the entry can be written here: its data plain printable ASCII, its numbers
  // no larger than 2147483647.
  static bool Writable(const TQvSENewEntry& entry);
  // The text with the entries appended under firstHandle, firstHandle + 1, ..., as many
  // of them, in order, as leave the text within maxSize bytes (`added`): what the writer
  // writes for the document with those added. The text as it is when none fits.
  std::string WithEntries(const std::vector<TQvSENewEntry>& entries, TQvSEHandle firstHandle, size_t maxSize,
                          size_t& added) const;
  // The text given, this text or this one with entries appended, with the subject taken
  // off the entries at the indices takenFrom, each of which lists it, and the entries at
  // the indices deleted left out; both ascending and apart. What the writer writes once
  // the document's entries lose the subject and the others go.
  std::string Taken(std::string_view text, uint32_t subject, const std::vector<size_t>& takenFrom,
                    const std::vector<size_t>& deleted = {}) const;

  // The counter's value in the counters' text, when the text is exactly what the writer
  // writes for a document that holds the counter once and nothing the writer would write
  // otherwise; nullopt for anything else and for a counter still to be added.
  static std::optional<TQvSEWrittenCounter> CounterValue(std::string_view text, std::string_view counterName);
  // An internal message read straight off its text when it has exactly the form
  // EncodeMessage writes, with a name and lines that need no unescaping; nullopt for any
  // other form.
  static std::optional<TQvSEInternalMessage> Message(std::string_view text);
  // The text EncodeMessageDocument writes, built directly; nullopt unless the name and the
  // lines are plain text.
  static std::optional<std::string> MessageText(std::string_view name, TQvSEHandle handle, std::string_view line1,
                                                std::string_view line2);

private:
  // What a read learnt of each entry: where it ends, its handle and sender, and its
  // listeners, all in a row, entry i's ending at ListenerEnds[i].
  struct TEntries {
    std::vector<size_t> Ends;
    std::vector<uint32_t> Handles;
    std::vector<uint32_t> Producers;
    std::vector<uint32_t> Listeners;
    std::vector<size_t> ListenerEnds;
    void Clear();
  };

  size_t EntryStart(size_t index) const;
  // Reads the text's entries into spare_; true when it is in the writer's form.
  bool ReadEntries(std::string_view text);
  // Reads the entries from `at` up to the end of the list, passing over those that are
  // byte for byte runs of entries taken before.
  bool ReadEntriesFrom(std::string_view text, xml::TWrittenText& at, TEntries& read) const;

  std::string text_;
  TEntries entries_;
  // The entries of the read before last, cleared for the next read into them.
  TEntries spare_;
};

}  // namespace qv

// The event queue of a namespace: one entry per event or internal message on its way,
// in the shared memory block namespace + "/" + "EventQueue". Lock order: the queue
// before the counters (AddEntry) and before the subjects (WithdrawListener).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "event_service/QvSEManagerLink.h"
#include "event_service/QvSEQueueCodec.h"
#include "event_service/QvSERegistryLists.h"
#include "event_service/QvSERegistryTables.h"
#include "event_service/QvSESharedTable.h"
#include "qvsharedevents/QvSEHandles.h"

namespace qv {

class TQvSEEventQueue : public TQvSETable<TQvSEEventQueueList> {
public:
  static constexpr uint32_t kMaxSize = 102400;
  using TQvSESharedTable::MaxSize;

  // The counters and subjects tables and the manager must outlive this object.
  TQvSEEventQueue(const std::string& nameSpace, TQvSECounters& counters, TQvSESubjects& subjects,
                  IQvSEManagerLink& manager, uint32_t timeout = kQvSETimeout);
  std::string ClassName() const override { return "TQvSEEventQueue"; }

  // While held, or after a read without the lock: whether the text leaves less room than
  // a pass's worth of acknowledgments, so that one of them may have found no room.
  bool NearlyFull() const { return StoredSize() + kNearlyFullRoom > MaxSize(); }
  static constexpr uint32_t kNearlyFullRoom = 8192;

  // The list held for writing, or null; records no error. Pair with ReleaseQueue.
  TQvSEEventQueueList* AcquireQueue() { return AcquireList(); }
  // Writes the list back and lets the block go.
  void ReleaseQueue() { ReleaseDocument(); }
  // Lets the block go after a hold that changed nothing in the list: nothing is written.
  void ReleaseQueueUnchanged() { ReleaseUnchangedDocument(); }
  // The list as the block holds it, read without any lock for a reader that changes
  // nothing, or null: then the caller acquires the queue (see ReadDocumentWithoutLock).
  TQvSEEventQueueList* ReadQueueWithoutLock() { return ReadListWithoutLock(); }

  // Edits the queue as text when the block's text is in the writer's form: under the
  // lock, edit(codec) gets the codec with the text as read and returns the text to store,
  // or nullopt to leave the queue as it is (Declined, as for a text not in the writer's
  // form). See TQvSharedXML::EditText.
  template <typename Edit>
  TQvSharedXML::TTextEdit EditQueueText(Edit edit);
  // What a hold's text way gives: the text to store, nothing to store, or the work
  // handed to the document way (a text way declines only so).
  struct TTextWork {
    enum class TKind { Store, Unchanged, ToDocument } Kind;
    std::string Text{};
  };
  // What Hold did: the work done, or nothing when the block was busy or its text does
  // not parse (nothing recorded either way).
  enum class THeld { Done, Busy, Corrupted };
  // One hold of the queue for a pass: textWay(codec) on the text when it is in the
  // writer's form, and documentWay(list) on the document held when it is not or the text
  // way hands the work on; documentWay returns whether it changed the list, which is
  // written back only then. Both ways must leave the queue with the same text.
  template <typename TextWay, typename DocumentWay>
  THeld Hold(TextWay textWay, DocumentWay documentWay);
  // The queue's text read without any lock, for a reader that changes nothing, or null:
  // no copy could be taken (copied false; the caller holds the queue then) or the text
  // is not in the writer's form (the caller reads the document). Valid until this
  // object's next read or edit.
  const TQvSEQueueCodec* ReadTextWithoutLock(bool& copied);
  // The text this object last read or wrote as text; empty before the first.
  const TQvSEQueueCodec& LastText() const { return codec_; }
  // Within an edit: the first of count new entry handles from the counter "EQ", or 0
  // with the counters' refusal, or 0 alone when the last of them would be past what the
  // text may hold (the handles stay unused).
  TQvSECounters::TTaken NextTextHandles(uint32_t count);

  // Queues an entry for every recipient under a new handle from the counter "EQ", with
  // the listeners in ascending order. False with entryHandle 0 and nothing queued when
  // the block was not acquired (error 1) or the entry would not fit in it (error 8).
  // Raises when the counters block was not acquired in time.
  [[nodiscard]] bool AddEntry(TQvSEHandle eventHandle, TQvSEHandle senderHandle, std::string_view data,
                              uint32_t dataSize, const TQvSEHandleList& recipients, uint32_t sharedMemory,
                              TQvSEHandle& entryHandle);
  // The same for several entries under one acquisition of the queue and of the
  // counters, in the order given and with increasing handles. False when the block was
  // not acquired (error 1, nothing queued) or when some entry did not fit (error 8; the
  // entries before it are queued).
  [[nodiscard]] bool AddEntries(std::vector<TQvSENewEntry>& entries);
  // What TryAddEntries did: Queued and Refused as AddEntries returns true and false, or
  // NoHandles, with nothing queued or recorded, when the counters gave none (Handles
  // says why).
  struct TAdded {
    enum class TResult { Queued, Refused, NoHandles } Result;
    TQvSECounters::TRefusal Handles = TQvSECounters::TRefusal::None;
  };
  // AddEntries for a caller that has another way when the counters give no handles.
  TAdded TryAddEntries(std::vector<TQvSENewEntry>& entries);
  // Deletes the entry and returns its EH and SM; raises EQvSharedEventManager (after
  // releasing the block) when it is gone.
  [[nodiscard]] bool RemoveEntry(TQvSEHandle entryHandle, TQvSEHandle& eventHandle, uint32_t& sharedMemory);
  // Takes dead subjects off every entry and deletes the entries of dead or unregistered
  // senders that are left without listeners. eventSent receives the events this emptied
  // whose senders must now be told, and lived a moment ago.
  [[nodiscard]] bool RemoveSubjects(const TQvSEHandleList& subjects, TQvSEEventSentNotices& eventSent);
  // Takes a subject that goes away off every entry it has still to take, through the
  // manager's TakeListener, without delivering them. eventSent receives the entries
  // whose senders must now be told (sent by the caller once it holds no block, like
  // after a delivery); internal messages left without listeners are deleted at once.
  [[nodiscard]] bool WithdrawListener(TQvSEHandle subjectHandle, TQvSEEventSentNotices& eventSent);

protected:
  // Drops the entries DropMalformedEntries finds, and reports each through the
  // application's exception handler once the block is let go.
  bool Mend(TQvXMLDocList& document, int32_t mended) override;
  void Released() override;
  void MendDiscarded() override { dropReports_.clear(); }

private:
  // What an append to the text or the document did: whether every entry fitted, and the
  // counters' refusal when they gave no handles (nothing appended then).
  struct TAppended {
    bool Fits = true;
    TQvSECounters::TRefusal Handles = TQvSECounters::TRefusal::None;
  };
  // AddEntries on the block's text when it is in the writer's form (see TQvSEQueueCodec);
  // Declined, with no entry queued, for any other text or entry.
  TQvSharedXML::TTextEdit AddEntriesAsText(std::vector<TQvSENewEntry>& entries, TAppended& appended);
  // AddEntries on the document held.
  TAppended AddEntriesTo(TQvSEEventQueueList& list, std::vector<TQvSENewEntry>& entries);
  // The size the block's text would have with the entry just appended to the list, when
  // it had size before.
  static uint64_t SizeWithNewEntry(TQvSEEventQueueList& list, TQvSEEventQueueEntry& entry, uint64_t size);
  void DeleteEntriesOfUnregisteredSenders(TQvSEEventQueueList& list);

  TQvSECounters& counters_;
  IQvSEManagerLink& manager_;
  TQvSESubjects& subjects_;
  std::vector<std::string> dropReports_;
  // The text this object last read or wrote as text.
  TQvSEQueueCodec codec_;
  // The last copy taken without the lock: each round takes one, into the same buffer.
  std::string copy_;
  // What the last edit wrote, until it is read.
  std::string written_;
};

template <typename Edit>
TQvSharedXML::TTextEdit TQvSEEventQueue::EditQueueText(Edit edit) {
  const TQvSharedXML::TTextEdit done = EditText([&](std::string_view text) -> std::optional<std::string_view> {
    if (codec_.Read(text) == TQvSETextRead::NotInWritersForm) return std::nullopt;
    std::optional<std::string> written = edit(std::as_const(codec_));
    if (!written) return std::nullopt;
    written_ = std::move(*written);
    return written_;
  });
  // The next edit most likely finds this text with more added, or taken from. It is read
  // once the queue is free again: the others wait for the lock, not for this.
  if (done == TQvSharedXML::TTextEdit::Stored) codec_.Take(written_);
  return done;
}

template <typename TextWay, typename DocumentWay>
TQvSEEventQueue::THeld TQvSEEventQueue::Hold(TextWay textWay, DocumentWay documentWay) {
  bool unchanged = false;
  const TQvSharedXML::TTextEdit edit = EditQueueText([&](const TQvSEQueueCodec& queue) -> std::optional<std::string> {
    TTextWork work = textWay(queue);
    unchanged = work.Kind == TTextWork::TKind::Unchanged;
    if (work.Kind != TTextWork::TKind::Store) return std::nullopt;
    return std::move(work.Text);
  });
  if (edit == TQvSharedXML::TTextEdit::Stored || (edit == TQvSharedXML::TTextEdit::Declined && unchanged))
    return THeld::Done;
  if (edit == TQvSharedXML::TTextEdit::NotAcquired) return THeld::Busy;
  TQvSEEventQueueList* list = AcquireQueue();
  if (!list) return Corrupted() ? THeld::Corrupted : THeld::Busy;
  bool changed = false;
  try {
    changed = documentWay(*list);
  } catch (...) {
    ReleaseQueue();
    throw;
  }
  if (changed) ReleaseQueue();
  else ReleaseQueueUnchanged();
  return THeld::Done;
}

}  // namespace qv

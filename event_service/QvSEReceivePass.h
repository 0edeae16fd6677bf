// TQvSEReceivePass: one pass of a manager over the queue, from the wake-up that posts it
// to its last delivery, on the manager's thread.
//
// A pass copies every entry waiting for its subject while it holds the queue, and runs
// the callbacks only after it released the queue: a callback may then send, or pump
// messages, and a slow one keeps no other process waiting for the queue. An internal
// message is taken in that hold; an event only once its callback returned, in a later
// hold, so that its sender never learns "sent" while the subject is still in its
// callback, and a subject that dies in one is still listed, a dead recipient for the
// rescan.
//
// A pass runs in rounds: each hold takes what the round before delivered and copies what
// has come since, so that with sends in flight one hold serves both. A round with
// nothing to take copies its events from the queue read without any lock, and holds the
// queue only when that read fails or finds an internal message to take.
//
// That copy and the holds work on the queue's text while it is in the writer's form
// (TQvSEQueueCodec). Any other text goes through the document, and so does a hold with a
// case the text way leaves alone: a take that leaves an entry to a sender that is gone,
// an acknowledgment that finds no room, a message whose text is in a block of its own,
// an entry that one hold would both take and delete.
//
// The acknowledgments a take owes go into the queue with it, and their senders are woken
// once the hold is let go; an entry whose acknowledgment finds the queue full is not
// taken, and waits for a pass after the queue has room again. An EventSent that a pass
// takes deletes the entry it acknowledges in that same hold, and its OnEventSent fires
// with the other deliveries; a pass that so frees room in a queue that was nearly full
// wakes whoever still has entries to take.
//
// A callback that pumps messages may run a pass inside this one: the inner pass takes
// over what this one delivered and has still to take, leaves alone the entries whose
// callbacks run here, and gives back what it could not take when it ends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSEManagerDelivery.h"
#include "event_service/QvSERegistryLists.h"
#include "event_service/QvSETokenProbe.h"
#include "qvsharedevents/QvSEHandles.h"
#include "qvsharedevents/QvSEManager.h"
#include "qvsharedevents/Win32.h"

namespace qv {

class TQvSEEventQueueEntry;
class TQvSEEventQueueList;
class TQvSEQueueCodec;
class TQvSESubjects;

class TQvSEReceivePass {
public:
  // The pass of the manager that a message with wParam asked for; inside the pass whose
  // callback runs now, if there is one.
  TQvSEReceivePass(TQvSharedEventManager::TImpl& manager, win32::WPARAM wParam);
  ~TQvSEReceivePass();
  TQvSEReceivePass(const TQvSEReceivePass&) = delete;
  TQvSEReceivePass& operator=(const TQvSEReceivePass&) = delete;

  // Runs the rounds and their deliveries. A failing delivery is reported through the
  // application's exception handler and costs only its own entry. Returns at once when
  // a callback destroyed the manager.
  void Run();
  // An entry to take in this pass's next hold: a deferred take let go.
  void AddDelivered(TQvSEHandle entry) { delivered_.insert(entry); }

private:
  // What a hold on the text does, worked out under the lock and carried out once it is
  // let go.
  struct TTextHold {
    // An entry copied, with its data as the entry holds it; an internal message complete
    // with its take.
    struct TCopy {
      TQvSEDelivery Delivery;
      uint32_t DataSize;
      uint32_t SharedMemory;
    };
    std::vector<TCopy> Copies;
    std::vector<TQvSENewEntry> Acknowledgments;
    bool FreedNearlyFull = false;
  };
  // Whether the senders of the entries to be taken live, asked once each.
  class TSendersAlive {
  public:
    explicit TSendersAlive(TQvSESubjects& subjects) : subjects_(subjects) {}
    bool Lives(TQvSEHandle sender);

  private:
    TQvSESubjects& subjects_;
    TQvSETokenProbe probe_;
    std::map<TQvSEHandle, bool> lives_;
  };

  // One hold of the queue: takes what the rounds before delivered and, when copyNew,
  // copies what has come since. False when the queue was not had (a busy one posts the
  // pass again).
  bool Round(bool copyNew);
  // Whether the entry was copied already: its callback runs in this pass or one around
  // it, returned, or deferred its take.
  bool Copied(TQvSEHandle entry) const;
  // Delivers a copy; true when the event's callback deferred its take.
  bool Deliver(const TQvSEDelivery& delivery);
  // Settles a delivered event entry: to take now, or deferred by its callback.
  void SettleDelivered(TQvSEHandle entry, bool deferred);

  // A round with nothing to take: copies the new events from the queue read without its
  // lock; false, with nothing copied, when it could not be read so or has an internal
  // message for this subject, which is taken as it is copied and so needs the hold.
  bool CopyWithoutHolding();
  // Adds the copy of an entry with its data read (an event's payload from its block).
  TQvSEDelivery& CopyEntry(TQvSEDelivery copied, const std::string& data, uint32_t dataSize, uint32_t sharedMemory);

  // The hold's work on the document held, as the text way does it on the text; true when
  // it changed the list.
  bool HoldDocument(TQvSEEventQueueList& list, bool copyNew);
  // The entries that list this subject and that no round has copied yet.
  TQvSEHandleList NewEntries(TQvSEEventQueueList& list) const;
  // Copies them, and takes the internal messages among them at once; true when an
  // EventSent so deleted the entry it acknowledges.
  bool CopyNewEntries(TQvSEEventQueueList& list, TQvSETokenProbe& senders);
  // The entry's listeners for TQvSEReceivedEntry, when the manager copies them.
  std::vector<TQvSEHandle> CopiedListeners(TQvSEEventQueueEntry& entry) const;
  // Acknowledges, on the list held, the entry that an EventSent names; true when it
  // deleted it.
  static bool TakeAcknowledgment(TQvSEEventQueueList& list, TQvSEDelivery& delivery);
  // Takes, with their acknowledgments, the entries whose callbacks returned; those whose
  // acknowledgment finds no room stay for a later pass. False when there was none to take,
  // and the list is as it was.
  bool TakeDelivered(TQvSEEventQueueList& list, TQvSETokenProbe& senders);
  // Whether taking the entry leaves its living sender to be told.
  bool AcknowledgmentOwed(TQvSEEventQueueEntry& entry, TQvSETokenProbe& senders);
  // Queues the acknowledgments that taking the entries will owe; the entries whose
  // acknowledgment did not fit, which the pass leaves untaken.
  TQvSEHandleList QueueAcknowledgmentsOfTakes(TQvSEEventQueueList& list, const TQvSEHandleList& entries,
                                              TQvSETokenProbe& senders);

  // The same on the queue's text (QvSEReceivePassText.cpp).
  // NewEntries on the text: whether the entry at index is one of them.
  bool IsNewInText(const TQvSEQueueCodec& queue, size_t index) const;
  std::vector<TQvSEHandle> CopiedListeners(const TQvSEQueueCodec& queue, size_t index) const;
  // CopyWithoutHolding's copy on the text, read without the lock in the writer's form.
  bool CopyFromText(const TQvSEQueueCodec& queue);
  // The hold's work on the text: the text to store, nothing to store, or the work handed
  // to the document way. What it took and copied goes into hold, for ApplyTextHold once
  // the text is stored.
  TQvSEEventQueue::TTextWork HoldText(const TQvSEQueueCodec& queue, bool copyNew, TSendersAlive& senders,
                                      TTextHold& hold);
  // Carries out a hold done on the text.
  void ApplyTextHold(TTextHold& hold);

  TQvSharedEventManager::TImpl& manager_;
  // False once a callback destroyed the manager.
  std::shared_ptr<bool> alive_;
  win32::WPARAM wParam_;
  // The pass whose callback runs this one, or null.
  TQvSEReceivePass* outer_;
  // Event entries whose callback runs now, which a pass inside must not deliver again,
  // and those whose callback returned, still to be taken.
  std::set<TQvSEHandle> delivering_;
  std::set<TQvSEHandle> delivered_;
  // The round's copies, delivered once its hold is let go.
  std::vector<TQvSEDelivery> copies_;
  // What the round's hold owes the senders of what it took.
  TQvSEOwedWake owed_;
  bool freedNearlyFull_ = false;
};

}  // namespace qv

// The send path: recipients from the registry, a queue entry for them (a long payload in
// a block of its own), and a wake-up for each recipient's manager.
#include <string>
#include <utility>
#include <vector>

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSEInternalMessages.h"
#include "event_service/QvSEManagerImpl.h"
#include "event_service/QvSEMessages.h"
#include "event_service/QvSERegistryTables.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "qvsharedevents/SysUtils.h"
#include "sync/QvSync.h"

namespace qv {

bool TQvSharedEventManager::TImpl::BroadcastEvent(const std::string& passedName, const std::string& eventData,
                                                  TQvSEHandle& sendHandle) {
  sendHandle = 0;
  std::string eventName;
  if (!RegistryEventName(passedName, eventName)) return false;
  return DoSendEvent(&eventName, eventData, 0, 0, 0, sendHandle);
}

bool TQvSharedEventManager::TImpl::SendEvent(TQvSEHandle target, const std::string& passedName,
                                             const std::string& eventData, TQvSEHandle& sendHandle) {
  sendHandle = 0;
  std::string eventName;
  if (!RegistryEventName(passedName, eventName)) return false;
  return DoSendEvent(&eventName, eventData, 0, target, 0, sendHandle);
}

bool TQvSharedEventManager::TImpl::SendInternalMessage(const std::string& text, TQvSEHandle exclude, TQvSEHandle target,
                                                       int32_t interest) {
  TQvSEHandle sendHandle = 0;
  return DoSendEvent(nullptr, text, exclude, target, interest, sendHandle);
}

void TQvSharedEventManager::TImpl::Announce(const std::string& message, TQvSEHandle handle, const std::string& line1,
                                            const std::string& line2, int32_t interest) {
  // Silent failure: an announcement that cannot be sent is not told of.
  (void)SendInternalMessage(EncodeMessage(message, handle, line1, line2), subjectHandle_, 0, interest);
}

std::vector<TQvSENewEntry> TQvSharedEventManager::TImpl::EventSentEntries(const TQvSEEventSentNotices& notices) const {
  // Each EventSent goes to its sender alone.
  std::vector<TQvSENewEntry> entries;
  for (const TQvSEEventSentNotice& notice : notices) {
    std::string text = EncodeMessage(kQvSEMsgEventSent, notice.EntryHandle, "", "");
    const auto dataSize = static_cast<uint32_t>(text.size());
    TQvSEHandleList recipient;
    recipient.Add(notice.SenderHandle);
    entries.push_back({0, subjectHandle_, std::move(text), dataSize, std::move(recipient), 0});
  }
  return entries;
}

TQvSEHandleList TQvSharedEventManager::TImpl::QueuedRecipients(const std::vector<TQvSENewEntry>& entries) {
  TQvSEHandleList queuedFor;
  for (const TQvSENewEntry& entry : entries)
    if (entry.EntryHandle != 0) queuedFor.Add(entry.Recipients.Items(0));
  return queuedFor;
}

void TQvSharedEventManager::TImpl::SendEventSent(const TQvSEEventSentNotices& notices) {
  ClearError();
  if (notices.empty()) return;
  // A sender that is gone is told nothing.
  TQvSEHandleList senders;
  for (const TQvSEEventSentNotice& notice : notices) senders.Add(notice.SenderHandle);
  emSubjects->RemoveDeadRecipients(senders);
  TQvSEEventSentNotices told;
  for (const TQvSEEventSentNotice& notice : notices)
    if (senders.Contains(notice.SenderHandle)) told.push_back(notice);
  std::vector<TQvSENewEntry> entries = EventSentEntries(told);
  if (entries.empty()) return;
  if (!emEventQueue->AddEntries(entries)) {
    ForwardError(*emEventQueue, false);
    // The senders would otherwise wait for these entries for ever; a full queue is not
    // retried, since it empties only as others take their entries.
    if (LastError() == qvseErrAcquire && !emEventQueue->Corrupted())
      for (const TQvSEEventSentNotice& notice : told)
        PostToSelf(messages_.ResendEventSent, notice.SenderHandle, static_cast<win32::LPARAM>(notice.EntryHandle));
  }
  // A sender that missed its wake-up takes the entry with its next one.
  const TQvSEHandleList queuedFor = QueuedRecipients(entries);
  // Silent failure: recipients not woken here are not told.
  if (queuedFor.Count() > 0) (void)emSubjects->NotifySubjects(queuedFor);
}

bool TQvSharedEventManager::TImpl::DoSendEvent(const std::string* eventName, const std::string& data,
                                               TQvSEHandle exclude, TQvSEHandle target, int32_t interest,
                                               TQvSEHandle& sendHandle) {
  sendHandle = 0;
  const auto dataSize = static_cast<uint32_t>(data.size());
  TQvSEHandleList recipients;
  TQvSEHandle eventHandle = 0;
  if (!CollectRecipients(recipients, eventName, exclude, target, interest, eventHandle)) return false;
  if (eventName) {
    bool exists = false;
    if (!ForwardError(*emSEMappings, emSEMappings->MappingExists(subjectHandle_, eventHandle, exists, true)))
      return false;
    if (!exists) return SetErrorFmt(qvseErrNotPublished, kQvSENotPublished, {*eventName, eventHandle});
  }
  if (recipients.Count() == 0) {
    if (eventName && onEventSent_) {
      const std::shared_ptr<bool> alive = alive_;
      onEventSent_(owner_, 0, eventHandle, *eventName);
      if (!*alive) return true;  // the callback destroyed this manager
    }
    return ClearError();
  }
  std::string blockName;
  const uint32_t sharedMemory = MoveDataToSharedMemory(data, blockName);
  // A block whose entry was not queued would wait for an acknowledgment for ever.
  bool queued = false;
  try {
    queued = emEventQueue->AddEntry(eventHandle, subjectHandle_, sharedMemory ? blockName : data, dataSize, recipients,
                                    sharedMemory, sendHandle);
  } catch (...) {
    FreePayloadBlock(sharedMemory);
    throw;
  }
  if (!queued) {
    FreePayloadBlock(sharedMemory);
    return ForwardError(*emEventQueue, false);
  }
  // Nobody acknowledges an internal message: the watch frees its block once its entry is gone.
  if (eventName || sharedMemory != 0) {
    outstanding_.emplace(sendHandle, sharedMemory);
    outstandingCount_ = outstanding_.size();
    WatchRecipients();
  }
  // A recipient that missed its wake-up takes the entry with its next one.
  if (emSubjects->NotifySubjects(recipients)) ClearError();
  return true;
}

bool TQvSharedEventManager::TImpl::CollectRecipients(TQvSEHandleList& recipients, const std::string* eventName,
                                                     TQvSEHandle exclude, TQvSEHandle target, int32_t interest,
                                                     TQvSEHandle& eventHandle) {
  ClearError();
  recipients.Clear();
  if (target != 0) recipients.Add(target);
  bool collected = true;
  if (eventName) {
    eventHandle = emEvents->GetEventHandle(*eventName);
    if (eventHandle == 0) return InvalidName(*eventName);
    if (recipients.Count() == 0)
      collected = ForwardError(*emSEMappings, emSEMappings->GetEventListeners(eventHandle, recipients));
  } else {
    eventHandle = 0;
    if (recipients.Count() == 0)
      collected = ForwardError(*emSubjects, emSubjects->GetSubjectsByInterest(interest, recipients));
  }
  if (!collected) return false;
  emSubjects->RemoveDeadRecipients(recipients);
  if (exclude != 0) {
    const int32_t index = recipients.IndexOf(exclude);
    if (index >= 0) recipients.Delete(index);
  }
  return true;
}

uint32_t TQvSharedEventManager::TImpl::MoveDataToSharedMemory(const std::string& data, std::string& blockName) {
  if (data.size() <= kMaxInlineData) return 0;
  blockName = TQvToken::NewToken();
  auto block = std::make_unique<TQvSharedMemory>(blockName, static_cast<uint32_t>(data.size()) + 1, 0, false);
  if (!block->Acquire(true, 0)) throw EQvSharedEventManager(rtl::Format(kQvSEFailedToAcquire, blockName, 0));
  block->SetAsString(data);
  block->Release();
  // Keys stay nonzero and unique among the blocks this manager keeps open.
  do {
    ++lastPayloadKey_;
  } while (lastPayloadKey_ == 0 || payloadBlocks_.contains(lastPayloadKey_));
  payloadBlocks_.emplace(lastPayloadKey_, std::move(block));
  return lastPayloadKey_;
}

void TQvSharedEventManager::TImpl::FreePayloadBlock(uint32_t sharedMemory) {
  if (sharedMemory != 0) payloadBlocks_.erase(sharedMemory);
}

}  // namespace qv

#include "event_service/QvSERegistryTables.h"

#include <algorithm>
#include <ranges>
#include <set>
#include <utility>

#include "event_service/QvSENotificationEventName.h"
#include "platform/win32/Win32Api.h"
#include "qvsharedevents/QvOwnedHandle.h"
#include "qvsharedevents/SysUtils.h"
#include "sync/QvSync.h"

namespace qv {

TQvSESubjects::TQvSESubjects(const std::string& nameSpace, TQvSECounters& counters, TQvSESEMappings& mappings,
                             IQvSEManagerLink& manager, uint32_t timeout)
    : TQvSETable(nameSpace, "Subjects", kMaxSize, timeout),
      counters_(counters),
      manager_(manager),
      mappings_(mappings) {}

TQvSEHandle TQvSESubjects::RegisterSubject(std::string_view name, std::string_view token, bool isProducer,
                                           uint32_t commID) {
  TQvSEHandle handle = 0;
  // Not acquired: the error is recorded and the handle stays 0 for the caller.
  (void)WriteAccess([&](TQvSESubjectList& list) {
    int32_t index = list.IndexWhere(
        [&](TQvSESubject& subject) { return rtl::SameText(subject.Name(), name) && subject.Token() == token; });
    if (index >= 0) {
      handle = list.Items(index)->Handle();
      return;
    }
    // The record is appended only once its handle is known, so a counter that cannot
    // be had leaves no half-filled subject behind.
    TQvSEHandle newHandle = counters_.NextValue("Subjects");
    TQvSESubject* subject = list.Add();
    subject->SetHandle(newHandle);
    subject->SetName(name);
    subject->SetToken(token);
    subject->SetCommID(commID);
    subject->SetIsProducer(isProducer);
    handle = newHandle;
  });
  return handle;
}

bool TQvSESubjects::UnregisterSubject(TQvSEHandle subject) {
  return WriteAccess([subject](TQvSESubjectList& list) {
    int32_t index = list.IndexOfHandle(subject);
    if (index >= 0) list.Delete(list.Items(index));
  });
}

bool TQvSESubjects::SetInterest(TQvSEHandle subject, int32_t interest) {
  return WriteAccess([&](TQvSESubjectList& list) {
    int32_t index = list.IndexOfHandle(subject);
    if (index < 0) throw EQvSharedEventManager(rtl::Format(kQvSESubjectDoesNotExist, subject));
    list.Items(index)->SetInterest(interest);
  });
}

bool TQvSESubjects::CollectDeadSubjects(TQvSEHandleList& subjects) {
  return ReadAccess([&subjects](TQvSESubjectList& list) { list.CollectDeadSubjects(subjects); });
}

bool TQvSESubjects::AnySubjectDead() {
  TQvSESubjectList* list = CurrentList();
  if (!list) return false;
  for (int32_t i = 0; i < list->Count(); ++i)
    if (!TQvToken::IsTokenPublished(list->Items(i)->Token())) return true;
  return false;
}

TQvSEPurgedSubject TQvSESubjects::Purged(TQvSESubject& subject) {
  return {subject.Handle(), subject.Name(), subject.IsProducer()};
}

bool TQvSESubjects::RemoveSubjects(const TQvSEHandleList& subjects) {
  std::vector<TQvSEPurgedSubject> purged;
  const bool written = WriteAccess([&](TQvSESubjectList& list) {
    for (int32_t i = 0; i < list.Count(); ++i) {
      TQvSESubject& subject = *list.Items(i);
      if (subjects.Contains(subject.Handle())) purged.push_back(Purged(subject));
    }
    list.RemoveSubjects(subjects);
  });
  if (written) purged_.insert(purged_.end(), purged.begin(), purged.end());
  return written;
}

std::vector<TQvSEPurgedSubject> TQvSESubjects::TakePurged() { return std::exchange(purged_, {}); }

bool TQvSESubjects::GetSubjectsByInterest(int32_t mask, TQvSEHandleList& subjects) {
  subjects.Clear();
  return ReadAccess([&](TQvSESubjectList& list) {
    for (int32_t i = 0; i < list.Count(); ++i) {
      TQvSESubject* subject = list.Items(i);
      if (mask == 0 || (subject->Interest() & mask) == mask) subjects.Add(subject->Handle());
    }
  });
}

bool TQvSESubjects::GetSubjectNames(rtl::TStrings& names, bool includeProducers, bool includeListeners) {
  names.Clear();
  return ReadAccess([&](TQvSESubjectList& list) {
    for (int32_t i = 0; i < list.Count(); ++i) {
      TQvSESubject* subject = list.Items(i);
      if (subject->IsProducer() ? includeProducers : includeListeners) names.Add(subject->Name());
    }
  });
}

std::string TQvSESubjects::GetSubjectName(TQvSEHandle subject) {
  std::string name = CachedList().GetName(subject);
  if (!name.empty()) return name;
  TQvSESubjectList* current = CurrentList();
  return current ? current->GetName(subject) : std::string();
}

std::string TQvSESubjects::GetSubjectToken(TQvSEHandle subject) {
  std::string token = CachedList().GetToken(subject);
  if (!token.empty()) return token;
  TQvSESubjectList* current = CurrentList();
  return current ? current->GetToken(subject) : std::string();
}

bool TQvSESubjects::NotifySubjects(const TQvSEHandleList& subjects) {
  // A subject's token never changes: when this object knows every subject already, their
  // events are set without a read of the block. A subject that left since is set in
  // vain, as it would be had it left just after a read.
  TQvSESubjectList& cached = CachedList();
  const bool allKnown = std::ranges::all_of(std::views::iota(0, subjects.Count()),
                                            [&](int32_t i) { return cached.IndexOfHandle(subjects.Items(i)) >= 0; });
  if (allKnown) {
    SetNotificationEvents(cached, subjects);
    return ClearError();
  }
  return ReadAccess([&](TQvSESubjectList& list) { SetNotificationEvents(list, subjects); });
}

void TQvSESubjects::SetNotificationEvents(TQvSESubjectList& list, const TQvSEHandleList& subjects) {
  ForgetNotificationEvents(list);
  for (int32_t i = 0; i < subjects.Count(); ++i) {
    int32_t index = list.IndexOfHandle(subjects.Items(i));
    if (index < 0) continue;
    if (win32::HANDLE event = NotificationEvent(list.Items(index)->Token())) win32::SetEvent(event);
  }
}

win32::HANDLE TQvSESubjects::NotificationEvent(const std::string& token) {
  auto found = notificationEvents_.find(token);
  if (found != notificationEvents_.end()) return found->second.get();
  const std::string eventName = NotificationEventName(token);
  // A subject whose process is gone has no event left to open; it is asked again next
  // time, as long as the subject is registered.
  TQvOwnedHandle event(win32::OpenEventA(win32::EVENT_MODIFY_STATE, win32::FALSE, eventName.c_str()));
  if (!event) return nullptr;
  return notificationEvents_.emplace(token, std::move(event)).first->second.get();
}

void TQvSESubjects::ForgetNotificationEvents(TQvSESubjectList& list) {
  // An open handle keeps the event of a subject that left alive: let go of it once the
  // subject is no longer in the document.
  const uint64_t version = DocumentVersion();
  if (version == notificationEventsVersion_) return;
  notificationEventsVersion_ = version;
  if (notificationEvents_.empty()) return;
  std::set<std::string, std::less<>> tokens;
  for (int32_t i = 0; i < list.Count(); ++i) tokens.insert(list.Items(i)->Token());
  std::erase_if(notificationEvents_, [&tokens](const auto& cached) { return !tokens.contains(cached.first); });
}

void TQvSESubjects::RemoveDeadRecipients(TQvSEHandleList& subjects) {
  // Nearly always everyone is alive: the tokens settle that without writing the document
  // back, which would make every other process parse it again, and, since a subject's
  // token never changes, without a read for the subjects this object knows already. A
  // subject that unregistered no longer holds its token.
  const bool allAlive = std::ranges::all_of(std::views::iota(0, subjects.Count()), [&](int32_t i) {
    const std::string token = GetSubjectToken(subjects.Items(i));
    return !token.empty() && TQvToken::IsTokenPublished(token);
  });
  if (allAlive) return;
  std::vector<TQvSEPurgedSubject> purged;
  const bool written = TryWriteAccess([&](TQvSESubjectList& list) {
    bool removed = false;
    int32_t i = 0;
    while (i < subjects.Count()) {
      int32_t index = list.IndexOfHandle(subjects.Items(i));
      TQvSESubject* subject = index >= 0 ? list.Items(index) : nullptr;
      if (subject && TQvToken::IsTokenPublished(subject->Token())) {
        ++i;
        continue;
      }
      if (subject) {
        // A mapping left behind here goes with the next validity rescan.
        (void)mappings_.RemoveSubjectMappings(subject->Handle());
        purged.push_back(Purged(*subject));
        list.Delete(subject);
      }
      subjects.Delete(i);
      removed = true;
    }
    if (removed) manager_.PostValidityRescan();
  });
  if (written) purged_.insert(purged_.end(), purged.begin(), purged.end());
}

}  // namespace qv

#include "event_service/QvSERegistryTables.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win32/Win32.h"
#include "sync/QvOwnedHandle.h"
#include "sync/QvSync.h"

namespace qv {

namespace {
constexpr char kNotificationEventSuffix[] = "$NotificationEvent";
}

TQvSESubjects::TQvSESubjects(const std::string& nameSpace, TQvSECounters& counters,
                             TQvSESEMappings& mappings, IQvSEManagerLink& manager, uint32_t timeout)
    : TQvSETable(nameSpace, "Subjects", kMaxSize, timeout),
      counters_(counters),
      manager_(manager),
      mappings_(mappings) {}

TQvSEHandle TQvSESubjects::RegisterSubject(std::string_view name, std::string_view token,
                                           bool isProducer, uint32_t commID) {
  TQvSEHandle handle = 0;
  WriteAccess([&](TQvSESubjectList& list) {
    int32_t index = list.IndexWhere([&](TQvSESubject& subject) {
      return rtl::SameText(subject.Name(), name) && subject.Token() == token;
    });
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

bool TQvSESubjects::RemoveSubjects(const TQvSEHandleList& subjects) {
  return WriteAccess([&subjects](TQvSESubjectList& list) { list.RemoveSubjects(subjects); });
}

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
  return ReadAccess([&subjects](TQvSESubjectList& list) {
    for (int32_t i = 0; i < subjects.Count(); ++i) {
      int32_t index = list.IndexOfHandle(subjects.Items(i));
      if (index < 0) continue;
      std::string eventName = list.Items(index)->Token() + kNotificationEventSuffix;
      // A subject whose process is gone has no event left to open.
      TQvOwnedHandle event(win32::OpenEventA(win32::EVENT_MODIFY_STATE, win32::FALSE, eventName.c_str()));
      if (event) win32::SetEvent(event.get());
    }
  });
}

void TQvSESubjects::RemoveDeadRecipients(TQvSEHandleList& subjects) {
  TryWriteAccess([&](TQvSESubjectList& list) {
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
        mappings_.RemoveSubjectMappings(subject->Handle());
        list.Delete(subject);
      }
      subjects.Delete(i);
      removed = true;
    }
    if (removed) manager_.PostValidityRescan();
  });
}

}  // namespace qv

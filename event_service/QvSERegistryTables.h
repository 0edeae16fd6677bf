// The registry tables of a namespace: counters, subjects, events and subject-to-event
// mappings, each one list document in the shared memory block namespace + "/" + table
// name. Operations return true after ClearError, or false after recording error 1 when
// the block was not acquired in time; the counters raise instead. Blocks nest only as
// subjects -> counters and subjects -> mappings.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "event_service/QvSEManagerLink.h"
#include "event_service/QvSERegistryLists.h"
#include "event_service/QvSESharedTable.h"
#include "qvsharedevents/Classes.h"
#include "qvsharedevents/QvOwnedHandle.h"
#include "qvsharedevents/QvSEHandles.h"
#include "qvsharedevents/Win32.h"

namespace qv {

class TQvSECounters : public TQvSETable<TQvSECounterList> {
public:
  static constexpr uint32_t kMaxSize = 1024;
  static constexpr uint32_t kTimeout = 30000;

  explicit TQvSECounters(const std::string& nameSpace, uint32_t timeout = kTimeout);
  std::string ClassName() const override { return "TQvSECounters"; }

  // The counter's next value, starting at 1. Raises EQvSharedEventManager when the
  // block was not acquired in time, and rtl::EIntOverflow, leaving the counter as it
  // was, when the values would pass 4294967295.
  TQvSEHandle NextValue(std::string_view counterName);
  // The same for count values at once (count > 0), all taken under one acquisition: the
  // first of them; the others follow it one by one.
  TQvSEHandle NextValues(std::string_view counterName, uint32_t count);
  // Why TryNextValues took no value.
  enum class TRefusal { None, NotAcquired, AtItsEnd };
  struct TTaken {
    TQvSEHandle First = 0;
    TRefusal Refusal = TRefusal::None;
  };
  // NextValues for a caller that has another way when no value comes: nothing is taken,
  // and nothing raised, when the block was not acquired in time or the values would pass
  // 4294967295.
  TTaken TryNextValues(std::string_view counterName, uint32_t count);
  // Raises what NextValues raises for the refusal; nothing for None.
  void RaiseFor(TRefusal refusal) const;
};

class TQvSESEMappings : public TQvSETable<TQvSESEMappingList> {
public:
  static constexpr uint32_t kMaxSize = 655360;

  explicit TQvSESEMappings(const std::string& nameSpace, uint32_t timeout = kQvSETimeout);
  std::string ClassName() const override { return "TQvSESEMappings"; }

  // An existing mapping of the pair stays as it is, whatever its kind.
  [[nodiscard]] bool AddMapping(TQvSEHandle subject, TQvSEHandle event, bool isProducer);
  [[nodiscard]] bool RemoveMapping(TQvSEHandle subject, TQvSEHandle event);
  [[nodiscard]] bool RemoveSubjectMappings(TQvSEHandle subject);
  [[nodiscard]] bool RemoveSubjects(const TQvSEHandleList& subjects);
  // Clears the set first.
  [[nodiscard]] bool GetSubjectEvents(TQvSEHandle subject, TQvSEHandleList& events, bool includePublished,
                                      bool includeMonitored, bool useCached);
  // Adds the subjects that monitor the event; the set is not cleared first.
  [[nodiscard]] bool GetEventListeners(TQvSEHandle event, TQvSEHandleList& subjects);
  [[nodiscard]] bool MappingExists(TQvSEHandle subject, TQvSEHandle event, bool& exists, bool useCached);
};

// A subject whose record a purge removed, with what its own unregistration would have told.
struct TQvSEPurgedSubject {
  TQvSEHandle Handle = 0;
  std::string Name;
  bool IsProducer = false;
};

class TQvSESubjects : public TQvSETable<TQvSESubjectList> {
public:
  static constexpr uint32_t kMaxSize = 655360;

  // The counters and mappings tables and the manager must outlive this object.
  TQvSESubjects(const std::string& nameSpace, TQvSECounters& counters, TQvSESEMappings& mappings,
                IQvSEManagerLink& manager, uint32_t timeout = kQvSETimeout);
  std::string ClassName() const override { return "TQvSESubjects"; }

  // The subject with this name (ignoring case) and token, registered now unless it was
  // already; 0 on failure. Raises when the counters block was not acquired in time.
  TQvSEHandle RegisterSubject(std::string_view name, std::string_view token, bool isProducer, uint32_t commID);
  // Also true when no subject has the handle.
  [[nodiscard]] bool UnregisterSubject(TQvSEHandle subject);
  // Raises EQvSharedEventManager when no subject has the handle.
  [[nodiscard]] bool SetInterest(TQvSEHandle subject, int32_t interest);
  [[nodiscard]] bool CollectDeadSubjects(TQvSEHandleList& subjects);
  // Whether some subject of the current list no longer lives; false also when the block
  // cannot be read (nothing recorded). Costs no read of the block while it is unchanged.
  bool AnySubjectDead();
  [[nodiscard]] bool RemoveSubjects(const TQvSEHandleList& subjects);
  // The subjects whose records RemoveSubjects and RemoveDeadRecipients of this object
  // removed since the last call. Only the purge that deletes a record lists it, so of
  // all the processes that find a subject dead, one tells of it.
  std::vector<TQvSEPurgedSubject> TakePurged();
  // Mask 0: every subject; otherwise those whose interest has all bits of the mask.
  [[nodiscard]] bool GetSubjectsByInterest(int32_t mask, TQvSEHandleList& subjects);
  [[nodiscard]] bool GetSubjectNames(rtl::TStrings& names, bool includeProducers, bool includeListeners);
  // The cached list first, then the current list; "" when not found. Record no error.
  std::string GetSubjectName(TQvSEHandle subject);
  std::string GetSubjectToken(TQvSEHandle subject);
  // Sets the notification event of every subject of the set that can still be reached.
  // The events stay open, by token, while their subjects are in the document.
  [[nodiscard]] bool NotifySubjects(const TQvSEHandleList& subjects);
  // Drops from the set, and from the registry, every subject whose process is gone, and
  // then asks the manager for a validity rescan. A block not acquired in time leaves the
  // set as it is and is not reported.
  void RemoveDeadRecipients(TQvSEHandleList& subjects);

private:
  // The subject's notification event, opened now unless it is open already; null when
  // it cannot be opened.
  win32::HANDLE NotificationEvent(const std::string& token);
  // Sets the events of the subjects of the set that the list holds.
  void SetNotificationEvents(TQvSESubjectList& list, const TQvSEHandleList& subjects);
  // Closes the events of subjects that the list no longer holds.
  void ForgetNotificationEvents(TQvSESubjectList& list);
  // What TakePurged lists of the subject once its deletion is written.
  static TQvSEPurgedSubject Purged(TQvSESubject& subject);

  TQvSECounters& counters_;
  IQvSEManagerLink& manager_;
  TQvSESEMappings& mappings_;
  std::map<std::string, TQvOwnedHandle, std::less<>> notificationEvents_;
  uint64_t notificationEventsVersion_ = 0;
  std::vector<TQvSEPurgedSubject> purged_;
};

class TQvSEEvents : public TQvSETable<TQvSEEventList> {
public:
  static constexpr uint32_t kMaxSize = 262144;

  explicit TQvSEEvents(const std::string& nameSpace, uint32_t timeout = kQvSETimeout);
  std::string ClassName() const override { return "TQvSEEvents"; }

  // The event of that name (ignoring case), created with the next handle when there is
  // none; 0 on failure. Events are never deleted.
  TQvSEHandle FindOrCreateEvent(std::string_view name);
  [[nodiscard]] bool GetEventNames(rtl::TStrings& names);
  // The cached list first, then the current list; 0 or "" when not found. Record no error.
  TQvSEHandle GetEventHandle(std::string_view name);
  std::string GetEventName(TQvSEHandle event);
  // From the cached list, in ascending handle order; raises EQvSharedEventManager for a
  // handle it does not hold.
  [[nodiscard]] bool GetEventNamesOf(const TQvSEHandleList& events, rtl::TStrings& names);
};

}  // namespace qv

// The subject component's lists: namespace snapshots and the configured event lists,
// whose edits register the difference while the subject is active.
#include "qvsharedevents/QvSharedEventSubject.h"

#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/QvSEManager.h"

namespace qv {

void TCustomQvSharedEventSubject::SetListNotification(rtl::TStringList& list, bool enabled) {
  if (enabled) list.SetOnChange([this](rtl::TStringList& sender) { StringListChanged(sender); });
  else list.SetOnChange(nullptr);
}

// --- Snapshots -------------------------------------------------------------------------

rtl::TStrings& TCustomQvSharedEventSubject::GetEvents() {
  events_.Clear();
  if (manager_) ReportManagerStatus(manager_->GetEvents(events_));
  return events_;
}

// The subject lists leave the error state as it is.
rtl::TStrings& TCustomQvSharedEventSubject::GetProducers() {
  producers_.Clear();
  if (manager_) (void)manager_->GetSubjects(producers_, true, false);
  return producers_;
}

rtl::TStrings& TCustomQvSharedEventSubject::GetListeners() {
  listeners_.Clear();
  if (manager_) (void)manager_->GetSubjects(listeners_, false, true);
  return listeners_;
}

// --- Configured lists ------------------------------------------------------------------

rtl::TStrings& TCustomQvSharedEventSubject::RefreshedList(rtl::TStringList& list, bool& staleFlag, bool monitored) {
  if (staleFlag && manager_) {
    SetListNotification(list, false);
    if (monitored) (void)manager_->GetMonitoredEvents(list);
    else (void)manager_->GetPublishedEvents(list);
    SetListNotification(list, true);
    staleFlag = false;
  }
  return list;
}

rtl::TStrings& TCustomQvSharedEventSubject::GetPublishedEvents() {
  return RefreshedList(publishedEvents_, publishedEventsStale_, false);
}

rtl::TStrings& TCustomQvSharedEventSubject::GetMonitoredEvents() {
  return RefreshedList(monitoredEvents_, monitoredEventsStale_, true);
}

void TCustomQvSharedEventSubject::SetPublishedEvents(const rtl::TStrings& value) {
  AssignList(publishedEvents_, value, false);
}

void TCustomQvSharedEventSubject::SetMonitoredEvents(const rtl::TStrings& value) {
  AssignList(monitoredEvents_, value, true);
}

void TCustomQvSharedEventSubject::AssignList(rtl::TStringList& list, const rtl::TStrings& value, bool monitored) {
  if (!manager_) {
    // Only the configuration that the next activation registers.
    if (&value == &list) return;
    SetListNotification(list, false);
    list.Assign(value);
    SetListNotification(list, true);
    return;
  }
  rtl::TStringList current;
  const bool read = monitored ? manager_->GetMonitoredEvents(current) : manager_->GetPublishedEvents(current);
  // Without the registry's list the difference is unknown: registering or withdrawing
  // names on a guess could undo what the registry holds.
  if (!read) {
    ReportManagerStatus(false);
    return;
  }
  // Names compare without regard to letter case, as the registry's do.
  rtl::TStringList added;
  rtl::TStringList removed;
  for (int32_t i = 0; i < value.Count(); ++i)
    if (current.IndexOf(value.Strings(i)) < 0) added.Add(value.Strings(i));
  for (int32_t i = 0; i < current.Count(); ++i)
    if (value.IndexOf(current.Strings(i)) < 0) removed.Add(current.Strings(i));

  // Each failure is reported by its operation, whose handler may end the component.
  const TAliveFlag alive = AliveFlag();
  for (int32_t i = 0; i < added.Count() && *alive; ++i) {
    if (monitored) MonitorEvent(added.Strings(i));
    else PublishEvent(added.Strings(i));
  }
  for (int32_t i = 0; i < removed.Count() && *alive; ++i) {
    if (monitored) IgnoreEvent(removed.Strings(i));
    else UnpublishEvent(removed.Strings(i));
  }
}

void TCustomQvSharedEventSubject::StringListChanged(rtl::TStringList& sender) {
  SetListNotification(sender, false);
  const TAliveFlag alive = AliveFlag();
  try {
    if (&sender == &monitoredEvents_) SetMonitoredEvents(sender);
    else if (&sender == &publishedEvents_) SetPublishedEvents(sender);
    else throw rtl::Exception("Internal error in TCustomQvSharedEventSubject.StringListChanged: invalid list");
  } catch (...) {
    if (*alive) SetListNotification(sender, true);
    throw;
  }
  if (*alive) SetListNotification(sender, true);
}

}  // namespace qv

// TCustomQvSharedEventSubject: a component that takes part in a namespace as one subject.
// While active it owns the subject's TQvSharedEventManager, forwards the role operations
// to it, turns its callbacks into component events and reports every failure through its
// error state and OnError. TQvSharedEventSubject adds the published properties.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qvsharedevents/Components.h"
#include "qvsharedevents/QvManagedClass.h"
#include "qvsharedevents/QvSharedEventTypes.h"
#include "qvsharedevents/StringLists.h"

namespace qv {

class TQvSharedEventManager;

// Used on the thread that dispatches its manager's messages (QvSEManager.h); a handler it
// raises may destroy it.
class TCustomQvSharedEventSubject : public vcl::TComponent {
public:
  // Inactive until a namespace is set; the owner is recorded only (TComponent::Create
  // hands the component over to it). Destruction unregisters an active subject.
  explicit TCustomQvSharedEventSubject(vcl::TComponent* owner = nullptr);
  ~TCustomQvSharedEventSubject() override;

  // The run-time class name.
  std::string ClassName() const override { return "TCustomQvSharedEventSubject"; }

  // Setting a namespace at run time (not while loading) activates the subject when it is
  // not empty; an empty one leaves it inactive.
  const std::string& Namespace() const { return namespace_; }
  virtual void SetNamespace(const std::string& value);
  // Renaming an active subject registers it anew under the new name.
  const std::string& PublicName() const { return publicName_; }
  virtual void SetPublicName(const std::string& value);
  bool Active() const { return GetActive(); }
  virtual void SetActive(bool value);

  // Raised after every failure is recorded, with its code and message.
  const TQvSharedEventErrorEvent& OnError() const { return onError_; }
  void SetOnError(TQvSharedEventErrorEvent value) { onError_ = std::move(value); }
  // The change handlers decide the subject's interest: a kind of change that no handler
  // asks for is not sent to this subject at all.
  const TQvSEEventChangeListenerNotify& OnEventIgnored() const { return onEventIgnored_; }
  virtual void SetOnEventIgnored(TQvSEEventChangeListenerNotify value);
  const TQvSEEventChangeListenerNotify& OnEventMonitored() const { return onEventMonitored_; }
  virtual void SetOnEventMonitored(TQvSEEventChangeListenerNotify value);
  const TQvSESubjectRegistrationNotify& OnListenerRegistered() const { return onListenerRegistered_; }
  virtual void SetOnListenerRegistered(TQvSESubjectRegistrationNotify value);
  const TQvSESubjectRegistrationNotify& OnListenerUnregistered() const { return onListenerUnregistered_; }
  virtual void SetOnListenerUnregistered(TQvSESubjectRegistrationNotify value);
  const TQvSEEventChangeProducerNotify& OnEventPublished() const { return onEventPublished_; }
  virtual void SetOnEventPublished(TQvSEEventChangeProducerNotify value);
  const TQvSESubjectRegistrationNotify& OnProducerRegistered() const { return onProducerRegistered_; }
  virtual void SetOnProducerRegistered(TQvSESubjectRegistrationNotify value);
  const TQvSEEventChangeProducerNotify& OnEventUnpublished() const { return onEventUnpublished_; }
  virtual void SetOnEventUnpublished(TQvSEEventChangeProducerNotify value);
  const TQvSESubjectRegistrationNotify& OnProducerUnregistered() const { return onProducerUnregistered_; }
  virtual void SetOnProducerUnregistered(TQvSESubjectRegistrationNotify value);

  // Snapshots of the namespace, refilled by every call into the same buffer.
  rtl::TStrings& Events() { return GetEvents(); }
  rtl::TStrings& Producers() { return GetProducers(); }
  rtl::TStrings& Listeners() { return GetListeners(); }
  int32_t LastError() const { return GetLastError(); }
  std::string LastErrorMsg() const { return GetLastErrorMsg(); }

protected:
  // The role the subject registers with.
  virtual bool IsProducer() const = 0;

  // Role operations; each subclass makes public those of its role. Each records its result
  // in the error state (seNotActive while inactive) and raises OnError on a failure; the sends
  // return the send handle, 0 on a failure or when nobody was to receive the event.
  virtual TQvSEHandle BroadcastEvent(const std::string& eventName, const std::string& eventData);
  virtual TQvSEHandle SendEvent(TQvSEHandle subjectHandle, const std::string& eventName, const std::string& eventData);
  virtual bool PublishEvent(const std::string& eventName);
  virtual bool UnpublishEvent(const std::string& eventName);
  virtual bool MonitorEvent(const std::string& eventName);
  virtual bool IgnoreEvent(const std::string& eventName);

  // The configured event lists: what activation registers, and while active the
  // registry's list for this subject. Editing the list a getter returned registers the
  // difference at once.
  rtl::TStrings& PublishedEvents() { return GetPublishedEvents(); }
  virtual void SetPublishedEvents(const rtl::TStrings& value);
  rtl::TStrings& MonitoredEvents() { return GetMonitoredEvents(); }
  virtual void SetMonitoredEvents(const rtl::TStrings& value);

  // An event delivered to this subject, and a send that every recipient has taken (handle
  // 0: nobody was to receive it); the subclass of the role makes them public.
  const TQvSEEventReceivedNotify& OnEventReceived() const { return onEventReceived_; }
  void SetOnEventReceived(TQvSEEventReceivedNotify value) { onEventReceived_ = std::move(value); }
  const TQvSEEventSentNotify& OnEventSent() const { return onEventSent_; }
  void SetOnEventSent(TQvSEEventSentNotify value) { onEventSent_ = std::move(value); }

  // Each Do method raises the handler of its name when one is set (OnEventIgnored here);
  // a subclass may override them to react first.
  virtual void DoEventIgnored(TQvSEHandle listenerHandle, const std::string& listenerName, TQvSEHandle eventHandle,
                              const std::string& eventName);
  // Raises OnEventMonitored.
  virtual void DoEventMonitored(TQvSEHandle listenerHandle, const std::string& listenerName, TQvSEHandle eventHandle,
                                const std::string& eventName);
  // Raises OnEventPublished.
  virtual void DoEventPublished(TQvSEHandle producerHandle, const std::string& producerName, TQvSEHandle eventHandle,
                                const std::string& eventName);
  // Raises OnEventReceived.
  virtual void DoEventReceived(TQvSEHandle producerHandle, const std::string& producerName,
                               const std::string& eventName, const std::string& eventData);
  // Raises OnEventSent.
  virtual void DoEventSent(TQvSEHandle sendHandle, const std::string& eventName);
  // Raises OnEventUnpublished.
  virtual void DoEventUnpublished(TQvSEHandle producerHandle, const std::string& producerName, TQvSEHandle eventHandle,
                                  const std::string& eventName);
  // Raise the handler of their name (another subject registered or went), and DoError
  // OnError with the error state.
  virtual void DoListenerRegistered(TQvSEHandle subjectHandle, const std::string& subjectName);
  virtual void DoListenerUnregistered(TQvSEHandle subjectHandle, const std::string& subjectName);
  virtual void DoError();
  virtual void DoProducerRegistered(TQvSEHandle subjectHandle, const std::string& subjectName);
  virtual void DoProducerUnregistered(TQvSEHandle subjectHandle, const std::string& subjectName);

  // Behind the public getters. Events, Producers and Listeners are refilled on every call,
  // empty while inactive; a failure to read the events goes to the error state and OnError.
  virtual bool GetActive() const;
  virtual rtl::TStrings& GetEvents();
  virtual int32_t GetLastError() const { return error_.LastError(); }
  virtual std::string GetLastErrorMsg() const { return error_.LastErrorMessage(); }
  virtual rtl::TStrings& GetListeners();
  virtual rtl::TStrings& GetMonitoredEvents();
  virtual rtl::TStrings& GetProducers();
  virtual rtl::TStrings& GetPublishedEvents();

  // The manager's callbacks, turned into the Do methods; the registration ones pick the
  // producer's or the listener's by isProducer.
  virtual void ManagerEventIgnored(TQvSharedEventManager& sender, TQvSEHandle subjectHandle,
                                   const std::string& subjectName, TQvSEHandle eventHandle,
                                   const std::string& eventName);
  // To DoEventMonitored.
  virtual void ManagerEventMonitored(TQvSharedEventManager& sender, TQvSEHandle subjectHandle,
                                     const std::string& subjectName, TQvSEHandle eventHandle,
                                     const std::string& eventName);
  // To DoEventPublished.
  virtual void ManagerEventPublished(TQvSharedEventManager& sender, TQvSEHandle subjectHandle,
                                     const std::string& subjectName, TQvSEHandle eventHandle,
                                     const std::string& eventName);
  // To DoEventReceived, without the event handle.
  virtual void ManagerEventReceived(TQvSharedEventManager& sender, TQvSEHandle producerHandle,
                                    const std::string& producerName, TQvSEHandle eventHandle,
                                    const std::string& eventName, const std::string& eventData);
  // To DoEventSent, without the event handle.
  virtual void ManagerEventSent(TQvSharedEventManager& sender, TQvSEHandle sendHandle, TQvSEHandle eventHandle,
                                const std::string& eventName);
  // To DoEventUnpublished.
  virtual void ManagerEventUnpublished(TQvSharedEventManager& sender, TQvSEHandle subjectHandle,
                                       const std::string& subjectName, TQvSEHandle eventHandle,
                                       const std::string& eventName);
  // To DoProducerRegistered or DoListenerRegistered.
  virtual void ManagerSubjectRegistered(TQvSharedEventManager& sender, TQvSEHandle subjectHandle,
                                        const std::string& subjectName, bool isProducer);
  // To DoProducerUnregistered or DoListenerUnregistered.
  virtual void ManagerSubjectUnregistered(TQvSharedEventManager& sender, TQvSEHandle subjectHandle,
                                          const std::string& subjectName, bool isProducer);

  // Records the error and raises OnError (in design mode: raises the message instead);
  // returns false.
  virtual bool SetError(int32_t code, const std::string& message);
  // Takes over the manager's result: clears the error state on success, records and
  // reports the manager's error otherwise. Returns status.
  virtual bool ReportManagerStatus(bool status);
  virtual void UpdateManagerCallbacks();
  virtual void StringListChanged(rtl::TStringList& sender);
  virtual bool OpenManager();
  virtual bool CloseManager();

private:
  // Cleared at the start of destruction, so that code that ran a handler knows whether
  // the handler destroyed the component.
  using TAliveFlag = std::shared_ptr<const bool>;
  TAliveFlag AliveFlag() const { return alive_; }

  void SetListNotification(rtl::TStringList& list, bool enabled);
  // The role operations' common path: code 7 without a manager, else the call, its
  // status taken over and the role's list (if any) marked stale.
  template <class Call>
  bool RunRoleOperation(bool* staleFlag, Call call);
  rtl::TStrings& RefreshedList(rtl::TStringList& list, bool& staleFlag, bool monitored);
  void AssignList(rtl::TStringList& list, const rtl::TStrings& value, bool monitored);

  bool designActive_ = false;
  rtl::TStringList events_;
  TQvManagedError error_;
  rtl::TStringList listeners_;
  std::unique_ptr<TQvSharedEventManager> manager_;
  rtl::TStringList monitoredEvents_;
  bool monitoredEventsStale_ = false;
  std::string namespace_;
  TQvSharedEventErrorEvent onError_;
  TQvSEEventChangeListenerNotify onEventIgnored_;
  TQvSEEventChangeListenerNotify onEventMonitored_;
  TQvSEEventChangeProducerNotify onEventPublished_;
  TQvSEEventReceivedNotify onEventReceived_;
  TQvSEEventSentNotify onEventSent_;
  TQvSEEventChangeProducerNotify onEventUnpublished_;
  TQvSESubjectRegistrationNotify onListenerRegistered_;
  TQvSESubjectRegistrationNotify onListenerUnregistered_;
  TQvSESubjectRegistrationNotify onProducerRegistered_;
  TQvSESubjectRegistrationNotify onProducerUnregistered_;
  rtl::TStringList producers_;
  std::string publicName_;
  rtl::TStringList publishedEvents_;
  bool publishedEventsStale_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The subject with its published properties; the producer and listener derive from it.
class TQvSharedEventSubject : public TCustomQvSharedEventSubject {
public:
  // As TCustomQvSharedEventSubject's.
  using TCustomQvSharedEventSubject::TCustomQvSharedEventSubject;

  // The class name and the properties a stored form sets.
  std::string ClassName() const override { return "TQvSharedEventSubject"; }
  const vcl::TPropertyTable& Properties() const override;
};

}  // namespace qv

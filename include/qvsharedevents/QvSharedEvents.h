// The shared event components: TQvSharedEventProducer publishes and sends events,
// TQvSharedEventListener monitors and receives them. Both are subjects
// (QvSharedEventSubject.h) that make their role's operations, list and delivery event
// public.
#pragma once

#include <string>

#include "qvsharedevents/QvSharedEventSubject.h"
#include "qvsharedevents/QvSharedEventTypes.h"

namespace qv {

// The subject that publishes events and sends them (broadcast or to one subject).
class TQvSharedEventProducer : public TQvSharedEventSubject {
public:
  // Inactive until a namespace is set; the owner is recorded only (TComponent::Create
  // hands the component over to it).
  explicit TQvSharedEventProducer(vcl::TComponent* owner = nullptr) : TQvSharedEventSubject(owner) {}

  // The class name and the properties a stored form sets.
  std::string ClassName() const override { return "TQvSharedEventProducer"; }
  const vcl::TPropertyTable& Properties() const override;

  // A send that finds no recipient raises OnEventSent with handle 0 before it returns 0.
  using TQvSharedEventSubject::BroadcastEvent;
  using TQvSharedEventSubject::PublishEvent;
  using TQvSharedEventSubject::SendEvent;
  using TQvSharedEventSubject::UnpublishEvent;

  using TQvSharedEventSubject::OnEventSent;
  using TQvSharedEventSubject::PublishedEvents;
  using TQvSharedEventSubject::SetOnEventSent;
  using TQvSharedEventSubject::SetPublishedEvents;

protected:
  // Registers as a producer.
  bool IsProducer() const override { return true; }
};

// The subject that monitors events and receives them through OnEventReceived.
class TQvSharedEventListener : public TQvSharedEventSubject {
public:
  // Inactive until a namespace is set; the owner is recorded only (TComponent::Create
  // hands the component over to it).
  explicit TQvSharedEventListener(vcl::TComponent* owner = nullptr) : TQvSharedEventSubject(owner) {}

  // The class name and the properties a stored form sets.
  std::string ClassName() const override { return "TQvSharedEventListener"; }
  const vcl::TPropertyTable& Properties() const override;

  using TQvSharedEventSubject::IgnoreEvent;
  using TQvSharedEventSubject::MonitorEvent;

  using TQvSharedEventSubject::MonitoredEvents;
  using TQvSharedEventSubject::OnEventReceived;
  using TQvSharedEventSubject::SetMonitoredEvents;
  using TQvSharedEventSubject::SetOnEventReceived;

protected:
  // Registers as a listener.
  bool IsProducer() const override { return false; }
};

}  // namespace qv

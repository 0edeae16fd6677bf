// The shared event components: TQvSharedEventProducer publishes and sends events,
// TQvSharedEventListener monitors and receives them. Both are subjects
// (QvSharedEventSubject.h) that make their role's operations, list and delivery event
// public.
#pragma once

#include <string>

#include "qvsharedevents/QvSharedEventSubject.h"
#include "qvsharedevents/QvSharedEventTypes.h"

namespace qv {

class TQvSharedEventProducer : public TQvSharedEventSubject {
public:
  explicit TQvSharedEventProducer(vcl::TComponent* owner = nullptr) : TQvSharedEventSubject(owner) {}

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
  bool IsProducer() const override { return true; }
};

class TQvSharedEventListener : public TQvSharedEventSubject {
public:
  explicit TQvSharedEventListener(vcl::TComponent* owner = nullptr) : TQvSharedEventSubject(owner) {}

  std::string ClassName() const override { return "TQvSharedEventListener"; }
  const vcl::TPropertyTable& Properties() const override;

  using TQvSharedEventSubject::IgnoreEvent;
  using TQvSharedEventSubject::MonitorEvent;

  using TQvSharedEventSubject::MonitoredEvents;
  using TQvSharedEventSubject::OnEventReceived;
  using TQvSharedEventSubject::SetMonitoredEvents;
  using TQvSharedEventSubject::SetOnEventReceived;

protected:
  bool IsProducer() const override { return false; }
};

}  // namespace qv

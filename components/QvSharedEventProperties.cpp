// The published properties of the subject, producer and listener components, in the
// order a stored form applies them: the namespace first (which does not activate while
// loading), then the handlers, then Active, then the role's event list, whose stored
// names are registered one by one by the subject that Active just opened.
#include "qvsharedevents/QvSharedEvents.h"

namespace qv {
namespace {

template <class F>
struct SignatureOf;
template <class S>
struct SignatureOf<std::function<S>> {
  using Type = S;
};

// An event property of class C over a getter and a setter of handler type Handler, which
// C may inherit.
template <class C, class Owner, class Handler>
vcl::TPropertyInfo Event(std::string name, std::string typeName, const Handler& (Owner::*get)() const,
                         void (Owner::*set)(Handler)) {
  return vcl::EventProperty<C, typename SignatureOf<Handler>::Type>(
      std::move(name), std::move(typeName), [get](const C& c) { return static_cast<bool>((c.*get)()); },
      [set](C& c, Handler handler) { (c.*set)(std::move(handler)); });
}

}  // namespace

const vcl::TPropertyTable& TQvSharedEventSubject::Properties() const {
  using C = TQvSharedEventSubject;
  static const vcl::TPropertyTable table(
      vcl::TComponent::Properties(),
      {
          vcl::StringProperty<C>(
              "Namespace", [](const C& c) { return c.Namespace(); },
              [](C& c, const std::string& v) { c.SetNamespace(v); }),
          vcl::StringProperty<C>(
              "PublicName", [](const C& c) { return c.PublicName(); },
              [](C& c, const std::string& v) { c.SetPublicName(v); }),
          Event<C>("OnError", "TQvSharedEventErrorEvent", &C::OnError, &C::SetOnError),
          Event<C>("OnEventIgnored", "TQvSEEventChangeListenerNotify", &C::OnEventIgnored, &C::SetOnEventIgnored),
          Event<C>("OnEventMonitored", "TQvSEEventChangeListenerNotify", &C::OnEventMonitored, &C::SetOnEventMonitored),
          Event<C>("OnListenerRegistered", "TQvSESubjectRegistrationNotify", &C::OnListenerRegistered,
                   &C::SetOnListenerRegistered),
          Event<C>("OnListenerUnregistered", "TQvSESubjectRegistrationNotify", &C::OnListenerUnregistered,
                   &C::SetOnListenerUnregistered),
          Event<C>("OnEventPublished", "TQvSEEventChangeProducerNotify", &C::OnEventPublished, &C::SetOnEventPublished),
          Event<C>("OnProducerRegistered", "TQvSESubjectRegistrationNotify", &C::OnProducerRegistered,
                   &C::SetOnProducerRegistered),
          Event<C>("OnEventUnpublished", "TQvSEEventChangeProducerNotify", &C::OnEventUnpublished,
                   &C::SetOnEventUnpublished),
          Event<C>("OnProducerUnregistered", "TQvSESubjectRegistrationNotify", &C::OnProducerUnregistered,
                   &C::SetOnProducerUnregistered),
          vcl::BoolProperty<C>(
              "Active", [](const C& c) { return c.Active(); }, [](C& c, bool v) { c.SetActive(v); }),
      });
  return table;
}

// Writing reads the list through its getter, as reading the property does, so an active
// subject stores what the registry holds for it.
const vcl::TPropertyTable& TQvSharedEventProducer::Properties() const {
  using C = TQvSharedEventProducer;
  static const vcl::TPropertyTable table(
      TQvSharedEventSubject::Properties(),
      {
          vcl::StringListProperty<C>(
              "PublishedEvents", [](const C& c) -> const rtl::TStrings& { return const_cast<C&>(c).PublishedEvents(); },
              // Stored lines go into the backing list as one change, whose notification
              // publishes them; the list then holds what a later re-registration publishes.
              [](C& c, const rtl::TStrings& v) { c.PublishedEvents().Assign(v); }),
          Event<C>("OnEventSent", "TQvSEEventSentNotify", &C::OnEventSent, &C::SetOnEventSent),
      });
  return table;
}

const vcl::TPropertyTable& TQvSharedEventListener::Properties() const {
  using C = TQvSharedEventListener;
  static const vcl::TPropertyTable table(
      TQvSharedEventSubject::Properties(),
      {
          vcl::StringListProperty<C>(
              "MonitoredEvents", [](const C& c) -> const rtl::TStrings& { return const_cast<C&>(c).MonitoredEvents(); },
              [](C& c, const rtl::TStrings& v) { c.MonitoredEvents().Assign(v); }),
          Event<C>("OnEventReceived", "TQvSEEventReceivedNotify", &C::OnEventReceived, &C::SetOnEventReceived),
      });
  return table;
}

}  // namespace qv

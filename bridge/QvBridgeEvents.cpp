// Events both ways. A local event that reaches proxies of a site crosses once, with the
// names of that site's recipients; the proxies defer their take until the site reports.
// A remote event is broadcast, or sent, here by the proxy of its producer, and reported
// back once every recipient here took it. Proxies' own events never go back out.
#include <utility>

#include "bridge/QvBridge.h"
#include "bridge/QvBridgeState.h"
#include "bridge/QvBridgeWireRules.h"

namespace qvbridge {

void TBridge::OnProxyReceived(TProxy& proxy, qv::TQvSEHandle producer, const std::string& registeredName,
                              const std::string& event, const std::string& data) {
  // Events of proxies came from another site, which sent them to every site itself.
  if (IsBridgeSubject(producer)) return;
  const auto known = knownNames_.find(producer);
  const std::string producerName =
      !registeredName.empty() || known == knownNames_.end() ? registeredName : known->second.Name;
  const qv::TQvSEReceivedEntry* received = proxy.Manager().ReceivingEntry();
  if (!received) return;
  const auto crossing = outboundByEntry_.find({received->Entry, proxy.Site()});
  if (crossing != outboundByEntry_.end()) {
    TOutbound& outbound = outbound_.at(crossing->second);
    if (outbound.Done) return;
    proxy.Manager().DeferTake();
    outbound.Deferred.push_back(proxy.RemoteName());
    return;
  }
  // The site's recipients are its proxies that the entry lists: none of them has taken
  // it, for they all defer. A send lists its one target.
  std::vector<std::string> to;
  for (const qv::TQvSEHandle listener : received->Listeners) {
    const auto found = proxyHandles_.find(listener);
    if (found != proxyHandles_.end() && found->second->Site() == proxy.Site())
      to.push_back(found->second->RemoteName());
  }
  if (to.empty()) to.push_back(proxy.RemoteName());
  const uint64_t seq = ++seq_;
  TEventMessage message{.Origin = settings_.Site,
                        .Incarnation = incarnation_,
                        .Seq = seq,
                        .Producer = producerName,
                        .Event = event,
                        .Broadcast = to.size() > 1,
                        .To = to,
                        .SentMs = UnixMs(),
                        .Data = data};
  if (std::string why; !CheckMessage(message, why)) {
    Notify(TBridgeNotice::TKind::Error,
           "event " + event + " of " + producerName + " cannot cross to site " + proxy.Site() + ": " + why);
    return;
  }
  auto mqtt =
      std::make_unique<TMqttMessage>(MqttMessage(topics_.Inbox(proxy.Site()), Encode(message), false, ExpirySeconds(),
                                                 topics_.Inbox(settings_.Site), CorrelationOf(incarnation_, seq)));
  // A payload the broker would refuse is told, and that site counts as not reached.
  if (connected_ && mqtt->Payload.size() + mqtt->Topic.size() + 256 > client_->MaximumPacketSize()) {
    Notify(TBridgeNotice::TKind::Error, "event " + event + " of " + producerName + " is " +
                                            std::to_string(data.size()) + " bytes, more than the broker takes (" +
                                            std::to_string(client_->MaximumPacketSize()) + " bytes a message); site " +
                                            proxy.Site() + " does not receive it");
    return;
  }
  proxy.Manager().DeferTake();
  TOutbound outbound{.Site = proxy.Site(),
                     .Entry = received->Entry,
                     .Producer = producerName,
                     .Event = event,
                     .Sent = TClock::now(),
                     .Deferred = {proxy.RemoteName()},
                     .To = std::move(to)};
  // While the broker is away the event waits, until the report time-out at most.
  if (!synchronised_ || !Publish(*mqtt)) outbound.Unsent = std::move(mqtt);
  outboundByEntry_[{received->Entry, proxy.Site()}] = seq;
  outbound_.emplace(seq, std::move(outbound));
}

void TBridge::FlushOutbox() {
  for (auto& [seq, outbound] : outbound_)
    if (!outbound.Done && outbound.Unsent && Publish(*outbound.Unsent)) outbound.Unsent.reset();
}

void TBridge::CompleteOutbound(uint64_t seq, const std::string& why, const TReportMessage* report) {
  const auto found = outbound_.find(seq);
  if (found == outbound_.end() || found->second.Done) return;
  TOutbound& outbound = found->second;
  outbound.Done = true;
  outbound.Unsent.reset();
  if (const auto site = sites_.find(outbound.Site); site != sites_.end())
    for (const std::string& name : outbound.Deferred)
      if (const auto proxy = site->second->Proxies.find(name); proxy != site->second->Proxies.end())
        proxy->second->Manager().TakeDeferred(outbound.Entry);
  if (!report) {
    Notify(TBridgeNotice::TKind::Warning, "event " + outbound.Event + " of " + outbound.Producer + " to site " +
                                              outbound.Site + ": " + why + "; its recipients there count as gone");
    return;
  }
  if (notify_)
    notify_({.Kind = TBridgeNotice::TKind::Report,
             .Text = "",
             .Site = outbound.Site,
             .Event = outbound.Event,
             .Producer = outbound.Producer,
             .Taken = report->Taken,
             .Gone = report->Gone,
             .Milliseconds = std::chrono::duration<double, std::milli>(TClock::now() - outbound.Sent).count()});
}

void TBridge::OnInbox(const TMqttMessage& message) {
  std::string why;
  std::optional<TInboxMessage> decoded = DecodeInboxMessage(message.Payload, why);
  if (!decoded) return Dropped("inbox message", why);
  if (TReportMessage* report = std::get_if<TReportMessage>(&*decoded)) {
    if (!seen_.FirstTime(report->Origin, report->Incarnation, report->Seq)) return;
    // A report to this site's last bridge finds nothing here.
    if (report->ForIncarnation == incarnation_) CompleteOutbound(report->ForSeq, "", report);
    return;
  }
  TEventMessage& event = std::get<TEventMessage>(*decoded);
  if (event.Origin == settings_.Site) return Dropped("event", "it claims to come from this site");
  if (!seen_.FirstTime(event.Origin, event.Incarnation, event.Seq)) return;
  std::string responseTopic = message.ResponseTopic.empty() ? topics_.Inbox(event.Origin) : message.ResponseTopic;
  if (!Deliver(event, responseTopic, message.CorrelationData))
    pending_.push_back({.Event = std::move(event),
                        .ResponseTopic = std::move(responseTopic),
                        .Correlation = message.CorrelationData,
                        .Arrived = TClock::now()});
}

bool TBridge::Deliver(TEventMessage& event, const std::string& responseTopic, const std::string& correlation) {
  // An event may come before the records of its site or producer: it waits for them.
  const auto site = sites_.find(event.Origin);
  if (site == sites_.end() || site->second->Incarnation != event.Incarnation) return false;
  const auto producer = site->second->Proxies.find(event.Producer);
  if (producer == site->second->Proxies.end()) return false;
  TProxy& proxy = *producer->second;
  TInbound inbound{.Origin = event.Origin,
                   .ForIncarnation = event.Incarnation,
                   .ResponseTopic = responseTopic,
                   .Correlation = correlation,
                   .ForSeq = event.Seq};
  for (const std::string& name : event.To)
    if (!localHandles_.contains(name)) inbound.Gone.push_back(name);
  inbound.Taken = static_cast<uint32_t>(event.To.size() - inbound.Gone.size());
  qv::TQvSEHandle sendHandle = 0;
  bool sent = false;
  if (proxy.Producer() && !proxy.EnsurePublished(event.Event)) {
    // Reported below as not passed on.
  } else if (event.Broadcast) {
    sent = proxy.Manager().BroadcastEvent(event.Event, event.Data, sendHandle);
  } else if (inbound.Gone.empty()) {
    sent = proxy.Manager().SendEvent(localHandles_.at(event.To.front()), event.Event, event.Data, sendHandle);
  } else {
    Report(inbound);  // its one recipient is not here
    return true;
  }
  if (!sent) {
    Notify(TBridgeNotice::TKind::Error, "cannot pass on event " + event.Event + " of " +
                                            TProxy::LocalName(event.Producer, event.Origin) + ": " +
                                            proxy.Manager().LastErrorMessage());
    inbound.Taken = 0;
    inbound.Gone = event.To;
    Report(inbound);
    return true;
  }
  // Nobody here was to receive it: its OnEventSent came already, with no handle.
  if (sendHandle == 0) Report(inbound);
  else inbound_.emplace(std::pair(proxy.Handle(), sendHandle), std::move(inbound));
  return true;
}

void TBridge::OnProxySent(TProxy& proxy, qv::TQvSEHandle sendHandle) {
  const auto found = inbound_.find({proxy.Handle(), sendHandle});
  if (found == inbound_.end()) return;
  const TInbound inbound = std::move(found->second);
  inbound_.erase(found);
  Report(inbound);
}

void TBridge::Report(const TInbound& inbound) {
  const TReportMessage report{.Origin = settings_.Site,
                              .Incarnation = incarnation_,
                              .Seq = ++seq_,
                              .ForIncarnation = inbound.ForIncarnation,
                              .ForSeq = inbound.ForSeq,
                              .Taken = inbound.Taken,
                              .Gone = inbound.Gone};
  // A report lost with the broker leaves the origin to its time-out.
  Publish(MqttMessage(inbound.ResponseTopic, Encode(report), false, ExpirySeconds(), {}, inbound.Correlation));
}

void TBridge::RetryPending() {
  std::vector<TPending> waiting = std::exchange(pending_, {});
  for (TPending& pending : waiting)
    if (!Deliver(pending.Event, pending.ResponseTopic, pending.Correlation)) pending_.push_back(std::move(pending));
}

void TBridge::ExpirePending(TClock::time_point now) {
  const auto timeout = std::chrono::milliseconds(settings_.ReportTimeoutMs);
  std::vector<TPending> waiting = std::exchange(pending_, {});
  for (TPending& pending : waiting) {
    if (now - pending.Arrived <= timeout) {
      pending_.push_back(std::move(pending));
      continue;
    }
    Notify(TBridgeNotice::TKind::Warning, "event " + pending.Event.Event + " of " +
                                              TProxy::LocalName(pending.Event.Producer, pending.Event.Origin) +
                                              " came without a record of its producer; dropped");
    Report({.Origin = pending.Event.Origin,
            .ForIncarnation = pending.Event.Incarnation,
            .ResponseTopic = pending.ResponseTopic,
            .Correlation = pending.Correlation,
            .ForSeq = pending.Event.Seq,
            .Taken = 0,
            .Gone = pending.Event.To});
  }
}

}  // namespace qvbridge

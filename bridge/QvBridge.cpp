// The bridge's life and its side of the broker: connecting, the records of this site
// and their renewal, and the timers. The other sites are in QvBridgeSites.cpp, the
// events in QvBridgeEvents.cpp.
#include "bridge/QvBridge.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "bridge/QvBridgeState.h"
#include "bridge/QvBridgeWireRules.h"

namespace qvbridge {

namespace {

constexpr std::chrono::milliseconds kIdleTick(250);

bool IsWatcherName(const std::string& name) { return name.rfind(TBridge::WatcherName(""), 0) == 0; }

// The site is part of every proxy's name and of the topics.
void CheckSiteName(const std::string& site) {
  if (std::string why; !CheckName(site, "the site name", why)) throw EBridgeUsage(why);
}

}  // namespace

TMqttMessage MqttMessage(std::string topic, std::string payload, bool retain, uint32_t expirySeconds,
                         std::string responseTopic, std::string correlation) {
  TMqttMessage message;
  message.Topic = std::move(topic);
  message.Payload = std::move(payload);
  message.Qos = 1;
  message.Retain = retain;
  message.ExpirySeconds = expirySeconds;
  message.ResponseTopic = std::move(responseTopic);
  message.CorrelationData = std::move(correlation);
  return message;
}

int64_t UnixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

TBridge::TBridge(TBridgeSettings settings, TBridgeNotify notify)
    : settings_(std::move(settings)),
      notify_(std::move(notify)),
      topics_(settings_.NameSpace),
      incarnation_(NewIncarnation()),
      startedMs_(UnixMs()),
      registry_(settings_.NameSpace) {
  if (settings_.Site.empty()) settings_.Site = HostName();
  CheckSiteName(settings_.Site);
  CheckBrokerOptions(settings_.Broker);
  // Two bridges of one namespace on one machine would each announce the other's proxies.
  std::vector<TLocalSubject> subjects;
  if (!registry_.Read(subjects)) throw EBridgeRefused("cannot read the subjects of namespace " + settings_.NameSpace);
  for (const TLocalSubject& subject : subjects)
    if (subject.Alive && IsWatcherName(subject.Name))
      throw EBridgeRefused("namespace " + settings_.NameSpace + " has a bridge on this machine already (" +
                           subject.Name + ")");
  watcher_ = std::make_unique<qv::TQvSharedEventManager>(settings_.NameSpace, false, WatcherName(settings_.Site));
  if (!watcher_->IsActive()) throw EBridgeRefused("cannot register the bridge: " + watcher_->LastErrorMessage());
  const auto changed = [this](auto&&...) { resyncDue_ = true; };
  watcher_->SetOnSubjectRegistered(changed);
  watcher_->SetOnSubjectUnregistered(changed);
  watcher_->SetOnEventPublished(changed);
  watcher_->SetOnEventUnpublished(changed);
  watcher_->SetOnEventMonitored(changed);
  watcher_->SetOnEventIgnored(changed);

  TMqttClient::THandlers handlers{.Connected = [this] { OnConnected(); },
                                  .Disconnected = [this](const std::string& why) { OnDisconnected(why); },
                                  .Message = [this](TMqttMessage&& message) { OnMessage(std::move(message)); },
                                  .Refused =
                                      [this](const std::string& topic, const std::string& why) {
                                        // An ACL that does not let this site write there refuses
                                        // every such message: each topic is told once.
                                        if (refusedTopics_.insert(topic).second)
                                          Notify(TBridgeNotice::TKind::Error,
                                                 "the broker did not take a message to " + topic + ": " + why);
                                      }};
  client_ = std::make_unique<TMqttClient>(settings_.Broker, "qv-" + settings_.Site + "-" + incarnation_.substr(0, 12),
                                          std::move(handlers));
  // A bridge that dies leaves its site withdrawn: the others drop its proxies.
  client_->SetWill(MqttMessage(topics_.SiteRecord(settings_.Site), "", true));
  client_->Subscribe(topics_.SiteRecords(), 1);
  client_->Subscribe(topics_.SubjectRecords(), 1);
  client_->Subscribe(topics_.Inbox(settings_.Site), 1);
  offlineSince_ = TClock::now();
}

TBridge::~TBridge() {
  // The proxies go before the client: their unregistration settles what they deferred.
  sites_.clear();
  proxyHandles_.clear();
}

void TBridge::Start() {
  Notify(TBridgeNotice::TKind::Info,
         "site " + settings_.Site + " of namespace " + settings_.NameSpace + ": connecting to " + settings_.Broker.Url);
  client_->Start();
}

void TBridge::Stop() {
  // The broker publishes the will, which withdraws this site at every other site. A bridge
  // that another bridge of its site turned away leaves without it: the site is that one's.
  if (!failed_.empty()) client_.reset();
  else if (client_) client_->StopWithWill();
  connected_ = false;
}

void TBridge::Notify(TBridgeNotice::TKind kind, const std::string& text) {
  if (notify_) notify_({.Kind = kind, .Text = text});
}

void TBridge::OnConnected() {
  connected_ = true;
  synchronised_ = false;
  Notify(TBridgeNotice::TKind::Info, "connected to " + settings_.Broker.Url);
  // The broker hands out what is retained for the subscriptions before this marker,
  // which it delivers in order on the same connection.
  syncMarker_ = "sync " + incarnation_ + " " + std::to_string(++seq_);
  Publish(MqttMessage(topics_.Inbox(settings_.Site), syncMarker_));
}

void TBridge::OnDisconnected(const std::string& why) {
  if (connected_) {
    offlineSince_ = TClock::now();
    Notify(TBridgeNotice::TKind::Warning, "lost the broker (" + why + "); reconnecting");
  }
  connected_ = false;
  synchronised_ = false;
}

void TBridge::OnSynchronised() {
  if (!failed_.empty()) return;
  synchronised_ = true;
  // What the broker keeps of this site is written anew: every record, as of now.
  announced_.clear();
  AnnounceSite();
  Resync();
  for (const std::string& name : std::exchange(staleOwn_, {}))
    if (!announced_.contains(name)) WithdrawSubject(name);
  const TClock::time_point now = TClock::now();
  for (auto& [name, site] : sites_) site->Renewed = now;
  FlushOutbox();
  Notify(TBridgeNotice::TKind::Info,
         "announced site " + settings_.Site + " with " + std::to_string(announced_.size()) + " subjects");
}

bool TBridge::Publish(const TMqttMessage& message) {
  if (!connected_) return false;
  std::string why;
  if (client_->Publish(message, why)) return true;
  Notify(TBridgeNotice::TKind::Error, "cannot publish to " + message.Topic + ": " + why);
  return false;
}

void TBridge::Dropped(const std::string& what, const std::string& why) {
  // A flood of one kind is told once; the count goes on.
  if (dropped_[what]++ == 0)
    Notify(TBridgeNotice::TKind::Warning,
           "dropped a bad " + what + " from the broker: " + why + " (further ones of this kind are dropped silently)");
}

void TBridge::OnMessage(TMqttMessage&& message) {
  const std::optional<TTopics::TParsed> topic = topics_.Parse(message.Topic);
  if (!topic) return Dropped("message on an unknown topic", message.Topic);
  switch (topic->Kind) {
    case TTopics::TParsed::TKind::SiteRecord: return OnSiteRecord(topic->Site, message.Payload);
    case TTopics::TParsed::TKind::SubjectRecord: return OnSubjectRecord(topic->Site, topic->Subject, message.Payload);
    case TTopics::TParsed::TKind::Inbox:
      if (topic->Site != settings_.Site) return;
      if (message.Payload == syncMarker_) return OnSynchronised();
      return OnInbox(message);
  }
}

void TBridge::AnnounceSite() {
  const TSiteRecord record{.Site = settings_.Site,
                           .Incarnation = incarnation_,
                           .Host = HostName(),
                           .StartedMs = startedMs_,
                           .LeaseSeconds = settings_.LeaseSeconds};
  Publish(MqttMessage(topics_.SiteRecord(settings_.Site), Encode(record), true, settings_.LeaseSeconds));
  nextRenewal_ = TClock::now() + std::chrono::seconds(std::max<uint32_t>(1, settings_.LeaseSeconds / 3));
}

void TBridge::AnnounceSubject(const TSubjectRecord& record) {
  // A subject record outlives its site's lease a little: the others read it only while
  // the site's record is there, and it is renewed with it.
  Publish(MqttMessage(topics_.SubjectRecord(settings_.Site, record.Name), Encode(record), true,
                      settings_.LeaseSeconds * 3));
}

void TBridge::WithdrawSubject(const std::string& name) {
  Publish(MqttMessage(topics_.SubjectRecord(settings_.Site, name), "", true));
}

bool TBridge::IsBridgeSubject(qv::TQvSEHandle handle) const {
  return proxyHandles_.contains(handle) || (watcher_ && handle == watcher_->SubjectHandle());
}

void TBridge::Resync() {
  resyncDue_ = false;
  std::vector<TLocalSubject> subjects;
  if (!registry_.Read(subjects)) return;
  std::map<std::string, TSubjectRecord> current;
  localHandles_.clear();
  const TClock::time_point now = TClock::now();
  for (const TLocalSubject& subject : subjects) {
    // The dead are left out at once: their purge and its notice come a moment later.
    if (!subject.Alive || IsBridgeSubject(subject.Handle) || IsWatcherName(subject.Name)) continue;
    localHandles_.try_emplace(subject.Name, subject.Handle);
    knownNames_[subject.Handle] = {subject.Name, now};
    TSubjectRecord record{.Site = settings_.Site,
                          .Incarnation = incarnation_,
                          .Name = subject.Name,
                          .Producer = subject.Producer,
                          .Published = {subject.Published.begin(), subject.Published.end()},
                          .Monitored = {subject.Monitored.begin(), subject.Monitored.end()}};
    // A name the other sites could not take (a control character, too long) stays here.
    if (std::string why; !CheckMessage(record, why)) {
      if (unannounceable_.insert(subject.Name).second)
        Notify(TBridgeNotice::TKind::Warning, "subject " + subject.Name + " is not announced: " + why);
      continue;
    }
    current.try_emplace(subject.Name, std::move(record));
  }
  RetryPending();
  if (!connected_ || !synchronised_) return;
  for (const auto& [name, record] : current) {
    const auto announced = announced_.find(name);
    if (announced == announced_.end() || announced->second != record) AnnounceSubject(record);
  }
  for (const auto& [name, record] : announced_)
    if (!current.contains(name)) WithdrawSubject(name);
  announced_ = std::move(current);
}

std::chrono::steady_clock::time_point TBridge::Tick() {
  const TClock::time_point now = TClock::now();
  if (resyncDue_) Resync();
  if (connected_ && synchronised_ && now >= nextRenewal_) {
    // The registry's notices bring every change; the renewal reads it once more, for a
    // notice that found the watcher's queue full.
    Resync();
    AnnounceSite();
    for (const auto& [name, record] : announced_) AnnounceSubject(record);
  }
  const auto lease = std::chrono::seconds(settings_.LeaseSeconds);
  if (connected_ && synchronised_) {
    std::vector<std::string> expired;
    for (const auto& [name, site] : sites_)
      if (!site->Incarnation.empty() && now - site->Renewed > lease) expired.push_back(name);
    for (const std::string& name : expired)
      DropSite(name, "its lease of " + std::to_string(settings_.LeaseSeconds) + " s ran out");
  } else if (!connected_ && !sites_.empty() && now - offlineSince_ > lease) {
    // Not once connected again: the records that the broker hands out before the
    // marker rebuild proxies that the outage must not take away again.
    DropAllSites("the broker has been unreachable for " + std::to_string(settings_.LeaseSeconds) + " s");
  }
  const auto timeout = std::chrono::milliseconds(settings_.ReportTimeoutMs);
  std::vector<uint64_t> late, old;
  for (const auto& [seq, outbound] : outbound_) {
    if (!outbound.Done && now - outbound.Sent > timeout) late.push_back(seq);
    else if (outbound.Done && now - outbound.Sent > 2 * timeout) old.push_back(seq);
  }
  for (const uint64_t seq : late)
    CompleteOutbound(seq, "no report within " + std::to_string(settings_.ReportTimeoutMs) + " ms", nullptr);
  for (const uint64_t seq : old) {
    const TOutbound& outbound = outbound_.at(seq);
    outboundByEntry_.erase({outbound.Entry, outbound.Site});
    outbound_.erase(seq);
  }
  ExpirePending(now);
  // A name is kept a while after its subject went, for the events it sent just before.
  std::erase_if(knownNames_, [&](const auto& known) { return now - known.second.Seen > 2 * timeout; });
  TClock::time_point next = now + kIdleTick;
  if (connected_ && synchronised_) next = std::min(next, nextRenewal_);
  return next;
}

}  // namespace qvbridge

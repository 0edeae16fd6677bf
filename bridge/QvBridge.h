// The bridge of one site: it announces the site's subjects on the broker, keeps a proxy
// subject for every subject of the other sites, and carries events both ways. A local
// event that remote subjects are to receive crosses once per site; the proxies that took
// it defer their take until that site reports that every recipient there took it, so
// the producer's OnEventSent keeps its meaning across machines. Everything runs on the
// thread that made the bridge, which must dispatch its window messages and call Tick.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bridge/QvBridgeBroker.h"
#include "bridge/QvBridgeMqtt.h"
#include "bridge/QvBridgeProxy.h"
#include "bridge/QvBridgeRegistry.h"
#include "bridge/QvBridgeSeen.h"
#include "bridge/QvBridgeTopics.h"
#include "bridge/QvBridgeWire.h"
#include "qvsharedevents/QvSEManager.h"

namespace qvbridge {

struct TBridgeSettings {
  std::string NameSpace;
  std::string Site;
  TBrokerOptions Broker;
  // The site record is renewed every third of it; a site whose record is not renewed for
  // this long is dropped, as is every remote site while this bridge has been cut off
  // from the broker for this long.
  uint32_t LeaseSeconds = 15;
  // A site that has not reported an event in this time counts as a recipient that went.
  // It is also the events' message expiry: the broker drops what it could not deliver.
  uint32_t ReportTimeoutMs = 10000;
};

// What the bridge tells its user: a line of its log, or a delivery report.
struct TBridgeNotice {
  enum class TKind { Info, Warning, Error, Report };
  TKind Kind = TKind::Info;
  std::string Text{};
  // For a report: the remote site, the event, its local producer, the recipients there
  // and those that were not there, and the time from the local broadcast to the report.
  std::string Site{}, Event{}, Producer{};
  uint32_t Taken = 0;
  std::vector<std::string> Gone{};
  double Milliseconds = 0;
};
using TBridgeNotify = std::function<void(const TBridgeNotice&)>;

class TBridge {
public:
  // Raises EBridgeUsage when the site or the options are unusable, and
  // EBridgeRefused when the namespace here has a bridge of the site already.
  TBridge(TBridgeSettings settings, TBridgeNotify notify);
  ~TBridge();
  TBridge(const TBridge&) = delete;
  TBridge& operator=(const TBridge&) = delete;

  // Starts connecting; the local namespace works as before while the broker is away.
  void Start();
  // Timers: leases, report time-outs, the renewal of this site's records, and a read of
  // the local registry when a notice asked for one. Returns when it wants to run next.
  std::chrono::steady_clock::time_point Tick();
  // Set when the bridge cannot go on (another bridge took the site); the reason.
  const std::string& Failed() const { return failed_; }
  // Whether Tick has work now that a dispatch brought: check after each one.
  bool TickDue() const { return resyncDue_; }
  // Withdraws this site from the broker, then disconnects.
  void Stop();

  // The local subject through which the bridge watches the namespace.
  static std::string WatcherName(const std::string& site) { return "qvse-bridge@" + site; }

private:
  using TClock = std::chrono::steady_clock;
  using TProxy = TBridgeProxy;
  struct TRemoteSite;
  struct TOutbound;
  struct TInbound;

  // Broker side.
  void OnConnected();
  void OnDisconnected(const std::string& why);
  void OnMessage(TMqttMessage&& message);
  void OnSiteRecord(const std::string& site, const std::string& payload);
  void OnOwnSiteRecord(const std::string& payload);
  void OnSubjectRecord(const std::string& site, const std::string& name, const std::string& payload);
  void OnInbox(const TMqttMessage& message);
  void OnRemoteEvent(TEventMessage&& event, const TMqttMessage& message);
  void OnReport(const TReportMessage& report);
  // The broker has delivered what was retained for the subscriptions: the moment to
  // check for another bridge of this site and to announce this one.
  void OnSynchronised();
  bool Publish(const TMqttMessage& message);
  void Dropped(const std::string& what, const std::string& why);

  // This site.
  void Resync();
  void AnnounceSite();
  void AnnounceSubject(const TSubjectRecord& record);
  void WithdrawSubject(const std::string& name);
  bool IsBridgeSubject(qv::TQvSEHandle handle) const;

  // The other sites.
  TRemoteSite& Site(const std::string& site);
  void ApplyRecords(TRemoteSite& site);
  // Makes the proxy of the name what the site's current record of it says, or none.
  void ApplyRecord(TRemoteSite& site, const std::string& name);
  // By value: callers pass the key of the entry that goes.
  void DropSite(std::string site, const std::string& why);
  void DropAllSites(const std::string& why);
  void RemoveProxy(TRemoteSite& site, std::string name);
  void RetryPending();
  void ExpirePending(TClock::time_point now);

  // Events.
  void OnProxyReceived(TProxy& proxy, qv::TQvSEHandle producer, const std::string& producerName,
                       const std::string& event, const std::string& data);
  void OnProxySent(TProxy& proxy, qv::TQvSEHandle sendHandle);
  bool Deliver(TEventMessage& event, const std::string& responseTopic, const std::string& correlation);
  void Report(const TInbound& inbound);
  void CompleteOutbound(uint64_t seq, const std::string& why, const TReportMessage* report);
  void FlushOutbox();
  void Notify(TBridgeNotice::TKind kind, const std::string& text);
  // Of events and reports: what is not delivered by the report time-out is of no use.
  uint32_t ExpirySeconds() const { return (settings_.ReportTimeoutMs + 999) / 1000; }

  TBridgeSettings settings_;
  TBridgeNotify notify_;
  TTopics topics_;
  std::string incarnation_;
  int64_t startedMs_ = 0;
  uint64_t seq_ = 0;
  TLocalRegistry registry_;
  std::unique_ptr<qv::TQvSharedEventManager> watcher_;
  std::unique_ptr<TMqttClient> client_;
  TSeenMessages seen_;

  bool connected_ = false;
  bool synchronised_ = false;
  std::string failed_;
  TClock::time_point offlineSince_;
  TClock::time_point nextRenewal_;
  bool resyncDue_ = true;
  // The local subjects as last announced, by name, and the handles of the local ones.
  std::map<std::string, TSubjectRecord> announced_;
  std::map<std::string, qv::TQvSEHandle> localHandles_;
  // The name of every local subject seen lately, by handle: a producer that unregisters
  // right after a broadcast (a tester closing on its own Shutdown) is no longer in the
  // registry when a proxy takes its event, which must still name it.
  struct TKnownName {
    std::string Name;
    TClock::time_point Seen;
  };
  std::map<qv::TQvSEHandle, TKnownName> knownNames_;
  // Local subjects whose record the wire refuses, told once each.
  std::set<std::string> unannounceable_;
  // Records of this site's last bridge, seen before this one announced its own.
  std::set<std::string> staleOwn_;
  std::map<std::string, std::unique_ptr<TRemoteSite>> sites_;
  // The local handles of every proxy, for the events they must not carry back out.
  std::map<qv::TQvSEHandle, TProxy*> proxyHandles_;
  // Local events on their way to a site, by seq, and the seq of each (entry, site).
  std::map<uint64_t, TOutbound> outbound_;
  std::map<std::pair<qv::TQvSEHandle, std::string>, uint64_t> outboundByEntry_;
  // Remote events a proxy sent here, by (proxy handle, send handle), awaiting OnEventSent.
  std::map<std::pair<qv::TQvSEHandle, qv::TQvSEHandle>, TInbound> inbound_;
  // Remote events whose producer this site has no record of yet.
  struct TPending;
  std::vector<TPending> pending_;
  // Topics of messages that the broker refused to take, told once each.
  std::set<std::string> refusedTopics_;
  // What arrived and was dropped, by reason: each reason is reported the first time.
  std::map<std::string, uint64_t> dropped_;
  std::string syncMarker_;
};

class EBridgeRefused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace qvbridge

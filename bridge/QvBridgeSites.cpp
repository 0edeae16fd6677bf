// The other sites: their records as the broker keeps them, and a proxy subject here for
// each subject they announce, while their bridge's record is there.
#include <set>
#include <utility>

#include "bridge/QvBridge.h"
#include "bridge/QvBridgeState.h"

namespace qvbridge {

TBridge::TRemoteSite& TBridge::Site(const std::string& site) {
  std::unique_ptr<TRemoteSite>& known = sites_[site];
  if (!known) {
    known = std::make_unique<TRemoteSite>();
    known->Name = site;
  }
  return *known;
}

void TBridge::OnSiteRecord(const std::string& site, const std::string& payload) {
  if (site == settings_.Site) return OnOwnSiteRecord(payload);
  if (payload.empty()) return DropSite(site, "its bridge withdrew or was lost");
  std::string why;
  const std::optional<TSiteRecord> record = DecodeSiteRecord(payload, why);
  if (!record) return Dropped("site record", why);
  if (record->Site != site) return Dropped("site record", "it names site " + record->Site + " on the topic of " + site);
  TRemoteSite& remote = Site(site);
  remote.Renewed = TClock::now();
  if (remote.Incarnation == record->Incarnation) return;
  if (!remote.Incarnation.empty()) {
    // A bridge that came back: the proxies of its last life go, its new records come.
    while (!remote.Proxies.empty()) RemoveProxy(remote, remote.Proxies.begin()->first);
  }
  remote.Incarnation = record->Incarnation;
  std::erase_if(remote.Records, [&](const auto& item) { return item.second.Incarnation != remote.Incarnation; });
  Notify(TBridgeNotice::TKind::Info, "site " + site + " is up (" + record->Host + ")");
  ApplyRecords(remote);
}

void TBridge::OnOwnSiteRecord(const std::string& payload) {
  // Someone cleared this site's record, such as the will of this site's bridge before a
  // restart, arriving late: it is written again.
  if (payload.empty()) {
    if (synchronised_) AnnounceSite();
    return;
  }
  std::string why;
  const std::optional<TSiteRecord> record = DecodeSiteRecord(payload, why);
  if (!record) return Dropped("site record", why);
  if (record->Incarnation == incarnation_) return;
  // A bridge of this site before this one, on this machine, whose will the broker has
  // not sent yet: this one takes over. Only a record the broker kept may be such a one; a
  // record that comes once this bridge has announced itself was written by a bridge that
  // lives, here in another object namespace.
  if (record->Host == HostName() && !synchronised_) return;
  const bool otherIsYounger = std::pair(record->StartedMs, record->Incarnation) > std::pair(startedMs_, incarnation_);
  if (synchronised_ && otherIsYounger) return AnnounceSite();
  failed_ = "site " + settings_.Site + " of namespace " + settings_.NameSpace + " has a bridge already, on " +
            record->Host + "; stop that one first or give this one another --site";
}

void TBridge::OnSubjectRecord(const std::string& site, const std::string& name, const std::string& payload) {
  if (site == settings_.Site) {
    // Records of this site's last bridge that this one does not announce go.
    if (payload.empty()) return;
    std::string why;
    const std::optional<TSubjectRecord> record = DecodeSubjectRecord(payload, why);
    if (!record || record->Incarnation == incarnation_) return;
    // Before this bridge has announced what it has, they go once it has.
    if (!synchronised_) staleOwn_.insert(name);
    else if (!announced_.contains(name)) WithdrawSubject(name);
    return;
  }
  TRemoteSite& remote = Site(site);
  if (payload.empty()) {
    remote.Records.erase(name);
    RemoveProxy(remote, name);
    return;
  }
  std::string why;
  std::optional<TSubjectRecord> record = DecodeSubjectRecord(payload, why);
  if (!record) return Dropped("subject record", why);
  if (record->Site != site || record->Name != name)
    return Dropped("subject record",
                   "it names " + record->Name + "@" + record->Site + " on the topic of " + name + "@" + site);
  // A renewal changes nothing: the lease is the site record's.
  TSubjectRecord& stored = remote.Records[name];
  if (stored == *record) return;
  stored = std::move(*record);
  ApplyRecord(remote, name);
}

void TBridge::ApplyRecords(TRemoteSite& site) {
  std::set<std::string> names;
  for (const auto& [name, proxy] : site.Proxies) names.insert(name);
  for (const auto& [name, record] : site.Records) names.insert(name);
  for (const std::string& name : names) ApplyRecord(site, name);
}

void TBridge::ApplyRecord(TRemoteSite& site, const std::string& name) {
  const auto record = site.Records.find(name);
  // Records of another life of the site's bridge wait for its site record, or go with it.
  const bool current =
      !site.Incarnation.empty() && record != site.Records.end() && record->second.Incarnation == site.Incarnation;
  const auto proxy = site.Proxies.find(name);
  if (proxy != site.Proxies.end() && (!current || record->second.Producer != proxy->second->Producer()))
    RemoveProxy(site, name);
  if (!current) return;
  std::unique_ptr<TProxy>& kept = site.Proxies[name];
  if (!kept) {
    auto made = std::make_unique<TProxy>(
        settings_.NameSpace, record->second,
        [this](TProxy& to, qv::TQvSEHandle producer, const std::string& producerName, const std::string& event,
               const std::string& data) { OnProxyReceived(to, producer, producerName, event, data); },
        [this](TProxy& from, qv::TQvSEHandle sendHandle) { OnProxySent(from, sendHandle); });
    if (!made->Active()) {
      Notify(TBridgeNotice::TKind::Error,
             "cannot register " + TProxy::LocalName(name, site.Name) + ": " + made->Error());
      site.Proxies.erase(name);
      return;
    }
    kept = std::move(made);
    proxyHandles_[kept->Handle()] = kept.get();
    Notify(TBridgeNotice::TKind::Info, "proxy " + TProxy::LocalName(name, site.Name) + " registered");
  }
  if (const std::string failures = kept->Apply(record->second); !failures.empty())
    Notify(TBridgeNotice::TKind::Warning, TProxy::LocalName(name, site.Name) + ": " + failures);
  RetryPending();
}

void TBridge::RemoveProxy(TRemoteSite& site, std::string name) {
  // By value: callers pass the key of the entry that goes.
  const auto found = site.Proxies.find(name);
  if (found == site.Proxies.end()) return;
  const qv::TQvSEHandle handle = found->second->Handle();
  // What it sent here will not be acknowledged to it any more: its site hears now.
  std::vector<TInbound> unanswered;
  for (auto it = inbound_.begin(); it != inbound_.end();) {
    if (it->first.first != handle) {
      ++it;
      continue;
    }
    unanswered.push_back(std::move(it->second));
    it = inbound_.erase(it);
  }
  proxyHandles_.erase(handle);
  // Its unregistration settles the entries it deferred.
  site.Proxies.erase(found);
  Notify(TBridgeNotice::TKind::Info, "proxy " + TProxy::LocalName(name, site.Name) + " unregistered");
  for (const TInbound& inbound : unanswered) Report(inbound);
}

void TBridge::DropSite(std::string site, const std::string& why) {
  const auto found = sites_.find(site);
  if (found == sites_.end()) return;
  std::vector<uint64_t> waiting;
  for (const auto& [seq, outbound] : outbound_)
    if (outbound.Site == site && !outbound.Done) waiting.push_back(seq);
  for (const uint64_t seq : waiting) CompleteOutbound(seq, "site " + site + " went: " + why, nullptr);
  TRemoteSite& remote = *found->second;
  const bool wasUp = !remote.Incarnation.empty();
  while (!remote.Proxies.empty()) RemoveProxy(remote, remote.Proxies.begin()->first);
  sites_.erase(found);
  std::erase_if(pending_, [&](const TPending& pending) { return pending.Event.Origin == site; });
  if (wasUp) Notify(TBridgeNotice::TKind::Info, "site " + site + " is down: " + why);
}

void TBridge::DropAllSites(const std::string& why) {
  while (!sites_.empty()) DropSite(sites_.begin()->first, why);
}

}  // namespace qvbridge

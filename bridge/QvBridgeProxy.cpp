/*
 * Stands in for one remote subject with a local event manager, whose two callbacks it passes on
 * with the proxy itself as first argument. The sets published_ and monitored_ hold the events that
 * the manager accepted; Apply brings them in line with a record, and EnsurePublished adds one
 * event ahead of it.
 */
#include "bridge/QvBridgeProxy.h"

#include <utility>

namespace qvbridge {

TBridgeProxy::TBridgeProxy(const std::string& nameSpace, const TSubjectRecord& record, TReceived received, TSent sent)
    : site_(record.Site),
      remoteName_(record.Name),
      manager_(std::make_unique<qv::TQvSharedEventManager>(nameSpace, record.Producer,
                                                           LocalName(record.Name, record.Site))) {
  // The bridge tells a broadcast's recipients at each site from the entry's listeners.
  manager_->SetCopiesEntryListeners(true);
  // Both handlers capture this, so the proxy must stay at its address while the manager lives.
  manager_->SetOnEventReceived([this, received = std::move(received)](
                                   qv::TQvSharedEventManager&, qv::TQvSEHandle producer,
                                   const std::string& producerName, qv::TQvSEHandle, const std::string& event,
                                   const std::string& data) { received(*this, producer, producerName, event, data); });
  manager_->SetOnEventSent([this, sent = std::move(sent)](qv::TQvSharedEventManager&, qv::TQvSEHandle sendHandle,
                                                          qv::TQvSEHandle,
                                                          const std::string&) { sent(*this, sendHandle); });
}

std::string TBridgeProxy::Apply(const TSubjectRecord& record) {
  std::string failures;
  const auto failed = [&](const std::string& what, const std::string& event) {
    failures += (failures.empty() ? "" : "\n") + what + " " + event + ": " + manager_->LastErrorMessage();
  };
  // With have {A, B} and wanted {B, C, C}, A is dropped, B is left alone and C is added once.
  const auto follow = [&](std::set<std::string>& have, const std::vector<std::string>& wanted, bool publish) {
    const std::set<std::string> want(wanted.begin(), wanted.end());
    for (auto it = have.begin(); it != have.end();) {
      if (want.contains(*it)) {
        ++it;
        continue;
      }
      if (!(publish ? manager_->UnpublishEvent(*it) : manager_->IgnoreEvent(*it)))
        failed(publish ? "unpublish" : "ignore", *it);
      // Forgotten even if the manager refused, so the next Apply does not retry the drop.
      it = have.erase(it);
    }
    for (const std::string& event : want) {
      if (have.contains(event)) continue;
      // A refused event stays out of have, so the next Apply that names it tries again.
      if (publish ? manager_->PublishEvent(event) : manager_->MonitorEvent(event)) have.insert(event);
      else failed(publish ? "publish" : "monitor", event);
    }
  };
  follow(published_, record.Published, true);
  follow(monitored_, record.Monitored, false);
  return failures;
}

// An event added here is dropped by the next Apply whose record does not list it as published.
bool TBridgeProxy::EnsurePublished(const std::string& event) {
  if (published_.contains(event)) return true;
  if (!manager_->PublishEvent(event)) return false;
  published_.insert(event);
  return true;
}

}  // namespace qvbridge

// A proxy subject: a subject of another site as this site's programs see it, named
// NAME@SITE, with the role, published and monitored events that its site announces.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "bridge/QvBridgeWire.h"
#include "qvsharedevents/QvSEManager.h"

namespace qvbridge {

class TBridgeProxy {
public:
  using TReceived = std::function<void(TBridgeProxy& proxy, qv::TQvSEHandle producer, const std::string& producerName,
                                       const std::string& event, const std::string& data)>;
  using TSent = std::function<void(TBridgeProxy& proxy, qv::TQvSEHandle sendHandle)>;

  // Registers NAME@SITE; see Active and Error.
  TBridgeProxy(const std::string& nameSpace, const TSubjectRecord& record, TReceived received, TSent sent);

  static std::string LocalName(const std::string& name, const std::string& site) { return name + "@" + site; }

  bool Active() const { return manager_->IsActive(); }
  std::string Error() const { return manager_->LastErrorMessage(); }
  const std::string& Site() const { return site_; }
  const std::string& RemoteName() const { return remoteName_; }
  bool Producer() const { return manager_->IsProducer(); }
  qv::TQvSEHandle Handle() const { return manager_->SubjectHandle(); }
  qv::TQvSharedEventManager& Manager() { return *manager_; }

  // Publishes and monitors what the record names and drops what it no longer does; the
  // failures, one per line, or "".
  std::string Apply(const TSubjectRecord& record);
  // Publishes the event if it did not: a remote producer's broadcast may come before
  // the record that names its event.
  bool EnsurePublished(const std::string& event);

private:
  std::string site_;
  std::string remoteName_;
  std::unique_ptr<qv::TQvSharedEventManager> manager_;
  std::set<std::string> published_, monitored_;
};

}  // namespace qvbridge

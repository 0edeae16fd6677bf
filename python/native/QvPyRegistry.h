// TPyRegistry: what a namespace holds, read straight from its registry tables without
// registering a subject there, so that looking changes nothing anybody sees. Dead
// subjects stay listed until some registration or send purges them.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "event_service/QvSERegistryTables.h"

namespace qvpy {

class TPyRegistry final : private qv::IQvSEManagerLink {
public:
  explicit TPyRegistry(const std::string& nameSpace);

  // (handle, name, is_producer) in registration order.
  std::vector<std::tuple<qv::TQvSEHandle, std::string, bool>> Subjects();
  // The names of the namespace's events, in the order they were made.
  std::vector<std::string> Events();

private:
  // Only reads are made here, so the tables never call back.
  void PostValidityRescan() override {}
  bool TakeListener(qv::TQvSEEventQueueList&, qv::TQvSEHandle, qv::TQvSEHandle, qv::TQvSEHandle, qv::TQvSEHandle,
                    qv::TQvSETokenProbe&) override {
    return false;
  }

  std::string nameSpace_;
  qv::TQvSECounters counters_;
  qv::TQvSESEMappings mappings_;
  qv::TQvSESubjects subjects_;
  qv::TQvSEEvents events_;
};

}  // namespace qvpy

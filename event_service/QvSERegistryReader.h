// The registry tables of a namespace for a process that only reads them, without
// registering a subject: listings (qvse list, the Python module) and the bridge's view of
// what its site has. The tables need a manager link, which reads never call.
#pragma once

#include <string>

#include "event_service/QvSERegistryTables.h"

namespace qv {

class TQvSERegistryReader final : private IQvSEManagerLink {
public:
  explicit TQvSERegistryReader(const std::string& nameSpace)
      : counters_(nameSpace),
        mappings_(nameSpace),
        subjects_(nameSpace, counters_, mappings_, *this),
        events_(nameSpace) {}

  TQvSESubjects& Subjects() { return subjects_; }
  TQvSEEvents& Events() { return events_; }
  TQvSESEMappings& Mappings() { return mappings_; }

private:
  void PostValidityRescan() override {}
  bool TakeListener(TQvSEEventQueueList&, TQvSEHandle, TQvSEHandle, TQvSEHandle, TQvSEHandle,
                    TQvSETokenProbe&) override {
    return false;
  }

  TQvSECounters counters_;
  TQvSESEMappings mappings_;
  TQvSESubjects subjects_;
  TQvSEEvents events_;
};

}  // namespace qv

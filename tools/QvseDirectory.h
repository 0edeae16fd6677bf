// The subjects of a namespace with their handles, read straight from its subjects table:
// the manager names subjects but hands out no handles, which list prints and send needs
// to address a subject by name.
#pragma once

#include <string>
#include <vector>

#include "event_service/QvSERegistryTables.h"
#include "tools/QvseReport.h"

namespace qvse {

class TQvseDirectory final : private qv::IQvSEManagerLink {
public:
  explicit TQvseDirectory(const std::string& nameSpace);

  // In registration order. Raises EQvseFailure when the table cannot be read in time.
  std::vector<TQvseSubjectInfo> Subjects();

private:
  // Only reads are made here, so the tables never call back.
  void PostValidityRescan() override {}
  bool TakeListener(qv::TQvSEEventQueueList&, qv::TQvSEHandle, qv::TQvSEHandle, qv::TQvSEHandle, qv::TQvSEHandle,
                    qv::TQvSETokenProbe&) override {
    return false;
  }

  qv::TQvSECounters counters_;
  qv::TQvSESEMappings mappings_;
  qv::TQvSESubjects subjects_;
};

}  // namespace qvse

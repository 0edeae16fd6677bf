// The subjects of a namespace with their handles, read straight from its subjects table:
// the manager names subjects but hands out no handles, which list prints and send needs
// to address a subject by name.
#pragma once

#include <string>
#include <vector>

#include "event_service/QvSERegistryReader.h"
#include "tools/QvseReport.h"

namespace qvse {

class TQvseDirectory {
public:
  explicit TQvseDirectory(const std::string& nameSpace) : tables_(nameSpace) {}

  // In registration order. Raises EQvseFailure when the table cannot be read in time.
  std::vector<TQvseSubjectInfo> Subjects();

private:
  qv::TQvSERegistryReader tables_;
};

}  // namespace qvse

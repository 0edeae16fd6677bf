// TPyRegistry: what a namespace holds, read straight from its registry tables without
// registering a subject there, so that looking changes nothing anybody sees. Dead
// subjects stay listed until some registration or send purges them.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "event_service/QvSERegistryReader.h"

namespace qvpy {

class TPyRegistry {
public:
  explicit TPyRegistry(const std::string& nameSpace);

  // (handle, name, is_producer) in registration order.
  std::vector<std::tuple<qv::TQvSEHandle, std::string, bool>> Subjects();
  // The names of the namespace's events, in the order they were made.
  std::vector<std::string> Events();

private:
  std::string nameSpace_;
  qv::TQvSERegistryReader tables_;
};

}  // namespace qvpy

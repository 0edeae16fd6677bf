// The local side of a namespace as the bridge announces it: every registered subject
// with its role, its events and whether its process still lives, read straight from the
// registry tables. The manager hands out no handles and no other subject's events, and
// the bridge needs both to tell its own proxies apart and to announce the others.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "event_service/QvSERegistryReader.h"
#include "qvsharedevents/QvSEHandles.h"

namespace qvbridge {

struct TLocalSubject {
  qv::TQvSEHandle Handle = 0;
  std::string Name;
  bool Producer = false;
  bool Alive = false;
  std::set<std::string> Published{}, Monitored{};
};

class TLocalRegistry {
public:
  explicit TLocalRegistry(const std::string& nameSpace) : tables_(nameSpace) {}

  // In registration order; false when a table could not be read in time.
  bool Read(std::vector<TLocalSubject>& subjects);

private:
  qv::TQvSERegistryReader tables_;
};

}  // namespace qvbridge

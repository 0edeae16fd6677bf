// Whether the processes behind tokens still hold them, asked of the system once per token
// for the length of one pass: a pass over the queue meets the same sender many times, and
// each question opens and closes a kernel object.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "sync/QvSync.h"

namespace qv {

class TQvSETokenProbe {
public:
  // TQvToken::IsTokenPublished, remembered; raises like it.
  bool IsPublished(const std::string& token) {
    auto found = answers_.find(token);
    if (found == answers_.end()) found = answers_.emplace(token, TQvToken::IsTokenPublished(token)).first;
    return found->second;
  }

private:
  std::map<std::string, bool, std::less<>> answers_;
};

}  // namespace qv

// What every command does with its own subject.
#include <unistd.h>

#include "tools/QvseCommands.h"
#include "tools/QvseText.h"

namespace qvse {

std::unique_ptr<qv::TQvSharedEventManager> OpenSubject(const TOptions& options, bool isProducer) {
  std::string name = options.name;
  // The process id keeps the default names of simultaneous runs apart: list in process 4711
  // becomes "qvse-list-4711".
  if (name.empty()) name = std::string("qvse-") + CommandName(options.command) + "-" + std::to_string(getpid());
  auto manager = std::make_unique<qv::TQvSharedEventManager>(options.nameSpace, isProducer, name);
  if (!manager->IsActive())
    throw EQvseFailure(kExitNotRegistered, "cannot register subject " + Quote(name) + " in " +
                                               Quote(options.nameSpace) + ": " + manager->LastErrorMessage());
  return manager;
}

// The message is read here, after the caller's operation has run as the first argument, so it must
// be called before another operation on the manager.
void Require(bool ok, const qv::TQvSharedEventManager& manager, const std::string& what) {
  if (!ok) throw EQvseFailure(kExitFailed, what + ": " + manager.LastErrorMessage());
}

}  // namespace qvse

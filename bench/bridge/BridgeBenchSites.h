// The sites of the bridge benchmark on this machine: each one an object namespace of its
// own (QV_WIN32_OBJECT_DIR) with its bridge, a real `qvse bridge` process. The bridge's
// lines go to a file rather than a pipe: it prints a report per event, and a pipe that the
// benchmark reads only between stretches would fill and stop it mid-stretch.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/QvTestProcess.h"

namespace qvbench {

// A fresh folder, removed with everything in it when the object goes.
class TScratchFolder {
public:
  // PARENT/PREFIX + random characters; raises when it cannot be made.
  TScratchFolder(const std::string& parent, const std::string& prefix);
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

// The environment entry that puts a process in the site whose objects live in `folder`.
inline std::string SiteEnvironment(const std::string& folder) { return "QV_WIN32_OBJECT_DIR=" + folder; }

class TBridgeProcess {
public:
  // Starts `qvse bridge NAMESPACE --broker URL --site SITE --json` in the site's object
  // folder, its output going to LOG, and waits until it has announced the site; raises
  // with the log when it does not.
  TBridgeProcess(const std::string& site, const std::string& objects, const std::string& nameSpace,
                 const std::string& brokerUrl, std::string log);

  pid_t Pid() const { return process_->Pid(); }
  // Waits for a line holding `text` after the last line found; false on time-out.
  bool WaitForLine(const std::string& text, int timeoutMs = 10000);
  // Lines holding `text` in all of the output so far.
  size_t CountLines(const std::string& text) const;
  // The output so far, for a failure's message.
  std::string Output() const;

private:
  std::string log_;
  size_t searched_ = 0;
  std::unique_ptr<qvtest::ChildProcess> process_;
};

}  // namespace qvbench

#include "event_service/QvSESharedTable.h"

#include "qvsharedevents/QvSharedMemoryMessages.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

// cached_ must bind before the document moves into shared_; the declaration order of the members
// ensures it.
TQvSESharedTable::TQvSESharedTable(const std::string& blockName, std::unique_ptr<TQvXMLDocList> document,
                                   uint32_t maxSize, uint32_t timeout)
    : cached_(*document), shared_(blockName, std::move(document), maxSize), timeout_(timeout) {}

void TQvSESharedTable::ReleaseAfterFailure() noexcept {
  // Counted before the release, so that DocumentVersion changes even when Release raises.
  ++writes_;
  try {
    shared_.Release();
    Released();
  } catch (...) {
    // The failure that brought us here is the one to report.
  }
}

TQvXMLDocList* TQvSESharedTable::CurrentDocument() {
  if (TQvXMLDocList* held = shared_.Document()) return held;
  return shared_.Read(timeout_);
}

std::string TQvSESharedTable::NotAcquiredMessage() const {
  if (shared_.Corrupted()) return rtl::Format(shared_memory_messages::kCorrupted, BlockName());
  return rtl::Format(kQvSEFailedToAcquire, BlockName(), static_cast<int32_t>(timeout_));
}

bool TQvSESharedTable::NotAcquired() { return SetError(qvseErrAcquire, NotAcquiredMessage()); }

}  // namespace qv

// Regions of mapped files whose pages, once another process cut the file short, read as
// zeros instead of killing this process. Touching a page beyond a file's end raises
// SIGBUS; inside a guarded region the fault is answered with an anonymous page in its
// place and the region is marked cut, for its owner to see at its next look. So a holder
// of a view asks whether the file still backs it by touching the view's last byte, with
// no system call while the file is whole.
#pragma once

#include <cstddef>

namespace win32::detail {

class GuardedRegion;

// Guards [base, base + length); null when the handler could not be installed. A fault
// outside every guarded region goes to the handler that was there before, or is reported
// on stderr and ends the process as it would have.
GuardedRegion* Guard(char* base, size_t length);
// The region's pages are unmapped next: faults there are no longer answered.
void Unguard(GuardedRegion* region);
// Whether a fault was answered in the region since the mark was last cleared.
bool IsCut(const GuardedRegion* region);
void MarkCut(GuardedRegion* region, bool cut);

}  // namespace win32::detail

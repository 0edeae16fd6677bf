// Extension (not in Win32): named points in the code where a crash test can make a process
// stop itself, so that it is killed at exactly that moment and the test can show what the
// others make of the state it left. Without a handler a stop point does nothing.
#pragma once

namespace win32 {

using TStopPointHandler = void (*)(const char* point);

// The handler every later StopPoint of this process calls; null removes it.
void SetStopPointHandler(TStopPointHandler handler);
void StopPoint(const char* point);

}  // namespace win32

// A process's life: a named mutex that a thread of the process's own takes when the layer
// first makes a named mutex there, and holds until the process ends. The kernel marks
// the mutex's owner dead as that thread ends, before the process lets go of its files,
// so a look at the mutex's word tells without a system call whether the process that
// made a named mutex still runs (see Win32MutexProbe.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace win32::detail {

// This process's life, started on the first call; 0 when it could not be, and on the
// life's own thread.
uint64_t ProcessLife();
// The name of the life's mutex.
std::string LifeName(uint64_t life);

}  // namespace win32::detail

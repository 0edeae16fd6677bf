// The six registered window messages that a manager posts to its own hidden window
// (or its notification thread posts to it). The same names give the same ids in every
// process, but each process only ever handles its own.
#pragma once

#include "qvsharedevents/Win32.h"

namespace qv {

inline constexpr char kQvSEMessagePrefix[] = "Qv/QvSharedEvents/8457A2B2-0310-4577-B61E-7A2E060CD10C/";

struct TQvSEWindowMessages {
  win32::UINT EventSent = 0;
  win32::UINT NewEventQueueEntry = 0;
  win32::UINT RemoveEventFromQueue = 0;
  win32::UINT ResendEventSent = 0;
  win32::UINT ResetInterest = 0;
  win32::UINT ValidityRescan = 0;
};

// Registers the six names, each as the prefix followed by the message name. A zero id
// raises the platform's last-error exception.
TQvSEWindowMessages RegisterMessages();

}  // namespace qv

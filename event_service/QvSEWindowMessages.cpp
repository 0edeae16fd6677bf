#include "event_service/QvSEWindowMessages.h"

#include <string>

#include "platform/win32/Win32Api.h"

namespace qv {

namespace {

win32::UINT Register(const char* name) {
  const std::string fullName = std::string(kQvSEMessagePrefix) + name;
  const win32::UINT id = win32::RegisterWindowMessageA(fullName.c_str());
  // Zero reports failure and is also the value of WM_NULL, so it must not pass as an id.
  if (id == 0) win32::RaiseLastOSError();
  return id;
}

}  // namespace

TQvSEWindowMessages RegisterMessages() {
  TQvSEWindowMessages messages;
  messages.NewEventQueueEntry = Register("NewEventQueueEntry");
  messages.RemoveEventFromQueue = Register("RemoveEventFromQueue");
  messages.EventSent = Register("EventSent");
  messages.ResendEventSent = Register("ResendEventSent");
  messages.ValidityRescan = Register("ValidityRescan");
  messages.ResetInterest = Register("ResetInterest");
  return messages;
}

}  // namespace qv

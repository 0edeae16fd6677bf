#include <utility>

#include "qvsharedevents/SysUtils.h"
#include "sync/QvSecurity.h"
#include "sync/QvSync.h"
#include "sync/QvSyncMessages.h"

namespace qv {
using namespace win32;
namespace msg = sync_messages;

namespace {

std::string NewGuidText() {
  GUID guid;
  if (CoCreateGuid(&guid) != 0) RaiseLastOSError();
  std::string braced = GUIDToString(guid);
  return braced.substr(1, braced.size() - 2);
}

}  // namespace

TQvToken::TQvToken() : TQvToken(kDefaultPrefix) {}

TQvToken::TQvToken(const std::string& prefix) : token_(prefix + NewGuidText()) { Publish(); }

TQvToken::~TQvToken() {
  // A destructor cannot raise; a failing close leaves nothing this object could undo.
  if (mutex_) CloseHandle(mutex_);
}

void TQvToken::Publish() {
  if (IsPublished()) throw EQvSync(rtl::Format(msg::kAlreadyPublished, token_));
  HANDLE mutex = CreateMutexAllAccess(false, token_);
  if (!mutex) RaiseLastOSError();
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    throw EQvSync(rtl::Format(msg::kTokenExists, token_));
  }
  mutex_ = mutex;
}

void TQvToken::Unpublish() {
  if (!IsPublished()) throw EQvSync(rtl::Format(msg::kNotPublished, token_));
  if (!CloseHandle(std::exchange(mutex_, nullptr))) RaiseLastOSError();
}

std::string TQvToken::NewToken() { return TQvToken().Token(); }

bool TQvToken::IsTokenPublished(const std::string& token) {
  // The answer of creating or opening the token's mutex and closing it again, asked of
  // the platform without the open: senders and listeners ask it on every send.
  TQvSecurityAttributes security;
  if (NamedMutexExists(security.Attributes(), token.c_str())) return true;
  if (GetLastError() != ERROR_SUCCESS) throw EQvSync(rtl::Format(msg::kInvalidTokenName, token));
  return false;
}

}  // namespace qv

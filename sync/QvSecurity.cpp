/*
 * Grants one identifier full access to named kernel objects. Both constructors of the attributes
 * end in Grant, which copies the identifier, builds the access list around the copy and links
 * list, descriptor and attributes by pointer. Each creator function builds world attributes for
 * the length of its own call and returns the platform's handle unchanged.
 */
#include "sync/QvSecurity.h"

#include <algorithm>

namespace qv {
using namespace win32;

namespace {

bool IsNTFamily() { return Win32Platform() == VER_PLATFORM_WIN32_NT; }

void Check(BOOL succeeded) {
  if (!succeeded) RaiseLastOSError();
}

std::unique_ptr<BYTE[]> ZeroedBuffer(DWORD length) { return std::make_unique<BYTE[]>(length); }

}  // namespace

TQvSecurityAttributes::TQvSecurityAttributes() {
  if (!IsNTFamily()) return;
  // One sub-authority makes 12 bytes: 8 of fixed fields and 4 for the sub-authority.
  auto world = ZeroedBuffer(GetSidLengthRequired(1));
  Check(InitializeSid(world.get(), &SECURITY_WORLD_SID_AUTHORITY, 1));
  *GetSidSubAuthority(world.get(), 0) = SECURITY_WORLD_RID;
  // Grant takes its own copy, so the local buffer may go when the constructor ends.
  Grant(world.get());
}

TQvSecurityAttributes::TQvSecurityAttributes(PSID sid) {
  if (IsNTFamily()) Grant(sid);
}

void TQvSecurityAttributes::Grant(PSID sid) {
  const DWORD sidLength = GetLengthSid(sid);
  sid_ = ZeroedBuffer(sidLength);
  std::copy_n(static_cast<const BYTE*>(sid), sidLength, sid_.get());

  // The header and one access-allowed entry take 20 bytes beside the identifier.
  const DWORD aclLength = GetLengthSid(sid_.get()) + 20;
  // For the 12-byte world identifier the list is 32 bytes long.
  acl_ = ZeroedBuffer(aclLength);
  ACL* acl = reinterpret_cast<ACL*>(acl_.get());
  Check(InitializeAcl(acl, aclLength, ACL_REVISION));
  Check(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid_.get()));
  Check(InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION));
  // The descriptor keeps a pointer to the list, not a copy, so acl_ must live as long as
  // descriptor_; a memberwise copy of the object would point into its source. TRUE marks the list
  // as present.
  Check(SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE));

  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

SECURITY_ATTRIBUTES* TQvSecurityAttributes::Attributes() { return IsNTFamily() ? &attributes_ : nullptr; }

HANDLE CreateEventAllAccess(bool manualReset, bool initialState, const std::string& name) {
  TQvSecurityAttributes security;
  return CreateEventA(security.Attributes(), manualReset, initialState, name.c_str());
}

HANDLE CreateMutexAllAccess(bool initialOwner, const std::string& name) {
  TQvSecurityAttributes security;
  return CreateMutexA(security.Attributes(), initialOwner, name.c_str());
}

HANDLE CreateSemaphoreAllAccess(LONG initialCount, LONG maximumCount, const std::string& name) {
  TQvSecurityAttributes security;
  return CreateSemaphoreA(security.Attributes(), initialCount, maximumCount, name.c_str());
}

HANDLE CreateFileMappingAllAccess(HANDLE file, DWORD protect, DWORD maximumSizeHigh, DWORD maximumSizeLow,
                                  const std::string& name) {
  TQvSecurityAttributes security;
  return CreateFileMappingA(file, security.Attributes(), protect, maximumSizeHigh, maximumSizeLow, name.c_str());
}

}  // namespace qv

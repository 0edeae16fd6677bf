// Security identifiers, access lists and descriptors: the layer's structures have Windows'
// binary layout, so each call goes to Windows as it is.
#include <cstddef>

#include "platform/win32/Win32Api.h"

// Last: its macros would rename the layer's constants.
#include <windows.h>

namespace win32 {
namespace {

// The casts in this file rest on equal layouts, so a difference in size stops the build.
static_assert(sizeof(ACL) == sizeof(::ACL) && sizeof(ACE_HEADER) == sizeof(::ACE_HEADER));
static_assert(sizeof(SID_IDENTIFIER_AUTHORITY) == sizeof(::SID_IDENTIFIER_AUTHORITY));
static_assert(sizeof(SECURITY_DESCRIPTOR) == sizeof(::SECURITY_DESCRIPTOR));
// Equal sizes alone would not show that the pointer to the list lies at the same place.
static_assert(offsetof(SECURITY_DESCRIPTOR, Dacl) == offsetof(::SECURITY_DESCRIPTOR, Dacl));

::ACL* System(ACL* acl) { return reinterpret_cast<::ACL*>(acl); }

}  // namespace

DWORD GetSidLengthRequired(UCHAR subAuthorityCount) { return ::GetSidLengthRequired(subAuthorityCount); }

BOOL InitializeSid(PSID sid, const SID_IDENTIFIER_AUTHORITY* authority, BYTE subAuthorityCount) {
  // The const is cast away only because the Windows signature lacks it; the authority is copied
  // into the SID.
  auto* systemAuthority =
      reinterpret_cast<::SID_IDENTIFIER_AUTHORITY*>(const_cast<SID_IDENTIFIER_AUTHORITY*>(authority));
  return ::InitializeSid(sid, systemAuthority, subAuthorityCount);
}

DWORD* GetSidSubAuthority(PSID sid, DWORD subAuthority) {
  // The result points into the SID itself: callers write the sub-authority through it, and it is
  // valid only as long as the SID's memory.
  return reinterpret_cast<DWORD*>(::GetSidSubAuthority(sid, subAuthority));
}

DWORD GetLengthSid(PSID sid) { return ::GetLengthSid(sid); }
BOOL IsValidSid(PSID sid) { return ::IsValidSid(sid); }
BOOL CopySid(DWORD destinationLength, PSID destination, PSID source) {
  // Validity comes first because the length of an invalid SID is undefined; such a source goes on
  // to the system's own call. A SID with one sub-authority has 8 + 4 = 12 bytes, so a buffer of 8
  // is refused here.
  if (::IsValidSid(source) && destinationLength < ::GetLengthSid(source)) {  // Wine leaves the error unset
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return ::CopySid(destinationLength, destination, source);
}

BOOL InitializeAcl(ACL* acl, DWORD aclLength, DWORD aclRevision) {
  return ::InitializeAcl(System(acl), aclLength, aclRevision);
}

BOOL AddAccessAllowedAce(ACL* acl, DWORD aceRevision, DWORD accessMask, PSID sid) {
  // The SID is copied into the list, which must have room left for the whole entry.
  return ::AddAccessAllowedAce(System(acl), aceRevision, accessMask, sid);
}

BOOL InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* descriptor, DWORD revision) {
  return ::InitializeSecurityDescriptor(descriptor, revision);
}

BOOL SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* descriptor, BOOL daclPresent, ACL* dacl, BOOL daclDefaulted) {
  // The descriptor keeps the pointer and not a copy, so the list must outlive it. A null list
  // marked present lets everyone in, while an empty one lets in nobody.
  return ::SetSecurityDescriptorDacl(descriptor, daclPresent, System(dacl), daclDefaulted);
}

}  // namespace win32

// Security identifiers, access lists and descriptors in their Windows binary layouts.
#include "platform/win32/Win32Security.h"

#include <cstring>

namespace win32 {
namespace {

// With this limit the longest SID takes 8 + 4 * 15 = 68 bytes, so an entry holding one always fits
// the 16-bit AceSize.
constexpr BYTE kMaxSubAuthorities = 15;

struct SidHeader {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
};
static_assert(sizeof(SidHeader) == 8);
static_assert(sizeof(ACL) == 8 && sizeof(ACE_HEADER) == 4);

SidHeader* Header(PSID sid) { return static_cast<SidHeader*>(sid); }
DWORD* SubAuthorities(PSID sid) { return reinterpret_cast<DWORD*>(static_cast<BYTE*>(sid) + sizeof(SidHeader)); }

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Bytes taken by the header and the entries, or 0 when the entries overrun the list.
DWORD UsedBytes(const ACL* acl) {
  // Counting starts at the 8-byte list header, so a list without entries yields 8 and a result of
  // 0 can only mean failure.
  DWORD used = sizeof(ACL);
  const BYTE* base = reinterpret_cast<const BYTE*>(acl);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    if (used + sizeof(ACE_HEADER) > acl->AclSize) return 0;
    ACE_HEADER ace;
    std::memcpy(&ace, base + used, sizeof ace);
    // An entry size below four would not even cover its own header, and zero would keep the walk
    // on the same spot. The second test keeps `used` within AclSize, so the next subtraction-free
    // comparison stays valid.
    if (ace.AceSize < sizeof(ACE_HEADER) || used + ace.AceSize > acl->AclSize) return 0;
    used += ace.AceSize;
  }
  return used;
}

bool IsWorldSid(const BYTE* sid, DWORD room) {
  // Has to come before the copies: they read 12 bytes, the 8-byte header and one sub-authority.
  if (room < GetSidLengthRequired(1)) return false;
  SidHeader header;
  std::memcpy(&header, sid, sizeof header);
  DWORD rid;
  std::memcpy(&rid, sid + sizeof header, sizeof rid);
  return header.Revision == SID_REVISION && header.SubAuthorityCount == 1 &&
         std::memcmp(&header.IdentifierAuthority, &SECURITY_WORLD_SID_AUTHORITY, 6) == 0 && rid == SECURITY_WORLD_RID;
}

// Both rights must come from a single entry: GENERIC_READ for the world in one and GENERIC_WRITE
// in another give false. GENERIC_ALL alone is enough.
bool GrantsWorldReadWrite(const ACL* acl) {
  // This walks the whole list once, so the loop below can step by AceSize without checking bounds
  // again.
  if (UsedBytes(acl) == 0) return false;
  const BYTE* entry = reinterpret_cast<const BYTE*>(acl) + sizeof(ACL);
  constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
  for (WORD i = 0; i < acl->AceCount; ++i) {
    ACE_HEADER header;
    std::memcpy(&header, entry, sizeof header);
    // The size test covers the mask read and keeps `AceSize - 8` from wrapping around. The SID
    // follows the 4-byte header and the 4-byte mask.
    if (header.AceType == ACCESS_ALLOWED_ACE_TYPE && header.AceSize >= 8) {
      DWORD mask;
      std::memcpy(&mask, entry + sizeof header, sizeof mask);
      bool readWrite = (mask & GENERIC_ALL) != 0 || (mask & kReadWrite) == kReadWrite;
      if (readWrite && IsWorldSid(entry + 8, header.AceSize - 8)) return true;
    }
    entry += header.AceSize;
  }
  return false;
}

}  // namespace

DWORD GetSidLengthRequired(UCHAR subAuthorityCount) {
  // One sub-authority needs 8 + 4 = 12 bytes, the size of the world SID.
  return DWORD(sizeof(SidHeader) + sizeof(DWORD) * subAuthorityCount);
}

// Fills in the header only. The caller provides GetSidLengthRequired(subAuthorityCount) bytes and
// then writes each sub-authority through GetSidSubAuthority.
BOOL InitializeSid(PSID sid, const SID_IDENTIFIER_AUTHORITY* authority, BYTE subAuthorityCount) {
  if (sid == nullptr || authority == nullptr || subAuthorityCount > kMaxSubAuthorities)
    return Fail(ERROR_INVALID_PARAMETER);
  Header(sid)->Revision = SID_REVISION;
  Header(sid)->SubAuthorityCount = subAuthorityCount;
  Header(sid)->IdentifierAuthority = *authority;
  return TRUE;
}

DWORD* GetSidSubAuthority(PSID sid, DWORD subAuthority) {
  SetLastError(ERROR_SUCCESS);
  return SubAuthorities(sid) + subAuthority;  // as on Windows, the index is not checked
}

DWORD GetLengthSid(PSID sid) { return GetSidLengthRequired(Header(sid)->SubAuthorityCount); }

BOOL IsValidSid(PSID sid) {
  return sid != nullptr && Header(sid)->Revision == SID_REVISION &&
         Header(sid)->SubAuthorityCount <= kMaxSubAuthorities;
}

BOOL CopySid(DWORD destinationLength, PSID destination, PSID source) {
  // The length is computed from the source's own count, so that count must be checked first.
  if (!IsValidSid(source)) return Fail(ERROR_INVALID_PARAMETER);
  DWORD length = GetLengthSid(source);
  if (destinationLength < length) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memmove(destination, source, length);
  return TRUE;
}

BOOL InitializeAcl(ACL* acl, DWORD aclLength, DWORD aclRevision) {
  // AclSize is a 16-bit field, hence the upper bound. The stored size is rounded down to a
  // multiple of four: a length of 30 becomes 28.
  if (aclLength < sizeof(ACL) || aclLength > 0xFFFF) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (aclRevision != ACL_REVISION && aclRevision != 4) return Fail(ERROR_INVALID_PARAMETER);
  *acl = {BYTE(aclRevision), 0, WORD(aclLength & ~3u), 0, 0};
  return TRUE;
}

// Appends behind the last entry, within the size fixed by InitializeAcl. The world SID makes an
// entry of 4 + 4 + 12 = 20 bytes, so a list of 28 bytes takes exactly one and refuses the second.
// All checks precede the first write, so a failed call leaves the list as it was.
BOOL AddAccessAllowedAce(ACL* acl, DWORD aceRevision, DWORD accessMask, PSID sid) {
  if (acl == nullptr || !IsValidSid(sid) || aceRevision > acl->AclRevision) return Fail(ERROR_INVALID_PARAMETER);
  DWORD used = UsedBytes(acl);
  if (used == 0) return Fail(ERROR_INVALID_PARAMETER);
  DWORD sidLength = GetLengthSid(sid);
  DWORD aceSize = DWORD(sizeof(ACE_HEADER) + sizeof(DWORD)) + sidLength;
  if (used + aceSize > acl->AclSize) return Fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  BYTE* entry = reinterpret_cast<BYTE*>(acl) + used;
  ACE_HEADER header{ACCESS_ALLOWED_ACE_TYPE, 0, WORD(aceSize)};
  std::memcpy(entry, &header, sizeof header);
  std::memcpy(entry + sizeof header, &accessMask, sizeof accessMask);
  std::memcpy(entry + 8, sid, sidLength);
  ++acl->AceCount;
  return TRUE;
}

BOOL InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* descriptor, DWORD revision) {
  if (revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_INVALID_PARAMETER);
  *descriptor = {};
  // With the rest zeroed no DACL is marked present, and ObjectFileMode answers 0600 until
  // SetSecurityDescriptorDacl is called.
  descriptor->Revision = BYTE(revision);
  return TRUE;
}

BOOL SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* descriptor, BOOL daclPresent, ACL* dacl, BOOL daclDefaulted) {
  if (descriptor == nullptr || descriptor->Revision != SECURITY_DESCRIPTOR_REVISION)
    return Fail(ERROR_INVALID_PARAMETER);
  // Clearing first lets a call with `daclPresent` false take back an earlier list.
  descriptor->Control &= WORD(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  descriptor->Dacl = nullptr;
  if (daclPresent) {
    descriptor->Control |= SE_DACL_PRESENT;
    // Only the pointer is stored, so the list must outlive every use of the descriptor.
    descriptor->Dacl = dacl;
    if (daclDefaulted) descriptor->Control |= SE_DACL_DEFAULTED;
  }
  return TRUE;
}

namespace detail {

mode_t ObjectFileMode(const SECURITY_ATTRIBUTES* attributes) {
  constexpr mode_t kPrivate = 0600, kWorld = 0666;
  if (attributes == nullptr || attributes->lpSecurityDescriptor == nullptr) return kPrivate;
  auto* descriptor = static_cast<const SECURITY_DESCRIPTOR*>(attributes->lpSecurityDescriptor);
  // Tested before the pointer, because Dacl is null both when no list was set and when a null one
  // was set on purpose: the first gives 0600, the second 0666.
  if (!(descriptor->Control & SE_DACL_PRESENT)) return kPrivate;
  if (descriptor->Dacl == nullptr) return kWorld;  // a null DACL grants everybody everything
  // An empty list and one whose entries overrun it both end up private.
  return GrantsWorldReadWrite(descriptor->Dacl) ? kWorld : kPrivate;
}

}  // namespace detail
}  // namespace win32

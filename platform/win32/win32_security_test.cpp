/*
 * Checks the byte layout of a hand-built security descriptor and that its access list decides who
 * may open a named object. World assembles the SID, access list, descriptor and attributes, and
 * the tests pass those attributes, or null for the default, to the Create calls. The effect is
 * then read from the mode of the object's file, or from a Peer process that has switched to
 * another account.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>
#include <vector>

#ifndef _WIN32
#include "platform/win32/Win32ObjectFile.h"
#endif
#include "platform/win32/Win32TestSupport.h"

namespace win32 {
namespace {

using testing::Handle;
using testing::Ok;
using testing::Peer;

// S-1-1-0 and an access list granting it GENERIC_ALL, built as the system's security
// attributes build them.
struct World {
  std::vector<BYTE> sid = std::vector<BYTE>(GetSidLengthRequired(1));
  std::vector<BYTE> acl;
  SECURITY_DESCRIPTOR descriptor{};
  // The attributes point at the descriptor, which in turn points into acl, so a World must outlive
  // the calls that use it, and acl must not be resized once the constructor is done.
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
  World() {
    EXPECT_TRUE(InitializeSid(sid.data(), &SECURITY_WORLD_SID_AUTHORITY, 1));
    *GetSidSubAuthority(sid.data(), 0) = SECURITY_WORLD_RID;
    // The one entry takes 20 bytes: 4 of header, 4 of access mask and the 12-byte SID. With the
    // 8-byte list header that makes 28 of the 32 bytes, so 4 are left over.
    acl.resize(GetLengthSid(sid.data()) + 20);
    EXPECT_TRUE(InitializeAcl(Acl(), DWORD(acl.size()), ACL_REVISION));
    EXPECT_TRUE(AddAccessAllowedAce(Acl(), ACL_REVISION, GENERIC_ALL, sid.data()));
    EXPECT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, Acl(), FALSE));
  }
  ACL* Acl() { return reinterpret_cast<ACL*>(acl.data()); }
};

TEST(Security, WorldSidAndAclHaveWindowsLayout) {
  World world;
  const BYTE sid[] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  ASSERT_EQ(GetLengthSid(world.sid.data()), sizeof sid);
  EXPECT_EQ(std::memcmp(world.sid.data(), sid, sizeof sid), 0);
  EXPECT_TRUE(IsValidSid(world.sid.data()));

  const BYTE ace[] = {0, 0, 20, 0, 0, 0, 0, 0x10};  // type, flags, size 20, GENERIC_ALL
  ACL* acl = world.Acl();
  EXPECT_EQ(acl->AclRevision, ACL_REVISION);
  EXPECT_EQ(acl->AclSize, 32);
  EXPECT_EQ(acl->AceCount, 1);
  EXPECT_EQ(std::memcmp(world.acl.data() + 8, ace, sizeof ace), 0);
  // The entry starts at byte 8, after the list header, and its SID at byte 16, after the entry's
  // own header and mask.
  EXPECT_EQ(std::memcmp(world.acl.data() + 16, sid, sizeof sid), 0);
  EXPECT_EQ(world.descriptor.Dacl, acl);
  EXPECT_TRUE(world.descriptor.Control & SE_DACL_PRESENT);
}

TEST(Security, RefusesWhatDoesNotFit) {
  World world;
  // A second entry needs another 20 bytes, and only 4 are free.
  EXPECT_FALSE(AddAccessAllowedAce(world.Acl(), ACL_REVISION, GENERIC_ALL, world.sid.data()));
  EXPECT_EQ(GetLastError(), ERROR_ALLOTTED_SPACE_EXCEEDED);
  BYTE small[8];
  EXPECT_FALSE(CopySid(sizeof small, small, world.sid.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  BYTE copy[12];
  EXPECT_TRUE(CopySid(sizeof copy, copy, world.sid.data()));
  EXPECT_EQ(std::memcmp(copy, world.sid.data(), sizeof copy), 0);
  ACL tiny;
  // Four bytes cannot hold even the 8-byte list header.
  EXPECT_FALSE(InitializeAcl(&tiny, 4, ACL_REVISION));
}

#ifndef _WIN32
// Gives the permission bits alone, without the file type. If stat fails the result is 0, as info
// starts zeroed, and the failure names the path.
mode_t FileMode(const std::string& name) {
  struct stat info {};
  std::string path = detail::LayerDirectory() + "/" + detail::EncodeName(name);
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}
#endif

TEST(Security, AttributesDecideTheFileMode) {
#ifdef _WIN32
  GTEST_SKIP() << "about the Linux backend's files: Windows applies the access list itself";
#else
  World world;
  std::string shared = qvtest::UniqueName("qvtest/win32/world/");
  std::string own = qvtest::UniqueName("qvtest/win32/own/");
  Handle worldMutex = CreateMutexA(&world.attributes, FALSE, shared.c_str());
  Handle ownMutex = CreateMutexA(nullptr, FALSE, own.c_str());
  // The mode must be exact: a umask of 022 that cut it to 0644 would fail here.
  EXPECT_EQ(FileMode(shared), 0666u);
  EXPECT_EQ(FileMode(own), 0600u);
#endif
}

TEST(Security, AnotherAccountUsesWorldObjectsOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "about Linux accounts: the peer switches to one with setuid";
#else
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another account";
  World world;
  std::string base = qvtest::UniqueName("qvtest/win32/account/");
  Handle mutex = CreateMutexA(&world.attributes, FALSE, (base + "$MTX").c_str());
  Handle event = CreateEventA(&world.attributes, TRUE, FALSE, (base + "$EVT").c_str());
  Handle mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &world.attributes, PAGE_READWRITE, 0, 4096, base.c_str());
  Handle privateEvent = CreateEventA(nullptr, TRUE, FALSE, (base + "$PRIVATE").c_str());
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  std::memcpy(view, "root", 4);

  Peer nobody;
  // The switch comes before the peer opens anything, so each open below is checked against the new
  // account.
  ASSERT_EQ(nobody.Ask("setuid 65534"), "ok");
  EXPECT_EQ(nobody.Ask("mutex m 0 " + base + "$MTX"), Ok(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(nobody.Ask("wait m 1000"), "0");
  EXPECT_EQ(nobody.Ask("openevent e " + base + "$EVT"), Ok(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(nobody.Ask("set e"), "ok");
  EXPECT_EQ(nobody.Ask("mapping s 4096 0 " + base), Ok(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(nobody.Ask("map s v w"), "ok");
  EXPECT_EQ(nobody.Ask("read v 0 4"), "ok root");
  EXPECT_EQ(nobody.Ask("write v 0 user"), "ok");
  // Error 5 is access denied: this event was made without attributes, so it belongs to root alone.
  EXPECT_EQ(nobody.Ask("openevent p " + base + "$PRIVATE"), "fail 5");

  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);  // the other account owns it
  EXPECT_EQ(std::memcmp(view, "user", 4), 0);
  EXPECT_EQ(nobody.Ask("release m"), "ok");
  EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_OBJECT_0);
  ReleaseMutex(mutex);
  UnmapViewOfFile(view);
#endif
}

}  // namespace
}  // namespace win32

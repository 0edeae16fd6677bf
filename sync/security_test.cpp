#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sync/QvSecurity.h"
#include "sync/SyncTestSupport.h"

using namespace qv;
using namespace win32;

namespace {

// S-1-1-0 and S-1-5-18 in their binary form: revision, sub-authority count, authority
// (six bytes, big-endian), sub-authorities (little-endian).
constexpr std::array<BYTE, 12> kWorldSid = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
constexpr std::array<BYTE, 12> kLocalSystemSid = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};

// The access list of the attributes' descriptor as bytes: header, then its entries.
std::vector<BYTE> AccessList(TQvSecurityAttributes& security) {
  SECURITY_ATTRIBUTES* attributes = security.Attributes();
  EXPECT_NE(attributes, nullptr);
  if (!attributes) return {};
  EXPECT_EQ(attributes->nLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_EQ(attributes->bInheritHandle, FALSE);
  auto* descriptor = static_cast<SECURITY_DESCRIPTOR*>(attributes->lpSecurityDescriptor);
  EXPECT_NE(descriptor, nullptr);
  // The empty result fails the size check in ExpectSingleGrant, so a missing list is reported
  // there instead of being read.
  if (!descriptor || !descriptor->Dacl) return {};
  const BYTE* bytes = reinterpret_cast<const BYTE*>(descriptor->Dacl);
  return std::vector<BYTE>(bytes, bytes + descriptor->Dacl->AclSize);
}

// Exactly one access-allowed entry (type 0) granting GENERIC_ALL to `sid`.
void ExpectSingleGrant(const std::vector<BYTE>& acl, const std::array<BYTE, 12>& sid) {
  // A lower bound, since the list's size is that of its whole buffer: 8 + 8 + 12 = 28 bytes are
  // needed, while Grant reserves 32. ASSERT leaves the function here, which keeps the reads below
  // inside the bytes.
  ASSERT_GE(acl.size(), sizeof(ACL) + 8 + sid.size());
  ACL header;
  std::memcpy(&header, acl.data(), sizeof header);
  EXPECT_EQ(header.AclRevision, ACL_REVISION);
  EXPECT_EQ(header.AceCount, 1);
  const BYTE* entry = acl.data() + sizeof(ACL);
  EXPECT_EQ(entry[0], 0) << "not an access-allowed entry";
  DWORD mask;
  // In the entry the mask follows a 4-byte header and the identifier starts at byte 8. The mask is
  // copied out because a byte buffer promises no alignment for a DWORD.
  std::memcpy(&mask, entry + 4, sizeof mask);
  EXPECT_EQ(mask, GENERIC_ALL);
  EXPECT_TRUE(std::equal(sid.begin(), sid.end(), entry + 8));
}

TEST(SecurityAttributes, DefaultGrantsAllAccessToTheWorldOnly) {
  TQvSecurityAttributes security;
  ExpectSingleGrant(AccessList(security), kWorldSid);
}

TEST(SecurityAttributes, GrantsToAPrivateCopyOfTheGivenIdentifier) {
  std::array<BYTE, 12> sid = kLocalSystemSid;
  TQvSecurityAttributes security(sid.data());
  // Overwrites the caller's bytes after construction; attributes that merely pointed at them would
  // now show 0xEE.
  sid.fill(0xEE);
  ExpectSingleGrant(AccessList(security), kLocalSystemSid);
}

struct CreatorCase {
  const char* label;
  std::function<HANDLE(const std::string&)> create;
};
// Test names and failure messages show the case by its label.
void PrintTo(const CreatorCase& c, std::ostream* out) { *out << c.label; }

class AllAccessCreatorTest : public ::testing::TestWithParam<CreatorCase> {};

TEST_P(AllAccessCreatorTest, CreatesThenOpensTheSameNameAndPassesFailuresThrough) {
  const std::string name = qvtest::UniqueName("Qv/Test/Security/");
  // Plants a stale error, so the 0 expected below proves that a successful creation resets it.
  // Callers that test for ERROR_ALREADY_EXISTS after success depend on that.
  SetLastError(ERROR_ALREADY_EXISTS);
  TQvOwnedHandle created(GetParam().create(name));
  ASSERT_TRUE(created);
  EXPECT_EQ(GetLastError(), 0u);
  // The first handle is still open, so the name exists and this call opens the same object.
  TQvOwnedHandle opened(GetParam().create(name));
  ASSERT_TRUE(opened);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  SetLastError(0);
  // The backslash makes the name invalid. With the error cleared first, a non-zero value must come
  // from this call.
  EXPECT_EQ(GetParam().create(name + "\\invalid"), nullptr);
  EXPECT_NE(GetLastError(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Creators, AllAccessCreatorTest,
    ::testing::Values(CreatorCase{"Event", [](const std::string& n) { return CreateEventAllAccess(true, false, n); }},
                      CreatorCase{"Mutex", [](const std::string& n) { return CreateMutexAllAccess(false, n); }},
                      CreatorCase{"Semaphore",
                                  [](const std::string& n) { return CreateSemaphoreAllAccess(0, 2147483647, n); }},
                      CreatorCase{"FileMapping",
                                  [](const std::string& n) {
                                    // INVALID_HANDLE_VALUE asks for a mapping backed by the paging
                                    // file, which has no file to take its size from, so 4096 bytes
                                    // are given.
                                    return CreateFileMappingAllAccess(INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 4096, n);
                                  }}),
    [](const auto& row) { return std::string(row.param.label); });

// Another account may open and use what the all-access creators made, and only that.
TEST(SecurityAcrossAccounts, AccountNobodyOpensAndUsesAnAllAccessMutexOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "about Linux accounts: the peer switches to one with setuid";
#else
  if (geteuid() != 0) GTEST_SKIP() << "switching to another account needs root";
#endif
  const std::string shared = qvtest::UniqueName("Qv/Test/Security/");
  const std::string privateName = qvtest::UniqueName("Qv/Test/Security/");
  TQvOwnedHandle sharedMutex(CreateMutexAllAccess(false, shared));
  TQvOwnedHandle privateMutex(CreateMutexA(nullptr, FALSE, privateName.c_str()));
  ASSERT_TRUE(sharedMutex && privateMutex);

  qvtest::SyncPeer nobody;
  ASSERT_EQ(nobody.Ask("setuid 65534"), "ok");
  // Opened the existing mutex, owned it (WAIT_OBJECT_0) and released it.
  EXPECT_EQ(nobody.Ask("usemutex " + shared), "opened 1 0 1");
  EXPECT_THAT(nobody.Ask("usemutex " + privateName), ::testing::StartsWith("error "));
}

}  // namespace

// File mappings: shared bytes across processes, read-only views, reserve and commit.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/win32/Win32Object.h"
#include "platform/win32/Win32ObjectFile.h"
#include "platform/win32/Win32TestSupport.h"

namespace win32 {
namespace {

using testing::Handle;
using testing::Ok;
using testing::Peer;

// The permissions the kernel shows for the page at `address` in /proc/self/maps.
std::string Protection(const void* address) {
  std::ifstream maps("/proc/self/maps");
  uintptr_t at = reinterpret_cast<uintptr_t>(address), from, to;
  std::string line;
  while (std::getline(maps, line)) {
    if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && at >= from && at < to)
      return line.substr(line.find(' ') + 1, 4);
  }
  return "unmapped";
}

class Mapping : public ::testing::Test {
protected:
  std::string name_ = qvtest::UniqueName("qvtest/win32/mapping/");
};

TEST_F(Mapping, ProcessesSeeEachOthersWrites) {
  Handle mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100000, name_.c_str());
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  std::memcpy(view + 99990, "from test", 9);
  Peer peer;
  ASSERT_EQ(peer.Ask("mapping s 100000 0 " + name_), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(peer.Ask("map s v w"), "ok");
  EXPECT_EQ(peer.Ask("read v 99990 9"), "ok from test");
  EXPECT_EQ(peer.Ask("write v 10 from peer"), "ok");
  EXPECT_EQ(std::string(view + 10, 9), "from peer");
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

// A holder that keeps its view asks whether the file still backs it, as a new view's
// check would, without mapping again.
TEST_F(Mapping, StillCoversTellsOfAFileCutShortBeneathAView) {
  Handle mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 3 * 4096, name_.c_str());
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(MappingStillCovers(mapping, 3 * 4096));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(MappingStillCovers(mapping, 3 * 4096 + 1));  // beyond the mapping itself
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(testing::TruncateMappingFile(name_, 4096));
  EXPECT_TRUE(MappingStillCovers(mapping, 4096));
  EXPECT_FALSE(MappingStillCovers(mapping, 3 * 4096));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_FALSE(MappingStillCovers(nullptr, 1));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(UnmapViewOfFile(view));
}

// Another account cuts the file short beneath a view in use: the pages past its end read
// as zeros instead of ending this process, the view is reported cut at every look, and
// once the file has grown back the view, and a new one, show the file again.
TEST_F(Mapping, AViewOfAFileCutShortReadsZerosUntilTheFileGrowsBack) {
  Handle mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 3 * 4096, name_.c_str());
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  std::memcpy(view + 2 * 4096, "before", 6);
  ASSERT_TRUE(testing::TruncateMappingFile(name_, 4096));
  EXPECT_TRUE(MappingStillCovers(mapping, 4096));
  EXPECT_EQ(view[2 * 4096], '\0');
  EXPECT_FALSE(MappingStillCovers(mapping, 3 * 4096));
  EXPECT_FALSE(MappingStillCovers(mapping, 3 * 4096)) << "a look mends a cut only where the file is whole again";
  ASSERT_TRUE(testing::TruncateMappingFile(name_, 3 * 4096));
  Peer peer;
  ASSERT_EQ(peer.Ask("mapping s 12288 0 " + name_), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(peer.Ask("map s v w"), "ok");
  ASSERT_EQ(peer.Ask("write v 8192 after"), "ok");
  auto* again = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(again + 2 * 4096, 5), "after") << "a new view shows the file, not the zeros";
  EXPECT_TRUE(MappingStillCovers(mapping, 3 * 4096));
  EXPECT_EQ(std::string(view + 2 * 4096, 5), "after");
  EXPECT_TRUE(UnmapViewOfFile(again));
  EXPECT_TRUE(UnmapViewOfFile(view));
}

// Faults beyond the end of a file that the layer did not map are not the layer's to
// answer: the process still ends, saying why (or the sanitizer's handler reports it).
TEST(BusGuardDeathTest, AFaultOutsideTheLayersViewsStillEndsTheProcess) {
  EXPECT_DEATH(
      {
        Handle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr));
        void* guarded = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);  // the guard is in place from now on
        const int fd = memfd_create("qvtest-unguarded", 0);
        if (guarded == nullptr || fd < 0 || ftruncate(fd, 4096) != 0) std::abort();
        auto* unguarded = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
        if (ftruncate(fd, 0) != 0) std::abort();
        static_cast<void>(unguarded[0]);
      },
      "SIGBUS: an access beyond the end of a mapped file|Sanitizer");
}

TEST_F(Mapping, AViewKeepsTheObjectAfterItsHandleCloses) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name_.c_str());
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_TRUE(CloseHandle(mapping));
  std::memcpy(view, "kept", 4);
  Peer peer;
  ASSERT_EQ(peer.Ask("mapping s 4096 0 " + name_), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(peer.Ask("map s v r"), "ok");
  EXPECT_EQ(peer.Ask("read v 0 4"), "ok kept");
  EXPECT_TRUE(UnmapViewOfFile(view));
}

// Each view is counted by its address: only an address that MapViewOfFile returned, as
// often as it returned it, unmaps; the last unmap lets a closed mapping go.
TEST_F(Mapping, UnmapTakesEachViewAsOftenAsItWasMapped) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x20000, name_.c_str());
  auto* first = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), first);
  auto* second = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0x10000, 0));
  auto* reader = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_EQ(second, first + 0x10000);
  ASSERT_NE(reader, first);
  ASSERT_TRUE(CloseHandle(mapping));
  struct Case {
    const void* address;
    BOOL unmapped;
  };
  const Case cases[] = {{first + 1, FALSE}, {second, TRUE},  {second, FALSE}, {first, TRUE},
                        {reader, TRUE},     {reader, FALSE}, {first, TRUE},   {first, FALSE}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SetLastError(0);
    EXPECT_EQ(UnmapViewOfFile(cases[i].address), cases[i].unmapped) << "case " << i;
    if (!cases[i].unmapped) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS) << "case " << i;
    }
  }
  Peer peer;
  EXPECT_EQ(peer.Ask("mapping s 4096 0 " + name_), Ok(ERROR_SUCCESS));
}

// A process keeps a few distinct views of one mapping at once; one more fails cleanly and
// succeeds again once a view is gone.
TEST_F(Mapping, DistinctViewsOfOneMappingAreBounded) {
  constexpr DWORD kViews = detail::ViewTable::kSlots;
  Handle mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, (kViews + 1) * 0x10000, name_.c_str());
  std::vector<void*> views;
  for (DWORD i = 0; i < kViews; ++i) {
    views.push_back(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, i * 0x10000, 0));
    ASSERT_NE(views.back(), nullptr) << i;
  }
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, kViews * 0x10000, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), views[0]);  // an existing one counts again
  EXPECT_TRUE(UnmapViewOfFile(views[3]));
  void* last = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, kViews * 0x10000, 0);
  EXPECT_NE(last, nullptr);
  for (void* view : views) EXPECT_EQ(UnmapViewOfFile(view), view != views[3]);
  EXPECT_TRUE(UnmapViewOfFile(views[0]));
  EXPECT_TRUE(UnmapViewOfFile(last));
}

TEST_F(Mapping, ReadViewsAreReadOnly) {
  Handle mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name_.c_str());
  Peer peer;
  ASSERT_EQ(peer.Ask("mapping s 4096 0 " + name_), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(peer.Ask("map s v r"), "ok");
  EXPECT_EQ(peer.Ask("read v 0 1"), std::string("ok ") + '\0');
  peer.Send("write v 0 x");
  EXPECT_EQ(peer.Answer(), "<none>");
  EXPECT_NE(peer.Process().Wait(), 0);  // SIGSEGV (a sanitizer turns it into exit code 1)

  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  EXPECT_EQ(Protection(view), "r--s");
  EXPECT_EQ(VirtualAlloc(view, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  UnmapViewOfFile(view);
}

TEST_F(Mapping, ReservedMappingCommitsAsItGrows) {
  constexpr DWORD kMax = 64 << 20;
  Handle mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0, kMax, name_.c_str());
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(VirtualAlloc(view, 4096, MEM_COMMIT, PAGE_READWRITE), view);
  std::memcpy(view, "head", 4);

  Peer peer;
  ASSERT_EQ(peer.Ask("mapping s 4096 1 " + name_), Ok(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(peer.Ask("map s v w"), "ok");
  EXPECT_EQ(peer.Ask("commit v 33554432 65536"), "ok");
  EXPECT_EQ(peer.Ask("write v 33554432 tail"), "ok");
  EXPECT_EQ(peer.Ask("read v 0 4"), "ok head");
  EXPECT_EQ(std::string(view + (32 << 20), 4), "tail");
  EXPECT_EQ(VirtualAlloc(view + kMax - 4096, 8192, MEM_COMMIT, PAGE_READWRITE), nullptr);

  struct stat info {};
  std::string path = detail::LayerDirectory() + "/" + detail::EncodeName(name_);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_LT(info.st_blocks * 512, 1 << 20);  // reserved, not backed
  UnmapViewOfFile(view);
}

TEST_F(Mapping, RefusesWhatWindowsRefuses) {
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, name_.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  Handle mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name_.c_str());
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 8192), nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 4096, 0), nullptr);
  int outside = 0;
  EXPECT_EQ(VirtualAlloc(&outside, 4, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

}  // namespace
}  // namespace win32

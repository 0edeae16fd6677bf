// The shared memory component: the checks of its active state, activation and access,
// the state it reports, and a second process that waits for the block.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "components/ComponentsTestSupport.h"
#include "event_service/ManagerTestSupport.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "qvsharedevents/QvSharedMemoryComp.h"

namespace qv {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Each test works on a block name of its own, so that blocks of other tests or processes do not
// interfere. Destroying memory_ frees the block when a test ends while active.
class SharedMemoryCompTest : public testing::Test {
protected:
  // Call it while the component is inactive, since the three setters raise otherwise. Timeout
  // stays 0 and Access accNone unless the test sets them.
  void Configure(TQvSharedMemoryComp& memory, uint32_t initialSize, uint32_t maxSize) {
    memory.SetSharedMemoryName(name_);
    memory.SetInitialSize(initialSize);
    memory.SetMaxSize(maxSize);
  }
  // Whether another object of the block, on another thread (the lock is the thread's, as
  // a mutex is), gets it for writing at once.
  bool OthersCanWrite() {
    // get waits for the thread, so the answer describes this moment and the captured this stays
    // valid. The timeout of 0 gives the answer without waiting. A reader keeps a writer out too,
    // so false means held in either mode.
    return std::async(std::launch::async,
                      [this] {
                        TQvSharedMemory other(name_, 64, 0, true);
                        if (!other.Acquire(true, 0)) return false;
                        other.Release();
                        return true;
                      })
        .get();
  }

  const std::string name_ = qvtest::UniqueName("Qv/Test/Components/Block/");
  TQvSharedMemoryComp memory_;
};

// Compares the whole text, so a wrong method name or a missing block name fails as well as a wrong
// exception type.
auto Raises(const std::string& message) { return ThrowsMessage<rtl::Exception>(StrEq(message)); }

// method serves twice, as the name expected in the message and as the suffix of the test's name,
// so it has to be unique within the suite and contain only characters that GoogleTest accepts
// there.
struct CheckCase {
  const char* method;
  std::function<void(TQvSharedMemoryComp&)> call;
};

class SharedMemoryCompInactiveTest : public SharedMemoryCompTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(SharedMemoryCompInactiveTest, RaisesNotActiveWithTheMethodAndTheName) {
  // No block is made. For GetByte the expected text is "TQvSharedMemoryComp.GetByte: Shared memory
  // is not active: " followed by the name.
  memory_.SetSharedMemoryName(name_);
  EXPECT_THAT([&] { GetParam().call(memory_); }, Raises(std::string("TQvSharedMemoryComp.") + GetParam().method +
                                                        ": Shared memory is not active: " + name_));
}

// An accessor that goes through the active check needs its own row. The offsets and values do not
// matter, as the check comes before the block is asked, but SetAsString needs text: an empty
// string skips the check.
INSTANTIATE_TEST_SUITE_P(Accessors, SharedMemoryCompInactiveTest,
                         testing::Values(CheckCase{"GetByte", [](auto& m) { m.GetByte(0); }},
                                         CheckCase{"GetByteIdx", [](auto& m) { m.GetByteIdx(0); }},
                                         CheckCase{"GetWord", [](auto& m) { m.GetWord(0); }},
                                         CheckCase{"GetWordIdx", [](auto& m) { m.GetWordIdx(0); }},
                                         CheckCase{"GetLong", [](auto& m) { m.GetLong(0); }},
                                         CheckCase{"GetLongIdx", [](auto& m) { m.GetLongIdx(0); }},
                                         CheckCase{"GetHuge", [](auto& m) { m.GetHuge(0); }},
                                         CheckCase{"GetHugeIdx", [](auto& m) { m.GetHugeIdx(0); }},
                                         CheckCase{"SetByte", [](auto& m) { m.SetByte(0, 1); }},
                                         CheckCase{"SetByteIdx", [](auto& m) { m.SetByteIdx(0, 1); }},
                                         CheckCase{"SetWord", [](auto& m) { m.SetWord(0, 1); }},
                                         CheckCase{"SetWordIdx", [](auto& m) { m.SetWordIdx(0, 1); }},
                                         CheckCase{"SetLong", [](auto& m) { m.SetLong(0, 1); }},
                                         CheckCase{"SetLongIdx", [](auto& m) { m.SetLongIdx(0, 1); }},
                                         CheckCase{"SetHuge", [](auto& m) { m.SetHuge(0, 1); }},
                                         CheckCase{"SetHugeIdx", [](auto& m) { m.SetHugeIdx(0, 1); }},
                                         CheckCase{"GetDataPointer", [](auto& m) { m.GetDataPointer(); }},
                                         CheckCase{"GetAsStream", [](auto& m) { m.GetAsStream(); }},
                                         CheckCase{"SetAsString", [](auto& m) { m.SetAsString("text"); }}),
                         [](const testing::TestParamInfo<CheckCase>& row) { return std::string(row.param.method); });

struct FrozenCase {
  const char* method;
  std::function<void(TQvSharedMemoryComp&)> call;
};

class SharedMemoryCompActiveTest : public SharedMemoryCompTest, public testing::WithParamInterface<FrozenCase> {};

TEST_P(SharedMemoryCompActiveTest, ConfigurationRaisesActiveAndKeepsItsValue) {
  Configure(memory_, 64, 128);
  // Access is still accNone, so the rows show that being active is enough to freeze the
  // configuration, without the block being acquired.
  memory_.SetActive(true);
  EXPECT_THAT([&] { GetParam().call(memory_); },
              Raises(std::string("TQvSharedMemoryComp.") + GetParam().method + ": Shared memory is active: " + name_));
  // The refused values, "Other", 32 and 256, must not have been stored before the exception.
  EXPECT_EQ(memory_.SharedMemoryName(), name_);
  EXPECT_EQ(memory_.InitialSize(), 64u);
  EXPECT_EQ(memory_.MaxSize(), 128u);
}

INSTANTIATE_TEST_SUITE_P(Configuration, SharedMemoryCompActiveTest,
                         testing::Values(FrozenCase{"SetInitialSize", [](auto& m) { m.SetInitialSize(32); }},
                                         FrozenCase{"SetMaxSize", [](auto& m) { m.SetMaxSize(256); }},
                                         FrozenCase{"SetSharedMemoryName",
                                                    [](auto& m) { m.SetSharedMemoryName("Other"); }}),
                         [](const testing::TestParamInfo<FrozenCase>& row) { return std::string(row.param.method); });

TEST_F(SharedMemoryCompTest, AccessSetWhileInactiveTakesEffectAtEachActivation) {
  Configure(memory_, 64, 0);
  memory_.SetAccess(accWrite);
  EXPECT_FALSE(memory_.Acquired());
  memory_.SetActive(true);
  // Fails if activation passes SetAccess a value that access_ already holds, because equal values
  // return early and nothing is acquired.
  EXPECT_TRUE(memory_.Acquired());
  EXPECT_EQ(memory_.Access(), accWrite);
  EXPECT_FALSE(OthersCanWrite());

  memory_.SetActive(false);
  // Deactivation frees the block but keeps the request, which the next activation uses without
  // another SetAccess.
  EXPECT_EQ(memory_.Access(), accWrite);
  EXPECT_TRUE(OthersCanWrite());
  memory_.SetActive(true);
  EXPECT_TRUE(memory_.Acquired());
  EXPECT_FALSE(OthersCanWrite());

  // From write to read releases first and acquires anew.
  memory_.SetAccess(accRead);
  EXPECT_EQ(memory_.Access(), accRead);
  // The block is held for reading now, and that still shuts a writer out.
  EXPECT_FALSE(OthersCanWrite());
  memory_.SetAccess(accNone);
  EXPECT_FALSE(memory_.Acquired());
  EXPECT_TRUE(OthersCanWrite());
}

TEST_F(SharedMemoryCompTest, InactiveStateFollowsTheConfiguration) {
  Configure(memory_, 48, 0);
  memory_.SetAsString("");  // nothing to check, nothing to do
  // Without a block, Size answers with InitialSize.
  EXPECT_EQ(memory_.Size(), 48u);
  EXPECT_FALSE(memory_.IsResizable());
  // A maximum other than 0 is what makes the block resizable; no activation is needed for the flag
  // to change.
  memory_.SetMaxSize(96);
  EXPECT_TRUE(memory_.IsResizable());
  memory_.SetSize(10);  // ignored while inactive
  EXPECT_EQ(memory_.Size(), 48u);
  // The state getters answer false without a block, where the content accessors raise.
  EXPECT_FALSE(memory_.Acquired());
  EXPECT_FALSE(memory_.Modified());
  EXPECT_FALSE(memory_.WasCreated());
  EXPECT_EQ(memory_.AsString(), "");
}

TEST_F(SharedMemoryCompTest, AnActivationThatRaisesLeavesTheComponentInactiveWithoutAccess) {
  // With both sizes 0 the block has neither an initial size nor room to grow, and activation
  // raises.
  Configure(memory_, 0, 0);
  memory_.SetAccess(accWrite);
  EXPECT_THROW(memory_.SetActive(true), rtl::Exception);
  EXPECT_FALSE(memory_.Active());
  // The request was cleared before the block was built and is not restored, so accWrite has to be
  // set again before a retry.
  EXPECT_EQ(memory_.Access(), accNone);
  // This would raise if the failed activation had left a block behind.
  memory_.SetInitialSize(16);  // still configurable
}

TEST_F(SharedMemoryCompTest, TypedAccessorsAddressByOffsetOrByScaledIndex) {
  // 32 bytes hold the four elements without overlap: byte 3, word 2 at bytes 4 to 5, long 2 at 8
  // to 11 and huge 2 at 16 to 23.
  Configure(memory_, 32, 0);
  memory_.SetAccess(accWrite);
  memory_.SetActive(true);
  memory_.SetByteIdx(3, 0xAB);
  memory_.SetWordIdx(2, 0x1234);
  memory_.SetLongIdx(2, 0x89ABCDEF);
  memory_.SetHugeIdx(2, 0x0123456789ABCDEFull);
  // Reads by byte offset what was written by index, which pins the scaling: 2 times 2 is 4, 2
  // times 4 is 8, 2 times 8 is 16.
  EXPECT_EQ(memory_.GetByte(3), 0xAB);
  EXPECT_EQ(memory_.GetWord(4), 0x1234);
  EXPECT_EQ(memory_.GetLong(8), 0x89ABCDEFu);
  EXPECT_EQ(memory_.GetHuge(16), 0x0123456789ABCDEFull);
  EXPECT_EQ(static_cast<uint8_t*>(memory_.GetDataPointer())[3], 0xAB);
  // The change releases the block and acquires it again, and the contents have to survive that.
  memory_.SetAccess(accRead);
  EXPECT_EQ(memory_.GetHugeIdx(2), 0x0123456789ABCDEFull);
  EXPECT_EQ(memory_.GetWordIdx(2), 0x1234);
}

TEST_F(SharedMemoryCompTest, AResizableBlockStartsEmptyAndItsTextReachesAnotherProcess) {
  Configure(memory_, 0, 1024);
  memory_.SetTimeout(5000);
  // Reading is enough for the first activation, which creates the block.
  memory_.SetAccess(accRead);
  memory_.SetActive(true);
  EXPECT_TRUE(memory_.WasCreated());
  EXPECT_TRUE(memory_.IsResizable());
  EXPECT_EQ(memory_.Size(), 0u);
  EXPECT_EQ(memory_.AsString(), "");

  memory_.SetAccess(accWrite);
  memory_.SetAsString("<Counters><Instance>1</Instance></Counters>");
  // Released so that the peer can acquire it. The size stays available without the lock, the text
  // does not.
  memory_.SetAccess(accNone);
  EXPECT_GT(memory_.Size(), 0u);
  EXPECT_EQ(memory_.AsString(), "");  // not acquired

  qvtest::ComponentPeer peer({"shm", name_, "0", "1024", "5000"});
  // No access was requested in the peer, so accNone is the expected state here and not a timeout.
  ASSERT_EQ(peer.Command("active 1"), "active|accNone");
  // rfind with position 0 matches at the start only, which makes this a prefix test; the
  // milliseconds after it vary.
  ASSERT_EQ(peer.Command("access read").rfind("access|accRead|", 0), 0u);
  EXPECT_EQ(peer.Command("read"), "text|<Counters><Instance>1</Instance></Counters>");
}

TEST_F(SharedMemoryCompTest, ASecondProcessWaitsTimeoutForTheWriterThenHasNoAccess) {
  Configure(memory_, 0, 1024);
  // Timeout is still 0, which suffices because nobody else holds the new block.
  memory_.SetAccess(accWrite);
  memory_.SetActive(true);
  memory_.SetAsString("held");

  // The last argument gives the peer 300 ms to wait for the lock that this process keeps.
  qvtest::ComponentPeer peer({"shm", name_, "0", "1024", "300"});
  ASSERT_EQ(peer.Command("access write"), "access|accWrite|0");  // only stored: the peer is inactive
  // The activation's acquisition times out.
  ASSERT_EQ(peer.Command("active 1"), "active|accNone");
  // Not dropped as a repeat: the timed-out activation left accNone, so SetAccess sees a change and
  // waits a second time.
  const std::vector<std::string> waited = qvtest::SplitFields(peer.Command("access write"));
  ASSERT_EQ(waited.size(), 3u);
  EXPECT_EQ(waited[1], "accNone");
  // The 10 ms below the timeout allow for a wait that ends slightly early and for the cut to whole
  // milliseconds.
  EXPECT_GE(std::stoi(waited[2]), 290);  // it waited for the lock, not given up at once
  EXPECT_EQ(peer.Command("read"), "text|");

  // Gives up the lock but stays active, so the block and its text remain for the peer, whose next
  // request succeeds.
  memory_.SetAccess(accNone);
  EXPECT_EQ(peer.Command("access write").rfind("access|accWrite|", 0), 0u);
  EXPECT_EQ(peer.Command("read"), "text|held");
}

}  // namespace
}  // namespace qv

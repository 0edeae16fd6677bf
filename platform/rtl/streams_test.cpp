#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvsharedevents/Classes.h"
#include "qvsharedevents/Exceptions.h"

namespace rtl {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Passing the size keeps zero bytes in the result, which a conversion from a C string would cut
// off.
std::string Contents(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Size());
}

// A stream that transfers at most `limit` bytes per call, as a short device would.
class ShortStream : public TMemoryStream {
public:
  explicit ShortStream(uint32_t limit) : limit_(limit) {}
  uint32_t Read(void* buffer, uint32_t count) override { return TMemoryStream::Read(buffer, std::min(count, limit_)); }
  uint32_t Write(const void* buffer, uint32_t count) override {
    return TMemoryStream::Write(buffer, std::min(count, limit_));
  }

private:
  uint32_t limit_;
};

TEST(MemoryStream, GrowsOnWritesPastTheEnd) {
  TMemoryStream stream;
  EXPECT_EQ(stream.Write("hello", 5), 5u);
  // Writing four bytes at 3 replaces "lo" and adds two more: "hel" + "p me" is 7 bytes.
  stream.SetPosition(3);
  EXPECT_EQ(stream.Write("p me", 4), 4u);
  EXPECT_EQ(Contents(stream), "help me");
  EXPECT_EQ(stream.Position(), 7u);
  stream.SetPosition(9);  // beyond the end: the gap becomes zeros
  stream.WriteBuffer("!", 1);
  // 7 old bytes, 2 zeros for positions 7 and 8, and the "!" make 10; without the length the
  // expected string would end at the first zero.
  EXPECT_EQ(Contents(stream), std::string("help me\0\0!", 10));
}

TEST(MemoryStream, ReadStopsAtTheEnd) {
  TStringStream stream("abcdef");
  char buffer[8] = {};
  stream.SetPosition(4);
  EXPECT_EQ(stream.Read(buffer, 8), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(stream.Read(buffer, 8), 0u);
  // A position past the end is allowed, and reading there yields 0 bytes instead of an error.
  stream.SetPosition(100);
  EXPECT_EQ(stream.Read(buffer, 8), 0u);
}

TEST(MemoryStream, SeekOrigins) {
  TStringStream stream("0123456789");
  struct Case {
    int64_t offset;
    TSeekOrigin origin;
    uint32_t expected;
  };
  // The rows depend on their order, because soFromCurrent starts where the previous row stopped: 3
  // + 2 = 5, then 5 - 1 = 4. From the end of 10 bytes, -4 gives 6 and 5 gives 15.
  const Case cases[] = {{3, soFromBeginning, 3}, {2, soFromCurrent, 5}, {-1, soFromCurrent, 4},
                        {0, soFromEnd, 10},      {-4, soFromEnd, 6},    {5, soFromEnd, 15}};
  for (const auto& c : cases) EXPECT_EQ(stream.Seek(c.offset, c.origin), c.expected);
  EXPECT_EQ(stream.Size(), 10u);
  EXPECT_EQ(stream.Position(), 15u);  // Size does not move the position
  EXPECT_THROW(stream.Seek(-1, soFromBeginning), EStreamError);
  // 10 - 11 lies before the start. Both refused seeks must leave the position at 15.
  EXPECT_THROW(stream.Seek(-11, soFromEnd), EStreamError);
  EXPECT_EQ(stream.Position(), 15u);
}

TEST(MemoryStream, SetSizeMovesAPositionBeyondTheNewEndBack) {
  TStringStream stream("0123456789");
  stream.SetPosition(8);
  stream.SetSize(5);
  EXPECT_EQ(stream.Position(), 5u);
  EXPECT_EQ(stream.DataString(), "01234");
  stream.SetPosition(2);
  stream.SetSize(7);
  EXPECT_EQ(stream.Position(), 2u);
  EXPECT_EQ(stream.DataString(), std::string("01234\0\0", 7));
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0u);
  EXPECT_EQ(stream.Position(), 0u);
}

TEST(Stream, WholeBufferTransfersRaiseWhenShort) {
  ShortStream stream(2);
  // The limit of 2 makes Write take two of the three bytes, which WriteBuffer has to turn into an
  // exception.
  EXPECT_THAT([&] { stream.WriteBuffer("abc", 3); }, ThrowsMessage<EStreamError>(StrEq("Stream write error")));
  TStringStream source("ab");
  char buffer[3];
  EXPECT_THAT([&] { source.ReadBuffer(buffer, 3); }, ThrowsMessage<EStreamError>(StrEq("Stream read error")));
  source.SetPosition(0);
  source.ReadBuffer(buffer, 0);
  EXPECT_EQ(source.Position(), 0u);
}

TEST(Stream, CopyFrom) {
  std::string big(200000, 'x');
  // The repeating alphabet exposes a lost or repeated stretch unless its length is a multiple of
  // 26.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  TStringStream source(big);
  source.SetPosition(123);
  TMemoryStream all;
  EXPECT_EQ(all.CopyFrom(source, 0), big.size());  // 0: everything, from the beginning
  EXPECT_EQ(Contents(all), big);
  source.SetPosition(10);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(source, 5), 5u);
  EXPECT_EQ(Contents(part), big.substr(10, 5));
  source.SetPosition(static_cast<uint32_t>(big.size() - 2));
  // Two bytes are left and five are requested, so an explicit count is a demand, not an upper
  // limit.
  EXPECT_THROW(part.CopyFrom(source, 5), EStreamError);
}

TEST(MemoryStream, LoadFromAndSaveToStream) {
  TStringStream source("payload");
  // Loading takes the whole source, so this position must not matter.
  source.SetPosition(4);
  TMemoryStream copy;
  copy.WriteBuffer("much longer old text", 20);
  copy.LoadFromStream(source);
  EXPECT_EQ(Contents(copy), "payload");
  EXPECT_EQ(copy.Position(), 7u);  // was 20, clamped to the new size
  TStringStream target("<<");
  // SaveToStream writes at the target's current position; moving to the end keeps the "<<".
  target.Seek(0, soFromEnd);
  copy.SaveToStream(target);
  EXPECT_EQ(target.DataString(), "<<payload");
}

}  // namespace
}  // namespace rtl

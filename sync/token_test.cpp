/*
 * Checks that a TQvToken's name has the expected form and that its published state looks the same
 * from this process and from others. The fixture keeps one peer process, the observer, to ask over
 * its command line, and some tests start a second peer that holds a token or mutex and is then
 * killed. Tests move a token between published and unpublished and compare both views after a
 * step.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "sync/QvSync.h"
#include "sync/SyncTestSupport.h"

using namespace qv;
using qvtest::ExpectSyncError;

namespace {

// std::regex rather than GoogleTest's own, which on Windows knows no [] or {}.
MATCHER_P(MatchesRegex, pattern, "matches " + std::string(pattern)) {
  // regex_match must cover the whole text, so extra characters before or after the GUID fail the
  // match.
  return std::regex_match(arg, std::regex(std::string(pattern)));
}

constexpr const char* kGuidPattern = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";

class TokenTest : public ::testing::Test {
protected:
  // The peer answers "1", "0" or "err MESSAGE", so comparing the text keeps an error apart from
  // "not published".
  std::string PublishedInPeer(const std::string& token) { return observer_.Ask("published " + token); }
  qvtest::SyncPeer observer_;
};

TEST_F(TokenTest, TokensArePrefixAndUpperCaseGuidAndPublishedEverywhere) {
  TQvToken standard;
  // 84 is the 48 characters of the default prefix, final slash included, plus the 36 of a GUID.
  EXPECT_EQ(standard.Token().size(), 84u);
  EXPECT_THAT(standard.Token(),
              MatchesRegex(std::string("Qv/QvToken/04DC5A63-86AA-4439-8E9D-BC75C276968E/") + kGuidPattern));
  const std::string prefix = qvtest::UniqueName("Qv/Test/Token/") + "/";
  TQvToken prefixed(prefix);
  EXPECT_THAT(prefixed.Token(), MatchesRegex(prefix + kGuidPattern));
  for (const TQvToken* token : {&standard, &prefixed}) {
    EXPECT_TRUE(token->IsPublished());
    EXPECT_TRUE(TQvToken::IsTokenPublished(token->Token()));
    EXPECT_EQ(PublishedInPeer(token->Token()), "1");
  }
}

TEST_F(TokenTest, UnpublishPublishAndDestructionAreSeenByOtherProcesses) {
  // The optional lets reset() destroy the token in mid-test; the name is copied first because it
  // is still needed afterwards.
  std::optional<TQvToken> token(std::in_place);
  const std::string name = token->Token();
  token->Unpublish();
  EXPECT_FALSE(token->IsPublished());
  EXPECT_EQ(PublishedInPeer(name), "0");
  EXPECT_FALSE(TQvToken::IsTokenPublished(name));
  token->Publish();
  EXPECT_TRUE(token->IsPublished());
  EXPECT_EQ(PublishedInPeer(name), "1");
  token.reset();
  EXPECT_EQ(PublishedInPeer(name), "0");
  EXPECT_FALSE(TQvToken::IsTokenPublished(name));
}

TEST_F(TokenTest, TokenOfAnotherProcessIsPublishedUntilUnpublishedOrKilled) {
  qvtest::SyncPeer holder;
  const std::string unpublished = holder.Ask("token");
  EXPECT_TRUE(TQvToken::IsTokenPublished(unpublished));
  EXPECT_EQ(holder.Ask("unpublish"), "ok");
  EXPECT_FALSE(TQvToken::IsTokenPublished(unpublished));

  const std::string killed = holder.Ask("token");
  EXPECT_TRUE(TQvToken::IsTokenPublished(killed));
  // Killed, the holder gets no chance to unpublish, so the name has to disappear with its process.
  holder.Kill();
  EXPECT_FALSE(TQvToken::IsTokenPublished(killed));
}

TEST_F(TokenTest, PublishFailsWhileAnotherProcessHoldsTheName) {
  TQvToken token;
  // Frees the name, so that the peer can create a mutex under it.
  token.Unpublish();
  {
    qvtest::SyncPeer holder;
    ASSERT_EQ(holder.Ask("mutex " + token.Token()), "ok");
    ExpectSyncError([&] { token.Publish(); }, "Token with this name already exists: " + token.Token());
    EXPECT_FALSE(token.IsPublished());
    // The peer holds a bare mutex and no token, yet the name counts as published.
    EXPECT_EQ(PublishedInPeer(token.Token()), "1");
    holder.Kill();
  }
  token.Publish();
  EXPECT_TRUE(token.IsPublished());
}

TEST_F(TokenTest, PublishingTwiceOrUnpublishingTwiceRaises) {
  TQvToken token;
  ExpectSyncError([&] { token.Publish(); }, "Already published: " + token.Token());
  EXPECT_TRUE(token.IsPublished());
  token.Unpublish();
  ExpectSyncError([&] { token.Unpublish(); }, "Not published: " + token.Token());
}

TEST_F(TokenTest, NewTokensAreDistinctAndNotPublished) {
  const std::string first = TQvToken::NewToken();
  const std::string second = TQvToken::NewToken();
  EXPECT_NE(first, second);
  for (const std::string& token : {first, second}) {
    EXPECT_THAT(token, MatchesRegex(std::string(TQvToken::kDefaultPrefix) + kGuidPattern));
    EXPECT_FALSE(TQvToken::IsTokenPublished(token));
    EXPECT_EQ(PublishedInPeer(token), "0");
  }
}

TEST(TokenNames, NamesThatAreNoKernelObjectNameRaiseInvalidTokenName) {
  // One name has backslashes inside, the other is 300 characters long; both must raise rather than
  // answer false.
  for (const std::string& name : {std::string("Qv\\Token\\") + TQvToken::NewToken(), std::string(300, 'x')})
    ExpectSyncError([&] { TQvToken::IsTokenPublished(name); }, "Invalid token name: " + name);
}

}  // namespace

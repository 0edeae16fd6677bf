/*
 * Tests string values and XML documents stored through the registry functions, using real files in
 * a temporary directory. The fixture redirects the environment variables that decide where values
 * go, then restores them and deletes the tree. Some tests change those variables again, so the
 * functions must look them up on each call and not remember an earlier directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/xml/XmlNodeOps.h"

namespace xml {
namespace {

namespace fs = std::filesystem;

// Points HOME at a fresh directory for the test and restores the environment after it.
class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Both variables are saved before either is changed; otherwise TearDown would restore the
    // test's own values.
    Save("HOME", home_);
    Save("XDG_CONFIG_HOME", config_);
    root_ = fs::temp_directory_path() / ("qv_registry_" + std::to_string(getpid()));
    // A directory of the same name may remain from a run that ended early, and its files would
    // spoil the counts.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    setenv("HOME", (root_ / "home").c_str(), 1);
    // Left set, it would take precedence over HOME and lead the tests into the user's real
    // configuration.
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    Restore("HOME", home_);
    Restore("XDG_CONFIG_HOME", config_);
    fs::remove_all(root_);
  }

  // Every regular file below the temporary tree, as paths relative to it.
  std::vector<std::string> Files() const {
    // The iteration order is unspecified, so callers should rely on counts and prefixes. A
    // temporary file left behind by a write would be counted too.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root_).string());
    return files;
  }

  fs::path root_;

private:
  static void Save(const char* name, std::optional<std::string>& slot) {
    // The text is copied because a later setenv may invalidate the pointer. An unset variable
    // leaves the slot empty, so Restore can tell it from one set to "".
    if (const char* value = std::getenv(name)) slot = value;
  }
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) setenv(name, slot->c_str(), 1);
    else unsetenv(name);
  }

  std::optional<std::string> home_;
  std::optional<std::string> config_;
};

TEST_F(RegistryTest, ValuesRoundTripAndMissingOnesFail) {
  std::string value;
  EXPECT_FALSE(RegistryReadString(rkCurrentUser, "Software\\Qv", "Doc", value));
  ASSERT_TRUE(RegistryWriteString(rkCurrentUser, "Software\\Qv", "Doc", "first"));
  ASSERT_TRUE(RegistryWriteString(rkCurrentUser, "Software\\Qv", "Doc", "second"));
  ASSERT_TRUE(RegistryReadString(rkCurrentUser, "Software\\Qv", "Doc", value));
  EXPECT_EQ(value, "second");
  // The same key and name under another root is a separate value.
  EXPECT_FALSE(RegistryReadString(rkLocalMachine, "Software\\Qv", "Doc", value));
  EXPECT_FALSE(RegistryReadString(rkCurrentUser, "Software\\Qv", "Other", value));
}

TEST_F(RegistryTest, NamesThatLookLikePathsStayInsideAndApart) {
  const char* names[] = {"..\\..\\etc", "../../etc", "..", ".", "", "a/b", "a%2Fb", "a\\b", "/abs", "A", "a", "é"};
  // All pairs are written before any is read, so two names sharing a file would show up as an
  // overwritten value. The pair a/b and a%2Fb collides if the escape character itself is not
  // escaped.
  for (const char* key : names)
    for (const char* valueName : names)
      ASSERT_TRUE(RegistryWriteString(rkCurrentUser, key, valueName, std::string(key) + "|" + valueName))
          << key << " " << valueName;
  for (const char* key : names) {
    for (const char* valueName : names) {
      std::string value;
      ASSERT_TRUE(RegistryReadString(rkCurrentUser, key, valueName, value));
      EXPECT_EQ(value, std::string(key) + "|" + valueName);
    }
  }
  const std::vector<std::string> files = Files();
  // 12 names in both places make 144 pairs, each with a file of its own.
  EXPECT_EQ(files.size(), std::size(names) * std::size(names));
  for (const std::string& file : files) EXPECT_EQ(file.rfind("home/.config/QvSharedEvents/Registry/", 0), 0u) << file;
}

TEST_F(RegistryTest, XdgConfigHomeTakesPrecedence) {
  // HOME stays set, so only precedence decides. The directory does not exist yet, and the write
  // has to create it.
  setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  ASSERT_TRUE(RegistryWriteString(rkCurrentUser, "K", "V", "x"));
  ASSERT_EQ(Files().size(), 1u);
  EXPECT_EQ(Files()[0].rfind("config/QvSharedEvents/Registry/", 0), 0u);
}

TEST_F(RegistryTest, DocumentsAreStoredRawAndMalformedValuesFail) {
  Document doc = NewDocument();
  ASSERT_TRUE(DocumentFromText(doc, "<r>\n  <a>1</a>\n</r>"));
  ASSERT_TRUE(DocumentToRegistry(doc, rkCurrentUser, "K", "Doc"));
  std::string stored;
  ASSERT_TRUE(RegistryReadString(rkCurrentUser, "K", "Doc", stored));
  // The indentation was dropped on loading, and the value is written without any.
  EXPECT_EQ(stored, "<r><a>1</a></r>");

  Document loaded = NewDocument();
  ASSERT_TRUE(DocumentFromRegistry(loaded, rkCurrentUser, "K", "Doc"));
  EXPECT_EQ(DocumentToText(loaded, ofRaw), stored);
  EXPECT_FALSE(DocumentFromRegistry(loaded, rkCurrentUser, "K", "Missing"));
  // A value that exists but does not parse gives the same false as a missing one.
  ASSERT_TRUE(RegistryWriteString(rkCurrentUser, "K", "Bad", "<r>"));
  EXPECT_FALSE(DocumentFromRegistry(loaded, rkCurrentUser, "K", "Bad"));
}

TEST_F(RegistryTest, NoHomeFails) {
  unsetenv("HOME");
  std::string value;
  // With neither variable set there is no directory to use, and both calls report failure.
  EXPECT_FALSE(RegistryWriteString(rkCurrentUser, "K", "V", "x"));
  EXPECT_FALSE(RegistryReadString(rkCurrentUser, "K", "V", value));
}

}  // namespace
}  // namespace xml

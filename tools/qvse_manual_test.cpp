// The manual page qvse.1 against what qvse --help prints: the same commands with the same
// operands, the same options for the same commands, exit codes and JSON line types; and
// its examples, run as a reader would run them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/QvTestProcess.h"

namespace {

using Words = std::set<std::string>;

const char* const kCommands[] = {"listen", "broadcast", "send", "list", "watch"};

std::string QvseHelp(const std::vector<std::string>& args) {
  qvtest::ChildProcess qvse(qvtest::PeerPath("qvse"), args);
  std::string text;
  while (auto line = qvse.ReadLine()) text += *line + "\n";
  EXPECT_EQ(qvse.Wait(), 0);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines after the one that equals heading, up to the next blank line.
std::vector<std::string> Block(const std::string& text, const std::string& heading) {
  std::vector<std::string> block;
  bool inside = false;
  for (const std::string& line : Lines(text)) {
    if (inside && line.empty()) break;
    if (inside) block.push_back(line);
    inside = inside || line == heading;
  }
  return block;
}

Words Matches(const std::string& text, const std::regex& pattern, size_t group = 0) {
  Words words;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) words.insert((*it)[group]);
  return words;
}

// The page as its reader sees the words: requests and font changes dropped, roff's
// escapes for dashes and backslashes undone. Sections by their .SH names.
class ManualPage {
public:
  explicit ManualPage(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::string section;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(".SH ")) {
        section = line.substr(4);
        continue;
      }
      sections_[section].push_back(line);
    }
  }

  static std::string Plain(std::string line) {
    static const std::regex request(R"(^\.[A-Za-z]+ ?)");
    static const std::regex font(R"(\\f[BIRP])");
    line = std::regex_replace(line, request, "");
    line = std::regex_replace(line, font, "");
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    return std::regex_replace(line, std::regex(R"(\\e)"), "\\");
  }

  std::string Text(const std::string& section) const {
    std::string text;
    for (const std::string& line : Section(section)) text += Plain(line) + "\n";
    return text;
  }

  // The text of each .nf ... .fi block, plain, without the indentation of its lines.
  std::vector<std::string> Blocks(const std::string& section) const {
    std::vector<std::string> blocks;
    bool inside = false;
    for (const std::string& line : Section(section)) {
      if (line == ".nf" || line == ".fi") {
        inside = line == ".nf";
        if (inside) blocks.emplace_back();
      } else if (inside) {
        const std::string plain = Plain(line);
        blocks.back() += plain.substr(std::min(plain.find_first_not_of(' '), plain.size())) + "\n";
      }
    }
    return blocks;
  }

  // Each entry of a .TP list: its tag line (plain) and the plain lines of its body.
  std::map<std::string, std::string> Entries(const std::string& section) const {
    std::map<std::string, std::string> entries;
    const std::vector<std::string>& lines = Section(section);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] != ".TP" || i + 1 >= lines.size()) continue;
      std::string& body = entries[Plain(lines[++i])];
      for (size_t j = i + 1; j < lines.size() && lines[j] != ".TP" && lines[j] != ".PP"; ++j)
        body += lines[j] + "\n";  // kept in roff, so that the bold words can be found
    }
    return entries;
  }

private:
  const std::vector<std::string>& Section(const std::string& name) const {
    static const std::vector<std::string> none;
    auto it = sections_.find(name);
    EXPECT_NE(it, sections_.end()) << "no section " << name;
    return it == sections_.end() ? none : it->second;
  }

  std::map<std::string, std::vector<std::string>> sections_;
};

class QvseManual : public ::testing::Test {
protected:
  const ManualPage page_{QVSE_MANUAL_PAGE};
  const std::string overview_ = QvseHelp({"--help"});
};

TEST_F(QvseManual, SynopsisHasEveryCommandWithTheOperandsOfItsHelp) {
  std::map<std::string, std::string> manual;
  static const std::regex usage(R"(^qvse \[--json\] ([a-z]+) \[OPTIONS\] (.+)$)");
  for (const std::string& line : Lines(page_.Text("SYNOPSIS")))
    // The first form of each command, the one with its operands (a second takes --data-file).
    if (std::smatch m; std::regex_match(line, m, usage)) manual.emplace(m[1], m[2]);

  std::map<std::string, std::string> help;
  for (const std::string& line : Block(overview_, "commands:")) {
    const std::string entry = line.substr(2);
    help[entry.substr(0, entry.find(' '))] = entry.substr(entry.find(' ') + 1);
  }
  EXPECT_EQ(manual, help);
  for (const auto& [command, operands] : help)
    EXPECT_THAT(QvseHelp({command, "--help"}),
                ::testing::StartsWith("usage: qvse " + command + " [OPTIONS] " + operands + "\n"));
}

TEST_F(QvseManual, OptionsAreTheSameForEveryCommand) {
  // A manual entry that names commands in bold belongs to them; one that names none, to all.
  std::map<std::string, Words> manual;
  static const std::regex option("--[a-z]+");
  for (const auto& [tag, body] : page_.Entries("OPTIONS")) {
    Words named;
    for (const char* command : kCommands)
      if (body.find(std::string("\\fB") + command + "\\fR") != std::string::npos) named.insert(command);
    for (const std::string& name : Matches(tag, option))
      for (const char* command : kCommands)
        if (named.empty() || named.count(command)) manual[command].insert(name);
  }
  for (const char* command : kCommands) {
    Words help = Matches(QvseHelp({command, "--help"}), option);
    help.insert("--help");  // qvse COMMAND --help, which that help itself does not list
    EXPECT_EQ(manual[command], help) << command;
  }
  EXPECT_EQ(Matches(page_.Text("OPTIONS") + page_.Text("SYNOPSIS"), option), Matches(overview_, option));
}

TEST_F(QvseManual, ExitStatusAndJsonLineTypesAreThoseOfTheHelp) {
  Words helpCodes;
  for (const std::string& line : Block(overview_, "exit codes:")) helpCodes.insert(line.substr(2, 1));
  Words manualCodes;
  for (const auto& [tag, body] : page_.Entries("EXIT STATUS")) manualCodes.insert(tag);
  EXPECT_EQ(manualCodes, helpCodes);
  EXPECT_EQ(helpCodes.size(), 6u);

  // "  ready   ..." or "  registered, unregistered" in the help; the tags in the manual.
  static const std::regex types(R"((?:^|\n)  ([a-z]+(?:, [a-z]+)*))");
  static const std::regex word("[a-z]+");
  Words helpTypes;
  const size_t json = overview_.find("JSON output");
  ASSERT_NE(json, std::string::npos);
  for (const std::string& entry : Matches(overview_.substr(json), types, 1))
    for (const std::string& type : Matches(entry, word)) helpTypes.insert(type);
  Words manualTypes;
  for (const auto& [tag, body] : page_.Entries("JSON OUTPUT"))
    for (const std::string& type : Matches(tag, word)) manualTypes.insert(type);
  EXPECT_EQ(manualTypes, helpTypes);
  EXPECT_EQ(helpTypes.size(), 10u);
}

// The examples, each in a shell of its own, in the order of the page, in an object
// directory of their own (their namespace is the testers'), beside a qvse watch. A
// listener is left running once it monitors its events; the commands after it must make
// it end by itself.
class QvseManualExamples : public ::testing::Test {
protected:
  ~QvseManualExamples() override { std::filesystem::remove_all(directory_); }

  std::vector<std::string> Environment() const {
    const char* path = std::getenv("PATH");
    return {"QV_WIN32_OBJECT_DIR=" + directory_ + "/objects",
            "PATH=" + std::filesystem::path(qvtest::PeerPath("qvse")).parent_path().string() + ":" +
                (path ? path : "/usr/bin:/bin")};
  }
  std::unique_ptr<qvtest::ChildProcess> Shell(const std::string& command, const std::string& output) const {
    return std::make_unique<qvtest::ChildProcess>(
        "/bin/sh", std::vector<std::string>{"-c", "cd \"$0\" && { " + command + "} >" + output + " 2>&1", directory_},
        Environment());
  }
  std::string Output(size_t example) const {
    std::ifstream in(directory_ + "/example-" + std::to_string(example) + ".out");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const std::string directory_ = "/dev/shm/" + qvtest::UniqueName("qvse-examples-");
};

TEST_F(QvseManualExamples, RunAsPrintedAndMeetEachOther) {
  const ManualPage page(QVSE_MANUAL_PAGE);
  const std::vector<std::string> examples = page.Blocks("EXAMPLES");
  ASSERT_GE(examples.size(), 5u);
  std::filesystem::create_directories(directory_);
  auto watch = std::make_unique<qvtest::ChildProcess>(
      qvtest::PeerPath("qvse"), std::vector<std::string>{"watch", "Qv/QvSharedEvents/Test"}, Environment());
  ASSERT_TRUE(watch->NextWithPrefix("ready "));
  static const std::regex listens(R"(^qvse (--json )?listen )");
  std::map<size_t, std::unique_ptr<qvtest::ChildProcess>> listeners;
  for (size_t i = 0; i < examples.size(); ++i) {
    const std::string& example = examples[i];
    auto shell = Shell(example, "example-" + std::to_string(i) + ".out");
    if (std::regex_search(example, listens)) {
      EXPECT_TRUE(watch->NextWithPrefix("monitored event ")) << example;
      listeners[i] = std::move(shell);
    } else {
      EXPECT_EQ(shell->Wait(), 0) << example << Output(i);
    }
  }
  ASSERT_FALSE(listeners.empty());
  for (auto& [i, listener] : listeners) EXPECT_EQ(listener->Wait(), 0) << examples[i] << Output(i);
  // Each listener got what the commands after it sent: the Shutdown waiter went on, and
  // the logger printed the broadcast file to its last line.
  std::string printed;
  for (auto& [i, listener] : listeners) printed += Output(i);
  EXPECT_THAT(printed, ::testing::HasSubstr("shut down\n"));
  EXPECT_THAT(printed, ::testing::HasSubstr("999999\n1000000\n"));
}

}  // namespace

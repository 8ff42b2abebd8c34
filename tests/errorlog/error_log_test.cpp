// The failure hook: one well-formed line per report in softerr.log, from any thread, and never
// a failure of its own when the log cannot be written.
#include "base/error_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "support/test_shell.h"

namespace sorumedo {
namespace {

namespace fs = std::filesystem;

// Gives each test its own state folder and puts XDG_STATE_HOME and HOME back afterwards.
class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedState_ = Get("XDG_STATE_HOME");
    savedHome_ = Get("HOME");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    state_ = sorumedo::testing::TestRoot() / "errorlog" / name;
    fs::remove_all(state_);
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
  }
  void TearDown() override {
    errorWatch.Stop();
    Restore("XDG_STATE_HOME", savedState_);
    Restore("HOME", savedHome_);
  }

  fs::path LogFile() const { return state_ / "sorumedo" / "softerr.log"; }

  static std::vector<std::string> ReadLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  // Keeps the bytes as they are, so that a caller can check the final newline, which std::getline
  // in ReadLines drops.
  static std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path state_;

 private:
  // The flag tells an unset variable from one set to an empty text, since both give "" as the
  // value. Restore needs the difference to unset the one and set the other.
  static std::pair<bool, std::string> Get(const char* name) {
    const char* value = std::getenv(name);
    return {value != nullptr, value != nullptr ? value : ""};
  }
  static void Restore(const char* name, const std::pair<bool, std::string>& saved) {
    if (saved.first) {
      setenv(name, saved.second.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::pair<bool, std::string> savedState_;
  std::pair<bool, std::string> savedHome_;
 protected:
  ::sorumedo::testing::ShellWatch errorWatch;
};

// Groups are the time stamp, the message and the number. The middle group is greedy, so the number
// is what follows the last space even when the message holds spaces and digits: "BltError
// Map:1:2,3:4:5:6 0" splits into the message and "0". An empty message leaves two spaces in a row.
// Since '.' does not match a raw carriage return, an unescaped one fails the match.
const std::regex kLinePattern(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (.*) (\d+)$)");

TEST_F(ErrorLogTest, CreatesTheFolderAndWritesOneStampedLinePerReport) {
  ASSERT_FALSE(fs::exists(state_));
  ErrorLog("Failed Create Direct Draw", 0x80004005u);
  ErrorLog("BltError Map:1:2,3:4:5:6", 0);

  const std::vector<std::string> lines = ReadLines(LogFile());
  ASSERT_EQ(lines.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kLinePattern)) << lines[0];
  EXPECT_EQ(m[2], "Failed Create Direct Draw");
  EXPECT_EQ(m[3], "2147500037");  // decimal, unsigned
  ASSERT_TRUE(std::regex_match(lines[1], m, kLinePattern)) << lines[1];
  EXPECT_EQ(m[2], "BltError Map:1:2,3:4:5:6");
  EXPECT_EQ(m[3], "0");
}

TEST_F(ErrorLogTest, AppendsToAnExistingLog) {
  fs::create_directories(LogFile().parent_path());
  // The temporary stream closes at the end of this statement, so the earlier line is in the file
  // before ErrorLog opens it.
  std::ofstream(LogFile()) << "earlier line\n";
  ErrorLog("Failed SendStartEntry", 7);
  const std::vector<std::string> lines = ReadLines(LogFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_NE(lines[1].find("Failed SendStartEntry 7"), std::string::npos);
}

// Whatever the message holds, the report stays one line and the number stays at its end.
TEST_F(ErrorLogTest, EveryMessageBecomesExactlyOneLine) {
  struct Case {
    const char* label;
    const char* message;
    uint32_t number;
    std::string expected;  // the message part of the line
  };
  // Longer than the 2048 bytes that the last check allows for a whole line, so the message has to
  // be cut.
  const std::string longText(5000, 'a');
  const Case cases[] = {
      {"null", nullptr, 1, ""},
      {"empty", "", 2, ""},
      {"newline forging a line", "Failed Foo\n2026-01-01T00:00:00.000Z Forged 0", 3,
       "Failed Foo\\n2026-01-01T00:00:00.000Z Forged 0"},
      {"carriage return", "a\rb", 4, "a\\rb"},
      {"other control bytes", "a\x01\x1b\x7f", 5, "a\\x01\\x1b\\x7f"},
      {"backslash kept apart from escapes", "C:\\n", 6, "C:\\\\n"},
      {"utf-8 untouched", "そるめーど", 7, "そるめーど"},
      {"number at the limit", "Failed", 0xffffffffu, "Failed"},
  };
  // All reports go to one log in table order, which is why lines[i] below belongs to cases[i] and
  // the long message is the last line.
  for (const Case& c : cases) ErrorLog(c.message, c.number);
  ErrorLog(longText.c_str(), 99);

  const std::vector<std::string> lines = ReadLines(LogFile());
  ASSERT_EQ(lines.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].label);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, kLinePattern)) << lines[i];
    EXPECT_EQ(m[2], cases[i].expected);
    EXPECT_EQ(m[3], std::to_string(cases[i].number));
  }
  // A very long message is cut, marked, and still ends with its number.
  const std::string& last = lines.back();
  EXPECT_LT(last.size(), 2048u);
  EXPECT_NE(last.find("aaa... 99"), std::string::npos);
  EXPECT_EQ(last.substr(last.size() - 3), " 99");
}

TEST_F(ErrorLogTest, FallsBackToHomeWhenNoStateFolderIsSet) {
  const fs::path home = state_ / "home";
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  for (const char* state : {static_cast<const char*>(nullptr), "", "relative/path"}) {
    SCOPED_TRACE(state == nullptr ? "unset" : state);
    if (state == nullptr) {
      unsetenv("XDG_STATE_HOME");
    } else {
      setenv("XDG_STATE_HOME", state, 1);
    }
    ErrorLog((std::string("Failed Somewhere ") + (state == nullptr ? "unset" : state)).c_str(), 3);
  }
  EXPECT_EQ(ReadLines(home / ".local" / "state" / "sorumedo" / "softerr.log").size(), 3u);
  EXPECT_FALSE(fs::exists(fs::path("relative")));
}

// When the log cannot be written the report goes to standard error, and the caller goes on.
TEST_F(ErrorLogTest, UnwritableLogGoesToStandardError) {
  struct Case {
    const char* label;
    void (*prepare)(const fs::path& state);
  };
  const Case cases[] = {
      {"state folder is a file",
       [](const fs::path& state) {
         fs::create_directories(state.parent_path());
         std::ofstream(state) << "x";
       }},
      {"log name is a folder",
       [](const fs::path& state) { fs::create_directories(state / "sorumedo" / "softerr.log"); }},
      {"no state folder and no home",
       [](const fs::path&) {
         unsetenv("XDG_STATE_HOME");
         unsetenv("HOME");
       }},
  };
  uint32_t number = 42;  // one report each: the same one again would only be counted
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ++number;
    fs::remove_all(state_);
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
    c.prepare(state_);
    std::atomic<int> seen{0};
    errorWatch.Start([&](const char*, uint32_t) { ++seen; });
    ::testing::internal::CaptureStderr();
    ErrorLog("Failed Open Log\nsecond", number);
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::smatch m;
    const std::string line = err.substr(0, err.find('\n'));
    EXPECT_EQ(err.size(), line.size() + 1) << err;
    ASSERT_TRUE(std::regex_match(line, m, kLinePattern)) << err;
    EXPECT_EQ(m[2], "Failed Open Log\\nsecond");
    EXPECT_EQ(m[3], std::to_string(number));
    EXPECT_EQ(seen, 1);
  }
}

TEST_F(ErrorLogTest, ObserverSeesEveryReportAndMayReportItself) {
  std::vector<std::pair<std::string, uint32_t>> seen;
  errorWatch.Start([&](const char* message, uint32_t number) {
    ASSERT_NE(message, nullptr);
    seen.emplace_back(message, number);
    if (number == 2) ErrorLog("Failed from observer", 20);  // must not deadlock
  });
  ErrorLog("first", 1);
  ErrorLog(nullptr, 2);
  errorWatch.Stop();
  ErrorLog("unobserved", 3);

  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"first", 1}, {"", 2}, {"Failed from observer", 20}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ReadLines(LogFile()).size(), 4u);
}

TEST_F(ErrorLogTest, ObserverThatThrowsDoesNotReachTheCaller) {
  errorWatch.Start([](const char*, uint32_t) { throw std::runtime_error("observer"); });
  EXPECT_NO_THROW(ErrorLog("Failed Something", 1));
  EXPECT_EQ(ReadLines(LogFile()).size(), 1u);
}

int64_t fakeNowMs = 0;
int64_t FakeNow() { return fakeNowMs; }

// A picture's error comes 60 times a second, two of them 120: each is written once, and its
// count goes out with its next line after 10 s, when newer reports push it out of the
// remembered ones, or at the end. Every report still reaches the shell.
TEST_F(ErrorLogTest, ARepeatedReportIsWrittenOnceWithItsCount) {
  fakeNowMs = 1000;
  SetErrorLogLimitsForTesting(0, &FakeNow);
  std::atomic<int> seen{0};
  errorWatch.Start([&](const char*, uint32_t) { ++seen; });
  for (int i = 0; i < 120; ++i) {
    ErrorLog("BltError Src:1:2,3:4:5:6", 0);
    ErrorLog("BltError character:7:8,9:10:11:12", 0);
    fakeNowMs += 8;
  }
  ErrorLog("BltError Src:1:2,3:4:5:6", 1);  // another number is another report
  EXPECT_EQ(seen, 241);
  std::vector<std::string> lines = ReadLines(LogFile());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("BltError Src:1:2,3:4:5:6 0"), std::string::npos);
  EXPECT_NE(lines[1].find("BltError character:7:8,9:10:11:12 0"), std::string::npos);
  EXPECT_NE(lines[2].find("BltError Src:1:2,3:4:5:6 1"), std::string::npos);

  // After the window the next one goes out with the count of those in between.
  fakeNowMs += 10000;
  ErrorLog("BltError Src:1:2,3:4:5:6", 0);
  lines = ReadLines(LogFile());
  ASSERT_EQ(lines.size(), 4u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[3], m, std::regex(R"(^\S+ BltError Src:1:2,3:4:5:6 0 \(repeated (\d+) more times\)$)")))
      << lines[3];
  EXPECT_EQ(m[1], "119");  // the ones not written since its last line
  // The end writes what is still owed: the other one's 119.
  FlushErrorLog();
  lines = ReadLines(LogFile());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[4].find("BltError character:7:8,9:10:11:12 0 (repeated 119 more times)"),
            std::string::npos)
      << lines[4];
  FlushErrorLog();
  EXPECT_EQ(ReadLines(LogFile()).size(), 5u) << "nothing is owed twice";

  // Newer reports push an old one out of the remembered ones: its count goes out first.
  ErrorLog("Failed Often", 5);
  ErrorLog("Failed Often", 5);
  for (int i = 0; i < 40; ++i) ErrorLog("Failed Once", static_cast<uint32_t>(i));
  lines = ReadLines(LogFile());
  int counted = 0;
  for (const std::string& line : lines) counted += line.find("Failed Often 5 (repeated 1 more times)") != std::string::npos;
  EXPECT_EQ(counted, 1);
  SetErrorLogLimitsForTesting(0, nullptr);
}

// The log does not grow without end: past its limit the file moves to softerr.log.1 (the one
// before is dropped) and a new one begins, so the newest lines are always kept, whole.
TEST_F(ErrorLogTest, TheLogIsBoundedAndTheOldestLinesRotateAway) {
  SetErrorLogLimitsForTesting(4096, nullptr);
  const fs::path rotated = LogFile().string() + ".1";
  for (int i = 0; i < 1000; ++i) ErrorLog("Failed Something Again And Again", static_cast<uint32_t>(i));
  EXPECT_LE(fs::file_size(LogFile()), 4096u);
  ASSERT_TRUE(fs::exists(rotated));
  EXPECT_LE(fs::file_size(rotated), 4096u);
  const std::vector<std::string> newest = ReadLines(LogFile());
  const std::vector<std::string> older = ReadLines(rotated);
  ASSERT_FALSE(newest.empty());
  ASSERT_FALSE(older.empty());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(newest.back(), m, kLinePattern)) << newest.back();
  EXPECT_EQ(m[3], "999") << "the newest line is kept";
  // The two files hold the newest lines, in order, without a gap between them.
  uint32_t expected = 0;
  bool first = true;
  for (const auto* file : {&older, &newest}) {
    for (const std::string& line : *file) {
      ASSERT_TRUE(std::regex_match(line, m, kLinePattern)) << line;
      const uint32_t number = static_cast<uint32_t>(std::stoul(m[3]));
      if (!first) {
        EXPECT_EQ(number, expected);
      }
      first = false;
      expected = number + 1;
    }
  }
  EXPECT_EQ(expected, 1000u);
  SetErrorLogLimitsForTesting(0, nullptr);
}

// Two threads reporting at once (as the main and the receive thread do): every line arrives
// whole, none is lost, and each thread's lines keep their order.
TEST_F(ErrorLogTest, TwoThreadsReportingAtOnceLoseAndMixNothing) {
  constexpr int kReports = 2000;
  std::atomic<int> observed{0};
  errorWatch.Start([&](const char*, uint32_t) { ++observed; });
  std::atomic<bool> go{false};
  auto reporter = [&](const std::string& who) {
    while (!go) std::this_thread::yield();
    const std::string padding(200, who[0]);
    for (int i = 0; i < kReports; ++i) {
      ErrorLog((who + " " + padding).c_str(), static_cast<uint32_t>(i));
    }
  };
  std::thread main_thread(reporter, "main");
  std::thread receive_thread(reporter, "receive");
  go = true;
  main_thread.join();
  receive_thread.join();

  const std::string all = ReadAll(LogFile());
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), '\n');
  const std::vector<std::string> lines = ReadLines(LogFile());
  ASSERT_EQ(lines.size(), 2u * kReports);
  std::map<std::string, uint32_t> next;
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLinePattern)) << line;
    const std::string message = m[2];
    const std::string who = message.substr(0, message.find(' '));
    ASSERT_TRUE(who == "main" || who == "receive") << line;
    EXPECT_EQ(message, who + " " + std::string(200, who[0]));
    EXPECT_EQ(std::stoul(m[3]), next[who]) << line;
    next[who] = static_cast<uint32_t>(std::stoul(m[3])) + 1;
  }
  EXPECT_EQ(next["main"], static_cast<uint32_t>(kReports));
  EXPECT_EQ(next["receive"], static_cast<uint32_t>(kReports));
  EXPECT_EQ(observed, 2 * kReports);
}

}  // namespace
}  // namespace sorumedo

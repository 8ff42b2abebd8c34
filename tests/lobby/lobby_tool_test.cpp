// The lobby client run as a real program, starting a small stand-in game that writes down its
// arguments and environment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/lobby/registry.h"
#include "support/test_env.h"

#ifdef SORUMEDO_LOBBY_TOOL

namespace sorumedo {
namespace {

namespace fs = std::filesystem;

// The status is the exit code, or -1 when the pipe could not be made or the program did not exit
// normally, for example when a signal ended it.
struct Result {
  int status;
  std::string output;
};

// Runs the tool with the arguments (no shell) and collects its standard output and error.
Result RunTool(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {-1, ""};
  const pid_t child = fork();
  if (child == 0) {
    // Standard output and error share one pipe, so the text holds both in the order they were
    // written. The original descriptors are closed because the two copies are enough.
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(SORUMEDO_LOBBY_TOOL));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(SORUMEDO_LOBBY_TOOL, argv.data());
    // Reached only when execv fails. _exit leaves without running the test program's exit handlers
    // in the child, and 127 shows up as the status.
    _exit(127);
  }
  // The parent has to close its own writing end, or the read below would never see the end of the
  // output.
  close(pipeFds[1]);
  std::string output;
  char buffer[4096];
  // Reading to the end comes before waitpid: a tool that fills the pipe would block on writing and
  // never exit if nobody emptied it.
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) {
    output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int raw = 0;
  waitpid(child, &raw, 0);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output};
}

// "NAME=VALUE" lines and "ARG=..." lines of one copy's report.
std::map<std::string, std::string> ReadReport(const fs::path& file) {
  // Lines are split at the first equals sign, so "MINE=a=b" gives the value "a=b". A missing file
  // gives an empty map, and a check on it then fails on an empty value instead of stopping the
  // test.
  std::map<std::string, std::string> report;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return report;
}

class LobbyToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the test's name, so reports of different tests do not mix.
    dir = testing::TestRoot() /
          ("tool-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
    game = dir / "game.sh";
    // The stand-in game: it records what it was given and exits with GAME_EXIT (default 0).
    std::ofstream(game) << "#!/bin/sh\n"
                           "{\n"
                           "  echo \"ARGC=$#\"\n"
                           "  echo \"ARG1=$1\"\n"
                           "  echo \"PWD=$(pwd)\"\n"
                           "  env | grep -E '^(SORUMEDO_LOBBY_|SORUMEDO_WINDOW_|EXTRA|MINE)'\n"
                           "} > \"$REPORT\"\n"
                           "exit ${GAME_EXIT:-0}\n";
    // The script needs the execute permission to be started as a program. The stream above was a
    // temporary, so the file is already written and closed here.
    fs::permissions(game, fs::perms::owner_all);
    std::error_code ignored;
    // Programs registered by an earlier test must not show up in this one. The error code form
    // keeps a failed removal from throwing.
    fs::remove_all(RegistrationFolder(), ignored);
  }
  fs::path dir;
  fs::path game;
};

TEST_F(LobbyToolTest, FirstCopyCreatesTheOthersJoinEachWithItsOwnEnvironment) {
  // {n} and {name} are filled in for each copy: copy 2 writes report2.txt and gets MINE=Player2-2.
  // The variable given with --env-for 2 goes to that copy alone. Spaces, a semicolon and $(x) in
  // the session name would change if a shell ever saw them.
  const Result r = RunTool({"--program", game.string(), "-n", "3", "--session", "a;b $(x)",
                            "--delay", "0", "-e", "REPORT=" + (dir / "report{n}.txt").string(),
                            "-e", "MINE={name}-{n}", "--env-for", "2", "EXTRA=two"});
  ASSERT_EQ(r.status, 0) << r.output;
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    auto report = ReadReport(dir / ("report" + std::to_string(n) + ".txt"));
    EXPECT_EQ(report["ARGC"], "1");
    EXPECT_EQ(report["ARG1"], "lobby");
    // The session name reaches the game as it stands: nothing interprets it.
    EXPECT_EQ(report["SORUMEDO_LOBBY_SESSION"], "a;b $(x)");
    EXPECT_EQ(report["SORUMEDO_LOBBY_PLAYER"], "Player" + std::to_string(n));
    // Only copy 1 creates the session; the rest are told to join it.
    EXPECT_EQ(report["SORUMEDO_LOBBY_CREATE"], n == 1 ? "1" : "0");
    EXPECT_EQ(report["SORUMEDO_LOBBY_PROVIDER"], "local");
    EXPECT_EQ(report["SORUMEDO_LOBBY_MAX_PLAYERS"], "8");
    EXPECT_EQ(report["MINE"], "Player" + std::to_string(n) + "-" + std::to_string(n));
    // count is used because the index operator would insert an empty entry and hide the difference
    // between an unset and an empty variable.
    EXPECT_EQ(report.count("EXTRA"), n == 2 ? 1u : 0u);
    // Each window gets its own place on the desktop.
    EXPECT_EQ(report["SORUMEDO_WINDOW_TILE"], std::to_string(n) + "/3");
  }
}

TEST_F(LobbyToolTest, AFailingCopyMakesTheLobbyFail) {
  // Copy 1 gets no GAME_EXIT and ends with 0, so the failure of copy 2 alone must turn the tool's
  // own status into 1. The game's code 3 appears in the output, not in the status.
  const Result r =
      RunTool({"--program", game.string(), "-n", "2", "--delay", "0", "-e",
               "REPORT=" + (dir / "r{n}.txt").string(), "--env-for", "2", "GAME_EXIT=3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("copy 2 exited with 3"), std::string::npos) << r.output;
}

TEST_F(LobbyToolTest, RegisteredProgramsStartInTheirDirectory) {
  Result r = RunTool({"--register", "Stand-in", "--program", game.string(), "--guid",
                      "{11111111-2222-3333-4444-555555555555}"});
  ASSERT_EQ(r.status, 0) << r.output;
  r = RunTool({"--list"});
  EXPECT_NE(r.output.find("Stand-in {11111111-2222-3333-4444-555555555555}"), std::string::npos)
      << r.output;

  r = RunTool({"--app", "Stand-in", "-n", "1", "-e", "REPORT=" + (dir / "reg.txt").string()});
  ASSERT_EQ(r.status, 0) << r.output;
  auto report = ReadReport(dir / "reg.txt");
  EXPECT_EQ(report["ARG1"], "lobby");
  // The program's folder becomes the working directory. The expected path is made canonical so
  // that symbolic links in it do not matter.
  EXPECT_EQ(fs::path(report["PWD"]), fs::canonical(dir));
  EXPECT_EQ(report["SORUMEDO_LOBBY_APPLICATION"], "{11111111-2222-3333-4444-555555555555}");
  // A single copy is also the first one, so it creates the session.
  EXPECT_EQ(report["SORUMEDO_LOBBY_CREATE"], "1");

  EXPECT_EQ(RunTool({"--unregister", "Stand-in"}).status, 0);
  // The name is looked up again after removal, and the tool must fail because nothing is
  // registered under it.
  EXPECT_NE(RunTool({"--app", "Stand-in"}).status, 0);
}

TEST_F(LobbyToolTest, CreateOnlyAndJoinOnlyForTwoMachines) {
  // With --create one copy starts as the host, and over the internet provider it needs no address.
  // The guest below has to name one with --host.
  Result r = RunTool({"--program", game.string(), "--create", "--provider", "internet", "-e",
                      "REPORT=" + (dir / "host.txt").string()});
  ASSERT_EQ(r.status, 0) << r.output;
  auto host = ReadReport(dir / "host.txt");
  EXPECT_EQ(host["SORUMEDO_LOBBY_CREATE"], "1");
  EXPECT_EQ(host.count("SORUMEDO_WINDOW_TILE"), 0u) << "one window: the desktop places it";
  EXPECT_EQ(host["SORUMEDO_LOBBY_PROVIDER"], "internet");

  r = RunTool({"--program", game.string(), "--join", "--provider", "internet", "--host",
               "127.0.0.1", "--players", "Kaz", "-e", "REPORT=" + (dir / "guest.txt").string()});
  ASSERT_EQ(r.status, 0) << r.output;
  auto guest = ReadReport(dir / "guest.txt");
  EXPECT_EQ(guest["SORUMEDO_LOBBY_CREATE"], "0");
  EXPECT_EQ(guest["SORUMEDO_LOBBY_ADDRESS"], "127.0.0.1");
  EXPECT_EQ(guest["SORUMEDO_LOBBY_PLAYER"], "Kaz");
}

TEST_F(LobbyToolTest, BadOptionsAreRefusedBeforeAnythingStarts) {
  const std::vector<std::vector<std::string>> cases = {
      {"--program", game.string(), "-n", "9"},
      {"--program", game.string(), "--provider", "modem"},
      {"--program", game.string(), "--join", "--provider", "internet"},  // no host
      {"--program", game.string(), "--host", "a b"},
      {"--program", game.string(), "--players", "A,B,C"},  // three names, two copies
      {"--program", game.string(), "--session", ""},
      {"--program", game.string(), "-e", "NOEQUALS"},
      {"--program", (dir / "missing").string()},
      {"--app", "Nothing"},
      {"--bogus"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    const Result r = RunTool(args);
    EXPECT_NE(r.status, 0);
    // A nonzero status alone would also fit a crash or a failed start, so the tool's own message
    // prefix is required as well.
    EXPECT_NE(r.output.find("lobby:"), std::string::npos) << r.output;
  }
}

#ifdef SORUMEDO_LOBBY_PROBE

// A session name of this test run only, so that no other session on the machine is joined.
std::string UniqueSession(const char* what) {
  return std::string(what) + "-" + std::to_string(getpid());
}

TEST_F(LobbyToolTest, CopiesOfAGameMeetInOneSessionOnThisComputer) {
  const std::string session = UniqueSession("probe-local");
  // Three real copies have to find each other. Each should hear from the two others, which is why
  // heard is 2 below, and the long waits leave room for a slow machine.
  const Result r =
      RunTool({"--program", SORUMEDO_LOBBY_PROBE, "-n", "3", "--session", session, "--timeout",
               "240", "--join-wait", "120000", "-e", "PROBE_PLAYERS=3", "-e",
               "REPORT=" + (dir / "probe{n}.txt").string()});
  ASSERT_EQ(r.status, 0) << r.output;
  std::set<std::string> players;
  std::string group;
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    auto report = ReadReport(dir / ("probe" + std::to_string(n) + ".txt"));
    EXPECT_EQ(report["start"], "1");
    EXPECT_EQ(report["host"], n == 1 ? "1" : "0");
    EXPECT_EQ(report["session"], session);
    EXPECT_EQ(report["name"], "Player" + std::to_string(n));
    EXPECT_EQ(report["maxPlayers"], "8");
    EXPECT_EQ(report["groupResult"], "0");
    EXPECT_EQ(report["joinResult"], "0");
    EXPECT_EQ(report["heard"], "2");
    EXPECT_NE(report["group"], "0");
    // The host's report is read first and sets the group that copies 2 and 3 are compared with, so
    // the loop must begin at 1.
    if (n == 1) group = report["group"];
    EXPECT_EQ(report["group"], group);  // everybody joined the host's group
    players.insert(report["player"]);
  }
  // The set drops duplicates, so three entries mean that every copy got its own player id.
  EXPECT_EQ(players.size(), 3u);
}

TEST_F(LobbyToolTest, OneCreatesOverTheInternetProviderAndAnotherJoinsByAddress) {
  const std::string session = UniqueSession("probe-internet");
  Result host, guest;
  // RunTool returns only when the tool has ended, and the host waits for a second player. It
  // therefore runs on its own thread while the guest starts on this one.
  std::thread hostRun([&] {
    host = RunTool({"--program", SORUMEDO_LOBBY_PROBE, "--create", "--provider", "internet",
                    "--session", session, "--players", "Ayu", "--timeout", "240", "-e",
                    "PROBE_PLAYERS=2", "-e", "REPORT=" + (dir / "host.txt").string()});
  });
  // The guest looks for the host's session until it is there (the wait is a safety net).
  guest = RunTool({"--program", SORUMEDO_LOBBY_PROBE, "--join", "--provider", "internet", "--host",
                   "127.0.0.1", "--session", session, "--players", "Kaz", "--timeout", "240",
                   "--join-wait", "120000", "-e", "PROBE_PLAYERS=2", "-e",
                   "REPORT=" + (dir / "guest.txt").string()});
  // Joining comes before any ASSERT: leaving the test with a thread still joinable would end the
  // whole program. It also makes it safe to read host, which the other thread writes.
  hostRun.join();
  ASSERT_EQ(host.status, 0) << host.output;
  ASSERT_EQ(guest.status, 0) << guest.output;
  auto h = ReadReport(dir / "host.txt");
  auto g = ReadReport(dir / "guest.txt");
  EXPECT_EQ(h["host"], "1");
  EXPECT_EQ(g["host"], "0");
  EXPECT_EQ(h["heard"], "1");
  EXPECT_EQ(g["heard"], "1");
  EXPECT_EQ(g["group"], h["group"]);
  EXPECT_EQ(g["name"], "Kaz");
}

TEST_F(LobbyToolTest, AGameStartedWithLobbyButNoLobbyGets3) {
  // Started directly, not by the lobby: no settings in its environment.
  pid_t child = fork();
  if (child == 0) {
    // Changed in the child only, after the fork, so the test process keeps its own environment.
    unsetenv("SORUMEDO_LOBBY_SESSION");
    setenv("REPORT", (dir / "alone.txt").c_str(), 1);
    setenv("PROBE_PLAYERS", "1", 1);
    execl(SORUMEDO_LOBBY_PROBE, SORUMEDO_LOBBY_PROBE, "lobby", static_cast<char*>(nullptr));
    _exit(127);
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  // The outcome is taken from the report, where 3 is the start result for a game given the lobby
  // argument without lobby settings.
  EXPECT_EQ(ReadReport(dir / "alone.txt")["start"], "3");
}

#endif  // SORUMEDO_LOBBY_PROBE

TEST_F(LobbyToolTest, HelpSaysHow) {
  // Asking for help counts as success, unlike an unknown option, which is refused with a nonzero
  // status.
  const Result r = RunTool({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("--program"), std::string::npos);
  EXPECT_NE(r.output.find("--env"), std::string::npos);
}

}  // namespace
}  // namespace sorumedo

#endif  // SORUMEDO_LOBBY_TOOL

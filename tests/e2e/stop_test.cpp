// A program that always ends: a two-player session in the waiting room, then the X server of
// one copy is killed under it, its window is destroyed by another client, or that copy gets
// SIGTERM or SIGHUP. The copy must end by
// itself with a line in the error log, and the other copy must show it leaving (a goodbye, not
// the link's time-out). The waits are generous safety nets; the measured times are printed
// and recorded as test properties (docs/performance.md has the figures).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "match_harness.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace sorumedo::e2e {
namespace {

using sorumedo::testing::ReadTextFile;

using Clock = std::chrono::steady_clock;

std::filesystem::path ErrorLogPath() {
  return std::filesystem::path(std::getenv("XDG_STATE_HOME")) / "sorumedo" / "softerr.log";
}

constexpr char kSitInTheWaitingRoom[] = R"(timeout 60000
wait scene 70
wait players 2
note ready
wait 120000
)";

struct Outcome {
  int exitCode = -1;
  double exitMs = -1;  // from the blow to copy 1's end
  double seenMs = -1;  // from the blow to copy 2 showing it leave
};

// Two copies in the waiting room; blow() strikes copy 1 (its pid given); copy 2 is stopped
// with SIGTERM afterwards, which ends the lobby.
template <typename Blow>
Outcome RunAndStrike(const Scenario& scenario, const std::vector<std::string>& extraArguments,
                     Blow blow) {
  Outcome outcome;
  // The files of this run alone (a repeated test finds its folder as the last run left it).
  for (const auto& path :
       {ErrorLogPath(), scenario.TracePath(1), scenario.TracePath(2), scenario.OutputFile(1)}) {
    std::filesystem::remove(path);
  }
  scenario.Script(1, kSitInTheWaitingRoom);
  scenario.Script(2, kSitInTheWaitingRoom);
  std::vector<std::string> arguments = scenario.LobbyArguments(2);
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  Lobby lobby;
  if (!lobby.Start(arguments, scenario.OutputFile(1))) return outcome;
  const auto limit = std::chrono::seconds(60);
  if (!scenario.WaitForTrace(1, "note", "ready", limit) ||
      !scenario.WaitForTrace(2, "note", "ready", limit)) {
    lobby.Wait(std::chrono::seconds(0));
    return outcome;
  }
  const pid_t first = scenario.CopyPid(1);
  const pid_t second = scenario.CopyPid(2);
  const Clock::time_point struck = Clock::now();
  blow(first);
  std::thread watchSecond([&] {
    if (scenario.WaitForTrace(2, "chat", "Player1 : DESTROY PLAYER", limit)) {
      outcome.seenMs = std::chrono::duration<double, std::milli>(Clock::now() - struck).count();
    }
  });
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const std::string text = ReadTextFile(scenario.OutputFile(1));
    const size_t at = text.find("copy 1 exited with ");
    if (at != std::string::npos) {
      outcome.exitMs = std::chrono::duration<double, std::milli>(Clock::now() - struck).count();
      outcome.exitCode = std::atoi(text.c_str() + at + 19);
      break;
    }
    if (text.find("copy 1 ended by signal") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  watchSecond.join();
  if (second > 0) kill(second, SIGTERM);
  lobby.Wait(std::chrono::seconds(30));
  return outcome;
}

void Report(const char* what, const Outcome& o) {
  std::printf("%s: the copy ended %.0f ms after, the other showed it leave %.0f ms after\n", what,
              o.exitMs, o.seenMs);
  ::testing::Test::RecordProperty("exit_ms", static_cast<int>(o.exitMs));
  ::testing::Test::RecordProperty("seen_ms", static_cast<int>(o.seenMs));
}

TEST(Stop, TheXServerGoesUnderARunningGameWhichLeavesInOrderAndEnds) {
  sorumedo::testing::XvfbServer server(1024, 768);
  ASSERT_TRUE(server.started()) << server.problem();
  Scenario scenario("stop-x");
  const Outcome o = RunAndStrike(
      scenario,
      {"--env-for", "1", "DISPLAY=" + server.display(), "--env-for", "1", "SDL_VIDEODRIVER=x11"},
      [&](pid_t) { server.Kill(); });
  Report("X server killed", o);
  EXPECT_EQ(o.exitCode, 1) << scenario.Report(2);
  EXPECT_GE(o.seenMs, 0) << "the other copy never showed it leave\n" << scenario.Report(2);
  EXPECT_NE(ReadTextFile(ErrorLogPath()).find("Failed Display Lost"), std::string::npos);
  EXPECT_TRUE(scenario.ReadTrace(1).Has("exit", "1")) << scenario.Report(2);
}

// Another client destroys the game's window (as a window manager's forced close may).
TEST(Stop, TheWindowDestroyedUnderARunningGameEndsItInOrder) {
  sorumedo::testing::XvfbServer server(1024, 768);
  ASSERT_TRUE(server.started()) << server.problem();
  Scenario scenario("stop-window");
  const std::string display = server.display();
  const Outcome o = RunAndStrike(
      scenario, {"--env-for", "1", "DISPLAY=" + display, "--env-for", "1", "SDL_VIDEODRIVER=x11"},
      [&](pid_t) {
        const std::string command =
            "DISPLAY=" + display + " xdotool search --name 'Player1' windowclose 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << "xdotool (scripts/install-deps.sh)";
      });
  Report("window destroyed", o);
  EXPECT_EQ(o.exitCode, 0) << scenario.Report(2);
  EXPECT_GE(o.seenMs, 0) << "the other copy never showed it leave\n" << scenario.Report(2);
  const std::string log = ReadTextFile(ErrorLogPath());
  EXPECT_NE(log.find("Failed Window Lost"), std::string::npos);
  EXPECT_EQ(log.find("Failed Window Lost"), log.rfind("Failed Window Lost")) << "once: " << log;
}

TEST(Stop, SigtermAndSighupEndARunningGameInOrder) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    Scenario scenario("stop-signal-" + std::to_string(signal));
    const Outcome o = RunAndStrike(scenario, {}, [&](pid_t pid) { kill(pid, signal); });
    Report(signal == SIGTERM ? "SIGTERM" : "SIGHUP", o);
    EXPECT_EQ(o.exitCode, 0) << scenario.Report(2);
    EXPECT_GE(o.seenMs, 0) << "the other copy never showed it leave\n" << scenario.Report(2);
    EXPECT_NE(ReadTextFile(ErrorLogPath()).find("Stopped by signal " + std::to_string(signal)),
              std::string::npos);
    EXPECT_TRUE(scenario.ReadTrace(1).Has("exit", "0")) << scenario.Report(2);
  }
}

}  // namespace
}  // namespace sorumedo::e2e

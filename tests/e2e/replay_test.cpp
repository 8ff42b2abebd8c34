// A replay is a test of the battle: every program of a scripted match leaves a recording of each
// battle it took part in, and each recording, played through without a window, must keep to its
// own keyframes and give the same trace lines for lives, broken tiles and results as the live
// program wrote during that battle. A two-player round (hits from three sides, a death, a tree,
// a player who leaves the battle, a battle started while on the results) and a three-player
// match (a death from behind, a player who leaves, a tree, a host who quits).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "match_harness.h"
#include "replay/replay_format.h"

namespace sorumedo::e2e {
namespace {

namespace fs = std::filesystem;

// The scripts of the two-player round of match_test.cpp, but that the host turns only once it
// sees Player2 walk (on a loaded machine Player2's start display may still run when the host's
// battle begins, and a turn seen then is lost).
constexpr char kHostRound[] = R"(timeout 90000
wait scene 70
wait players 2
press down
wait map 1
press shot
wait Player2.entered 1
press space
wait scene 41
wait Player2.y > 500
walk right 6
wait chat Player1 : Clean HIT!
walk down 6
wait chat Player1 : Clean HIT!
walk left 6
wait chat Player1 : Clean HIT!
wait chat Player1 : CRASHED!
wait scene 50
wait 500
press esc
wait scene 70
wait Player2.entered 0
press up
wait map 0
press shot
wait Player2.entered 1
press space
wait scene 41
wait Player2.shot > 0
wait Player2.shot 0
press esc
wait scene 70
wait 1500
press shot
press space
wait scene 41
wait 1500
quit
)";

constexpr char kGuestRound[] = R"(timeout 90000
wait scene 70
wait players 2
wait map 1
press shot
wait scene 41
walk down 128
walk left 6
wait Player1.facing 1
press shot
wait chat Player1 : Clean HIT!
wait shot 0
wait Player1.facing 2
press shot
wait chat Player1 : Clean HIT!
wait shot 0
wait Player1.facing 3
press shot
wait chat Player1 : Clean HIT!
wait shot 0
press shot
wait chat Player1 : CRASHED!
wait scene 50
wait 800
press esc
wait scene 70
wait map 0
press shot
wait scene 41
press shot
wait chat Player1 : EXIT
wait scene 50
wait scene 41
wait chat Player1 : DESTROY PLAYER
quit
)";

// Three players on map 1, then map 0. Player1 (the host) turns its back to Player2, which
// destroys it with three shots; Player3 then leaves the battle, which ends it. On map 0
// Player2 shoots its way out of the tree it starts in, and the host quits.
constexpr char kThreeHost[] = R"(timeout 90000
wait scene 70
wait players 3
press down
wait map 1
press shot
wait Player2.entered 1
wait Player3.entered 1
press space
wait scene 41
wait Player2.y > 500
walk left 6
wait chat Player1 : CRASHED!
wait scene 50
wait 500
press esc
wait scene 70
wait Player2.entered 0
wait Player3.entered 0
press up
wait map 0
press shot
wait Player2.entered 1
wait Player3.entered 1
press space
wait scene 41
wait Player2.shot > 0
wait Player2.shot 0
wait 500
quit
)";

constexpr char kThreeShooter[] = R"(timeout 90000
wait scene 70
wait players 3
wait map 1
press shot
wait scene 41
walk down 128
walk left 6
wait Player1.facing 3
press shot
wait chat Player1 : Clean HIT!
wait shot 0
press shot
wait chat Player1 : Clean HIT!
wait shot 0
press shot
wait chat Player1 : CRASHED!
wait scene 50
wait 800
press esc
wait scene 70
wait map 0
press shot
wait scene 41
press shot
wait chat Player1 : DESTROY PLAYER
wait 500
quit
)";

constexpr char kThreeLeaver[] = R"(timeout 90000
wait scene 70
wait players 3
wait map 1
press shot
wait scene 41
wait chat Player1 : CRASHED!
press esc
wait scene 70
wait map 0
press shot
wait scene 41
wait chat Player1 : DESTROY PLAYER
wait 500
quit
)";

// Lives, broken tiles and results, in order, of each battle of a live trace: what follows a
// "map" line up to the next one, without the life the battle starts with.
std::vector<std::vector<std::string>> LiveBattles(const Trace& trace) {
  std::vector<std::vector<std::string>> battles;
  bool skipLife = false;
  for (const TraceLine& line : trace.lines()) {
    if (line.word == "map") {
      battles.emplace_back();
      skipLife = true;
      continue;
    }
    if (battles.empty()) continue;
    if (line.word == "life" && skipLife) {
      skipLife = false;
      continue;
    }
    if (line.word == "life" || line.word == "tile" || line.word == "result")
      battles.back().push_back(line.word + " " + line.rest);
  }
  return battles;
}

std::vector<std::string> ReplayedLines(const Trace& trace) {
  std::vector<std::string> lines;
  for (const TraceLine& line : trace.lines()) {
    if (line.word == "life" || line.word == "tile" || line.word == "result")
      lines.push_back(line.word + " " + line.rest);
  }
  return lines;
}

// The recordings of a folder, oldest first.
std::vector<fs::path> Recordings(const fs::path& folder) {
  std::vector<std::pair<int64_t, fs::path>> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const ReplayReadResult read = ReadReplayFile(it->path().string());
    found.push_back({read.ok ? read.replay.header.startTimeMs : 0, it->path()});
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> paths;
  for (const auto& f : found) paths.push_back(f.second);
  return paths;
}

std::string FileText(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

fs::path DataHome(const Scenario& scenario, int n) {
  return scenario.dir() / ("data" + std::to_string(n));
}

fs::path ReplayFolder(const Scenario& scenario, int n) {
  return DataHome(scenario, n) / "sorumedo" / "replays";
}

// Runs `sorumedo --replay --check` on a recording with a trace of its own; the exit status.
int CheckReplay(const fs::path& recording, const fs::path& trace, const fs::path& output) {
  const std::string command = "SORUMEDO_TRACE='" + trace.string() + "' '" SORUMEDO_GAME
                              "' --replay --check '" + recording.string() + "' >'" +
                              output.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Plays the match, then checks every program's recordings against its trace. A third copy
// joins once the second is in, so that the slots (and with them the start places) come in the
// order of the players' numbers.
void PlayAndCheck(Scenario& scenario, int copies, const std::vector<size_t>& battlesEach) {
  const int first = copies > 2 ? 2 : copies;
  std::vector<std::string> args = scenario.LobbyArguments(first);
  for (int n = 1; n <= first; ++n) {
    args.insert(args.end(), {"--env-for", std::to_string(n),
                             "XDG_DATA_HOME=" + DataHome(scenario, n).string()});
  }
  Lobby lobby;
  ASSERT_TRUE(lobby.Start(args, scenario.OutputFile(1)));
  int lateStatus = 0;
  if (copies > 2) {
    const bool bothThere =
        scenario.WaitForTrace(1, "chat", "Player2 : ADD PLAYER", std::chrono::seconds(120));
    std::vector<std::string> lateArgs = scenario.LobbyArguments(1, 3);
    lateArgs.insert(lateArgs.end(),
                    {"--join", "--env-for", "1", "XDG_DATA_HOME=" + DataHome(scenario, 3).string()});
    Lobby late;
    const bool lateStarted = bothThere && late.Start(lateArgs, scenario.OutputFile(2));
    lateStatus = lateStarted ? late.Wait(RunLimit() + std::chrono::seconds(30)) : -2;
  }
  const int status = lobby.Wait(RunLimit() + std::chrono::seconds(30));
  ASSERT_EQ(status, 0) << scenario.Report(copies);
  ASSERT_EQ(lateStatus, 0) << scenario.Report(copies);
  SCOPED_TRACE(scenario.Report(copies));

  for (int n = 1; n <= copies; ++n) {
    const Trace live = scenario.ReadTrace(n);
    const std::vector<std::vector<std::string>> battles = LiveBattles(live);
    const std::vector<fs::path> recordings = Recordings(ReplayFolder(scenario, n));
    ASSERT_EQ(battles.size(), battlesEach[static_cast<size_t>(n - 1)]) << "program " << n;
    ASSERT_EQ(recordings.size(), battles.size()) << "program " << n;
    for (size_t b = 0; b < battles.size(); ++b) {
      const std::string id = std::to_string(n) + "-" + std::to_string(b + 1);
      const fs::path trace = scenario.dir() / ("replay-trace" + id + ".txt");
      const fs::path output = scenario.dir() / ("replay-output" + id + ".txt");
      EXPECT_EQ(CheckReplay(recordings[b], trace, output), 0)
          << "program " << n << " battle " << b + 1 << ": " << FileText(output);
      EXPECT_EQ(ReplayedLines(Trace::Read(trace)), battles[b])
          << "program " << n << " battle " << b + 1 << "\n"
          << Trace::Read(trace).Text();
    }
  }
}

TEST(Replays, ATwoPlayerRoundPlaysBackAsItWasPlayed) {
  Scenario scenario("replay-round");
  scenario.Script(1, kHostRound);
  scenario.Script(2, kGuestRound);
  PlayAndCheck(scenario, 2, {3, 3});
}

TEST(Replays, AThreePlayerMatchPlaysBackAsItWasPlayed) {
  Scenario scenario("replay-three");
  scenario.Script(1, kThreeHost);
  scenario.Script(2, kThreeShooter);
  scenario.Script(3, kThreeLeaver);
  PlayAndCheck(scenario, 3, {2, 2, 2});
}

}  // namespace
}  // namespace sorumedo::e2e

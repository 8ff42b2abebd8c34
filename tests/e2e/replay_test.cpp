// A replay is a test of the battle: every program of a scripted match leaves a recording of each
// battle it took part in, and each recording, played through without a window, must keep to its
// own keyframes and give the same trace lines for lives, broken tiles and results as the live
// program wrote during that battle. A two-player round (hits from three sides, a death, a tree,
// a player who leaves the battle, a battle started while on the results) and a three-player
// match (a death from behind, a player who leaves, a tree, a host who quits). On the three-player
// match's recordings the picture at every hit and death, reached by seeking back and forth, is
// the one a straight playback shows there, pixel for pixel (on the tests' software display). And
// R on the results starts the instant replay, a program of its own, for real.
#include <gtest/gtest.h>

#include <signal.h>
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
#include "replay/replay_scene.h"
#include "scenes/scene_fixture.h"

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

// The tests' software display with the game's pictures, on which recordings are played here.
class Replays : public ::sorumedo::testing::SceneTest {
 protected:
  // Plays a recording on the display: the pictures at its hits and deaths taken in a straight
  // run, step by step, must come again when the same moments are reached by seeking (PageUp from
  // the end, PageDown from the start, and 5 s back and forth from each), pixel for pixel. The
  // number of such moments.
  size_t CheckSeekPictures(const fs::path& recording) {
    SCOPED_TRACE(recording.filename().string());
    ReplayReadResult read = ReadReplayFile(recording.string());
    EXPECT_TRUE(read.ok) << read.error;
    if (!read.ok) return 0;
    GameLock()->Reset();
    EXPECT_TRUE(GameLock()->battle.AllocateMapGrid());
    EXPECT_TRUE(GameLock()->AllocateChatLine());
    ReplayScene scene(std::make_unique<ReplayPlayback>(std::move(read.replay)), read.error);
    double clock = 1000;
    const auto key = [&](uint32_t vk) {
      auto match = GameLock();
      scene.OnKey(*match, vk);
    };
    const auto picture = [&] {
      clock += 20;
      {
        auto match = GameLock();
        scene.Frame(*match, TheDevices().display, clock);
      }
      return Back();
    };
    const auto at = [&] { return scene.playback().Position(); };
    {
      auto match = GameLock();
      EXPECT_TRUE(scene.Start(*match, 0, clock));
    }
    EXPECT_EQ(scene.playback().Disagreement(), "");
    namespace keys = replay_keys;
    key(keys::kSpace);  // paused: the straight run goes one step at a time
    EXPECT_TRUE(scene.Paused());
    std::vector<uint32_t> moments;
    for (const ReplayMark& mark : scene.playback().Marks()) {
      if (moments.empty() || moments.back() != mark.step) moments.push_back(mark.step);
    }
    std::vector<std::vector<uint8_t>> straight;
    for (const uint32_t step : moments) {
      while (at() < step && !scene.playback().AtEnd()) key(keys::kN);
      EXPECT_EQ(at(), step);
      straight.push_back(picture());
    }
    const uint32_t length = scene.playback().Length();
    for (uint32_t i = 0; i * kReplaySkipSteps <= length + kReplaySkipSteps && at() < length; ++i)
      key(keys::kRight);
    EXPECT_EQ(at(), length);
    // Back from the end over every moment before it.
    for (size_t i = moments.size(); i-- > 0;) {
      if (moments[i] >= length) continue;
      key(keys::kPageUp);
      EXPECT_EQ(at(), moments[i]) << "back to moment " << i;
      EXPECT_TRUE(picture() == straight[i]) << "back to the moment at step " << moments[i];
    }
    key(keys::kHome);
    EXPECT_EQ(at(), 0u);
    for (size_t i = 0; i < moments.size(); ++i) {
      key(keys::kPageDown);
      EXPECT_EQ(at(), moments[i]) << "forward to moment " << i;
      EXPECT_TRUE(picture() == straight[i]) << "forward to the moment at step " << moments[i];
      if (moments[i] < kReplaySkipSteps || moments[i] + kReplaySkipSteps > length) continue;
      key(keys::kLeft);
      key(keys::kRight);
      EXPECT_EQ(at(), moments[i]);
      EXPECT_TRUE(picture() == straight[i]) << "5 s back and forth to step " << moments[i];
      key(keys::kRight);
      key(keys::kLeft);
      EXPECT_EQ(at(), moments[i]);
      EXPECT_TRUE(picture() == straight[i]) << "5 s forth and back to step " << moments[i];
    }
    return moments.size();
  }
};

TEST_F(Replays, ATwoPlayerRoundPlaysBackAsItWasPlayed) {
  Scenario scenario("replay-round");
  scenario.Script(1, kHostRound);
  scenario.Script(2, kGuestRound);
  PlayAndCheck(scenario, 2, {3, 3});
}

TEST_F(Replays, AThreePlayerMatchPlaysBackAsItWasPlayed) {
  Scenario scenario("replay-three");
  scenario.Script(1, kThreeHost);
  scenario.Script(2, kThreeShooter);
  scenario.Script(3, kThreeLeaver);
  PlayAndCheck(scenario, 3, {2, 2, 2});
  if (HasFatalFailure()) return;
  // Every recording has its moments: in the first battle the host's three hits on its own
  // program, the death at least on the others' (which learn of a life only from the messages);
  // in the second the host who quits (but in the host's own recording, which ends there).
  for (int n = 1; n <= 3; ++n) {
    const std::vector<fs::path> recordings = Recordings(ReplayFolder(scenario, n));
    ASSERT_EQ(recordings.size(), 2u);
    EXPECT_GE(CheckSeekPictures(recordings[0]), n == 1 ? 3u : 1u) << "program " << n << " battle 1";
    const size_t second = CheckSeekPictures(recordings[1]);
    if (n > 1) {
      EXPECT_GE(second, 1u) << "program " << n << " battle 2";
    }
  }
}

// The host plays a battle of 12 s until Player2 leaves it, then presses R on its results; the
// instant replay's own script goes to 8x, waits for the results in the replay and leaves with
// Esc.
constexpr char kInstantHost[] = R"(timeout 90000
wait scene 70
wait players 2
press down
wait map 1
press shot
wait Player2.entered 1
press space
wait scene 41
wait 12000
walk right 6
wait chat Player2 : EXIT
wait scene 50
press R
wait 2000
quit
)";

constexpr char kInstantGuest[] = R"(timeout 90000
wait scene 70
wait players 2
wait map 1
press shot
wait scene 41
wait Player1.facing 1
press esc
wait scene 70
quit
)";

constexpr char kInstantReplay[] = R"(timeout 60000
note the instant replay's own script
press ADD
press ADD
press ADD
wait scene 50
press ESC
)";

TEST_F(Replays, RonTheResultsPlaysTheBattleJustEndedFromTenSecondsBeforeItsEnd) {
  Scenario scenario("replay-instant");
  scenario.Script(1, kInstantHost);
  scenario.Script(2, kInstantGuest);
  // The instant replay's script and trace: number 3 of the scenario's.
  const fs::path replayScript = scenario.Script(3, kInstantReplay);
  std::vector<std::string> args = scenario.LobbyArguments(2);
  for (int n = 1; n <= 2; ++n) {
    args.insert(args.end(), {"--env-for", std::to_string(n),
                             "XDG_DATA_HOME=" + DataHome(scenario, n).string()});
  }
  args.insert(args.end(), {"--env-for", "1", "SORUMEDO_INSTANT_REPLAY_SCRIPT=" + replayScript.string(),
                           "--env-for", "1",
                           "SORUMEDO_INSTANT_REPLAY_TRACE=" + scenario.TracePath(3).string()});
  Lobby lobby;
  ASSERT_TRUE(lobby.Start(args, scenario.OutputFile(1)));
  const int status = lobby.Wait(RunLimit() + std::chrono::seconds(30));
  // The replay runs on beside (and after) the program that started it: its end is in its trace.
  const Trace host = scenario.ReadTrace(1);
  std::vector<std::string> started = host.All("replay");
  pid_t child = -1;
  std::string startedPath;
  if (started.size() == 1) {
    std::istringstream line(started[0]);
    std::string word;
    line >> word >> child;
    std::getline(line >> std::ws, startedPath);
    EXPECT_EQ(word, "started");
  }
  const bool ended = child > 0 && scenario.WaitForTrace(3, "exit", "0", std::chrono::seconds(120));
  if (child > 0 && !ended) kill(child, SIGKILL);
  ASSERT_EQ(status, 0) << scenario.Report(3);
  SCOPED_TRACE(scenario.Report(3));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(ended);

  // It played the battle just recorded, the host's one recording.
  const std::vector<fs::path> recordings = Recordings(ReplayFolder(scenario, 1));
  ASSERT_EQ(recordings.size(), 1u);
  EXPECT_EQ(startedPath, recordings[0].string());
  // From 10 s before the end of what was recorded when R was pressed, with the trace and the
  // script handed to it and not the host's (whose trace holds none of the replay's lines).
  const Trace replay = scenario.ReadTrace(3);
  const std::vector<std::string> from = replay.All("replay");
  ASSERT_EQ(from.size(), 1u);
  uint32_t start = 0;
  uint32_t length = 0;
  char path[4096] = {};
  ASSERT_EQ(std::sscanf(from[0].c_str(), "from %u of %u %4095[^\n]", &start, &length, path), 3)
      << from[0];
  EXPECT_EQ(path, startedPath);
  EXPECT_GT(length, 600u);
  EXPECT_EQ(start + 600, length);
  const ReplayReadResult whole = ReadReplayFile(recordings[0].string());
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_GE(whole.replay.steps, length);
  EXPECT_TRUE(replay.Has("note", "the instant replay's own script"));
  EXPECT_TRUE(replay.InOrder({{"replay", from[0]}, {"scene", "50"}, {"input", "ESCAPE down"},
                              {"exit", "0"}}));
  EXPECT_EQ(host.All("clock").size(), 1u);
  EXPECT_FALSE(host.Has("note", "the instant replay's own script"));
  // Only what the playback showed: the results once, after its start.
  EXPECT_EQ(replay.Count("scene", "50"), 1);
  // The battle's end as the host saw it, played again.
  EXPECT_EQ(replay.All("result"), host.All("result"));
  // The host stayed on its results until it quit.
  EXPECT_TRUE(host.InOrder({{"scene", "50"}, {"replay", started[0]}, {"scene", "1"}}));
  EXPECT_EQ(host.Count("scene", "50"), 1);
}

}  // namespace
}  // namespace sorumedo::e2e

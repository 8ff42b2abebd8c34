// The trace: which changes of the shared state become which lines, and that one event stays
// one line whatever its text holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/automation.h"
#include "app/trace.h"
#include "base/maps.h"
#include "base/state.h"
#include "net/session_context.h"
#include "support/shared_state.h"
#include "support/test_env.h"

namespace sorumedo {
namespace {

class TraceLines : public ::testing::Test {
 protected:
  void SetUp() override {
    sorumedo::testing::ResetSharedState();
    GameLock()->battle.AllocateMapGrid();
    GameLock()->AllocateChatLine();
    path = (sorumedo::testing::TestRoot() /
            ("trace-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt"))
               .string();
    ASSERT_TRUE(OpenTrace(path.c_str()));
    std::string error;
    ASSERT_TRUE(StartAutomation(&error));
    GameLock()->NetPlayerTable[0].playerId = 1;
    GameLock()->NetPlayerTable[0].name = CopyText("Ayu");
    GameLock()->NetPlayerTable[2].playerId = 5;
    GameLock()->NetPlayerTable[2].name = CopyText("Kaz");
    GameLock()->SceneCode = kSceneEntry;
    TraceCheck();  // the first check records where things stand
  }
  void TearDown() override {
    StopAutomation(0);
    sorumedo::testing::ResetSharedState();
  }
  // The lines without their times, and without the first line, the wall clock at the start
  // (checked by TheFirstLineGivesTheWallClock).
  std::vector<std::string> Lines() {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find(' ') + 1));
    if (!lines.empty() && lines[0].rfind("clock ", 0) == 0) lines.erase(lines.begin());
    return lines;
  }
  std::string path;
};

// The first line gives the wall clock (ms since 1970, to the microsecond) at a moment of the
// trace's own clock, and how far that can be off, so that the traces of several programs line up;
// every stamp counts milliseconds to the microsecond, and they never go back.
TEST_F(TraceLines, TheClockLineAndTheStampsAreInMicroseconds) {
  const long long now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  GameLock()->PostChatLine("one");
  const auto wallMicros = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const long long before = wallMicros();
  TraceEvent("note", "mark");
  const long long after = wallMicros();
  GameLock()->PostChatLine("two");
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  // "<ms>.<us> clock <ms>.<us> <ms>.<us>"
  long long atMs = 0, atUs = 0, wallMs = 0, wallUs = 0, offMs = 0, offUs = 0;
  char word[8] = {};
  int used = 0;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "%lld.%3lld %7s %lld.%3lld %lld.%3lld%n", &atMs, &atUs,
                        word, &wallMs, &wallUs, &offMs, &offUs, &used),
            7)
      << lines[0];
  EXPECT_EQ(static_cast<size_t>(used), lines[0].size()) << lines[0];
  EXPECT_STREQ(word, "clock");
  const long long wall = wallMs * 1000 + wallUs;
  EXPECT_LE(wall, now);
  EXPECT_GT(wall, now - 600000000) << "within the last ten minutes";
  // The clock line stands at the middle of the readings around the wall clock, and says it can
  // be off by half their width (rounded up): how wide they were depends on the machine's load
  // and is not checked.
  const long long clockAt = atMs * 1000 + atUs;
  const long long off = offMs * 1000 + offUs;
  EXPECT_GE(clockAt, 0) << lines[0];
  EXPECT_LE(clockAt, off) << "the line can be off by at least its distance from the start";
  EXPECT_LE(off - clockAt, 1) << "half the width, rounded up to the microsecond";
  // Every stamp has exactly three decimals; they do not go back.
  long long last = 0;
  bool marked = false;
  for (const std::string& line : lines) {
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const size_t dot = line.find('.');
    ASSERT_EQ(dot + 4, space) << line;
    const long long stamp = std::stoll(line.substr(0, dot)) * 1000 + std::stoll(line.substr(dot + 1, 3));
    EXPECT_GE(stamp, last) << line;
    last = stamp;
    // Laid on the wall clock through the clock line, the mark falls between the readings
    // around it, give or take what the clock line says it can be off (and the roundings).
    if (line.substr(space + 1) == "note mark") {
      marked = true;
      const long long at = wall - (atMs * 1000 + atUs) + stamp;
      const long long slack = offMs * 1000 + offUs + 2;
      EXPECT_GE(at, before - slack) << line;
      EXPECT_LE(at, after + slack) << line;
    }
  }
  EXPECT_TRUE(marked);
}

TEST_F(TraceLines, ABattleFromItsStartToTheResults) {
  LoadMap(GameLock()->battle, 0);
  GameLock()->PlayerTable[0] = PlayerRecord{};
  GameLock()->PlayerTable[0].state = kStateAlive;
  GameLock()->PlayerTable[0].life = 100;
  GameLock()->mapNo = 0;
  GameLock()->SceneCode = kSceneBattle;
  TraceCheck();
  GameLock()->PlayerTable[0].life = 84;
  GameLock()->battle.MapGrid[15 * kMapColumns + 18] = kTileBurntTree;
  TraceCheck();
  TraceCheck();  // nothing new: no line
  GameLock()->PlayerTable[0].life = 0;
  GameLock()->PlayerTable[0].state = 9;
  GameLock()->battle.killerSlot = 2;
  GameLock()->SceneCode = kSceneResults;
  TraceCheck();
  testing::GameSession().sessionContext.isHost = 1;
  TraceCheck();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"scene 70", "host 0", "scene 41", "map 0",
                                               "life 100", "life 84", "tile 18 15 1 2", "life 0",
                                               "scene 50", "result 9 0 Kaz", "host 1"}));
}

TEST_F(TraceLines, TheWinnerNamesNoKillerAndTheWaitingRoomTracesNoLife) {
  GameLock()->PlayerTable[0].life = 40;  // changes outside a battle are not traced
  TraceCheck();
  GameLock()->PlayerTable[0].state = kStateAlive;
  GameLock()->battle.killerSlot = 2;  // left over from an earlier battle
  GameLock()->SceneCode = kSceneResults;
  TraceCheck();
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"scene 70", "host 0", "scene 50", "result 10 40 -"}));
}

TEST_F(TraceLines, ChatLinesAreTracedAsOneLineEach) {
  GameLock()->PostChatLine("%s : ADD PLAYER", "Kaz");
  GameLock()->PostChatLine("two\nlines\r");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"scene 70", "host 0", "chat Kaz : ADD PLAYER",
                                               "chat two lines "}));
}

}  // namespace
}  // namespace sorumedo

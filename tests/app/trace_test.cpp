// The trace: which changes of the shared state become which lines, and that one event stays
// one line whatever its text holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/automation.h"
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
    AllocateMapGrid();
    AllocateChatLine();
    path = (sorumedo::testing::TestRoot() /
            ("trace-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt"))
               .string();
    ASSERT_TRUE(OpenTrace(path.c_str()));
    std::string error;
    ASSERT_TRUE(StartAutomation(&error));
    NetPlayerTable[0].playerId = 1;
    NetPlayerTable[0].name = CopyText("Ayu");
    NetPlayerTable[2].playerId = 5;
    NetPlayerTable[2].name = CopyText("Kaz");
    SceneCode = kSceneEntry;
    TraceCheck();  // the first check records where things stand
  }
  void TearDown() override {
    StopAutomation(0);
    sorumedo::testing::ResetSharedState();
  }
  // Every line without its time.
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

// The first line gives the wall clock (ms since 1970) when the trace began, so that the traces
// of several programs line up.
TEST_F(TraceLines, TheFirstLineGivesTheWallClock) {
  std::ifstream in(path);
  std::string first;
  ASSERT_TRUE(std::getline(in, first));
  long long at = 0, wall = 0;
  char word[8] = {};
  ASSERT_EQ(std::sscanf(first.c_str(), "%lld %7s %lld", &at, word, &wall), 3) << first;
  EXPECT_STREQ(word, "clock");
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  EXPECT_LE(wall, now);
  EXPECT_GT(wall, now - 600000) << "within the last ten minutes";
}

TEST_F(TraceLines, ABattleFromItsStartToTheResults) {
  LoadMap(0);
  PlayerTable[0] = PlayerRecord{};
  PlayerTable[0].state = kStateAlive;
  PlayerTable[0].life = 100;
  mapNo = 0;
  SceneCode = kSceneBattle;
  TraceCheck();
  PlayerTable[0].life = 84;
  MapGrid[15 * kMapColumns + 18] = kTileBurntTree;
  TraceCheck();
  TraceCheck();  // nothing new: no line
  PlayerTable[0].life = 0;
  PlayerTable[0].state = 9;
  killerSlot = 2;
  SceneCode = kSceneResults;
  TraceCheck();
  sessionContext.isHost = 1;
  TraceCheck();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"scene 70", "host 0", "scene 41", "map 0",
                                               "life 100", "life 84", "tile 18 15 1 2", "life 0",
                                               "scene 50", "result 9 0 Kaz", "host 1"}));
}

TEST_F(TraceLines, TheWinnerNamesNoKillerAndTheWaitingRoomTracesNoLife) {
  PlayerTable[0].life = 40;  // changes outside a battle are not traced
  TraceCheck();
  PlayerTable[0].state = kStateAlive;
  killerSlot = 2;  // left over from an earlier battle
  SceneCode = kSceneResults;
  TraceCheck();
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"scene 70", "host 0", "scene 50", "result 10 40 -"}));
}

TEST_F(TraceLines, ChatLinesAreTracedAsOneLineEach) {
  PostChatLine("%s : ADD PLAYER", "Kaz");
  PostChatLine("two\nlines\r");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"scene 70", "host 0", "chat Kaz : ADD PLAYER",
                                               "chat two lines "}));
}

}  // namespace
}  // namespace sorumedo

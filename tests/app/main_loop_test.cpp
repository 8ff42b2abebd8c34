// The shell's side of the loop: how long it sleeps in each scene, and what a stop from outside
// does (a line in the error log, then the same road as F12).
#include "app/main_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error_log.h"
#include "base/state.h"
#include "match/net_wait.h"
#include "net/session_context.h"
#include "platform/system/clock.h"
#include "support/fake_directplay.h"
#include "support/shared_state.h"
#include "support/test_shell.h"

namespace sorumedo {
namespace {

TEST(LoopWait, UntilTheNextStepInSteppingScenesAndUntilSomethingHappensInTheOthers) {
  const struct {
    uint32_t scene;
    bool changed;
    double clock;
    uint32_t now;
    int32_t script;
    int32_t ms;
  } cases[] = {
      {kSceneBattle, false, 1000, 1000, -1, 17},   // 16.67 ms away, rounded up
      {kSceneBattle, false, 1000, 1014, -1, 3},    // 2.67 ms
      {kSceneBattle, false, 1000, 1017, -1, 0},    // a step is owed: no sleep
      {kSceneEntry, false, 1000, 1010, -1, 7},     // the waiting room steps too
      {kSceneResults, false, 1000, 1016, -1, 1},   //
      {kSceneBattle, false, 4294967290.0, 9, -1, 2},  // across the counter's wrap: 15 ms since
      {kSceneBattle, false, 4294967290.0, 20, -1, 0},
      {kSceneNetWait, false, 1000, 5000, -1, kWaitForever},  // a StartSync or the bound (below)
      {kSceneWaitGameStart, false, 1000, 5000, -1, kWaitForever},
      {kSceneDestroying, false, 1000, 5000, -1, kWaitForever},
      {kSceneNetWait, true, 1000, 5000, -1, 0},   // a scene that has just begun: once more
      {kSceneBattle, true, 1000, 1000, -1, 0},
      {kSceneQuit, false, 1000, 1000, -1, 0},     // the dispatcher has to destroy the window
      {kSceneDisplayMake, false, 1000, 1000, -1, 0},
      {kSceneBattle, false, 1000, 1000, 5, 5},    // the script's press ends sooner
      {kSceneBattle, false, 1000, 1000, 30, 17},  // the step comes first
      {kSceneNetWait, false, 1000, 5000, 10, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoopWaitMs(c.scene, c.changed, c.clock, c.now, c.script), c.ms)
        << "scene " << c.scene << " clock " << c.clock << " now " << c.now;
  }
}

// The host waiting for the start answers sleeps no longer than the bound has left, so a
// participant that never answers cannot keep the loop, and the wait, asleep for good.
TEST(LoopWait, TheHostsStartWaitWakesWhenItsBoundRunsOut) {
  testing::ResetSharedState();
  testing::FakeDirectPlay session;
  testing::GameSession().directPlay = &session;
  uint32_t now = 70000;
  SetClockSource([&now] { return now; });
  testing::GameSession().sessionContext.isHost = 1;
  GameLock()->NetPlayerTable[0].playerId = 1;
  GameLock()->NetPlayerTable[1].playerId = 2;  // never answers
  GameLock()->SceneCode = kSceneNetWait;
  LoopWaitState loop;
  const AppSettingsRecord settings;
  MainLoopWaitMs(loop, settings);  // the scene is new to the loop: one more call at once
  NetWait(testing::GameSession());
  EXPECT_EQ(MainLoopWaitMs(loop, settings), static_cast<int32_t>(kStartAnswerMs));
  now += kStartAnswerMs - 300;
  EXPECT_EQ(MainLoopWaitMs(loop, settings), 300);
  now += 300;
  EXPECT_EQ(MainLoopWaitMs(loop, settings), 0);
  NetWait(testing::GameSession());
  EXPECT_EQ(GameLock()->SceneCode, kSceneDisplayMake);
  SetClockSource({});
  testing::ResetSharedState();
}

TEST(Stop, ASignalOrALostWindowIsLoggedAndQuitsAsF12Does) {
  std::vector<std::string> logged;
  ::sorumedo::testing::ShellWatch errorWatch([&](const char* message, uint32_t number) {
    logged.push_back(std::string(message) + " " + std::to_string(number));
  });
  const struct {
    StopReason reason;
    int32_t detail;
    uint32_t sceneBefore;
    uint32_t sceneAfter;
    const char* line;
  } cases[] = {
      {StopReason::kSignal, 15, kSceneBattle, kSceneQuit, "Stopped by signal 15"},
      {StopReason::kSignal, 1, kSceneEntry, kSceneQuit, "Stopped by signal 1"},
      {StopReason::kWindowLost, 0, kSceneNetWait, kSceneQuit, "Failed Window Lost 0"},
      // Already on the way out: the window is not destroyed twice.
      {StopReason::kSignal, 2, kSceneDestroying, kSceneDestroying, "Stopped by signal 2"},
  };
  for (const auto& c : cases) {
    logged.clear();
    {
      MatchLock guard = GameLock();
      GameLock()->SceneCode = c.sceneBefore;
    }
    HandleStop(testing::GameSession(), c.reason, c.detail);
    MatchLock guard = GameLock();
    EXPECT_EQ(GameLock()->SceneCode, c.sceneAfter) << c.line;
    EXPECT_EQ(logged, (std::vector<std::string>{c.line}));
  }
  errorWatch.Stop();
}

TEST(Stop, ALostDisplayClosesTheSessionAndEndsTheProcessWithCode1) {
  EXPECT_EXIT(HandleStop(testing::GameSession(), StopReason::kDisplayLost, 32),
              ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace sorumedo

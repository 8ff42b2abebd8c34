// The fixtures' reset: every section of shared globals goes back to the program's start values,
// what the game state owns is freed, and the game's own start-up values agree with them.
#include "support/shared_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/game_hooks.h"
#include "app/settings.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "dxctrl/setup.h"
#include "dxctrl/surfaces.h"
#include "match/entry_scene.h"
#include "match/handlers.h"
#include "net/connection.h"
#include "net/session_context.h"
#include "support/fake_directplay.h"

namespace sorumedo::testing {
namespace {

// The first reset gives a known start whatever earlier tests left behind. The test then writes
// into each section and resets again, so the checks at the end see the second reset's work and not
// memory that was never touched.
TEST(SharedStateReset, PutsEverySectionBackAndFreesWhatTheStateOwns) {
  FakeDirectPlay session;
  ResetSharedState();
  // The grid and the chat line are allocated so that the second reset has something to free. It
  // leaves both pointers null, so a test that needs either one must allocate it after its own
  // reset.
  ASSERT_TRUE(GameLock()->battle.AllocateMapGrid());
  ASSERT_TRUE(GameLock()->AllocateChatLine());
  // A match in progress, in every section.
  GameLock()->SceneCode = kSceneBattle;
  GameLock()->PlayerTable[2].life = 48;
  GameLock()->NetPlayerTable[1].playerId = 12;
  // The slot owns this heap copy. Nothing here frees it, so the reset has to do so before it
  // clears the pointer.
  GameLock()->NetPlayerTable[1].name = CopyText("bob");
  GameLock()->GroupData = {5, kPhaseBattle};
  GameLock()->battle.lastPosition = {100, 200, 84, 3};
  TheGameHooks().settings.AppSettings.ScreenMode = kScreenModeWindow;
  // The start value of this flag is 1, so 0 is the changed state here.
  TheGameHooks().settings.AppSettings.inactive = 0;
  TheGameHooks().settings.AppSettings.stepClock = 1234.0;
  TheGameHooks().settings.IniSettings.UseLobby = 1;
  std::strcpy(TheGameHooks().settings.IniSettings.PlayerName, "Ayu");
  GameLock()->entryPhase = kEntryStartGiven;
  GameLock()->receivedStartMark = 0;
  TheDevices().input.DIKeyConfig[5] = 57;
  TheDevices().input.keyboardState.trigB = 1;
  TheDevices().display.VideoDeviceMode = kVideoDeviceHardware;
  TheDevices().display.GamePalette[20] = {1, 2, 3, 4};
  // The session is a local of this test. The reset must drop this pointer, or later tests would
  // reach an object that no longer exists.
  testing::GameSession().directPlay = &session;
  testing::GameSession().sessionContext.isHost = 1;
  std::strcpy(testing::GameSession().dialogPlayerName, "Kaz");

  ResetSharedState();

  EXPECT_EQ(GameLock()->SceneCode, kSceneStartUp);
  EXPECT_EQ(GameLock()->PlayerTable[2].life, 0);
  EXPECT_EQ(GameLock()->NetPlayerTable[1].playerId, 0u);
  EXPECT_EQ(GameLock()->NetPlayerTable[1].name,
            nullptr);  // freed (LeakSanitizer would say otherwise)
  EXPECT_EQ(GameLock()->battle.MapGrid, nullptr);
  EXPECT_EQ(GameLock()->chatLine, nullptr);
  EXPECT_EQ(GameLock()->GroupData.mapNo, 0);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseNoBattle);
  // The start position is -1, not 0, so zero-filling the record would not be enough to pass.
  EXPECT_EQ(GameLock()->battle.lastPosition.x, -1);
  EXPECT_EQ(TheGameHooks().settings.AppSettings.ScreenMode, kScreenModeFull);
  EXPECT_EQ(TheGameHooks().settings.AppSettings.inactive, 1u);
  EXPECT_EQ(TheGameHooks().settings.AppSettings.stepClock, 0.0);
  EXPECT_EQ(TheGameHooks().settings.IniSettings.UseLobby, 0);
  EXPECT_STREQ(TheGameHooks().settings.IniSettings.PlayerName, "");
  EXPECT_EQ(GameLock()->entryPhase, kEntryStarting);
  EXPECT_EQ(GameLock()->receivedStartMark, kStartMarkWaiting);
  // The whole key table is compared with the defaults, not only the entry changed above.
  EXPECT_EQ(std::memcmp(TheDevices().input.DIKeyConfig, kDefaultKeyConfig,
                        sizeof(TheDevices().input.DIKeyConfig)),
            0);
  EXPECT_EQ(TheDevices().input.keyboardState.trigB, 0u);
  EXPECT_EQ(TheDevices().display.VideoDeviceMode, kVideoDeviceDefault);
  EXPECT_EQ(TheDevices().display.GamePalette[20].red, 0);
  EXPECT_EQ(testing::GameSession().directPlay, nullptr);
  EXPECT_EQ(testing::GameSession().sessionContext.isHost, 0u);
  EXPECT_STREQ(testing::GameSession().dialogPlayerName, "");
}

// InitGameState, which start-up runs, gives the match the values the program starts with.
TEST(SharedStateReset, AgreesWithTheGamesOwnStartValues) {
  ResetSharedState();
  // The reset leaves the chat line null, and PostChatLine below needs a buffer to write into.
  ASSERT_TRUE(GameLock()->AllocateChatLine());
  // The bytes of everything InitGameState sets (the buffers' contents aside).
  const auto take = [] {
    std::string bytes;
    // Appends the raw bytes of each argument in the order given, so two snapshots can be compared
    // as plain strings, zero bytes included.
    const auto add = [&bytes](const auto&... globals) {
      (bytes.append(reinterpret_cast<const char*>(&globals), sizeof(globals)), ...);
    };
    // Each GameLock() handle lives to the end of the statement, so the lock is held many times
    // over; this works because it is reentrant on one thread. A global missing from this list is
    // not compared.
    add(GameLock()->SceneCode, GameLock()->PlayerTable, GameLock()->BombTable,
        GameLock()->NetPlayerTable, GameLock()->battle.localSlot, GameLock()->mapNo,
        GameLock()->hostId, GameLock()->groupId, GameLock()->battle.killerSlot,
        GameLock()->GroupData, GameLock()->battle.PlayerData, GameLock()->battle.positionSendTick,
        GameLock()->battle.lastPosition, GameLock()->chatLineTimer);
    return bytes;
  };
  const std::string start = take();

  // Every byte changed, but the slots' names, which InitGameState frees.
  const auto scramble = [](auto&... globals) {
    (std::memset(&globals, 0x5a, sizeof(globals)), ...);
  };
  // An int filled this way reads 0x5a5a5a5a, so a field that InitGameState skips shows up in the
  // comparison. NetPlayerTable stays out because its name pointers would become wild and then be
  // freed.
  scramble(GameLock()->SceneCode, GameLock()->PlayerTable, GameLock()->BombTable,
           GameLock()->battle.localSlot, GameLock()->mapNo, GameLock()->hostId, GameLock()->groupId,
           GameLock()->battle.killerSlot, GameLock()->GroupData, GameLock()->battle.PlayerData,
           GameLock()->battle.positionSendTick, GameLock()->battle.lastPosition,
           GameLock()->chatLineTimer);
  // Slot 0 gets a real heap name instead, which InitGameState can free. The name must be null
  // again for the snapshots to match.
  GameLock()->NetPlayerTable[0] = {1, CopyText("me"), 1, 1, 3};
  GameLock()->PostChatLine("%s", "a line");

  GameLock()->InitGameState();
  // Names are compared as pointers, not as text: both snapshots must hold null.
  EXPECT_EQ(take(), start);
  EXPECT_STREQ(GameLock()->chatLine, "");
  ResetSharedState();
}

}  // namespace
}  // namespace sorumedo::testing

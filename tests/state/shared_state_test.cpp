// The fixtures' reset: every section of shared globals goes back to the program's start values,
// what the game state owns is freed, and the game's own start-up values agree with them.
#include "support/shared_state.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/settings.h"
#include "dxctrl/input.h"
#include "dxctrl/setup.h"
#include "dxctrl/surfaces.h"
#include "game/state.h"
#include "match/entry_scene.h"
#include "match/handlers.h"
#include "net/connection.h"
#include "net/session_context.h"
#include "support/fake_directplay.h"

namespace sorumedo::testing {
namespace {

TEST(SharedStateReset, PutsEverySectionBackAndFreesWhatTheStateOwns) {
  FakeDirectPlay session;
  ResetSharedState();
  ASSERT_TRUE(AllocateMapGrid());
  ASSERT_TRUE(AllocateChatLine());
  // A match in progress, in every section.
  SceneCode = kSceneBattle;
  PlayerTable[2].life = 48;
  NetPlayerTable[1].playerId = 12;
  NetPlayerTable[1].name = CopyText("bob");
  GroupData = {5, kPhaseBattle};
  lastPosition = {100, 200, 84, 3};
  AppSettings.ScreenMode = kScreenModeWindow;
  AppSettings.inactive = 0;
  stepClock = 1234.0;
  IniSettings.UseLobby = 1;
  std::strcpy(IniSettings.PlayerName, "Ayu");
  entryPhase = kEntryStartGiven;
  receivedStartMark = 0;
  DIKeyConfig[5] = 57;
  keyboardState.trigB = 1;
  VideoDeviceMode = kVideoDeviceHardware;
  GamePalette[20] = {1, 2, 3, 4};
  directPlay = &session;
  sessionContext.isHost = 1;
  std::strcpy(dialogPlayerName, "Kaz");

  ResetSharedState();

  EXPECT_EQ(SceneCode, kSceneStartUp);
  EXPECT_EQ(PlayerTable[2].life, 0);
  EXPECT_EQ(NetPlayerTable[1].playerId, 0u);
  EXPECT_EQ(NetPlayerTable[1].name, nullptr);  // freed (LeakSanitizer would say otherwise)
  EXPECT_EQ(MapGrid, nullptr);
  EXPECT_EQ(chatLine, nullptr);
  EXPECT_EQ(GroupData.mapNo, 0);
  EXPECT_EQ(GroupData.phase, kPhaseNoBattle);
  EXPECT_EQ(lastPosition.x, -1);
  EXPECT_EQ(AppSettings.ScreenMode, kScreenModeFull);
  EXPECT_EQ(AppSettings.inactive, 1u);
  EXPECT_EQ(stepClock, 0.0);
  EXPECT_EQ(IniSettings.UseLobby, 0);
  EXPECT_STREQ(IniSettings.PlayerName, "");
  EXPECT_EQ(entryPhase, kEntryStarting);
  EXPECT_EQ(receivedStartMark, kStartMarkWaiting);
  EXPECT_EQ(std::memcmp(DIKeyConfig, kDefaultKeyConfig, sizeof(DIKeyConfig)), 0);
  EXPECT_EQ(keyboardState.trigB, 0u);
  EXPECT_EQ(VideoDeviceMode, kVideoDeviceDefault);
  EXPECT_EQ(GamePalette[20].red, 0);
  EXPECT_EQ(directPlay, nullptr);
  EXPECT_EQ(sessionContext.isHost, 0u);
  EXPECT_STREQ(dialogPlayerName, "");
}

// InitGameState, which start-up runs, gives the match the values the program starts with.
TEST(SharedStateReset, AgreesWithTheGamesOwnStartValues) {
  ResetSharedState();
  ASSERT_TRUE(AllocateChatLine());
  struct Match {
    uint32_t scene;
    PlayerRecord players[kSlotCount];
    BombRecord bombs[kSlotCount];
    NetPlayerRecord net[kSlotCount];
    int32_t local, map, killer, positionTick;
    uint32_t host, group, chatTimer;
    GroupDataBlock group_data;
    PlayerDataBlock player_data;
    LastPosition last;
  };
  const auto take = [] {
    Match m;
    std::memset(&m, 0, sizeof(m));
    m.scene = SceneCode;
    std::memcpy(m.players, PlayerTable, sizeof(PlayerTable));
    std::memcpy(m.bombs, BombTable, sizeof(BombTable));
    std::memcpy(m.net, NetPlayerTable, sizeof(NetPlayerTable));
    m.local = localSlot;
    m.map = mapNo;
    m.killer = killerSlot;
    m.positionTick = positionSendTick;
    m.host = hostId;
    m.group = groupId;
    m.chatTimer = chatLineTimer;
    m.group_data = GroupData;
    m.player_data = PlayerData;
    m.last = lastPosition;
    return m;
  };
  const Match start = take();

  SceneCode = kSceneResults;
  PlayerTable[0] = {kStateAlive, 3, 96, 96, 0, 0, 52, 52, 2, 1, 0};
  BombTable[0].state = kStateAlive;
  NetPlayerTable[0] = {1, CopyText("me"), 1, 1, 3};
  localSlot = 1;
  mapNo = 7;
  killerSlot = 2;
  positionSendTick = 9;
  hostId = 11;
  groupId = 900;
  GroupData = {7, kPhaseBattle};
  PlayerData = {3, 1};
  lastPosition = {1, 2, 3, 4};
  PostChatLine("%s", "a line");

  InitGameState();
  const Match after = take();
  EXPECT_EQ(std::memcmp(&start, &after, sizeof(Match)), 0);
  EXPECT_STREQ(chatLine, "");
  ResetSharedState();
}

}  // namespace
}  // namespace sorumedo::testing

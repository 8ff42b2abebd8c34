// What a member's own messages cannot do to a battle: bring its destroyed player back, or end
// the battle on one program and not on another. A member may send different things to
// different programs, on purpose or because a plain message came late; the tests play one
// program's side of that.
#include "game/bombs.h"
#include "handler_fixture.h"

namespace sorumedo::testing {
namespace {

using TrustTest = HandlerTest;

// Bob's position message with him in play, full life, somewhere else.
const Bytes kBobBackInPlay = {kMsgMyPosition, 200, 1, 44, 0x11, kStateAlive, 100};
const Bytes kBobCrashed = {kMsgCrashed, 1, 0, 0, 0};
const Bytes kExit = {kMsgExit};

SysSetPlayerOrGroupData GroupNotice(uint8_t phase) {
  SysSetPlayerOrGroupData block{};
  block.type = DPSYS_SETPLAYERORGROUPDATA;
  block.playerType = DPPLAYERTYPE_GROUP;
  block.id = kGroup;
  block.dataSize = 2;
  block.data[0] = 3;
  block.data[1] = phase;
  return block;
}

// Once destroyed or gone, a player stays out of the battle running here, whatever its position
// messages say (a plain one sent before its end may arrive after it, too).
TEST_F(TrustTest, ADestroyedPlayerStaysOutWhateverItsPositionsSay) {
  const struct {
    const char* what;
    Bytes out;  // what took bob out
    uint32_t scene;
  } cases[] = {
      {"crashed in the battle", kBobCrashed, kSceneBattle},
      {"left the battle", kExit, kSceneBattle},
      {"crashed during the start display", kBobCrashed, kSceneDisplayMake},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    GameLock()->SceneCode = c.scene;
    Game(kBob, c.out);
    const PlayerRecord before = GameLock()->PlayerTable[2];
    Game(kBob, kBobBackInPlay);
    EXPECT_EQ(GameLock()->PlayerTable[2].state, kStateAlive - 1);
    EXPECT_EQ(GameLock()->PlayerTable[2].life, 0);
    EXPECT_EQ(GameLock()->PlayerTable[2].shownLife, 0);
    EXPECT_EQ(GameLock()->PlayerTable[2].x, before.x);
    // Alice, still in play, moves as before.
    Game(kAlice, {kMsgMyPosition, 64, 0, 32, 0x11, kStateAlive, 80});
    EXPECT_EQ(GameLock()->PlayerTable[1].x, 64);
    EXPECT_EQ(GameLock()->PlayerTable[1].life, 80);
  }
}

// The fault as the host saw it: bob crashed, then said he was in play again, and the host's
// battle did not end when alice crashed too (it waited until bob left).
TEST_F(TrustTest, APlayerBackInPlayByItsOwnWordDoesNotHoldTheEndBack) {
  testing::GameSession().sessionContext.isHost = 1;
  Game(kBob, kBobCrashed);
  Game(kBob, kBobBackInPlay);
  Game(kAlice, {kMsgCrashed, 1, 0, 0, 0});
  EXPECT_EQ(GameLock()->SceneCode, kSceneResults);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseNoBattle);
  ASSERT_EQ(fake_.groupDataWrites.size(), 1u);
  EXPECT_EQ(fake_.groupDataWrites[0].data, (Bytes{3, kPhaseNoBattle}));
}

// Between battles, and once the next battle has started here, positions are taken again: they
// carry every participant's start record, which may come before this program's GameStart or,
// after a loss, behind it.
TEST_F(TrustTest, TheNextBattlesStartRecordIsTaken) {
  const struct {
    const char* what;
    uint32_t scene;     // where this program is when bob's start record arrives
    bool startedFirst;  // the host's GameStart came before it
  } cases[] = {
      {"in the results", kSceneResults, false},
      {"in the entry scene", kSceneEntry, false},
      {"waiting for GameStart", kSceneWaitGameStart, false},
      {"after GameStart, during the start display", kSceneWaitGameStart, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Game(kBob, kBobCrashed);  // in the last battle
    GameLock()->SceneCode = c.scene;
    if (c.startedFirst) {
      Game(kAlice, {kMsgGameStart});
      ASSERT_EQ(GameLock()->SceneCode, kSceneDisplayMake);
    }
    Game(kBob, kBobBackInPlay);
    EXPECT_EQ(GameLock()->PlayerTable[2].state, kStateAlive);
    EXPECT_EQ(GameLock()->PlayerTable[2].life, 100);
    EXPECT_EQ(GameLock()->PlayerTable[2].x, 456);
  }
}

// The host knows whom it started the battle with; a player that joins while it runs is not in
// it there, whatever it says. A member cannot tell, and takes it.
TEST_F(TrustTest, OnTheHostANewcomerIsNotInTheRunningBattle) {
  for (bool host : {true, false}) {
    SCOPED_TRACE(host ? "on the host" : "on a member");
    TearDown();
    SetUp();
    testing::GameSession().sessionContext.isHost = host ? 1 : 0;
    SysCreatePlayerOrGroup created{};
    created.type = DPSYS_CREATEPLAYERORGROUP;
    created.playerType = DPPLAYERTYPE_PLAYER;
    created.id = 13;
    std::strncpy(created.shortName, "carol", sizeof(created.shortName));
    System(created);
    ASSERT_EQ(GameLock()->NetPlayerTable[3].playerId, 13u);
    Game(13, {kMsgMyPosition, 64, 0, 32, 0x11, kStateAlive, 100});
    EXPECT_EQ(GameLock()->PlayerTable[3].state, host ? kStateFree : kStateAlive);
  }
}

// A member whose own table shows at most one player in play (here: bob told it, and only it,
// that he crashed) does not end the battle: it tells the host, which decides from its own
// table, and the host's group data ends the battle on every program at once.
TEST_F(TrustTest, AMembersBattleEndsOnTheHostsWord) {
  GameLock()->hostId = kAlice;
  Game(kBob, kBobCrashed);
  GameLock()->PlayerTable[0].state = kStateAlive - 1;  // the local player is hit for good
  GameEndCheck(*GameLock());
  ASSERT_EQ(fake_.sent.size(), 1u);
  EXPECT_EQ(fake_.sent[0].data, Bytes{kMsgBattleEnd});
  EXPECT_EQ(fake_.sent[0].to, kAlice);
  EXPECT_EQ(GameLock()->SceneCode, kSceneBattle);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseBattle) << "the phase is the host's";
  EXPECT_TRUE(fake_.groupDataWrites.empty());

  // The host's group data that a battle runs changes nothing; that it is over ends it here.
  System(GroupNotice(kPhaseBattle));
  EXPECT_EQ(GameLock()->SceneCode, kSceneBattle);
  System(GroupNotice(kPhaseNoBattle));
  EXPECT_EQ(GameLock()->SceneCode, kSceneResults);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseNoBattle);
  // Outside a battle the same notice moves nobody.
  for (uint32_t scene : {kSceneEntry, kSceneWaitGameStart, kSceneNetWait}) {
    GameLock()->SceneCode = scene;
    System(GroupNotice(kPhaseNoBattle));
    EXPECT_EQ(GameLock()->SceneCode, scene);
  }
}

// A program that becomes host during a battle decides at once: the last host may have gone
// before it ended the battle the members had told it about.
TEST_F(TrustTest, ANewHostEndsTheBattleItsHostLeft) {
  const SysHost becameHost{DPSYS_HOST};
  for (bool onePlayerLeft : {true, false}) {
    SCOPED_TRACE(onePlayerLeft ? "one in play" : "two in play");
    TearDown();
    SetUp();
    GameLock()->PlayerTable[1].state = kStateFree;  // alice, the host, has gone
    if (onePlayerLeft) GameLock()->PlayerTable[2].state = kStateAlive - 1;
    System(becameHost);
    EXPECT_EQ(testing::GameSession().sessionContext.isHost, 1u);
    EXPECT_EQ(GameLock()->SceneCode, onePlayerLeft ? kSceneResults : kSceneBattle);
    EXPECT_EQ(fake_.groupDataWrites.size(), onePlayerLeft ? 1u : 0u);
  }
}

// The host left between its start and its GameStart, or went back to its waiting room: the
// members wait in scene 6 for a GameStart that will never come. Each goes back to the waiting
// room, which starts afresh under the host of now; nobody is sent into a battle nobody started.
// In any other scene the same news moves nobody.
TEST_F(TrustTest, WaitingForAStartThatWillNotComeGoesBackToTheWaitingRoom) {
  const SysHost becameHost{DPSYS_HOST};
  const SysDestroyPlayerOrGroup hostLeft{DPSYS_DESTROYPLAYERORGROUP, DPPLAYERTYPE_PLAYER, kAlice};
  const SysDestroyPlayerOrGroup bobLeft{DPSYS_DESTROYPLAYERORGROUP, DPPLAYERTYPE_PLAYER, kBob};
  enum News { kHostLeftWeAreHost, kHostLeft, kNewHostSaysSoFirst, kHostBackInItsRoom, kBobLeft };
  const struct {
    const char* what;
    News news;
    uint32_t scene;
    uint32_t sceneAfter;
  } cases[] = {
      {"the host left, this program is host now", kHostLeftWeAreHost, kSceneWaitGameStart,
       kSceneEntry},
      {"the host left, another is host now", kHostLeft, kSceneWaitGameStart, kSceneEntry},
      {"the new host's IAmHost before the host's departure", kNewHostSaysSoFirst,
       kSceneWaitGameStart, kSceneEntry},
      {"the host went back to its waiting room", kHostBackInItsRoom, kSceneWaitGameStart,
       kSceneEntry},
      {"a member left", kBobLeft, kSceneWaitGameStart, kSceneWaitGameStart},
      {"the host left, in the waiting room", kHostLeftWeAreHost, kSceneEntry, kSceneEntry},
      {"the host left, in the results", kHostLeftWeAreHost, kSceneResults, kSceneResults},
      {"IAmHost in the results", kHostBackInItsRoom, kSceneResults, kSceneResults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    GameLock()->SceneCode = c.scene;
    GameLock()->entryPhase = 0;
    switch (c.news) {
      case kHostLeftWeAreHost:
        System(hostLeft);
        System(becameHost);
        break;
      case kHostLeft:
        System(hostLeft);
        break;
      case kNewHostSaysSoFirst:
        Game(kBob, {kMsgIAmHost});
        System(hostLeft);
        break;
      case kHostBackInItsRoom:
        Game(kAlice, {kMsgIAmHost});
        break;
      case kBobLeft:
        System(bobLeft);
        break;
    }
    EXPECT_EQ(GameLock()->SceneCode, c.sceneAfter);
    EXPECT_EQ(GameLock()->entryPhase, 0) << "the waiting room starts afresh";
    for (const auto& sent : fake_.sent) {
      EXPECT_NE(sent.data.at(0), kMsgPlayerInitData) << "nobody is started";
    }
  }
}

// A player that leaves while its shot flies: nobody can tell the others that the shot hit
// (its id is gone), so left in flight it could hit one player on one program and another on a
// third. It ends at once on every program, against the map as its flight would have: the tree
// in its way breaks; nobody standing in its way is hit.
TEST_F(TrustTest, ADepartedPlayersShotEndsAtOnceAgainstTheMap) {
  const struct {
    const char* what;
    BombRecord shot;
    bool treeBroken;
    int32_t stateAfter;
  } cases[] = {
      {"flying at a tree past the local player", {kStateAlive, 100, 300, 0, 0, 1, 1, 0}, true,
       kStateAlive - 1},
      {"flying out of the world", {kStateAlive, 100, 300, 0, 0, 1, 3, 0}, false, kStateFree},
      {"already exploding", {5, 100, 300, 0, 0, 1, 1, 3}, false, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_TRUE(GameLock()->battle.AllocateMapGrid());
    std::memset(GameLock()->battle.MapGrid, 0, kMapCells * sizeof(uint32_t));
    GameLock()->battle.MapGrid[9 * kMapColumns + 20] = kTileTree;  // row 9, right of the player
    PlayerRecord& local = GameLock()->PlayerTable[0];
    local.state = kStateAlive;
    local.x = 300;  // in the shot's way along row 9
    local.y = 290;
    local.life = local.shownLife = kStartLife;
    GameLock()->BombTable[2] = c.shot;
    System(SysDestroyPlayerOrGroup{DPSYS_DESTROYPLAYERORGROUP, DPPLAYERTYPE_PLAYER, kBob});
    EXPECT_EQ(GameLock()->BombTable[2].state, c.stateAfter);
    EXPECT_EQ(GameLock()->battle.MapGrid[9 * kMapColumns + 20],
              static_cast<uint32_t>(c.treeBroken ? kTileBurntTree : kTileTree));
    for (int step = 0; step < 100; ++step) {
      MoveShots(*GameLock());
      ShotsAgainstMap(*GameLock());
      TestHits(*GameLock());
    }
    EXPECT_EQ(GameLock()->PlayerTable[0].life, kStartLife) << "nobody is hit by it";
    GameLock()->battle.FreeMapGrid();
  }
}

}  // namespace
}  // namespace sorumedo::testing

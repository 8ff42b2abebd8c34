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

// The host left between its start and its GameStart: the members wait in scene 6 for a
// GameStart that will never come. The one that becomes host gives the start again itself, and
// the others, answering its PlayerInitData, get its GameStart.
TEST_F(TrustTest, ANewHostWaitingForTheStartGivesItItself) {
  const SysHost becameHost{DPSYS_HOST};
  for (uint32_t scene : {kSceneWaitGameStart, kSceneEntry, kSceneResults}) {
    SCOPED_TRACE(scene);
    TearDown();
    SetUp();
    System(SysDestroyPlayerOrGroup{DPSYS_DESTROYPLAYERORGROUP, DPPLAYERTYPE_PLAYER, kAlice});
    GameLock()->SceneCode = scene;
    fake_.sent.clear();
    System(becameHost);
    const bool waiting = scene == kSceneWaitGameStart;
    EXPECT_EQ(GameLock()->SceneCode, waiting ? kSceneNetWait : scene);
    std::vector<DPID> initialised;
    for (const auto& sent : fake_.sent) {
      if (!sent.data.empty() && sent.data[0] == kMsgPlayerInitData) initialised.push_back(sent.to);
    }
    const std::vector<DPID> expected = waiting ? std::vector<DPID>{kLocal, kBob} : std::vector<DPID>{};
    EXPECT_EQ(initialised, expected);
  }
}

}  // namespace
}  // namespace sorumedo::testing

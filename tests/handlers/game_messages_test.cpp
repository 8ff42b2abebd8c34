// Game messages: what each type does to the shared state, the replies it sends, the hits and
// clashes of shots, and the messages that must change nothing.
#include <atomic>
#include <chrono>
#include <thread>

#include "base/maps.h"
#include "handler_fixture.h"
#include "support/parked_thread.h"

namespace sorumedo::testing {
namespace {

using HandlerGameTest = HandlerTest;

// A full-size message of each type that the game accepts.
const Bytes kAccepted[] = {
    {1, 10, 0, 20, 0x21, 10, 100},   // PlayerInitData
    {2},                             // IAmHost
    {3, 0},                          // StartEntry
    {4},                             // GameStart
    {5},                             // StartSync
    {6},                             // CheckPlay
    {7},                             // CheckMap
    {8, 6},                          // SelectCharacter
    {9, 6},                          // PlayEntered
    {10, 6},                         // PlayNotEntered
    {11, 6},                         // SelectMap
    {13},                            // Exit
    {14, 1, 2, 3, 0, 4, 0},          // MyBomb
    {15, 1, 0, 0, 0},                // BombClash
    {16, 1, 0, 0, 0},                // CleanHit
    {17, 1, 0, 0, 0},                // Crashed
    {20},                            // BattleEnd
    {21, 10, 0, 20, 0x21, 10, 100},  // MyPosition
};

void ShotsFlying() {
  for (int slot = 0; slot < 3; ++slot) {
    GameLock()->BombTable[slot].state = kStateAlive;
    GameLock()->BombTable[slot].frameTimer = 0;
  }
}

TEST_F(HandlerGameTest, MessagesShorterThanTheirTypeAreIgnored) {
  testing::GameSession().sessionContext.isHost = 1;
  ShotsFlying();
  for (const Bytes& full : kAccepted) {
    SCOPED_TRACE(::testing::Message() << "type " << int(full[0]));
    ASSERT_EQ(full.size(), MessageSize(full[0]));
    for (size_t size = 1; size < full.size(); ++size) {
      const GameSnapshot before = GameSnapshot::Take();
      Game(kBob, Bytes(full.begin(), full.begin() + size));
      EXPECT_TRUE(GameSnapshot::Take() == before) << "size " << size;
    }
  }
  EXPECT_TRUE(fake_.sent.empty());
  EXPECT_TRUE(sounds_.empty());
}

TEST_F(HandlerGameTest, TypesThatAreNeverSentAreIgnored) {
  const GameSnapshot before = GameSnapshot::Take();
  for (int type : {0, 12, 18, 19, 22, 100, 255}) {
    Game(kBob, Bytes{static_cast<uint8_t>(type), 1, 0, 0, 0, 0, 0, 0});
  }
  Game(kBob, Bytes{});
  HandleGameMessage(testing::GameSession(), nullptr, 7, kBob, kLocal);
  EXPECT_TRUE(GameSnapshot::Take() == before);
  EXPECT_TRUE(fake_.sent.empty());
}

// A player without a slot changes nothing; only PlayerInitData and the two questions are
// taken from anyone.
TEST_F(HandlerGameTest, UnknownSenderChangesNothing) {
  testing::GameSession().sessionContext.isHost = 1;
  ShotsFlying();
  for (const Bytes& message : kAccepted) {
    const uint8_t type = message[0];
    if (type == kMsgPlayerInitData || type == kMsgCheckPlay || type == kMsgCheckMap) continue;
    SCOPED_TRACE(::testing::Message() << "type " << int(type));
    for (DPID sender : {kStranger, DPID{0}}) {
      const GameSnapshot before = GameSnapshot::Take();
      Game(sender, message);
      EXPECT_TRUE(GameSnapshot::Take() == before);
    }
  }
  EXPECT_TRUE(fake_.sent.empty());
  EXPECT_TRUE(sounds_.empty());
}

TEST_F(HandlerGameTest, PlayerInitDataPlacesTheLocalPlayerAndAnswers) {
  // A second one during a battle puts the local player back at full life.
  GameLock()->PlayerTable[0].state = 5;
  GameLock()->PlayerTable[0].life = 20;
  GameLock()->PlayerTable[0].shownLife = 24;
  GameLock()->PlayerTable[0].screenX = 77;
  const Bytes init = {1, 224, 35, 128, 0x23, 10, 100};
  Game(kAlice, init);

  const PlayerRecord& me = GameLock()->PlayerTable[0];
  EXPECT_EQ(me.x, 992);
  EXPECT_EQ(me.y, 640);
  EXPECT_EQ(me.character, 3);
  EXPECT_EQ(me.facing, 2);
  EXPECT_EQ(me.state, kStateAlive);
  EXPECT_EQ(me.life, 100);
  EXPECT_EQ(me.shownLife, 100);
  EXPECT_EQ(me.screenX, 77);

  ASSERT_EQ(fake_.sent.size(), 2u);
  EXPECT_EQ(fake_.sent[0].data, Bytes{kMsgStartSync});
  EXPECT_EQ(fake_.sent[0].to, kAlice);
  EXPECT_EQ(fake_.sent[0].flags, DPSEND_GUARANTEED);
  EXPECT_EQ(fake_.sent[1].data, (Bytes{21, 224, 35, 128, 0x23, 10, 100}));
  EXPECT_EQ(fake_.sent[1].to, DPID_ALLPLAYERS);
  EXPECT_EQ(fake_.sent[1].flags, DPSEND_GUARANTEED);
  EXPECT_EQ(fake_.sent[1].from, kLocal);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(HandlerGameTest, PlayerInitDataSenders) {
  struct Case {
    const char* label;
    DPID host;
    DPID from;
    bool isHost;
    bool accepted;
  };
  const Case cases[] = {
      {"from the host", kAlice, kAlice, false, true},
      {"from itself on the host", kAlice, kLocal, true, true},
      {"host not known yet", 0, kBob, false, true},
      {"known host has gone", 55, kBob, false, true},
      {"from an unseated player while the host is unknown", 0, kStranger, false, true},
      {"from another seated player than the host", kAlice, kBob, false, false},
      {"from a stranger while the host is seated", kAlice, kStranger, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GameLock()->hostId = c.host;
    testing::GameSession().sessionContext.isHost = c.isHost ? 1 : 0;
    GameLock()->PlayerTable[0].x = 0;
    fake_.sent.clear();
    Game(c.from, {1, 200, 0, 100, 0, 10, 100});
    EXPECT_EQ(GameLock()->PlayerTable[0].x, c.accepted ? 200 : 0);
    EXPECT_EQ(fake_.sent.size(), c.accepted ? 2u : 0u);
  }
}

TEST_F(HandlerGameTest, FailedRepliesAreReportedAndTheStateChangeStays) {
  fake_.sendResult = DPERR_CONNECTIONLOST;
  fake_.setGroupDataResult = DPERR_INVALIDGROUP;
  testing::GameSession().sessionContext.isHost = 1;
  GameLock()->SceneCode =
      kSceneEntry;  // the host has left the battle: a member's BattleEnd ends it
  const auto lost = static_cast<uint32_t>(DPERR_CONNECTIONLOST);
  const auto group = static_cast<uint32_t>(DPERR_INVALIDGROUP);
  struct Case {
    Bytes message;
    std::vector<Report> reports;
  };
  const Case cases[] = {
      {{1, 5, 0, 6, 0, 10, 100},
       {{"Failed Send StartSync", lost}, {"Failed Send MyPosition", lost}}},
      {{6}, {{"Failed Send CheckPlay", lost}}},
      {{7}, {{"Failed Send CheckMap", lost}}},
      {{11, 8}, {{"Failed SetGroupData SelectMap", group}}},
      {{20}, {{"Failed SetGroupData BattleEnd", group}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.message[0]));
    reports_.clear();
    Game(kAlice, c.message);
    EXPECT_EQ(reports_, c.reports);
  }
  EXPECT_EQ(GameLock()->PlayerTable[0].x, 5);
  EXPECT_EQ(GameLock()->mapNo, 8);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseNoBattle);

  // Without a session object the same texts are reported with 0, and nothing crashes.
  testing::GameSession().directPlay = nullptr;
  reports_.clear();
  Game(kAlice, {7});
  Game(kAlice, {11, 9});
  EXPECT_EQ(reports_, (std::vector<Report>{{"Failed Send CheckMap", 0},
                                           {"Failed SetGroupData SelectMap", 0}}));
  EXPECT_EQ(GameLock()->mapNo, 9);
}

TEST_F(HandlerGameTest, QuestionsAreAnsweredToAnyAsker) {
  struct Case {
    const char* label;
    Bytes question;
    uint32_t entered;
    uint32_t character;
    int32_t map;
    Bytes answer;
  };
  const Case cases[] = {
      {"entered", {kMsgCheckPlay}, 1, 7, 0, {kMsgPlayEntered, 7}},
      {"not entered", {kMsgCheckPlay}, 0, 7, 0, {kMsgPlayNotEntered, 7}},
      {"entered is 1 exactly", {kMsgCheckPlay}, 2, 7, 0, {kMsgPlayNotEntered, 7}},
      {"character low byte", {kMsgCheckPlay}, 1, 0x10e, 0, {kMsgPlayEntered, 0x0e}},
      {"map", {kMsgCheckMap}, 0, 0, 14, {kMsgSelectMap, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (DPID asker : {kBob, kStranger}) {
      GameLock()->NetPlayerTable[0].entered = c.entered;
      GameLock()->NetPlayerTable[0].character = c.character;
      GameLock()->mapNo = c.map;
      fake_.sent.clear();
      const GameSnapshot before = GameSnapshot::Take();
      Game(asker, c.question);
      ASSERT_EQ(fake_.sent.size(), 1u);
      EXPECT_EQ(fake_.sent[0].data, c.answer);
      EXPECT_EQ(fake_.sent[0].to, asker);
      EXPECT_EQ(fake_.sent[0].flags, DPSEND_GUARANTEED);
      EXPECT_TRUE(GameSnapshot::Take() == before);
    }
  }
}

TEST_F(HandlerGameTest, MatchFlowMessages) {
  struct Case {
    const char* label;
    DPID from;
    Bytes message;
    void (*prepare)();
    void (*check)();
  };
  const Case cases[] = {
      {"IAmHost names the sender", kBob, {2}, [] {}, [] { EXPECT_EQ(GameLock()->hostId, kBob); }},
      {"StartEntry stores the start mark",
       kAlice,
       {3, 0},
       [] {},
       [] { EXPECT_EQ(GameLock()->receivedStartMark, 0); }},
      {"StartEntry stores any mark",
       kAlice,
       {3, 200},
       [] {},
       [] { EXPECT_EQ(GameLock()->receivedStartMark, 200); }},
      {"GameStart in the results",
       kAlice,
       {4},
       [] { GameLock()->SceneCode = kSceneResults; },
       [] { EXPECT_EQ(GameLock()->SceneCode, kSceneDisplayMake); }},
      {"GameStart in the entry scene",
       kAlice,
       {4},
       [] { GameLock()->SceneCode = kSceneEntry; },
       [] { EXPECT_EQ(GameLock()->SceneCode, kSceneDisplayMake); }},
      {"GameStart while waiting",
       kAlice,
       {4},
       [] { GameLock()->SceneCode = kSceneWaitGameStart; },
       [] { EXPECT_EQ(GameLock()->SceneCode, kSceneDisplayMake); }},
      {"StartSync marks the sender",
       kBob,
       {5},
       [] {},
       [] {
         EXPECT_EQ(GameLock()->NetPlayerTable[2].startSynced, 1u);
         EXPECT_EQ(GameLock()->NetPlayerTable[1].startSynced, 0u);
       }},
      {"StartSync never marks the local slot",
       kLocal,
       {5},
       [] {},
       [] { EXPECT_EQ(GameLock()->NetPlayerTable[0].startSynced, 0u); }},
      {"SelectCharacter",
       kBob,
       {8, 13},
       [] {},
       [] {
         EXPECT_EQ(GameLock()->NetPlayerTable[2].character, 13u);
         EXPECT_EQ(GameLock()->NetPlayerTable[2].entered, 0u);
       }},
      {"PlayEntered",
       kBob,
       {9, 13},
       [] {},
       [] {
         EXPECT_EQ(GameLock()->NetPlayerTable[2].character, 13u);
         EXPECT_EQ(GameLock()->NetPlayerTable[2].entered, 1u);
       }},
      {"PlayEntered may name the local slot",
       kLocal,
       {9, 4},
       [] {},
       [] {
         EXPECT_EQ(GameLock()->NetPlayerTable[0].character, 4u);
         EXPECT_EQ(GameLock()->NetPlayerTable[0].entered, 1u);
       }},
      {"PlayNotEntered keeps entered",
       kBob,
       {10, 2},
       [] { GameLock()->NetPlayerTable[2].entered = 1; },
       [] {
         EXPECT_EQ(GameLock()->NetPlayerTable[2].character, 2u);
         EXPECT_EQ(GameLock()->NetPlayerTable[2].entered, 1u);
       }},
      {"BattleEnd at a non-host changes nothing: the phase is the host's",
       kBob,
       {20},
       [] {},
       [] {
         EXPECT_EQ(GameLock()->GroupData.phase, kPhaseBattle);
         EXPECT_EQ(GameLock()->SceneCode, kSceneBattle);
       }},
      {"MyPosition moves the sender's slot",
       kBob,
       {21, 224, 35, 128, 0x23, 10, 77},
       [] {},
       [] {
         EXPECT_EQ(GameLock()->PlayerTable[2].x, 992);
         EXPECT_EQ(GameLock()->PlayerTable[2].y, 640);
         EXPECT_EQ(GameLock()->PlayerTable[2].character, 3);
         EXPECT_EQ(GameLock()->PlayerTable[2].facing, 2);
         EXPECT_EQ(GameLock()->PlayerTable[2].life, 77);
         EXPECT_EQ(GameLock()->PlayerTable[2].shownLife, 77);
         EXPECT_EQ(GameLock()->PlayerTable[0].x, 0);
       }},
      {"MyPosition never moves the local slot",
       kLocal,
       {21, 224, 35, 128, 0x23, 10, 77},
       [] {},
       [] { EXPECT_EQ(GameLock()->PlayerTable[0].x, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    c.prepare();
    Game(c.from, c.message);
    c.check();
    EXPECT_TRUE(fake_.sent.empty());
    EXPECT_TRUE(reports_.empty());
  }
}

TEST_F(HandlerGameTest, SelectMapIsStoredAndWrittenToTheGroupByEveryReceiver) {
  for (uint32_t host : {0u, 1u}) {
    testing::GameSession().sessionContext.isHost = host;
    fake_.groupDataWrites.clear();
    Game(kBob, {11, 12});
    EXPECT_EQ(GameLock()->mapNo, 12);
    EXPECT_EQ(GameLock()->GroupData.mapNo, 12);
    ASSERT_EQ(fake_.groupDataWrites.size(), 1u);
    EXPECT_EQ(fake_.groupDataWrites[0].id, kGroup);
    EXPECT_EQ(fake_.groupDataWrites[0].data, (Bytes{12, kPhaseBattle}));
    EXPECT_EQ(fake_.groupDataWrites[0].flags, DPSET_GUARANTEED);
  }
  // A map this game does not have is dropped.
  fake_.groupDataWrites.clear();
  Game(kBob, {11, 15});
  EXPECT_EQ(GameLock()->mapNo, 12);
  EXPECT_TRUE(fake_.groupDataWrites.empty());
}

// A member's BattleEnd is its word only. The host in the battle ends it when its own table
// says so; a host that has left the battle can only take the word, and ends the battle the
// group data still says runs.
TEST_F(HandlerGameTest, BattleEndAtTheHostEndsOnlyWhatTheHostSees) {
  const struct {
    const char* what;
    uint32_t scene;
    uint8_t phase;
    bool othersInPlay;  // alice and bob still in play on the host's table
    uint32_t sceneAfter;
    bool ends;  // the group data goes to phase 70 for everybody
  } cases[] = {
      {"in the battle, two others in play", kSceneBattle, kPhaseBattle, true, kSceneBattle, false},
      {"in the battle, nobody else in play", kSceneBattle, kPhaseBattle, false, kSceneResults,
       true},
      {"during the start display, two in play", kSceneDisplayMake, kPhaseBattle, true,
       kSceneDisplayMake, false},
      {"left the battle while it runs", kSceneEntry, kPhaseBattle, true, kSceneEntry, true},
      {"left the battle after it ended", kSceneEntry, kPhaseNoBattle, true, kSceneEntry, false},
      {"in the results", kSceneResults, kPhaseNoBattle, false, kSceneResults, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    testing::GameSession().sessionContext.isHost = 1;
    GameLock()->SceneCode = c.scene;
    GameLock()->GroupData.phase = c.phase;
    if (!c.othersInPlay)
      GameLock()->PlayerTable[1].state = GameLock()->PlayerTable[2].state = kStateFree;
    Game(kBob, {20});
    EXPECT_EQ(GameLock()->SceneCode, c.sceneAfter);
    EXPECT_EQ(GameLock()->GroupData.phase, c.ends ? kPhaseNoBattle : c.phase);
    if (c.ends) {
      ASSERT_EQ(fake_.groupDataWrites.size(), 1u);
      EXPECT_EQ(fake_.groupDataWrites[0].data, (Bytes{3, kPhaseNoBattle}));
      EXPECT_EQ(fake_.groupDataWrites[0].flags, DPSET_GUARANTEED);
    } else {
      EXPECT_TRUE(fake_.groupDataWrites.empty());
    }
    EXPECT_TRUE(fake_.sent.empty());
  }
}

TEST_F(HandlerGameTest, MyBombReplacesTheSendersShot) {
  GameLock()->BombTable[2].state = 5;  // still exploding
  GameLock()->BombTable[2].frameTimer = 3;
  Game(kBob, {14, 3, 9, 236, 255, 44, 1});
  const BombRecord& shot = GameLock()->BombTable[2];
  EXPECT_EQ(shot.state, kStateAlive);
  EXPECT_EQ(shot.direction, 3);
  EXPECT_EQ(shot.character, 9);
  EXPECT_EQ(shot.x, -20);
  EXPECT_EQ(shot.y, 300);
  EXPECT_EQ(GameLock()->BombTable[0].state, 0);
  EXPECT_EQ(GameLock()->BombTable[1].state, 0);
}

// A shot that arrives while the sender's last one still flies here (it came late: shots are
// guaranteed and wait for a lost one to be sent again) first finishes the last one's flight,
// which had ended on the sender's program before it fired again: every program breaks the
// same trees.
TEST_F(HandlerGameTest, MyBombFinishesTheSendersLastShotFirst) {
  ASSERT_TRUE(GameLock()->battle.AllocateMapGrid());
  std::memset(GameLock()->battle.MapGrid, 0, kMapCells * sizeof(uint32_t));
  GameLock()->battle.MapGrid[9 * kMapColumns + 8] = kTileTree;   // in the last shot's way, row 9
  GameLock()->battle.MapGrid[9 * kMapColumns + 12] = kTileTree;  // behind it
  GameLock()->BombTable[2] =
      BombRecord{kStateAlive, 100, 300, 0, 0, 2, 1, 0};  // flying right along row 9
  Game(kBob, {14, 3, 9, 236, 255, 44, 1});
  EXPECT_EQ(GameLock()->battle.MapGrid[9 * kMapColumns + 8], static_cast<uint32_t>(kTileBurntTree));
  EXPECT_EQ(GameLock()->battle.MapGrid[9 * kMapColumns + 12], static_cast<uint32_t>(kTileTree));
  const BombRecord& shot = GameLock()->BombTable[2];
  EXPECT_EQ(shot.state, kStateAlive);
  EXPECT_EQ(shot.x, -20);
  EXPECT_EQ(shot.y, 300);
  GameLock()->battle.FreeMapGrid();
}

// A character number outside the sheet's 15 rows from another program is not taken: the
// previous character stays, and a shot of no character is dropped.
TEST_F(HandlerGameTest, CharactersOutsideTheSheetAreNotTaken) {
  struct Case {
    const char* what;
    Bytes message;
    bool dropsAShot;
  };
  const Case cases[] = {
      {"SelectCharacter", {8, 15}, false},
      {"PlayEntered", {9, 200}, false},
      {"PlayNotEntered", {10, 15}, false},
      {"MyPosition", {21, 100, 0, 100, 0x2F, 10, 90}, false},
      {"MyBomb", {14, 1, 15, 0, 1, 0, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    GameLock()->NetPlayerTable[2].character = 4;
    GameLock()->PlayerTable[2].character = 4;
    Game(kBob, c.message);
    EXPECT_EQ(GameLock()->NetPlayerTable[2].character, 4u);
    EXPECT_EQ(GameLock()->PlayerTable[2].character, 4);
    if (c.dropsAShot) {
      EXPECT_EQ(GameLock()->BombTable[2].state, 0);
    }
  }
  // The rest of a position still arrives.
  TearDown();
  SetUp();
  GameLock()->PlayerTable[2].character = 4;
  Game(kBob, {21, 100, 0, 100, 0x2F, 10, 90});
  EXPECT_EQ(GameLock()->PlayerTable[2].character, 4);
  EXPECT_EQ(GameLock()->PlayerTable[2].facing, 2);
  EXPECT_EQ(GameLock()->PlayerTable[2].life, 90);
  // Player data naming no character keeps the character but takes the entry.
  TearDown();
  SetUp();
  GameLock()->NetPlayerTable[2].character = 4;
  SysSetPlayerOrGroupData data{};
  data.type = DPSYS_SETPLAYERORGROUPDATA;
  data.playerType = DPPLAYERTYPE_PLAYER;
  data.id = kBob;
  data.dataSize = 2;
  data.data[0] = 99;
  data.data[1] = 1;
  System(data);
  EXPECT_EQ(GameLock()->NetPlayerTable[2].character, 4u);
  EXPECT_EQ(GameLock()->NetPlayerTable[2].entered, 1u);
}

TEST_F(HandlerGameTest, ExitTakesThePlayerOutAndChecksTheGameEnd) {
  struct Case {
    uint32_t scene;
    bool sound;
  };
  for (const Case& c : {Case{kSceneBattle, true}, Case{kSceneResults, false}}) {
    SCOPED_TRACE(c.scene);
    TearDown();
    SetUp();
    GameLock()->SceneCode = c.scene;
    GameLock()->PlayerTable[2].frameTimer = 0;
    Game(kBob, {13});
    EXPECT_EQ(GameLock()->PlayerTable[2].state, kStateAlive - 1);
    EXPECT_EQ(GameLock()->PlayerTable[2].frameTimer, kFrameSteps);
    EXPECT_EQ(GameLock()->PlayerTable[2].life, 0);
    EXPECT_EQ(GameLock()->PlayerTable[2].shownLife, 0);
    EXPECT_EQ(Chat(), "bob : EXIT");
    EXPECT_EQ(GameLock()->chatLineTimer, kChatLineSteps);
    EXPECT_EQ(sounds_, c.sound ? std::vector<uint32_t>{kBombSoundId} : std::vector<uint32_t>{});
    EXPECT_EQ(GameLock()->SceneCode, c.scene) << "two players are still in play";
  }
  // The last opponent leaving ends the battle: the non-host tells the host.
  GameLock()->SceneCode = kSceneBattle;
  Game(kAlice, {13});
  ASSERT_EQ(fake_.sent.size(), 1u);
  EXPECT_EQ(fake_.sent[0].data, Bytes{kMsgBattleEnd});
  EXPECT_EQ(fake_.sent[0].to, kAlice);
  EXPECT_EQ(GameLock()->SceneCode, kSceneBattle) << "until the host's group data ends it";
}

// Shots of the sender and of the named player explode where they are flying; which sounds,
// chat lines and take-outs follow depends on the message.
TEST_F(HandlerGameTest, ClashesAndHits) {
  struct Case {
    const char* label;
    DPID from;
    Bytes message;
    int32_t notFlying;  // a slot whose shot is already exploding, or -1
    bool exploded[3];   // slots 0..2 after the message
    std::vector<uint32_t> sounds;
    std::string chat;
    int32_t outSlot;  // the slot taken out of play, or -1
  };
  const Case cases[] = {
      {"BombClash with the local shot",
       kAlice,
       {15, 1, 0, 0, 0},
       -1,
       {true, true, false},
       {kShotSoundId, kShotSoundId},
       "",
       -1},
      {"BombClash with a shot already exploding",
       kAlice,
       {15, 1, 0, 0, 0},
       1,
       {true, false, false},
       {kShotSoundId},
       "",
       -1},
      {"BombClash naming nobody",
       kAlice,
       {15, 0, 0, 0, 0},
       -1,
       {false, true, false},
       {kShotSoundId},
       "",
       -1},
      {"CleanHit naming the local shooter",
       kBob,
       {16, 1, 0, 0, 0},
       -1,
       {true, false, false},
       {kShotSoundId},
       "bob : Clean HIT!",
       -1},
      {"CleanHit whose shot already exploded",
       kBob,
       {16, 11, 0, 0, 0},
       1,
       {false, false, false},
       {},
       "bob : Clean HIT!",
       -1},
      {"Crashed naming the local shooter",
       kBob,
       {17, 1, 0, 0, 0},
       -1,
       {true, false, false},
       {kBombSoundId},
       "bob : CRASHED!",
       2},
      {"Crashed naming a remote shooter",
       kBob,
       {17, 11, 0, 0, 0},
       -1,
       {false, true, false},
       {kBombSoundId},
       "bob : CRASHED!",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    ShotsFlying();
    GameLock()->BombTable[5].state =
        kStateAlive;  // an empty slot's leftover shot: id 0 must not match it
    if (c.notFlying >= 0) GameLock()->BombTable[c.notFlying].state = 6;
    Game(c.from, c.message);
    for (int slot = 0; slot < 3; ++slot) {
      SCOPED_TRACE(::testing::Message() << "slot " << slot);
      if (c.exploded[slot]) {
        EXPECT_EQ(GameLock()->BombTable[slot].state, kStateAlive - 1);
        EXPECT_EQ(GameLock()->BombTable[slot].frameTimer, kFrameSteps);
      } else {
        EXPECT_EQ(GameLock()->BombTable[slot].state, slot == c.notFlying ? 6 : kStateAlive);
      }
      const bool out = slot == c.outSlot;
      EXPECT_EQ(GameLock()->PlayerTable[slot].state, out ? kStateAlive - 1 : kStateAlive);
      EXPECT_EQ(GameLock()->PlayerTable[slot].life, out ? 0 : kStartLife);
      EXPECT_EQ(GameLock()->PlayerTable[slot].shownLife, out ? 0 : kStartLife);
      if (out) {
        EXPECT_EQ(GameLock()->PlayerTable[slot].frameTimer, kFrameSteps);
      }
    }
    EXPECT_EQ(GameLock()->BombTable[5].state, kStateAlive);
    EXPECT_EQ(sounds_, c.sounds);
    EXPECT_EQ(Chat(), c.chat);
    EXPECT_EQ(GameLock()->SceneCode, kSceneBattle)
        << "the local player and alice are still in play";
  }
}

TEST_F(HandlerGameTest, CrashOfTheLastOpponentEndsTheBattleAtTheHost) {
  testing::GameSession().sessionContext.isHost = 1;
  GameLock()->PlayerTable[1].state = kStateFree;
  Game(kBob, {17, 1, 0, 0, 0});
  EXPECT_EQ(GameLock()->SceneCode, kSceneResults);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseNoBattle);
  ASSERT_EQ(fake_.groupDataWrites.size(), 1u);
  EXPECT_EQ(fake_.groupDataWrites[0].data, (Bytes{3, kPhaseNoBattle}));
}

// Values outside the game's range are not taken: a shot along none of the four axes (it would
// never move and stay in flight) or outside the world is dropped, and a position keeps each
// value it had that arrived out of range (a facing of 4 or more was drawn from outside the
// sheet, 120 error lines a second). Each sender is reported once, however often it sends them.
TEST_F(HandlerGameTest, ValuesOutsideTheGamesRangeAreDroppedAndReportedOncePerSender) {
  const struct {
    const char* what;
    Bytes message;
    const char* report;
  } cases[] = {
      {"a shot along no axis", {kMsgMyBomb, 4, 1, 100, 0, 100, 0}, "shot direction"},
      {"a shot along no axis, far", {kMsgMyBomb, 200, 1, 100, 0, 100, 0}, "shot direction"},
      {"a shot outside the world", {kMsgMyBomb, 1, 1, 0x10, 0x27, 100, 0}, "shot position"},
      {"a shot outside the world, above", {kMsgMyBomb, 0, 1, 100, 0, 0x00, 0xf0}, "shot position"},
      {"a facing of no side", {kMsgMyPosition, 100, 0, 100, 0x41, kStateAlive, 90}, "facing"},
      {"a body beyond the world's edge", {kMsgMyPosition, 0xfe, 0x33, 100, 0x11, kStateAlive, 90},
       "position x"},
      {"a state past in play", {kMsgMyPosition, 100, 0, 100, 0x11, 11, 90}, "state"},
      {"more life than a start", {kMsgMyPosition, 100, 0, 100, 0x11, kStateAlive, 101}, "life"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    PlayerRecord& bob = GameLock()->PlayerTable[2];
    bob = PlayerRecord{};
    bob.x = 480;
    bob.y = 512;
    bob.facing = 2;
    bob.character = 4;
    bob.state = kStateAlive;
    bob.life = bob.shownLife = 64;
    const PlayerRecord before = bob;
    for (int i = 0; i < 120; ++i) Game(kBob, c.message);
    const BombRecord& shot = GameLock()->BombTable[2];
    const PlayerRecord& after = GameLock()->PlayerTable[2];
    if (c.message[0] == kMsgMyBomb) {
      EXPECT_EQ(shot.state, kStateFree) << "no shot is in flight";
      EXPECT_EQ(std::memcmp(&after, &before, sizeof(after)), 0);
    } else {
      // What was in range arrived; what was not kept its value.
      const std::string field = c.report;
      EXPECT_EQ(after.facing, field == "facing" ? before.facing : 1);
      EXPECT_EQ(after.x, field == "position x" ? before.x : 100);
      EXPECT_EQ(after.y, 100 + 16 * (c.message[2] & 0xf0));
      EXPECT_EQ(after.state, field == "state" ? before.state : kStateAlive);
      EXPECT_EQ(after.life, field == "life" ? before.life : 90);
      EXPECT_EQ(after.shownLife, after.life);
      EXPECT_EQ(after.character, 1);
    }
    ASSERT_EQ(reports_.size(), 1u) << "one line for the sender, not one per message";
    EXPECT_NE(reports_[0].first.find(c.report), std::string::npos) << reports_[0].first;
    EXPECT_NE(reports_[0].first.find("12"), std::string::npos) << "names the sender";
    // Another sender of the same is reported once too; good values from bob are taken as ever.
    Game(kAlice, c.message);
    Game(kAlice, c.message);
    EXPECT_EQ(reports_.size(), 2u);
    Game(kBob, {kMsgMyPosition, 64, 0, 32, 0x13, kStateAlive, 80});
    EXPECT_EQ(GameLock()->PlayerTable[2].x, 64);
    EXPECT_EQ(GameLock()->PlayerTable[2].facing, 1);
    EXPECT_EQ(GameLock()->PlayerTable[2].life, 80);
  }
}

// A quit asked for (F9, F12, a signal) stands, whatever arrives before the loop acts on it: the
// host's GameStart, or the end of the battle a crash brings.
TEST_F(HandlerGameTest, AQuitStandsWhateverArrivesAfterIt) {
  const struct {
    const char* what;
    uint32_t scene;
    DPID from;
    Bytes message;
  } cases[] = {
      {"the host's GameStart after F12", kSceneQuit, kAlice, {kMsgGameStart}},
      {"the host's GameStart while the window goes", kSceneDestroying, kAlice, {kMsgGameStart}},
      {"the last opponent's crash after F12", kSceneQuit, kBob, {kMsgCrashed, 1, 0, 0, 0}},
      {"the last opponent's exit after F12", kSceneQuit, kBob, {kMsgExit}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    testing::GameSession().sessionContext.isHost = 1;
    GameLock()->hostId = kLocal;
    GameLock()->PlayerTable[0].state = kStateAlive;
    GameLock()->PlayerTable[1].state = kStateFree;
    GameLock()->PlayerTable[2].state = kStateAlive;
    GameLock()->SceneCode = c.scene;
    Game(c.from, c.message);
    EXPECT_EQ(GameLock()->SceneCode, c.scene);
  }
}

// A handler waits for the game lock: a scene call holding it sees no change under its feet.
TEST_F(HandlerGameTest, HandlersHoldTheGameLock) {
  std::atomic<bool> done{false};
  std::atomic<pid_t> receiverTid{0};
  std::thread receiver;
  {
    MatchLock scene = GameLock();
    receiver = std::thread([&] {
      receiverTid = ThisThreadId();
      Game(kAlice, {4});
      done = true;
    });
    // Once the receiver sleeps in the kernel with no time limit, only our unlock can wake it.
    while (receiverTid.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(WaitUntilParked(receiverTid.load())) << "the handler did not wait for the lock";
    EXPECT_FALSE(done);
    EXPECT_EQ(GameLock()->SceneCode, kSceneBattle);
  }
  receiver.join();
  EXPECT_EQ(GameLock()->SceneCode, kSceneDisplayMake);
}

// Whatever arrives, in whatever size and from whoever, the tables stay consistent: every seated
// id once, every seated remote player named, the map number one of the game's maps. Run under
// AddressSanitizer this also shows that no handler reads past its block.
TEST_F(HandlerGameTest, ArbitraryBlocksKeepTheTablesConsistent) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const DPID senders[] = {0, kLocal, kAlice, kBob, kStranger, 13, 14, 15};
  const std::pair<uint32_t, uint32_t> systemTypes[] = {
      {DPSYS_CREATEPLAYERORGROUP, sizeof(SysCreatePlayerOrGroup)},
      {DPSYS_DESTROYPLAYERORGROUP, sizeof(SysDestroyPlayerOrGroup)},
      {DPSYS_HOST, sizeof(SysHost)},
      {DPSYS_SETPLAYERORGROUPDATA, sizeof(SysSetPlayerOrGroupData)},
      {DPSYS_SENDCOMPLETE, sizeof(SysSendComplete)},
      {0x7777, 16},
  };
  int seatedOnce = 0;
  for (int round = 0; round < 20000; ++round) {
    const bool system = next(3) == 0;
    Bytes block;
    if (system) {
      // Mostly whole blocks of a known type with random fields, sometimes cut short.
      const auto [type, full] = systemTypes[next(std::size(systemTypes))];
      block.resize(next(4) == 0 ? next(full) : full);
      for (uint8_t& b : block) b = static_cast<uint8_t>(next(256));
      if (block.size() >= 12) {
        const DPID id = senders[next(std::size(senders))];
        const uint32_t playerType = next(2);
        std::memcpy(block.data() + 4, &playerType, 4);
        std::memcpy(block.data() + 8, &id, 4);
      }
      if (block.size() >= 4) std::memcpy(block.data(), &type, 4);
      if (type == DPSYS_SETPLAYERORGROUPDATA && block.size() >= 16 && next(2) == 0) {
        const uint32_t dataSize = next(4);
        std::memcpy(block.data() + 12, &dataSize, 4);
      }
      if (type == DPSYS_SETPLAYERORGROUPDATA && block.size() >= 12 && next(4) == 0) {
        std::memcpy(block.data() + 8, &kGroup, 4);
      }
    } else {
      block.resize(next(10));
      for (uint8_t& b : block) b = static_cast<uint8_t>(next(256));
      if (!block.empty()) block[0] = static_cast<uint8_t>(next(23));
    }
    // Exactly the block's bytes are handed over, so a read past them is caught.
    const Bytes exact(block);
    if (system) {
      HandleSystemMessage(testing::GameSession(), exact.empty() ? nullptr : exact.data(),
                          static_cast<uint32_t>(exact.size()), DPID_SYSMSG, kLocal);
    } else {
      HandleGameMessage(testing::GameSession(), exact.empty() ? nullptr : exact.data(),
                        static_cast<uint32_t>(exact.size()), senders[next(std::size(senders))],
                        kLocal);
    }
    fake_.sent.clear();
    fake_.groupDataWrites.clear();

    ASSERT_GE(GameLock()->mapNo, 0);
    ASSERT_LT(GameLock()->mapNo, 15);
    ASSERT_LT(GameLock()->GroupData.mapNo, 15);
    ASSERT_EQ(GameLock()->NetPlayerTable[0].playerId, kLocal);
    for (int slot = 1; slot < kSlotCount; ++slot) {
      const NetPlayerRecord& record = GameLock()->NetPlayerTable[slot];
      if (record.playerId == 0) {
        ASSERT_EQ(record.name, nullptr);
        continue;
      }
      ASSERT_NE(record.name, nullptr);
      for (int other = 0; other < slot; ++other) {
        ASSERT_NE(GameLock()->NetPlayerTable[other].playerId, record.playerId);
      }
      if (slot >= 3) ++seatedOnce;
    }
    ASSERT_LT(std::strlen(GameLock()->chatLine), static_cast<size_t>(kChatLineSize));
  }
  EXPECT_GT(seatedOnce, 0) << "the run should have seated newcomers";
}

}  // namespace
}  // namespace sorumedo::testing

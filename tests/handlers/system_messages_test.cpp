// System messages: players coming and going, the host change, changed player and group data,
// completed sends, and blocks that are short or malformed.
#include <cstddef>

#include "handler_fixture.h"

namespace sorumedo::testing {
namespace {

// Builds system message blocks, passes them through the fixture to the system handler and checks
// the slot tables, chat line, scene and outgoing messages. The block builders fill in plausible
// fields, and the tests then vary one thing, such as the id, the type or the size passed to
// System. Blocks that must be refused are checked by comparing a snapshot taken before the call
// with one taken after it. Loops that reuse one fixture either restore what the previous round
// changed or rely on each round changing nothing.
SysCreatePlayerOrGroup Created(DPID id, const char* name, uint32_t type = DPPLAYERTYPE_PLAYER) {
  SysCreatePlayerOrGroup block{};
  block.type = DPSYS_CREATEPLAYERORGROUP;
  block.playerType = type;
  block.id = id;
  std::strncpy(block.shortName, name, sizeof(block.shortName));
  return block;
}

SysDestroyPlayerOrGroup Destroyed(DPID id, uint32_t type = DPPLAYERTYPE_PLAYER) {
  return {DPSYS_DESTROYPLAYERORGROUP, type, id};
}

// The player type follows from the id: kGroup makes a group block, any other id a player block.
// The size is only what the block claims; two data bytes are written whatever it says, so a test
// can claim too few or too many.
SysSetPlayerOrGroupData DataBlock(DPID id, uint8_t byte0, uint8_t byte1, uint32_t size = 2) {
  SysSetPlayerOrGroupData block{};
  block.type = DPSYS_SETPLAYERORGROUPDATA;
  block.playerType = id == kGroup ? DPPLAYERTYPE_GROUP : DPPLAYERTYPE_PLAYER;
  block.id = id;
  block.dataSize = size;
  block.data[0] = byte0;
  block.data[1] = byte1;
  return block;
}

using HandlerSystemTest = HandlerTest;

TEST_F(HandlerSystemTest, NewPlayerTakesTheFirstFreeRemoteSlot) {
  // The name is freed before the record is cleared, because clearing drops the only pointer to it.
  FreeText(GameLock()->NetPlayerTable[2].name);
  GameLock()->NetPlayerTable[2] = {};  // bob's slot is free, slot 3 too
  System(Created(13, "carol"));
  EXPECT_EQ(GameLock()->NetPlayerTable[2].playerId, 13u);
  ASSERT_NE(GameLock()->NetPlayerTable[2].name, nullptr);
  EXPECT_STREQ(GameLock()->NetPlayerTable[2].name, "carol");
  EXPECT_EQ(GameLock()->NetPlayerTable[3].playerId, 0u);
  EXPECT_EQ(Chat(), "carol : ADD PLAYER");
  EXPECT_EQ(GameLock()->chatLineTimer, kChatLineSteps);
}

TEST_F(HandlerSystemTest, NamesAreCopiedWithinTheirField) {
  struct Case {
    const char* label;
    std::string name;  // what the block's short-name field holds (filled to the end if long)
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "carol", "carol"},
      {"empty", "", ""},
      {"with a format directive", "%s%n%x", "%s%n%x"},
      {"fills the whole field unterminated", std::string(kMaxNameBytes + 1, 'x'),
       std::string(kMaxNameBytes + 1, 'x')},
  };
  DPID id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Slots 1 and 2 are taken, so emptying slot 3 makes it the first free one in each round.
    GameLock()->NetPlayerTable[3] = {};
    SysCreatePlayerOrGroup block = Created(id, "");
    // The block starts zeroed, so a shorter name stays terminated; the longest case copies
    // kMaxNameBytes + 1 characters and leaves no terminator.
    std::memcpy(block.shortName, c.name.data(), c.name.size());
    std::memset(block.longName, 'y', sizeof(block.longName));  // must not leak into the name
    System(block);
    ASSERT_EQ(GameLock()->NetPlayerTable[3].playerId, id);
    ASSERT_NE(GameLock()->NetPlayerTable[3].name, nullptr);
    EXPECT_EQ(std::string(GameLock()->NetPlayerTable[3].name), c.expected);
    // The chat line holds at most kChatLineSize - 1 characters plus its terminator, so a long name
    // may lose the end of the message.
    EXPECT_EQ(Chat(), (c.expected + " : ADD PLAYER").substr(0, kChatLineSize - 1));
    // The next round clears this record, which would otherwise leak the name.
    FreeText(GameLock()->NetPlayerTable[3].name);
    ++id;
  }
}

// Slot 3 and up are free here, so a refusal comes from the block itself and not from a full table.
// The cases share one fixture without a reset, which works because none of them may change
// anything.
TEST_F(HandlerSystemTest, CreationsThatGetNoSlot) {
  struct Case {
    const char* label;
    SysCreatePlayerOrGroup block;
    uint32_t size;
  };
  const Case cases[] = {
      {"a group", Created(13, "group", DPPLAYERTYPE_GROUP), sizeof(SysCreatePlayerOrGroup)},
      {"an id already seated", Created(kBob, "bob again"), sizeof(SysCreatePlayerOrGroup)},
      {"the local player", Created(kLocal, "me again"), sizeof(SysCreatePlayerOrGroup)},
      {"id 0, the mark of an empty slot", Created(0, "nobody"), sizeof(SysCreatePlayerOrGroup)},
      {"a short block", Created(13, "carol"), sizeof(SysCreatePlayerOrGroup) - 1},
      {"only the header", Created(13, "carol"), sizeof(SysMessageHeader)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const GameSnapshot before = GameSnapshot::Take();
    System(c.block, c.size);
    EXPECT_TRUE(GameSnapshot::Take() == before);
  }
}

TEST_F(HandlerSystemTest, EighthRemotePlayerGetsNoSlotAndIsNotHeard) {
  // Slot 3 gets id 13, slot 4 gets id 14 and so on, which keeps clear of alice's 11 and bob's 12.
  for (int slot = 3; slot < kSlotCount; ++slot) System(Created(10 + slot, "filler"));
  // Confirms the table is really full; with a gap left, the stranger would be seated and the test
  // would prove nothing.
  for (int slot = 1; slot < kSlotCount; ++slot)
    ASSERT_NE(GameLock()->NetPlayerTable[slot].playerId, 0u);

  const GameSnapshot before = GameSnapshot::Take();
  System(Created(kStranger, "eighth"));
  // A player without a slot has no record to act on, so its game messages must leave the state as
  // it was.
  Game(kStranger, {21, 10, 0, 10, 0x11, 10, 50});
  Game(kStranger, {13});
  EXPECT_TRUE(GameSnapshot::Take() == before);
}

// The last opponent's Exit arrives while a crashed player still counts as in play; the crashed
// player's removal then ends the battle (it used to leave the survivor in it for good): the
// host ends it, a member tells the host. In the other order the Exit ends it, as before;
// outside a battle a removal ends nothing.
TEST_F(HandlerSystemTest, ARemovalThatLeavesOneInPlayEndsTheBattle) {
  for (bool host : {true, false}) {
    for (bool exitFirst : {true, false}) {
      SCOPED_TRACE(exitFirst ? "Exit, then the removal" : "removal, then Exit");
      SCOPED_TRACE(host ? "on the host" : "on a member");
      // Each combination needs a fresh battle with empty recorders, since the previous one removed
      // alice and may have left the battle scene.
      TearDown();
      SetUp();
      // Set after SetUp, which clears the flag.
      testing::GameSession().sessionContext.isHost = host ? 1 : 0;
      if (exitFirst) {
        // Three are in play at first: bob's Exit leaves two, so the battle goes on, and alice's
        // removal leaves only the local player, which ends it.
        Game(kBob, {13});
        EXPECT_EQ(GameLock()->SceneCode, kSceneBattle) << "alice still counts as in play";
        System(Destroyed(kAlice));
      } else {
        System(Destroyed(kAlice));
        EXPECT_EQ(GameLock()->SceneCode, kSceneBattle) << "bob is still in play";
        Game(kBob, {13});
      }
      if (host) {
        EXPECT_EQ(GameLock()->SceneCode, kSceneResults);
        EXPECT_EQ(GameLock()->GroupData.phase, kPhaseNoBattle);
        ASSERT_EQ(fake_.groupDataWrites.size(), 1u);
        // The first byte is the map SetUp chose, 3, so ending the battle changes the phase but
        // keeps the map.
        EXPECT_EQ(fake_.groupDataWrites[0].data, (Bytes{3, kPhaseNoBattle}));
        EXPECT_TRUE(fake_.sent.empty());
      } else {
        EXPECT_EQ(GameLock()->SceneCode, kSceneBattle) << "until the host's group data ends it";
        ASSERT_EQ(fake_.sent.size(), 1u);
        EXPECT_EQ(fake_.sent[0].data, Bytes{20}) << "BattleEnd to the host";
      }
    }
  }
  for (uint32_t scene : {kSceneEntry, kSceneResults, kSceneDisplayMake}) {
    TearDown();
    SetUp();
    GameLock()->SceneCode = scene;
    // With bob out, alice's removal leaves one player, the very condition that ends a battle; only
    // the scene keeps it from having an effect.
    GameLock()->PlayerTable[2].state = kStateFree;
    System(Destroyed(kAlice));
    EXPECT_EQ(GameLock()->SceneCode, scene);
    EXPECT_TRUE(fake_.sent.empty());
  }
}

TEST_F(HandlerSystemTest, LeavingPlayerFreesItsSlotButKeepsTheRest) {
  // These values differ from those of an empty record, so the checks below can tell which fields
  // the removal clears and which it keeps.
  GameLock()->NetPlayerTable[2].startSynced = 1;
  GameLock()->NetPlayerTable[2].entered = 1;
  GameLock()->NetPlayerTable[2].character = 9;
  GameLock()->BombTable[2].state = kStateAlive;
  // Any state other than kStateAlive would not do as well: one below it is what the removal must
  // already count as out, leaving the local player and alice in play.
  GameLock()->PlayerTable[2].state =
      kStateAlive - 1;  // bob is out of play already (his Exit came first)

  System(Destroyed(kBob));
  EXPECT_EQ(GameLock()->NetPlayerTable[2].playerId, 0u);
  EXPECT_EQ(GameLock()->NetPlayerTable[2].name, nullptr);
  EXPECT_EQ(GameLock()->NetPlayerTable[2].startSynced, 0u);
  EXPECT_EQ(GameLock()->PlayerTable[2].state, kStateFree);
  EXPECT_EQ(GameLock()->NetPlayerTable[2].entered, 1u);
  EXPECT_EQ(GameLock()->NetPlayerTable[2].character, 9u);
  EXPECT_NE(GameLock()->BombTable[2].state, kStateAlive)
      << "its shot in flight has ended (TrustTest.ADepartedPlayersShotEndsAtOnceAgainstTheMap)";
  EXPECT_EQ(Chat(), "bob : DESTROY PLAYER");
  EXPECT_EQ(GameLock()->chatLineTimer, kChatLineSteps);
  EXPECT_EQ(GameLock()->SceneCode, kSceneBattle) << "nobody in play left the battle: it goes on";
  EXPECT_TRUE(fake_.sent.empty());

  // Its messages are no longer heard.
  const GameSnapshot before = GameSnapshot::Take();
  Game(kBob, {21, 10, 0, 10, 0x11, 10, 50});
  EXPECT_TRUE(GameSnapshot::Take() == before);
}

TEST_F(HandlerSystemTest, DeparturesThatChangeNothing) {
  struct Case {
    const char* label;
    SysDestroyPlayerOrGroup block;
    uint32_t size;
  };
  const Case cases[] = {
      {"unknown player", Destroyed(kStranger), sizeof(SysDestroyPlayerOrGroup)},
      {"the local player", Destroyed(kLocal), sizeof(SysDestroyPlayerOrGroup)},
      {"a group", Destroyed(kBob, DPPLAYERTYPE_GROUP), sizeof(SysDestroyPlayerOrGroup)},
      {"id 0", Destroyed(0), sizeof(SysDestroyPlayerOrGroup)},
      {"a short block", Destroyed(kBob), sizeof(SysDestroyPlayerOrGroup) - 1},
  };
  // An empty slot has player id 0, so a plain search for id 0 would find this one and announce a
  // departure.
  GameLock()->NetPlayerTable[5] = {};  // an empty slot that id 0 must not match
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const GameSnapshot before = GameSnapshot::Take();
    System(c.block, c.size);
    EXPECT_TRUE(GameSnapshot::Take() == before);
  }
}

TEST_F(HandlerSystemTest, BecomingHostAnnouncesItself) {
  for (bool sendFails : {false, true}) {
    SCOPED_TRACE(sendFails ? "send fails" : "send goes");
    // The flag, the sent list and the reports are restored by hand, so the second round again
    // starts as a member.
    testing::GameSession().sessionContext.isHost = 0;
    fake_.sent.clear();
    reports_.clear();
    fake_.sendResult = sendFails ? DPERR_CONNECTIONLOST : DP_OK;
    System(SysHost{DPSYS_HOST});
    // The role is taken even when the announcement fails; the failure shows only as a report. The
    // fake records the message in both cases.
    EXPECT_EQ(testing::GameSession().sessionContext.isHost, 1u);
    ASSERT_EQ(fake_.sent.size(), 1u);
    EXPECT_EQ(fake_.sent[0].data, Bytes{kMsgIAmHost});
    EXPECT_EQ(fake_.sent[0].to, DPID_ALLPLAYERS);
    EXPECT_EQ(fake_.sent[0].flags, DPSEND_GUARANTEED);
    EXPECT_EQ(Chat(), "Selecting GAME HOST");
    if (sendFails) {
      EXPECT_EQ(reports_, (std::vector<Report>{{"Failed Send 'I am a NewHost'",
                                                static_cast<uint32_t>(DPERR_CONNECTIONLOST)}}));
    } else {
      EXPECT_TRUE(reports_.empty());
    }
  }
}

TEST_F(HandlerSystemTest, ChangedDataReachesTheGroupOrThePlayer) {
  struct Case {
    const char* label;
    SysSetPlayerOrGroupData block;
    uint32_t size;
    bool changes;
  };
  constexpr uint32_t kFull = sizeof(SysSetPlayerOrGroupData);
  // The number of bytes before the data, so kHeader + 2 is the smallest block that can carry both
  // data bytes.
  constexpr uint32_t kHeader = offsetof(SysSetPlayerOrGroupData, data);
  // Two sizes must agree: the one the block claims and the one that arrived. A claim of 2 in a
  // block of kHeader + 1 bytes is refused because only one data byte came, while a claim of 1 in a
  // full block is refused as too little data.
  const Case cases[] = {
      {"group data", DataBlock(kGroup, 7, kPhaseNoBattle), kFull, true},
      {"group data, exact block", DataBlock(kGroup, 7, kPhaseNoBattle), kHeader + 2, true},
      {"player data", DataBlock(kBob, 12, 1), kFull, true},
      {"unknown player", DataBlock(kStranger, 12, 1), kFull, false},
      {"local player", DataBlock(kLocal, 12, 1), kFull, false},
      {"one data byte", DataBlock(kGroup, 7, 0, 1), kFull, false},
      {"data size beyond the block", DataBlock(kGroup, 7, 0, 2), kHeader + 1, false},
      {"data size beyond the field", DataBlock(kGroup, 7, 0, kMaxPlayerDataBytes + 1), kFull,
       false},
      {"no such map", DataBlock(kGroup, 15, kPhaseNoBattle), kFull, false},
      {"header cut short", DataBlock(kGroup, 7, 0), kHeader - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An accepted case leaves map 7 or character 12 behind, so the starting values are put back
    // for every case; otherwise a later case could pass on old results.
    GameLock()->mapNo = 3;
    GameLock()->GroupData = {3, kPhaseBattle};
    GameLock()->NetPlayerTable[2].entered = 0;
    GameLock()->NetPlayerTable[2].character = 4;
    const GameSnapshot before = GameSnapshot::Take();
    System(c.block, c.size);
    if (!c.changes) {
      EXPECT_TRUE(GameSnapshot::Take() == before);
    } else if (c.block.id == kGroup) {
      // The map is kept in two places, and a group change must update both.
      EXPECT_EQ(GameLock()->mapNo, 7);
      EXPECT_EQ(GameLock()->GroupData.mapNo, 7);
      EXPECT_EQ(GameLock()->GroupData.phase, kPhaseNoBattle);
    } else {
      // For a player, the first data byte is the character and the second is the entered flag.
      EXPECT_EQ(GameLock()->NetPlayerTable[2].character, 12u);
      EXPECT_EQ(GameLock()->NetPlayerTable[2].entered, 1u);
    }
  }
  EXPECT_TRUE(fake_.sent.empty()) << "nobody is told: the session already told everyone";
}

TEST_F(HandlerSystemTest, CompletedSendIsShownWithItsResult) {
  // The last case is an error code without a name of its own in the handler, which is shown as
  // UNKNOWN.
  const std::pair<HRESULT, const char*> cases[] = {
      {DP_OK, "DP_OK"},
      {DPERR_ABORTED, "DPERR_ABORTED"},
      {DPERR_CANCELLED, "DPERR_CANCELLED"},
      {DPERR_GENERIC, "DPERR_GENERIC"},
      {DPERR_TIMEOUT, "DPERR_TIMEOUT"},
      {DPERR_INVALIDPLAYER, "UNKNOWN"},
  };
  for (const auto& [result, name] : cases) {
    SCOPED_TRACE(name);
    // Cleared so that the check below proves each message starts the timer again.
    GameLock()->chatLineTimer = 0;
    System(SysSendComplete{DPSYS_SENDCOMPLETE, result, 42, 123456});
    // Both numbers are right-aligned to eight places: 42 gets six leading spaces and 123456 gets
    // two.
    EXPECT_EQ(Chat(), std::string("      42:  123456:") + name);
    EXPECT_EQ(GameLock()->chatLineTimer, kChatLineSteps);
  }
  const GameSnapshot before = GameSnapshot::Take();
  System(SysSendComplete{DPSYS_SENDCOMPLETE, DP_OK, 1, 2}, sizeof(SysSendComplete) - 1);
  EXPECT_TRUE(GameSnapshot::Take() == before);
}

TEST_F(HandlerSystemTest, UnknownOrEmptyBlocksAreIgnored) {
  const GameSnapshot before = GameSnapshot::Take();
  System(SysMessageHeader{0x7777});
  System(SysMessageHeader{DPSYS_HOST}, 3);  // too short for even the type
  System(SysMessageHeader{DPSYS_HOST}, 0);
  // The size claims 64 bytes, so only a check of the pointer itself can stop the handler from
  // reading through null.
  HandleSystemMessage(testing::GameSession(), nullptr, 64, DPID_SYSMSG, kLocal);
  EXPECT_TRUE(GameSnapshot::Take() == before);
  // Snapshots do not cover sent messages, and a host block taken as valid would have sent an
  // announcement.
  EXPECT_TRUE(fake_.sent.empty());
}

}  // namespace
}  // namespace sorumedo::testing

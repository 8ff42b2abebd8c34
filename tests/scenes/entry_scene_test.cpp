// The entry scene: what its start resets and reads, the map and character choice, entering and
// withdrawing, the host's start, the battle records handed out, and the way out of the scene.
#include "match/entry_scene.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/maps.h"
#include "dxctrl/devices.h"
#include "game/dispatcher.h"
#include "match/scenes.h"
#include "scene_fixture.h"

namespace sorumedo {
namespace {

using testing::Bytes;
using testing::kAlice;
using testing::kBob;
using testing::kCarol;
using testing::kGroup;
using testing::kLocal;
using testing::PresentedPictures;
using testing::SceneTest;

// Each test plays the frame loop by hand: one EntryScene call is one pass, and entryPhase carries
// the scene from pass to pass. It goes from kEntryStarting to kEntryChoosing, then to
// kEntryStartGiven, and the pass after that leaves the scene and puts the phase back to
// kEntryStarting. What the scene did is read back from the shared game state, from the messages
// and data writes noted by fake_, and from sounds_ and reports_.
class EntrySceneTest : public SceneTest {
 protected:
  // Runs the scene's start so that the following calls are in the choosing phase.
  void StartScene() {
    // The call runs the start only while entryPhase is kEntryStarting. A test that loops over
    // cases must set that phase again first, because a call made in the choosing phase would pass
    // the assertion below without having reset anything.
    EntryScene(TheDevices(), AppSettings, testing::GameSession());
    ASSERT_EQ(GameLock()->entryPhase, kEntryChoosing);
    // The start itself writes the local player's data and, on the host, sends an announcement. The
    // logs are emptied so that a test can count exactly what its own key press caused.
    fake_->sent.clear();
    fake_->groupDataWrites.clear();
    fake_->playerDataWrites.clear();
    sounds_.clear();
    reports_.clear();
  }
  // Marks the local player as entered, as its own trigB would.
  void EnterLocally() {
    // The entered flag is kept in two places, and both are set so that they agree. Nothing is sent
    // and no sound is played, so a write or sound seen afterwards comes from the scene call under
    // test.
    GameLock()->NetPlayerTable[0].entered = 1;
    GameLock()->battle.PlayerData.entered = 1;
  }
  // Sets a key's flag on the keyboard or the joystick record.
  static void Press(bool joystick, uint32_t InputState::*key) {
    // Both devices use the same InputState record, so one pointer to member names the key on
    // either of them, and a case table can hold the key and the device as two separate columns.
    InputState& device =
        joystick ? TheDevices().input.joystickState : TheDevices().input.keyboardState;
    device.*key = 1;
  }
  int SelectSounds() const {
    int n = 0;
    for (uint32_t id : sounds_) n += id == kSelectSoundId;
    return n;
  }
};

// Leftovers of a battle that the start of the scene must sweep away.
void DirtyTheTables() {
  // The values differ from what the start must leave, so a field that the reset skips shows up in
  // the checks. The two start marks are set to 0, the value of a start already given: left like
  // that, the scene would move on to kEntryStartGiven instead of staying in the choosing phase.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    GameLock()->PlayerTable[slot] = PlayerRecord{9, 12, 700, 800, 33, 44, 7, 8, 3, 2, 5};
    GameLock()->BombTable[slot] = BombRecord{10, 100, 200, 1, 2, 3, 1, 4};
    GameLock()->NetPlayerTable[slot].entered = 1;
  }
  GameLock()->battle.killerSlot = 3;
  GameLock()->chatLineTimer = 50;
  GameLock()->battle.lastPosition = {100, 100, 100, 1};
  GameLock()->receivedStartMark = 0;
  GameLock()->startMark = 0;
}

TEST_F(EntrySceneTest, StartResetsTheTablesForTheComingBattle) {
  Seat(2, kAlice, "alice", 6, 1);
  DirtyTheTables();
  GameLock()->NetPlayerTable[0].character = 9;
  TheDevices().input.keyboardState.down = 1;  // held from the battle: must not act
  TheDevices().input.joystickState.trigB = 1;
  fake_->groupData[kGroup] = {11, kPhaseBattle};
  // The start draws one random facing per slot. The test draws the same eight numbers first and
  // then seeds again with 1234, so the scene must meet the identical sequence. This holds only if
  // the scene draws in slot order and takes no other number before or between them.
  GameLock()->battle.SeedRandom(1234);
  uint32_t facings[kSlotCount];
  for (uint32_t& f : facings) f = GameLock()->battle.Random(4);
  GameLock()->battle.SeedRandom(1234);

  EntryScene(TheDevices(), AppSettings, testing::GameSession());

  for (int slot = 0; slot < kSlotCount; ++slot) {
    SCOPED_TRACE(slot);
    const PlayerRecord& p = GameLock()->PlayerTable[slot];
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.screenX, 0);
    EXPECT_EQ(p.screenY, 0);
    EXPECT_EQ(p.life, kStartLife);
    EXPECT_EQ(p.shownLife, kStartLife);
    EXPECT_EQ(p.facing, static_cast<int32_t>(facings[slot]));
    EXPECT_EQ(p.state, kStateFree);
    // The battle table's character goes back to the slot number, here from 3. The chosen character
    // lives in NetPlayerTable and is kept, as the 9 in the data write checked below shows.
    EXPECT_EQ(p.character, slot);
    EXPECT_EQ(p.spare, 0);
    EXPECT_EQ(p.frameTimer, 0);
    EXPECT_EQ(GameLock()->BombTable[slot].state, kStateFree);
    EXPECT_EQ(GameLock()->BombTable[slot].frameTimer, 0);
  }
  // The local player is no longer entered; the others are as their player data says.
  EXPECT_EQ(GameLock()->NetPlayerTable[0].entered, 0u);
  ASSERT_FALSE(fake_->playerDataWrites.empty());
  EXPECT_EQ(fake_->playerDataWrites[0].id, kLocal);
  // Player data is two bytes, the character and then the entered flag. The 9 chosen before the
  // battle stays and only the flag drops to 0, so the other programs learn that this player has to
  // enter again.
  EXPECT_EQ(fake_->playerDataWrites[0].data, (Bytes{9, 0}));
  EXPECT_EQ(GameLock()->NetPlayerTable[2].entered, 1u);
  EXPECT_EQ(GameLock()->NetPlayerTable[2].character, 6u);
  EXPECT_EQ(GameLock()->NetPlayerTable[1].entered, 0u);  // empty slot: reset, nothing read

  EXPECT_EQ(GameLock()->mapNo, 11);
  EXPECT_EQ(GameLock()->GroupData.mapNo, 11);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseBattle);
  EXPECT_EQ(GameLock()->battle.killerSlot, 0);
  EXPECT_EQ(GameLock()->chatLineTimer, 0u);
  EXPECT_EQ(GameLock()->battle.lastPosition.x, -1);
  EXPECT_EQ(GameLock()->receivedStartMark, kStartMarkWaiting);
  EXPECT_EQ(GameLock()->startMark, kStartMarkWaiting);
  EXPECT_EQ(GameLock()->entryPhase, kEntryChoosing);
  EXPECT_EQ(GameLock()->SceneCode, kSceneEntry);

  // The keys held when the scene started were cleared before the choosing rules ran.
  EXPECT_EQ(GameLock()->mapNo, 11);
  // Had the held keys survived into the choosing rules, down would have moved the map from 11 to
  // 12 and trigB would have entered the player, with a sound for each.
  EXPECT_EQ(GameLock()->NetPlayerTable[0].entered, 0u);
  EXPECT_EQ(TheDevices().input.keyboardState.down, 0u);
  EXPECT_EQ(TheDevices().input.joystickState.trigB, 0u);
  EXPECT_TRUE(sounds_.empty());
  // The waiting room, then the frame shown once more; no time owed, so no third picture.
  EXPECT_EQ(PresentedPictures(), 2);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(EntrySceneTest, OnlyTheHostAnnouncesItselfWhenTheSceneStarts) {
  const struct {
    uint32_t isHost;
    size_t announcements;
  } cases[] = {{1, 1}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.isHost);
    fake_->sent.clear();
    // StartScene cannot be used here, since it empties fake_->sent and the announcement would be
    // lost before it could be counted. The phase is set back by hand so that the second case runs
    // the start again.
    GameLock()->entryPhase = kEntryStarting;
    testing::GameSession().sessionContext.isHost = c.isHost;
    EntryScene(TheDevices(), AppSettings, testing::GameSession());
    const auto announced = SentOfType(kMsgIAmHost);
    ASSERT_EQ(announced.size(), c.announcements);
    if (c.announcements > 0) {
      EXPECT_EQ(announced[0].to, DPID_ALLPLAYERS);
      EXPECT_EQ(announced[0].data, Bytes{kMsgIAmHost});
      EXPECT_EQ(announced[0].flags, DPSEND_GUARANTEED);
    }
  }
}

TEST_F(EntrySceneTest, EnumerationTakesInPlayersThatHaveNoSlot) {
  // Slot 1 is free, slot 2 taken: a new player takes slot 1, a known one stays where it is.
  Seat(2, kAlice, "alice", 4);
  // Bob is known only to the enumeration and has no slot yet. His character 5 and entered flag can
  // arrive in the same start only if the enumeration runs before the player data of the occupied
  // slots is read.
  fake_->entries.push_back({kBob, DPPLAYERTYPE_PLAYER, "bob"});
  fake_->playerData[kBob] = {5, 1};
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  EXPECT_EQ(GameLock()->NetPlayerTable[1].playerId, kBob);
  ASSERT_NE(GameLock()->NetPlayerTable[1].name, nullptr);
  EXPECT_STREQ(GameLock()->NetPlayerTable[1].name, "bob");
  EXPECT_EQ(GameLock()->NetPlayerTable[1].character,
            5u);  // its player data was read in the same start
  EXPECT_EQ(GameLock()->NetPlayerTable[1].entered, 1u);
  EXPECT_EQ(GameLock()->NetPlayerTable[2].playerId, kAlice);
  for (int slot = 3; slot < kSlotCount; ++slot)
    EXPECT_EQ(GameLock()->NetPlayerTable[slot].playerId, 0u);
}

TEST_F(EntrySceneTest, EnumerationCallbackCases) {
  const struct {
    const char* what;
    DPID id;
    uint32_t type;
    const char* shortName;
    // With fullFrom 1, slots 1 to 7 hold the ids 1001 to 1007 and none is free. With 8, the loop
    // below leaves all seven empty. Slot 0 is never touched, so it keeps the local player in every
    // case.
    int fullFrom;  // slots from this one up are taken by others before the call (8: none)
    int wantSlot;  // slot that must then hold the id, -1 for none
    const char* wantName;
  } cases[] = {
      {"new player takes the first free slot", kBob, DPPLAYERTYPE_PLAYER, "bob", 8, 1, "bob"},
      {"a group is skipped", 77, DPPLAYERTYPE_GROUP, "group", 8, -1, nullptr},
      {"the local player keeps slot 0", kLocal, DPPLAYERTYPE_PLAYER, "me", 8, 0, "me"},
      {"no name gives an empty name", kBob, DPPLAYERTYPE_PLAYER, nullptr, 8, 1, ""},
      {"no free slot: nothing happens", kBob, DPPLAYERTYPE_PLAYER, "bob", 1, -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int slot = 1; slot < kSlotCount; ++slot) {
      // A case may have stored a name in a slot, so the text is released before the slot is used
      // again for the next case.
      FreeText(GameLock()->NetPlayerTable[slot].name);
      GameLock()->NetPlayerTable[slot].playerId = slot >= c.fullFrom ? 1000 + slot : 0;
    }
    const PlayerName name{c.shortName, nullptr};
    // The callback returns true even for a group or when no slot is free, because in DirectPlay a
    // false result would stop the enumeration and the remaining players would not be seen.
    EXPECT_TRUE(EnumPlayerCallback(c.id, c.type, name, 0, &*GameLock()));
    int found = -1;
    int count = 0;
    for (int slot = 0; slot < kSlotCount; ++slot) {
      if (GameLock()->NetPlayerTable[slot].playerId == c.id) {
        found = slot;
        ++count;
      }
    }
    EXPECT_EQ(found, c.wantSlot);
    // An id must not sit in two slots. The local player's case would show it: slots 1 to 7 are
    // free there, yet the known id may not be given a second one.
    EXPECT_LE(count, 1);
    if (c.wantSlot >= 0) {
      ASSERT_NE(GameLock()->NetPlayerTable[c.wantSlot].name, nullptr);
      EXPECT_STREQ(GameLock()->NetPlayerTable[c.wantSlot].name, c.wantName);
    }
  }
}

// Three calls fail in the same start, and each falls back on what is already known: the map comes
// from the last group data, and alice keeps character 7. Her entered flag is 0 although she was
// seated with 1, because the start clears the flags first and only a successful read sets them
// again.
TEST_F(EntrySceneTest, FailuresAtTheStartAreReportedAndTheSceneGoesOn) {
  Seat(1, kAlice, "alice", 7, 1);
  fake_->playerData.erase(kAlice);  // alice's data cannot be read
  GameLock()->NetPlayerTable[1].character = 7;
  fake_->enumResult = DPERR_GENERIC;
  fake_->getGroupDataResult = DPERR_GENERIC;
  GameLock()->GroupData = {6, kPhaseNoBattle};
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  EXPECT_TRUE(Reported("Failed EnumPlayers"));
  EXPECT_TRUE(Reported("Failed GetPlayerData"));
  EXPECT_EQ(GameLock()->mapNo, 6);                         // the group data last known
  EXPECT_EQ(GameLock()->NetPlayerTable[1].character, 7u);  // kept
  EXPECT_EQ(GameLock()->NetPlayerTable[1].entered, 0u);    // as the start left it
  EXPECT_EQ(GameLock()->entryPhase, kEntryChoosing);
  EXPECT_EQ(PresentedPictures(), 2);
}

// Character 200 and map 40 lie outside the tables they would index, so the old values 2 and 5
// stay. The check is made per field: the entered flag that came in the same two bytes as the bad
// character is still taken.
TEST_F(EntrySceneTest, DataNamingNoMapOrCharacterIsNotTaken) {
  Seat(1, kAlice, "alice", 2);
  fake_->playerData[kAlice] = {200, 1};
  fake_->groupData[kGroup] = {40, kPhaseNoBattle};
  GameLock()->GroupData = {5, kPhaseNoBattle};
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  EXPECT_EQ(GameLock()->mapNo, 5);
  EXPECT_EQ(GameLock()->NetPlayerTable[1].character, 2u);
  EXPECT_EQ(GameLock()->NetPlayerTable[1].entered, 1u);
}

// The map number stops at 0 and 14 and does not wrap round. Only the host writes the group data.
// Another program changes its own copy at once and sends the number to the host: with map 5 and
// down pressed, the host writes {6, kPhaseNoBattle}, while the other sends {kMsgSelectMap, 6} to
// alice.
TEST_F(EntrySceneTest, MapChoiceStaysInRangeAndGoesThroughTheHost) {
  const struct {
    const char* what;
    uint32_t isHost;
    int32_t startMap;
    uint32_t InputState::*key;
    bool joystick;
    int32_t wantMap;
  } cases[] = {
      {"host up", 1, 5, &InputState::up, false, 4},
      {"host down", 1, 5, &InputState::down, false, 6},
      {"host up at 0", 1, 0, &InputState::up, false, 0},
      {"host down at 14", 1, 14, &InputState::down, false, 14},
      {"other down on the joystick", 0, 5, &InputState::down, true, 6},
      {"other up", 0, 1, &InputState::up, false, 0},
      {"other up at 0", 0, 0, &InputState::up, false, 0},
      {"other down at 14", 0, 14, &InputState::down, true, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::GameSession().sessionContext.isHost = c.isHost;
    GameLock()->hostId = c.isHost == 1 ? kLocal : kAlice;
    // The start takes the map from the group data, so the case's first map has to be put there. A
    // value set in mapNo would be overwritten by StartScene.
    fake_->groupData[kGroup] = {static_cast<uint8_t>(c.startMap), kPhaseNoBattle};
    GameLock()->entryPhase = kEntryStarting;
    StartScene();
    Press(c.joystick, c.key);
    EntryScene(TheDevices(), AppSettings, testing::GameSession());
    EXPECT_EQ(GameLock()->mapNo, c.wantMap);
    // The key is cleared in both device records, even at the end of the range where nothing
    // changed. The second scene call below relies on this: with the flag still set, map 6 would
    // become 7.
    EXPECT_EQ(TheDevices().input.keyboardState.*c.key, 0u);
    EXPECT_EQ(TheDevices().input.joystickState.*c.key, 0u);
    const bool changed = c.wantMap != c.startMap;
    EXPECT_EQ(SelectSounds(), changed ? 1 : 0);
    if (!changed) {
      EXPECT_TRUE(fake_->groupDataWrites.empty());
      EXPECT_TRUE(fake_->sent.empty());
    } else if (c.isHost == 1) {
      ASSERT_EQ(fake_->groupDataWrites.size(), 1u);
      EXPECT_EQ(fake_->groupDataWrites[0].id, kGroup);
      EXPECT_EQ(fake_->groupDataWrites[0].data,
                (Bytes{static_cast<uint8_t>(c.wantMap), kPhaseNoBattle}));
      EXPECT_EQ(fake_->groupDataWrites[0].flags, DPSET_GUARANTEED);
      EXPECT_TRUE(fake_->sent.empty());
    } else {
      EXPECT_TRUE(fake_->groupDataWrites.empty());
      ASSERT_EQ(fake_->sent.size(), 1u);
      EXPECT_EQ(fake_->sent[0].to, kAlice);
      EXPECT_EQ(fake_->sent[0].data, (Bytes{kMsgSelectMap, static_cast<uint8_t>(c.wantMap)}));
      EXPECT_EQ(fake_->sent[0].flags, DPSEND_GUARANTEED);
      EXPECT_EQ(GameLock()->GroupData.mapNo, c.wantMap);
    }
    // One press acts once.
    EntryScene(TheDevices(), AppSettings, testing::GameSession());
    EXPECT_EQ(GameLock()->mapNo, c.wantMap);
  }
}

TEST_F(EntrySceneTest, SelectMapFailuresAreReported) {
  const struct {
    uint32_t isHost;
    const char* report;
  } cases[] = {{1, "Failed SetGroupData"}, {0, "Failed SendSelectMap"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    reports_.clear();
    testing::GameSession().sessionContext.isHost = c.isHost;
    // Both calls are made to fail in both cases, but the role decides which one is used, and so
    // which report appears. SelectMap still returns 1 and keeps map 9 locally, so a failed send
    // does not undo the player's choice.
    fake_->setGroupDataResult = DPERR_GENERIC;
    fake_->sendResult = DPERR_GENERIC;
    EXPECT_EQ(SelectMap(*GameLock(), testing::GameSession(), 9), 1u);
    EXPECT_EQ(GameLock()->GroupData.mapNo, 9);
    EXPECT_TRUE(Reported(c.report));
  }
}

// Entering locks the character. While not entered, the number moves by one within 0 to 14, and
// each real change is written at once as {character, 0}. At a bound, or while entered, there is
// neither a write nor a sound.
TEST_F(EntrySceneTest, CharacterChangesOnlyWhileNotEntered) {
  const struct {
    const char* what;
    uint32_t entered;
    uint32_t start;
    uint32_t InputState::*key;
    uint32_t want;
  } cases[] = {
      {"right", 0, 3, &InputState::right, 4},
      {"left", 0, 3, &InputState::left, 2},
      {"left at 0", 0, 0, &InputState::left, 0},
      {"right at 14", 0, 14, &InputState::right, 14},
      {"right while entered", 1, 3, &InputState::right, 3},
      {"left while entered", 1, 3, &InputState::left, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameLock()->entryPhase = kEntryStarting;
    GameLock()->NetPlayerTable[0].character = c.start;
    StartScene();
    if (c.entered == 1) EnterLocally();
    TheDevices().input.keyboardState.*c.key = 1;
    EntryScene(TheDevices(), AppSettings, testing::GameSession());
    EXPECT_EQ(GameLock()->NetPlayerTable[0].character, c.want);
    const bool changed = c.want != c.start;
    EXPECT_EQ(SelectSounds(), changed ? 1 : 0);
    if (changed) {
      ASSERT_EQ(fake_->playerDataWrites.size(), 1u);
      EXPECT_EQ(fake_->playerDataWrites[0].data, (Bytes{static_cast<uint8_t>(c.want), 0}));
      EXPECT_EQ(TheDevices().input.keyboardState.*c.key, 0u);
    } else {
      EXPECT_TRUE(fake_->playerDataWrites.empty());
    }
  }
}

// Entering and withdrawing change only the second byte of the player data: with character 8 the
// writes are {8, 1} and {8, 0}. A trigger that would not change the state must stay silent, so
// that no needless write goes out.
TEST_F(EntrySceneTest, EnterAndWithdraw) {
  const struct {
    const char* what;
    uint32_t entered;
    uint32_t InputState::*key;
    bool joystick;
    uint32_t wantEntered;
    bool acts;
  } cases[] = {
      {"trigB enters", 0, &InputState::trigB, false, 1, true},
      {"trigB on the joystick enters", 0, &InputState::trigB, true, 1, true},
      {"trigA withdraws", 1, &InputState::trigA, false, 0, true},
      {"trigA while not entered does nothing", 0, &InputState::trigA, false, 0, false},
      {"trigB while entered does nothing", 1, &InputState::trigB, false, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameLock()->entryPhase = kEntryStarting;
    GameLock()->NetPlayerTable[0].character = 8;
    StartScene();
    if (c.entered == 1) EnterLocally();
    Press(c.joystick, c.key);
    EntryScene(TheDevices(), AppSettings, testing::GameSession());
    EXPECT_EQ(GameLock()->NetPlayerTable[0].entered, c.wantEntered);
    EXPECT_EQ(SelectSounds(), c.acts ? 1 : 0);
    if (c.acts) {
      ASSERT_EQ(fake_->playerDataWrites.size(), 1u);
      EXPECT_EQ(fake_->playerDataWrites[0].id, kLocal);
      EXPECT_EQ(fake_->playerDataWrites[0].data, (Bytes{8, static_cast<uint8_t>(c.wantEntered)}));
      EXPECT_EQ(TheDevices().input.keyboardState.*c.key, 0u);
      EXPECT_EQ(TheDevices().input.joystickState.*c.key, 0u);
    } else {
      EXPECT_TRUE(fake_->playerDataWrites.empty());
    }
  }
}

// Three things are needed for a start: being the host, having entered, and space on the keyboard.
// Another program that has entered hears the sound but stays in the choosing phase, since it moves
// on only when the host's start message arrives.
TEST_F(EntrySceneTest, SpaceStartsOnlyForAnEnteredHost) {
  const struct {
    const char* what;
    uint32_t isHost;
    uint32_t entered;
    bool joystick;
    bool starts;
    int sounds;
  } cases[] = {
      {"entered host", 1, 1, false, true, 1},
      {"host not entered", 1, 0, false, false, 0},
      {"entered other program: only the sound", 0, 1, false, false, 1},
      {"space on the joystick counts for nothing", 1, 1, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::GameSession().sessionContext.isHost = c.isHost;
    GameLock()->hostId = c.isHost == 1 ? kLocal : kAlice;
    fake_->groupData[kGroup] = {7, kPhaseNoBattle};
    GameLock()->entryPhase = kEntryStarting;
    StartScene();
    if (c.entered == 1) EnterLocally();
    Press(c.joystick, &InputState::space);
    EntryScene(TheDevices(), AppSettings, testing::GameSession());
    EXPECT_EQ(SelectSounds(), c.sounds);
    // The press only changes the phase and the mark. SceneCode stays at kSceneEntry for this call,
    // and the next one hands out the positions and leaves the scene.
    EXPECT_EQ(GameLock()->entryPhase, c.starts ? kEntryStartGiven : kEntryChoosing);
    EXPECT_EQ(GameLock()->startMark, c.starts ? 0 : kStartMarkWaiting);
    const auto starts = SentOfType(kMsgStartEntry);
    ASSERT_EQ(starts.size(), c.starts ? 1u : 0u);
    if (c.starts) {
      EXPECT_EQ(starts[0].to, DPID_ALLPLAYERS);
      EXPECT_EQ(starts[0].data, (Bytes{kMsgStartEntry, 0}));
      // The map is stored once more with the start.
      ASSERT_EQ(fake_->groupDataWrites.size(), 1u);
      EXPECT_EQ(fake_->groupDataWrites[0].data, (Bytes{7, kPhaseNoBattle}));
    }
    EXPECT_EQ(TheDevices().input.keyboardState.space, c.joystick ? 0u : 1u);  // never cleared here
    EXPECT_EQ(GameLock()->SceneCode, kSceneEntry);
    // The scene leaves the keyboard's space flag set, so it is cleared by hand here. Otherwise the
    // press would still be down in the next case.
    TheDevices().input.keyboardState.space = TheDevices().input.joystickState.space = 0;
  }
}

// The phase moves on whether or not the start message could be sent. The failure is only reported,
// and the following call takes the host to kSceneNetWait as usual.
TEST_F(EntrySceneTest, AFailedStartEntryStillMovesTheHostOn) {
  StartScene();
  EnterLocally();
  fake_->sendResult = DPERR_GENERIC;
  TheDevices().input.keyboardState.space = 1;
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  EXPECT_TRUE(Reported("Failed SendStartEntry"));
  EXPECT_EQ(GameLock()->entryPhase, kEntryStartGiven);
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  EXPECT_EQ(GameLock()->SceneCode, kSceneNetWait);
}

// Start positions are counted over the participants present, not by slot number: slots 0, 2 and 5
// get positions 0, 1 and 2. Being present is enough, so bob in slot 5 gets a place and a record
// without having entered. The host sends a record to itself as well, so there are three messages.
TEST_F(EntrySceneTest, HostGivesStartPositionsInSlotOrderToEveryParticipantPresent) {
  // Participants in slots 0, 2 and 5; the one in slot 5 never entered.
  Seat(2, kAlice, "alice", 11, 1);
  Seat(5, kBob, "bob", 13, 0);
  fake_->groupData[kGroup] = {9, kPhaseNoBattle};
  GameLock()->NetPlayerTable[0].character = 4;
  StartScene();
  EnterLocally();
  TheDevices().input.keyboardState.space = 1;
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  ASSERT_EQ(GameLock()->entryPhase, kEntryStartGiven);
  fake_->sent.clear();
  GameLock()->chatLineTimer = 99;

  EntryScene(TheDevices(), AppSettings, testing::GameSession());

  const StartPositionRecord& starts = StartPositionsOf(9);
  const struct {
    int slot;
    DPID id;
    int32_t character;
    int position;
  } want[] = {{0, kLocal, 4, 0}, {2, kAlice, 11, 1}, {5, kBob, 13, 2}};
  const auto inits = SentOfType(kMsgPlayerInitData);
  ASSERT_EQ(inits.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].slot);
    const PlayerRecord& p = GameLock()->PlayerTable[want[i].slot];
    // Start positions are stored as map columns and rows, and the player table holds pixels, 32 to
    // a tile. Column 3, for example, would become x 96.
    EXPECT_EQ(p.x, 32 * starts[want[i].position].column);
    EXPECT_EQ(p.y, 32 * starts[want[i].position].row);
    EXPECT_EQ(p.state, kStateAlive);
    EXPECT_EQ(p.life, kStartLife);
    EXPECT_EQ(p.shownLife, kStartLife);
    EXPECT_EQ(p.character, want[i].character);
    EXPECT_EQ(p.spare, 0);
    EXPECT_GE(p.facing, 0);
    EXPECT_LE(p.facing, 3);
    EXPECT_EQ(inits[i].to, want[i].id);
    EXPECT_EQ(inits[i].flags, DPSEND_GUARANTEED);
    // The expected bytes are encoded from the host's own table after the call, so what was sent
    // must match what the host itself will play with, facing included.
    uint8_t bytes[kPositionMessageSize];
    EncodePosition(kMsgPlayerInitData, p, bytes);
    EXPECT_EQ(inits[i].data, Bytes(bytes, bytes + kPositionMessageSize));
  }
  for (int slot : {1, 3, 4, 6, 7})
    EXPECT_EQ(GameLock()->PlayerTable[slot].state, kStateFree) << slot;
  // The flags are cleared on the way out, together with the phase below, so that nobody counts as
  // entered when the scene is next used.
  for (const NetPlayerRecord& net : GameLock()->NetPlayerTable) EXPECT_EQ(net.entered, 0u);
  EXPECT_EQ(GameLock()->chatLineTimer, 0u);
  EXPECT_EQ(GameLock()->entryPhase, kEntryStarting);
  EXPECT_EQ(GameLock()->SceneCode, kSceneNetWait);
}

// Carol appears after the start was given but before the positions are handed out. She gets slot 1
// and a record because the players are enumerated again in the leaving call, before the
// participants are counted.
TEST_F(EntrySceneTest, APlayerThatJoinedLateIsTakenInAtTheStart) {
  StartScene();
  EnterLocally();
  TheDevices().input.keyboardState.space = 1;
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  fake_->entries.push_back({kCarol, DPPLAYERTYPE_PLAYER, "carol"});
  fake_->sent.clear();
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  EXPECT_EQ(GameLock()->NetPlayerTable[1].playerId, kCarol);
  const auto inits = SentOfType(kMsgPlayerInitData);
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_EQ(inits[1].to, kCarol);
  EXPECT_EQ(GameLock()->PlayerTable[1].state, kStateAlive);
}

// A program that is not the host needs two calls as well: the first sees the received mark and
// changes the phase, the second leaves for kSceneWaitGameStart. It sends no init data, since
// placing the players is the host's task alone.
TEST_F(EntrySceneTest, OtherProgramsFollowTheReceivedStartIntoTheWait) {
  testing::GameSession().sessionContext.isHost = 0;
  GameLock()->hostId = kAlice;
  Seat(1, kAlice, "alice", 2, 1);
  StartScene();
  // StartEntry from the host.
  const uint8_t start[2] = {kMsgStartEntry, 0};
  HandleGameMessage(testing::GameSession(), start, sizeof(start), kAlice, kLocal);
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  EXPECT_EQ(GameLock()->entryPhase, kEntryStartGiven);
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  EXPECT_EQ(GameLock()->SceneCode, kSceneWaitGameStart);
  EXPECT_EQ(GameLock()->entryPhase, kEntryStarting);
  EXPECT_TRUE(SentOfType(kMsgPlayerInitData).empty());
}

// The game start message changes SceneCode while the entry scene still has its leaving call to
// make. That call must not put kSceneWaitGameStart over kSceneDisplayMake, or the program would
// wait for a message that has already come.
TEST_F(EntrySceneTest, GameStartBeforeLeavingTheSceneEndsInDisplayMake) {
  testing::GameSession().sessionContext.isHost = 0;
  GameLock()->hostId = kAlice;
  Seat(1, kAlice, "alice", 2, 1);
  StartScene();
  GameLock()->receivedStartMark = 0;
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  ASSERT_EQ(GameLock()->entryPhase, kEntryStartGiven);
  const uint8_t gameStart[1] = {kMsgGameStart};
  HandleGameMessage(testing::GameSession(), gameStart, sizeof(gameStart), kAlice, kLocal);
  ASSERT_EQ(GameLock()->SceneCode, kSceneDisplayMake);
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  EXPECT_EQ(GameLock()->SceneCode, kSceneDisplayMake);
}

TEST_F(EntrySceneTest, AfterABattleThatOvertookTheSceneItStartsAfresh) {
  // StartEntry and GameStart both arrive before the scene's next call: the dispatcher goes to
  // the battle start display without the scene running again.
  testing::GameSession().sessionContext.isHost = 0;
  GameLock()->hostId = kAlice;
  Seat(1, kAlice, "alice", 2, 1);
  StartScene();
  GameLock()->receivedStartMark = 0;
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  ASSERT_EQ(GameLock()->entryPhase, kEntryStartGiven);
  const uint8_t gameStart[1] = {kMsgGameStart};
  HandleGameMessage(testing::GameSession(), gameStart, sizeof(gameStart), kAlice, kLocal);
  // The fades pace themselves on the clock: let it run.
  SetClockSource([this] { return now_ += 1; });
  // This one dispatch runs the whole battle start display and ends in the battle. The entry scene
  // had no chance to reset its own phase, so the display has to do it. With the phase left at
  // kEntryStartGiven, coming back would make the scene leave again at once.
  SceneDispatch(TheDevices(), AppSettings);
  ASSERT_EQ(GameLock()->SceneCode, kSceneBattle);
  // ESC back to the entry scene.
  GameLock()->SceneCode = kSceneEntry;
  AppSettings.stepClock = now_;
  SceneDispatch(TheDevices(), AppSettings);
  EXPECT_EQ(GameLock()->SceneCode, kSceneEntry);
  EXPECT_EQ(GameLock()->entryPhase, kEntryChoosing);
  EXPECT_EQ(GameLock()->receivedStartMark, kStartMarkWaiting);
}

// A step lasts about 16.7 ms and is taken only when more than that is owed: 50 ms gives two steps,
// 51 gives three. The clock moves on by whole steps, so the rest stays owed and no time is lost.
// However many steps run in a call, one picture is shown, and none when no step was due.
TEST_F(EntrySceneTest, PicturesFollowTheOwedSteps) {
  const struct {
    uint32_t owed;
    int steps;
    int pictures;
  } cases[] = {{16, 0, 0}, {17, 1, 1}, {50, 2, 1}, {51, 3, 1}, {100, 5, 1}, {101, 6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owed);
    GameLock()->entryPhase = kEntryStarting;
    StartScene();
    Owe(c.owed);
    const double before = AppSettings.stepClock;
    // StartScene shows pictures of its own, so the count is set to zero just before the call that
    // is measured.
    PresentedPictures() = 0;
    EntryScene(TheDevices(), AppSettings, testing::GameSession());
    EXPECT_DOUBLE_EQ(AppSettings.stepClock, before + c.steps * stepLength);
    EXPECT_EQ(PresentedPictures(), c.pictures);
  }
}

TEST_F(EntrySceneTest, ComingBackFromTheWaitStartsTheSceneAfresh) {
  // ESC from scene 6: the entry scene left with its phase at 0 and starts again.
  testing::GameSession().sessionContext.isHost = 0;
  StartScene();
  // A mark of 0 has the same effect as the host's start message. It is still 0 when the scene is
  // entered again below, so the restart must set it back to waiting before the choosing rules look
  // at it, or the scene would leave once more.
  GameLock()->receivedStartMark = 0;
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  ASSERT_EQ(GameLock()->SceneCode, kSceneWaitGameStart);
  GameLock()->SceneCode = kSceneEntry;
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  EXPECT_EQ(GameLock()->entryPhase, kEntryChoosing);
  EXPECT_EQ(GameLock()->SceneCode, kSceneEntry);
}

}  // namespace
}  // namespace sorumedo

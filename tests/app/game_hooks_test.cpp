// The shell's wiring of the battle's effects: with the hooks installed as at start-up, the
// battle's game-end report reaches the session (the host writes the group data, the others tell
// the host), and its sounds and messages reach the device and the session.
#include "app/game_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/error_log.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/sound.h"
#include "game/bombs.h"
#include "match/messages.h"
#include "net/session_context.h"
#include "support/fake_directplay.h"
#include "support/shared_state.h"
#include "support/test_shell.h"

namespace sorumedo::testing {
namespace {

// The four ids differ, so a message with sender, receiver or group mixed up cannot pass the
// checks.
constexpr DPID kLocalId = 501;
constexpr DPID kRemoteId = 502;
constexpr DPID kHostId = 777;
constexpr DPID kGroupId = 900;

// Sets up a running battle of two living players, with the local one in slot 0 and not the host.
// Each test changes only what it needs: the host flag, a player's state, or the result the fake
// session returns. Sent messages and group data writes are read from the fake, error reports from
// the two vectors.
class GameEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    InstallGameHooks();
    GameLock()->SceneCode = kSceneBattle;
    GameLock()->hostId = kHostId;
    GameLock()->groupId = kGroupId;
    GameLock()->GroupData = {4, kPhaseBattle};
    testing::GameSession().sessionContext.localPlayerId = kLocalId;
    testing::GameSession().sessionContext.isHost = 0;
    testing::GameSession().directPlay = &session;
    GameLock()->NetPlayerTable[0].playerId = kLocalId;
    GameLock()->NetPlayerTable[1].playerId = kRemoteId;
    for (int slot : {0, 1}) GameLock()->PlayerTable[slot].state = kStateAlive;
    // The callback writes into this fixture's vectors, message and number at the same index.
    errorWatch.Start([this](const char* message, uint32_t number) {
      reports.push_back(message);
      reportNumbers.push_back(number);
    });
  }
  void TearDown() override {
    // The watch stops first because its callback holds `this`, which is gone after the test.
    errorWatch.Stop();
    ResetSharedState();
  }

  std::vector<FakeDirectPlay::SentMessage> SentOfType(uint8_t type) {
    std::vector<FakeDirectPlay::SentMessage> out;
    for (const auto& m : session.sent) {
      // The first byte of a message is its type; the check for empty data has to come before
      // reading it.
      if (!m.data.empty() && m.data[0] == type) out.push_back(m);
    }
    return out;
  }

  FakeDirectPlay session;
  std::vector<std::string> reports;
  std::vector<uint32_t> reportNumbers;
  ::sorumedo::testing::ShellWatch errorWatch;
};

TEST_F(GameEndTest, TheHostStoresTheGroupData) {
  testing::GameSession().sessionContext.isHost = 1;
  // With slot 1 no longer alive only one player is left, which is what ends the battle.
  GameLock()->PlayerTable[1].state = 0;
  GameEndCheck(*GameLock());
  EXPECT_EQ(GameLock()->SceneCode, kSceneResults);
  ASSERT_EQ(session.groupDataWrites.size(), 1u);
  EXPECT_EQ(session.groupDataWrites[0].id, kGroupId);
  // Two bytes go out: the map number 4 from SetUp, then the phase.
  EXPECT_EQ(session.groupDataWrites[0].data, (std::vector<uint8_t>{4, 70}));
  EXPECT_EQ(session.groupDataWrites[0].flags, DPSET_GUARANTEED);
  // The host ends the battle through the group data alone and sends no message.
  EXPECT_TRUE(session.sent.empty());
  EXPECT_TRUE(reports.empty());
}

TEST_F(GameEndTest, TheHostReportsAFailedGroupDataWriteAndStillEnds) {
  testing::GameSession().sessionContext.isHost = 1;
  session.setGroupDataResult = DPERR_CONNECTIONLOST;
  GameLock()->PlayerTable[1].state = 0;
  GameEndCheck(*GameLock());
  EXPECT_EQ(GameLock()->SceneCode, kSceneResults);
  ASSERT_EQ(reports.size(), 1u);
  // The text is compared letter for letter, so the report and this line have to change together.
  EXPECT_EQ(reports[0], "Failed SetGruopData GameEnd");
  EXPECT_EQ(reportNumbers[0], static_cast<uint32_t>(DPERR_CONNECTIONLOST));

  // Without a session object at all it reports the same way rather than crash.
  reports.clear();
  testing::GameSession().directPlay = nullptr;
  // The first check has already moved the scene to the results, so it is set back to give the
  // second one a battle to end.
  GameLock()->SceneCode = kSceneBattle;
  GameEndCheck(*GameLock());
  EXPECT_EQ(GameLock()->SceneCode, kSceneResults);
  EXPECT_EQ(reports, std::vector<std::string>{"Failed SetGruopData GameEnd"});
}

// A member's own table does not end the battle: it tells the host, whose group data ends it.
TEST_F(GameEndTest, OthersTellTheHostAndStayInTheBattle) {
  // This time the local player is the one out, and SetUp has left the host flag at 0.
  GameLock()->PlayerTable[0].state = 0;
  GameEndCheck(*GameLock());
  EXPECT_EQ(GameLock()->SceneCode, kSceneBattle);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseBattle);
  EXPECT_TRUE(session.groupDataWrites.empty());
  const auto ends = SentOfType(kMsgBattleEnd);
  ASSERT_EQ(ends.size(), 1u);
  // The message is its type byte and nothing more; the host needs no other data from it.
  EXPECT_EQ(ends[0].data, std::vector<uint8_t>{20});
  EXPECT_EQ(ends[0].to, kHostId);
  EXPECT_EQ(ends[0].from, kLocalId);
  // Only the guaranteed bit is tested, so other send flags may be set beside it.
  EXPECT_EQ(ends[0].flags & DPSEND_GUARANTEED, DPSEND_GUARANTEED);
  EXPECT_FALSE(ends[0].ex);
  EXPECT_TRUE(reports.empty());
}

TEST_F(GameEndTest, OthersReportAFailedBattleEnd) {
  session.sendResult = DPERR_CONNECTIONLOST;
  GameLock()->PlayerTable[0].state = 0;
  GameEndCheck(*GameLock());
  // A failed send is reported but does not move the member to the results.
  EXPECT_EQ(GameLock()->SceneCode, kSceneBattle);
  EXPECT_EQ(reports, std::vector<std::string>{"Failed SendBattleEnd"});
}

TEST_F(GameEndTest, TheBattlesSoundsAndMessagesReachTheDeviceAndTheSession) {
  std::vector<uint32_t> sounds;
  TheDevices().sound.SetSoundPlayObserver([&](uint32_t id) { sounds.push_back(id); });
  // Both shots stand at 400, 400 but belong to different slots, so they meet without either having
  // to move.
  GameLock()->BombTable[0] = BombRecord{kStateAlive, 400, 400, 0, 0, 0, 1, 0};
  GameLock()->BombTable[1] = BombRecord{kStateAlive, 400, 400, 0, 0, 1, 3, 0};
  TestHits(*GameLock());  // the two shots meet
  // The observer holds a reference to the local vector and is removed before that goes out of
  // scope.
  TheDevices().sound.SetSoundPlayObserver({});
  // Two shots are involved, yet the clash plays one sound.
  EXPECT_EQ(sounds, std::vector<uint32_t>{kShotSoundId});
  const auto clashes = SentOfType(kMsgBombClash);
  ASSERT_EQ(clashes.size(), 1u);
  // After the type byte comes the remote player's id in four bytes, lowest first: 0xF6 + 0x01 *
  // 256 = 246 + 256 = 502.
  EXPECT_EQ(clashes[0].data, (std::vector<uint8_t>{15, 0xF6, 0x01, 0, 0}));  // 502
  EXPECT_TRUE(clashes[0].ex);
  EXPECT_EQ(clashes[0].from, kLocalId);
}

}  // namespace
}  // namespace sorumedo::testing

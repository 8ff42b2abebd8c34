// The host's wait for every StartSync: who holds the start back, and what goes out once all
// have answered.
#include "match/net_wait.h"

#include <gtest/gtest.h>

#include "match/entry_scene.h"
#include "match/handlers.h"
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

class NetWaitTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    GameLock()->SceneCode = kSceneNetWait;
    GameLock()->GroupData = {4, kPhaseNoBattle};
  }
  void Answer(DPID from) {
    const uint8_t sync[1] = {kMsgStartSync};
    HandleGameMessage(testing::GameSession(), sync, sizeof(sync), from, kLocal);
  }
  // The session's notice that a player has left.
  void SystemDestroyPlayer(DPID id) {
    const SysDestroyPlayerOrGroup block{DPSYS_DESTROYPLAYERORGROUP, DPPLAYERTYPE_PLAYER, id};
    HandleSystemMessage(testing::GameSession(), &block, sizeof(block), DPID_SYSMSG, kLocal);
  }
  void ExpectStarted() {
    EXPECT_EQ(GameLock()->SceneCode, kSceneDisplayMake);
    EXPECT_EQ(GameLock()->GroupData.phase, kPhaseBattle);
    const auto starts = SentOfType(kMsgGameStart);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].to, DPID_ALLPLAYERS);
    EXPECT_EQ(starts[0].flags, DPSEND_GUARANTEED);
    EXPECT_EQ(starts[0].data, Bytes{kMsgGameStart});
  }
};

TEST_F(NetWaitTest, AloneTheHostStartsAtOnce) {
  NetWait(testing::GameSession());
  EXPECT_EQ(GameLock()->NetPlayerTable[0].startSynced, 1u);
  ExpectStarted();
  ASSERT_EQ(fake_->groupDataWrites.size(), 1u);
  EXPECT_EQ(fake_->groupDataWrites[0].id, kGroup);
  EXPECT_EQ(fake_->groupDataWrites[0].data, (Bytes{4, kPhaseBattle}));
  EXPECT_EQ(fake_->groupDataWrites[0].flags, DPSET_GUARANTEED);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(NetWaitTest, AMissingStartSyncHoldsTheStartBack) {
  Seat(1, kAlice, "alice", 1);
  Seat(3, kBob, "bob", 2);
  Answer(kAlice);
  PresentedPictures() = 0;
  for (int call = 0; call < 3; ++call) NetWait(testing::GameSession());
  EXPECT_EQ(GameLock()->SceneCode, kSceneNetWait);
  EXPECT_TRUE(fake_->sent.empty());
  EXPECT_TRUE(fake_->groupDataWrites.empty());
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseNoBattle);
  EXPECT_EQ(PresentedPictures(), 0);  // the entry scene's last picture stays
  Answer(kBob);
  NetWait(testing::GameSession());
  ExpectStarted();
}

TEST_F(NetWaitTest, WhoHoldsTheStartBack) {
  const struct {
    const char* what;
    bool aliceSynced;
    bool aliceLeaves;  // her slot is emptied while the host waits
    bool starts;
  } cases[] = {
      {"every participant answered", true, false, true},
      {"one has not answered", false, false, false},
      {"the one that did not answer left", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameLock()->SceneCode = kSceneNetWait;
    fake_->sent.clear();
    Seat(2, kAlice, "alice", 1);
    GameLock()->NetPlayerTable[2].startSynced = c.aliceSynced ? 1 : 0;
    NetWait(testing::GameSession());
    if (c.aliceLeaves) {
      SystemDestroyPlayer(kAlice);
      NetWait(testing::GameSession());
    }
    EXPECT_EQ(GameLock()->SceneCode, c.starts ? kSceneDisplayMake : kSceneNetWait);
    EXPECT_EQ(SentOfType(kMsgGameStart).size(), c.starts ? 1u : 0u);
  }
}

// A participant that is heard but never answers its PlayerInitData holds the start back for
// kStartAnswerMs at most: then the others play, and it is left out of that battle. It gets no
// GameStart, is out of play on the host, and its own position messages do not put it in; its
// late answer counts for the next start.
TEST_F(NetWaitTest, AParticipantThatDoesNotAnswerWithinTheBoundIsLeftOut) {
  Seat(1, kAlice, "alice", 1);
  Seat(2, kBob, "bob", 2);
  Seat(3, kCarol, "carol", 3);
  for (int slot = 0; slot < 4; ++slot)
    GameLock()->PlayerTable[slot].state = kStateAlive;  // as prepared
  Answer(kAlice);
  Answer(kCarol);
  NetWait(testing::GameSession());  // the bound counts from here
  now_ += kStartAnswerMs - 1;
  NetWait(testing::GameSession());
  EXPECT_EQ(GameLock()->SceneCode, kSceneNetWait);
  EXPECT_TRUE(fake_->sent.empty());
  EXPECT_EQ(NetWaitMsLeft(*GameLock(), now_), 1);

  now_ += 1;
  NetWait(testing::GameSession());
  EXPECT_EQ(GameLock()->SceneCode, kSceneDisplayMake);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseBattle);
  ASSERT_EQ(fake_->groupDataWrites.size(), 1u);
  EXPECT_EQ(fake_->groupDataWrites[0].data, (Bytes{4, kPhaseBattle}));
  const auto starts = SentOfType(kMsgGameStart);
  ASSERT_EQ(starts.size(), 2u) << "one to each participant that answered";
  EXPECT_EQ(starts[0].to, kAlice);
  EXPECT_EQ(starts[1].to, kCarol);
  for (const auto& start : starts) {
    EXPECT_EQ(start.data, Bytes{kMsgGameStart});
    EXPECT_EQ(start.flags, DPSEND_GUARANTEED);
  }
  EXPECT_EQ(NetWaitMsLeft(*GameLock(), now_), -1) << "no wait any more";
  EXPECT_EQ(GameLock()->PlayerTable[2].state, kStateFree);
  EXPECT_EQ(GameLock()->PlayerTable[1].state, kStateAlive);
  EXPECT_EQ(GameLock()->PlayerTable[3].state, kStateAlive);

  // In the battle, bob's own word does not bring him in; the others' positions still move them.
  GameLock()->SceneCode = kSceneBattle;
  const uint8_t inPlay[7] = {kMsgMyPosition, 100, 0, 100, 0x02, kStateAlive, 100};
  HandleGameMessage(testing::GameSession(), inPlay, sizeof(inPlay), kBob, kLocal);
  HandleGameMessage(testing::GameSession(), inPlay, sizeof(inPlay), kAlice, kLocal);
  EXPECT_EQ(GameLock()->PlayerTable[2].state, kStateFree);
  EXPECT_EQ(GameLock()->PlayerTable[1].x, 100);

  // His late answer counts for the next start, which does not wait for him again.
  Answer(kBob);
  fake_->sent.clear();
  GameLock()->SceneCode = kSceneNetWait;
  BeginNetWait(*GameLock());
  NetWait(testing::GameSession());
  ASSERT_EQ(SentOfType(kMsgGameStart).size(), 1u);
  EXPECT_EQ(SentOfType(kMsgGameStart)[0].to, DPID_ALLPLAYERS);
  EXPECT_FALSE(GameLock()->outOfBattle[2]);
}

// The bound is measured on the game's millisecond clock, across its wrap, and afresh for each
// start: a host that went back to the entry scene from the wait waits the whole bound again.
TEST_F(NetWaitTest, TheBoundCountsFromEachStartAcrossTheClocksWrap) {
  Seat(1, kAlice, "alice", 1);
  now_ = 0xFFFFFFFFu - 1000;
  NetWait(testing::GameSession());
  now_ += 2000;  // wrapped
  NetWait(testing::GameSession());
  EXPECT_EQ(GameLock()->SceneCode, kSceneNetWait);
  EXPECT_EQ(NetWaitMsLeft(*GameLock(), now_), static_cast<int32_t>(kStartAnswerMs) - 2000);

  // ESC from the wait, and a new start from the entry scene much later.
  GameLock()->SceneCode = kSceneEntry;
  now_ += 60000;
  GameLock()->entryPhase = kEntryStartGiven;
  EntryScene(TheDevices(), AppSettings, testing::GameSession());
  ASSERT_EQ(GameLock()->SceneCode, kSceneNetWait);
  fake_->sent.clear();
  NetWait(testing::GameSession());
  now_ += kStartAnswerMs - 1;
  NetWait(testing::GameSession());
  EXPECT_EQ(GameLock()->SceneCode, kSceneNetWait);
  EXPECT_TRUE(SentOfType(kMsgGameStart).empty());
  now_ += 1;
  NetWait(testing::GameSession());
  EXPECT_EQ(GameLock()->SceneCode, kSceneDisplayMake);
  EXPECT_TRUE(SentOfType(kMsgGameStart).empty()) << "nobody answered: nobody else is started";
}

TEST_F(NetWaitTest, FailuresAreReportedAndTheHostStartsAnyway) {
  fake_->setGroupDataResult = DPERR_GENERIC;
  fake_->sendResult = DPERR_GENERIC;
  NetWait(testing::GameSession());
  EXPECT_TRUE(Reported("Failed SetGroupData NetWait"));
  EXPECT_TRUE(Reported("Failed SendGameStart"));
  EXPECT_EQ(GameLock()->SceneCode, kSceneDisplayMake);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseBattle);
}

TEST_F(NetWaitTest, WithoutTheHostRoleOnlyTheOwnCopyOfTheGroupDataChanges) {
  testing::GameSession().sessionContext.isHost = 0;
  NetWait(testing::GameSession());
  EXPECT_TRUE(fake_->groupDataWrites.empty());
  ExpectStarted();
}

}  // namespace
}  // namespace sorumedo

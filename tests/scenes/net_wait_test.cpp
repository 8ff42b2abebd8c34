// The host's wait for every StartSync: who holds the start back, and what goes out once all
// have answered.
#include "match/net_wait.h"

#include <gtest/gtest.h>

#include "match/handlers.h"
#include "scene_fixture.h"

namespace sorumedo {
namespace {

using testing::Bytes;
using testing::kAlice;
using testing::kBob;
using testing::kGroup;
using testing::kLocal;
using testing::PresentedPictures;
using testing::SceneTest;

// The shared state has the host alone in slot 0. A test seats further players, calls NetWait() one
// pass at a time and checks what the fake session recorded.
class NetWaitTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    SceneCode = kSceneNetWait;
    // This sets only the game's own copy. Its first byte differs from the base fixture's 3, so the
    // 4 in a later group data write shows that the write came from this copy.
    GroupData = {4, kPhaseNoBattle};
  }
  // The one-byte message goes through the real handler, so the handler marks the sender's slot,
  // not the test.
  void Answer(DPID from) {
    const uint8_t sync[1] = {kMsgStartSync};
    HandleGameMessage(&sessionContext, sync, sizeof(sync), from, kLocal);
  }
  // The session's notice that a player has left.
  void SystemDestroyPlayer(DPID id) {
    // The sender is DPID_SYSMSG, so only the id inside the block tells who left.
    const SysDestroyPlayerOrGroup block{DPSYS_DESTROYPLAYERORGROUP, DPPLAYERTYPE_PLAYER, id};
    HandleSystemMessage(&sessionContext, &block, sizeof(block), DPID_SYSMSG, kLocal);
  }
  void ExpectStarted() {
    EXPECT_EQ(SceneCode, kSceneDisplayMake);
    EXPECT_EQ(GroupData.phase, kPhaseBattle);
    const auto starts = SentOfType(kMsgGameStart);
    // The size is asserted before starts[0] is read. Exactly one message is required, so a start
    // that is sent twice fails as well.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].to, DPID_ALLPLAYERS);
    EXPECT_EQ(starts[0].flags, DPSEND_GUARANTEED);
    EXPECT_EQ(starts[0].data, Bytes{kMsgGameStart});
  }
};

TEST_F(NetWaitTest, AloneTheHostStartsAtOnce) {
  NetWait();
  // No Answer() came from the host, so its own slot has to be marked by the NetWait() call itself.
  EXPECT_EQ(NetPlayerTable[0].startSynced, 1u);
  ExpectStarted();
  ASSERT_EQ(fake_->groupDataWrites.size(), 1u);
  EXPECT_EQ(fake_->groupDataWrites[0].id, kGroup);
  EXPECT_EQ(fake_->groupDataWrites[0].data, (Bytes{4, kPhaseBattle}));
  EXPECT_EQ(fake_->groupDataWrites[0].flags, DPSET_GUARANTEED);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(NetWaitTest, AMissingStartSyncHoldsTheStartBack) {
  // Slots 1 and 3 are taken and slot 2 stays empty between them, so the later start also shows
  // that an empty slot is not waited for.
  Seat(1, kAlice, "alice", 1);
  Seat(3, kBob, "bob", 2);
  Answer(kAlice);
  PresentedPictures() = 0;
  for (int call = 0; call < 3; ++call) NetWait();
  EXPECT_EQ(SceneCode, kSceneNetWait);
  EXPECT_TRUE(fake_->sent.empty());
  EXPECT_TRUE(fake_->groupDataWrites.empty());
  EXPECT_EQ(GroupData.phase, kPhaseNoBattle);
  EXPECT_EQ(PresentedPictures(), 0);  // the entry scene's last picture stays
  Answer(kBob);
  NetWait();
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
    // A row that started leaves the scene at kSceneDisplayMake, so the scene and the sent messages
    // are put back for each row.
    SceneCode = kSceneNetWait;
    fake_->sent.clear();
    Seat(2, kAlice, "alice", 1);
    NetPlayerTable[2].startSynced = c.aliceSynced ? 1 : 0;
    NetWait();
    // The first NetWait() still finds her unanswered and sends nothing. The second, after her slot
    // is emptied, sends the single start that the row expects.
    if (c.aliceLeaves) {
      SystemDestroyPlayer(kAlice);
      NetWait();
    }
    EXPECT_EQ(SceneCode, c.starts ? kSceneDisplayMake : kSceneNetWait);
    EXPECT_EQ(SentOfType(kMsgGameStart).size(), c.starts ? 1u : 0u);
  }
}

TEST_F(NetWaitTest, FailuresAreReportedAndTheHostStartsAnyway) {
  // Both session calls fail in the same pass, so a failed group data write must not keep the start
  // message from being tried.
  fake_->setGroupDataResult = DPERR_GENERIC;
  fake_->sendResult = DPERR_GENERIC;
  NetWait();
  EXPECT_TRUE(Reported("Failed SetGroupData NetWait"));
  EXPECT_TRUE(Reported("Failed SendGameStart"));
  EXPECT_EQ(SceneCode, kSceneDisplayMake);
  EXPECT_EQ(GroupData.phase, kPhaseBattle);
}

TEST_F(NetWaitTest, WithoutTheHostRoleOnlyTheOwnCopyOfTheGroupDataChanges) {
  // The role decides only whether the group data is written to the session. ExpectStarted() still
  // demands the scene change, the phase and the start message.
  sessionContext.isHost = 0;
  NetWait();
  EXPECT_TRUE(fake_->groupDataWrites.empty());
  ExpectStarted();
}

}  // namespace
}  // namespace sorumedo

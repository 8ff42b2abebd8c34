// A member admitted like any other that tries to run the game of the others: it claims to be
// the host and sends what only the host sends. The victim is a real session whose messages go
// through the game's own handlers, as the receive thread hands them over.
#include <cstring>

#include "base/state.h"
#include "handlers/handler_fixture.h"
#include "match/handlers.h"
#include "match/messages.h"
#include "net/session.h"
#include "net/session_context.h"
#include "session_harness.h"

namespace sorumedo::testing {
namespace {

class HostileMember : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string connection = LocalConnection(FreshPort(), 1500);
    host_ = std::make_unique<Member>(connection);
    ASSERT_EQ(host_->Create("target"), DP_OK);
    ASSERT_EQ(host_->MakePlayer("host"), DP_OK);
    const Guid instance = FindSession(host_->dp);
    victim_ = std::make_unique<Member>(connection);
    ASSERT_EQ(victim_->Join(instance), DP_OK);
    ASSERT_EQ(victim_->MakePlayer("victim"), DP_OK);
    attacker_ = std::make_unique<Member>(connection);
    ASSERT_EQ(attacker_->Join(instance), DP_OK);
    ASSERT_EQ(attacker_->MakePlayer("attacker"), DP_OK);
    ASSERT_TRUE(host_->WaitForSys(DPSYS_CREATEPLAYERORGROUP, attacker_->id));

    // The victim's game: in the entry scene, host known, both others seated.
    GameLock()->InitGameState();
    ASSERT_TRUE(GameLock()->AllocateChatLine());
    testing::GameSession().directPlay = victim_->dp;
    testing::GameSession().sessionContext = {};
    testing::GameSession().sessionContext.localPlayerId = victim_->id;
    GameLock()->SceneCode = kSceneEntry;
    GameLock()->hostId = host_->id;
    Seat(0, victim_->id, "victim");
    Seat(1, host_->id, "host");
    Seat(2, attacker_->id, "attacker");
    GameLock()->PlayerTable[0].x = 100;
    GameLock()->PlayerTable[0].y = 120;
  }
  void TearDown() override {
    testing::GameSession().directPlay = nullptr;
    testing::GameSession().sessionContext = {};
    GameLock()->InitGameState();
  }
  static void SendAll(Member& from, const std::vector<uint8_t>& bytes, DPID to = DPID_ALLPLAYERS) {
    ASSERT_EQ(from.dp->Send(from.id, to, DPSEND_GUARANTEED, bytes.data(),
                            static_cast<uint32_t>(bytes.size())),
              DP_OK);
  }
  // Hands the victim's messages to the game until the host's StartEntry with this mark has
  // been handled: everything sent before it by anybody linked has been seen by then.
  bool DeliverUntilMark(uint8_t mark) {
    SendAll(*host_, {kMsgStartEntry, mark}, victim_->id);
    return WaitUntil([&] {
      DrainMessages(testing::GameSession());
      return GameLock()->receivedStartMark == mark;
    });
  }

  std::unique_ptr<Member> host_;
  std::unique_ptr<Member> victim_;
  std::unique_ptr<Member> attacker_;
};

TEST_F(HostileMember, ClaimingToBeTheHostStartsNothingAndMovesNobody) {
  // Its own messages, sent before the host's mark, reach the victim first on their link.
  GameLock()->receivedStartMark = kStartMarkWaiting;
  SendAll(*attacker_, {kMsgIAmHost});
  SendAll(*attacker_, {kMsgStartEntry, 0});
  SendAll(*attacker_, {kMsgGameStart});
  SendAll(*attacker_, {kMsgPlayerInitData, 10, 0, 10, 0x01, 10, 4}, victim_->id);
  // The attacker's link to the victim is not the host's: wait for it to be drained too.
  ASSERT_TRUE(WaitUntil([&] {
    DrainMessages(testing::GameSession());
    SendAll(*attacker_, {kMsgCheckMap}, victim_->id);  // answered to anyone: shows it arrived
    return attacker_->WaitFor(
        [](const Received& r) { return r.from != DPID_SYSMSG && r.data[0] == kMsgSelectMap; }, 0.2);
  }));
  // Its StartEntry would send the victim to wait for a GameStart nobody sends.
  EXPECT_EQ(GameLock()->receivedStartMark, kStartMarkWaiting) << "a member's StartEntry starts nothing";
  ASSERT_TRUE(DeliverUntilMark(1));
  {
    MatchLock guard = GameLock();
    EXPECT_EQ(GameLock()->hostId, host_->id);
    EXPECT_EQ(GameLock()->SceneCode, kSceneEntry) << "a member's GameStart starts no battle";
    EXPECT_EQ(GameLock()->PlayerTable[0].x, 100) << "a member's PlayerInitData moves nobody";
    EXPECT_EQ(GameLock()->PlayerTable[0].life, kStartLife);
  }
  // The same from the host is taken.
  SendAll(*host_, {kMsgPlayerInitData, 10, 0, 10, 0x01, 10, 4}, victim_->id);
  SendAll(*host_, {kMsgIAmHost});
  SendAll(*host_, {kMsgGameStart});
  ASSERT_TRUE(WaitUntil([&] {
    DrainMessages(testing::GameSession());
    MatchLock guard = GameLock();
    return GameLock()->SceneCode == kSceneDisplayMake;
  }));
  MatchLock guard = GameLock();
  EXPECT_EQ(GameLock()->PlayerTable[0].x, 10);
  EXPECT_EQ(GameLock()->PlayerTable[0].life, 4);
  EXPECT_EQ(GameLock()->hostId, host_->id);
}

}  // namespace
}  // namespace sorumedo::testing

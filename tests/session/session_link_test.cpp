// What the session tells the game about each player's link (GetPlayerLink): the way the mesh
// brought it up and its round trip, in virtual time on the fault-free network, where every link
// takes 1 ms each way, and once over ENet on the loopback.
#include <arpa/inet.h>

#include "session_harness.h"
#include "sim/sim_world.h"

namespace sorumedo::testing {
namespace {

const char* Name(PlayerLinkType type) {
  switch (type) {
    case PlayerLinkType::kNone:
      return "none";
    case PlayerLinkType::kUnknown:
      return "unknown";
    case PlayerLinkType::kDirect:
      return "direct";
    case PlayerLinkType::kMapped:
      return "mapped";
    case PlayerLinkType::kPunched:
      return "punched";
    case PlayerLinkType::kRelayed:
      return "relayed";
  }
  return "?";
}

class SessionLink : public ::testing::Test {
 protected:
  void SetUp() override { connection_ = LocalConnection(FreshPort()); }
  std::unique_ptr<Member> Make() { return std::make_unique<Member>(net_, connection_); }
  void Join(Member& m, const char* name) {
    ASSERT_EQ(m.Join(host_->Instance()), DP_OK);
    ASSERT_EQ(m.MakePlayer(name), DP_OK);
  }
  // Host, a member whose router maps its port (to where it is, so that the mapping works) and a
  // plain member, which dials the first at its mapping; each sees all three players.
  void BuildThree() {
    host_ = Make();
    ASSERT_EQ(host_->Create("links"), DP_OK);
    ASSERT_EQ(host_->MakePlayer("host"), DP_OK);
    mapped_ = Make();
    ASSERT_TRUE(SetSessionMappedAddress(mapped_->dp, htonl(INADDR_LOOPBACK), net_.NextPort()));
    Join(*mapped_, "mapped");
    plain_ = Make();
    Join(*plain_, "plain");
    ASSERT_TRUE(net_.RunUntil(
        [&] {
          for (Member* m : {host_.get(), mapped_.get(), plain_.get()}) {
            if (m->Players().size() != 3) return false;
          }
          return true;
        },
        10));
  }
  // Until `viewer` knows a link to every other player (a round trip measured).
  bool AllLinked(Member& viewer, const std::vector<Member*>& others) {
    return net_.RunUntil(
        [&] {
          for (Member* m : others) {
            PlayerLink link;
            if (!viewer.dp->GetPlayerLink(m->id, &link) || link.roundTripMs < 0) return false;
          }
          return true;
        },
        10);
  }

  sim::World net_;  // before the members: it outlives them
  std::string connection_;
  std::unique_ptr<Member> host_, mapped_, plain_;
};

TEST_F(SessionLink, EachPlayerShowsHowItsLinkCameUp) {
  BuildThree();
  ASSERT_TRUE(AllLinked(*plain_, {host_.get(), mapped_.get()}));
  ASSERT_TRUE(AllLinked(*mapped_, {host_.get(), plain_.get()}));
  ASSERT_TRUE(AllLinked(*host_, {mapped_.get(), plain_.get()}));
  const struct {
    const char* what;
    Member* viewer;
    Member* player;
    PlayerLinkType type;
    int32_t roundTripMs;
  } cases[] = {
      {"the local player has no link", plain_.get(), plain_.get(), PlayerLinkType::kNone, -1},
      {"the host, on the host", host_.get(), host_.get(), PlayerLinkType::kNone, -1},
      {"a member's link to the host it joined", plain_.get(), host_.get(), PlayerLinkType::kDirect,
       2},
      {"the other member's, too", mapped_.get(), host_.get(), PlayerLinkType::kDirect, 2},
      {"dialled at the other's port mapping", plain_.get(), mapped_.get(), PlayerLinkType::kMapped,
       2},
      {"and the dialled side takes the dialler's word", mapped_.get(), plain_.get(),
       PlayerLinkType::kMapped, 2},
      // The joiner knows how it reached the host; the host is told nothing of it.
      {"the host's side of a join", host_.get(), plain_.get(), PlayerLinkType::kUnknown, 2},
      {"the host's side of the mapped member's join", host_.get(), mapped_.get(),
       PlayerLinkType::kUnknown, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerLink link;
    link.type = PlayerLinkType::kRelayed;  // overwritten
    ASSERT_TRUE(c.viewer->dp->GetPlayerLink(c.player->id, &link));
    EXPECT_STREQ(Name(link.type), Name(c.type));
    EXPECT_EQ(link.roundTripMs, c.roundTripMs);
  }
}

TEST_F(SessionLink, APlayerThatLeftOrNeverWasHasNoLink) {
  BuildThree();
  ASSERT_TRUE(AllLinked(*plain_, {host_.get(), mapped_.get()}));
  PlayerLink link;
  link.roundTripMs = 77;
  EXPECT_FALSE(plain_->dp->GetPlayerLink(plain_->id + 100, &link));  // nobody's id
  EXPECT_FALSE(plain_->dp->GetPlayerLink(DPID_ALLPLAYERS, &link));
  EXPECT_FALSE(plain_->dp->GetPlayerLink(host_->id, nullptr));
  EXPECT_EQ(link.roundTripMs, 77);  // left alone

  // A program that closes its session: gone from the others once they hear its goodbye.
  const DPID leaver = mapped_->id;
  ASSERT_EQ(mapped_->dp->Close(), DP_OK);
  for (Member* m : {host_.get(), plain_.get()}) {
    EXPECT_TRUE(net_.RunUntil([&] { return !m->dp->GetPlayerLink(leaver, &link); }, 10));
  }
  // A player destroyed while its program stays: no player, no row.
  ASSERT_EQ(plain_->dp->DestroyPlayer(plain_->id), DP_OK);
  EXPECT_FALSE(plain_->dp->GetPlayerLink(plain_->id, &link));
  EXPECT_TRUE(net_.RunUntil([&] { return !host_->dp->GetPlayerLink(plain_->id, &link); }, 10));
  EXPECT_TRUE(host_->dp->GetPlayerLink(host_->id, &link));
  // A closed session knows no player.
  ASSERT_EQ(host_->dp->Close(), DP_OK);
  EXPECT_FALSE(host_->dp->GetPlayerLink(host_->id, &link));
}

}  // namespace
}  // namespace sorumedo::testing

namespace sorumedo::testing {
namespace {

// Over ENet on the loopback: the member's link to the host is direct and ENet's measured round
// trip comes through (never its guess before the handshake, which is not a measurement).
TEST(SessionLinkSockets, TheRoundTripIsEnetsMeasurement) {
  const std::string connection = LocalConnection(FreshPort());
  Member host(connection), member(connection);
  ASSERT_EQ(host.Create("links"), DP_OK);
  ASSERT_EQ(host.MakePlayer("host"), DP_OK);
  ASSERT_EQ(member.Join(host.Instance()), DP_OK);
  ASSERT_EQ(member.MakePlayer("member"), DP_OK);
  PlayerLink link;
  ASSERT_TRUE(
      WaitUntil([&] { return member.dp->GetPlayerLink(host.id, &link) && link.roundTripMs >= 0; }));
  EXPECT_EQ(link.type, PlayerLinkType::kDirect);
  ASSERT_TRUE(
      WaitUntil([&] { return host.dp->GetPlayerLink(member.id, &link) && link.roundTripMs >= 0; }));
  EXPECT_EQ(link.type, PlayerLinkType::kUnknown);  // the host's side of a join
}

}  // namespace
}  // namespace sorumedo::testing

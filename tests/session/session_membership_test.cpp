// Membership when one direction of a link goes quiet: a program that stops hearing another
// removes nobody on its own while the host still hears that other, and founds no session of its
// own while others still hear the host. The deafness is the session's test hook; everything
// else (heartbeats, reports, the host's judgement) runs as on a real network, here one in
// virtual time: the silence limits pass without waiting for them.
#include <algorithm>
#include <atomic>

#include "platform/session/wire.h"
#include "raw_client.h"
#include "session_harness.h"
#include "sim/sim_world.h"

namespace sorumedo::testing {
namespace {

class SessionMembership : public ::testing::Test {
 protected:
  static constexpr uint32_t kSilenceMs = 1500;

  void SetUp() override {
    const std::string connection = LocalConnection(FreshPort(), kSilenceMs);
    for (int i = 0; i < 3; ++i) {
      m_.push_back(std::make_unique<Member>(net_, connection));
      if (i == 0) {
        ASSERT_EQ(m_[0]->Create("deaf"), DP_OK);
      } else {
        ASSERT_EQ(m_[i]->Join(m_[0]->Instance()), DP_OK);
      }
      ASSERT_EQ(m_[i]->MakePlayer(("m" + std::to_string(i)).c_str()), DP_OK);
    }
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(m_[i]->WaitForSys(DPSYS_CREATEPLAYERORGROUP, m_[2]->id));
    // A few heartbeats, so that every member has heard the host's (the joins took no time).
    net_.RunFor(1.0);
  }
  // Nobody was removed and nobody took over: every program still sees all three players.
  void ExpectOneSessionOfThree() {
    for (auto& m : m_) {
      std::vector<DPID> seen = m->Players();
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, (std::vector<DPID>{m_[0]->id, m_[1]->id, m_[2]->id})) << m->id;
      for (const Received& r : m->Messages()) {
        EXPECT_FALSE(r.from == DPID_SYSMSG && r.SysType() == DPSYS_DESTROYPLAYERORGROUP) << m->id;
        EXPECT_FALSE(r.from == DPID_SYSMSG && r.SysType() == DPSYS_HOST) << m->id;
      }
    }
  }
  // A plain message from `from` reaches `to` (the link carries traffic again).
  bool PlainArrives(Member& from, Member& to, uint8_t mark) {
    const uint8_t message[] = {21, mark, 0, 0, 0, 10, 100};
    return WaitUntilOn(&net_, [&] {
      from.dp->Send(from.id, to.id, 0, message, sizeof(message));
      return to.WaitFor([&](const Received& r) { return r.from == from.id && r.data[1] == mark; },
                        0.05);
    });
  }

  sim::World net_;  // before the members: it outlives them
  std::vector<std::unique_ptr<Member>> m_;
};

TEST_F(SessionMembership, AMemberDeafToTheHostStaysAMemberWhileOthersHearTheHost) {
  ASSERT_TRUE(SetSessionDeafTo(m_[1]->dp, m_[0]->id, true));
  // Well past the silence limit, twice over.
  net_.RunFor(3 * kSilenceMs / 1000.0);
  ASSERT_TRUE(SetSessionDeafTo(m_[1]->dp, m_[0]->id, false));
  EXPECT_TRUE(PlainArrives(*m_[0], *m_[1], 1));
  ExpectOneSessionOfThree();
}

TEST_F(SessionMembership, AMemberDeafToAnotherRemovesNobody) {
  // m1 cannot hear m2 and tells the host, which still hears m2: both stay, for everybody.
  ASSERT_TRUE(SetSessionDeafTo(m_[1]->dp, m_[2]->id, true));
  net_.RunFor(3 * kSilenceMs / 1000.0);
  ASSERT_TRUE(SetSessionDeafTo(m_[1]->dp, m_[2]->id, false));
  EXPECT_TRUE(PlainArrives(*m_[2], *m_[1], 2));
  ExpectOneSessionOfThree();
}

TEST_F(SessionMembership, WhenNobodyHearsTheHostTheOldestMemberTakesOver) {
  // As good as a crash of the host for both members: they agree on the oldest of them.
  for (int i = 1; i < 3; ++i) ASSERT_TRUE(SetSessionDeafTo(m_[i]->dp, m_[0]->id, true));
  for (int i = 1; i < 3; ++i) {
    EXPECT_TRUE(m_[i]->WaitForSys(DPSYS_DESTROYPLAYERORGROUP, m_[0]->id, 10.0)) << i;
  }
  EXPECT_TRUE(m_[1]->WaitForSys(DPSYS_HOST, 0));
  for (const Received& r : m_[2]->Messages()) {
    EXPECT_FALSE(r.from == DPID_SYSMSG && r.SysType() == DPSYS_HOST);
  }
  EXPECT_TRUE(PlainArrives(*m_[2], *m_[1], 3));
  std::vector<DPID> seen = m_[2]->Players();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<DPID>{m_[1]->id, m_[2]->id}));
}

// A member that keeps saying it heard the host a moment ago must not hold the others back once
// they lose the host: what it says counts only with a value of the host's proof chain newer
// than, or as new as, what the receiver knows, and for at most one silence limit. The liar is
// a raw client linked to everybody that hears the host; the two real members go deaf to the
// host, as if it had crashed for them.
struct HeardFromHost {
  const session::LinkMessage& latest;  // the host's latest heartbeat (the liar still hears it)
  const session::LinkMessage& early;   // its first, from well before
  const session::LinkMessage& atLoss;  // the host's latest when the others lost it
};
struct Lie {
  const char* name;
  session::LinkMessage (*say)(const HeardFromHost& heard);
};

class LyingHeartbeats : public SessionMembership, public ::testing::WithParamInterface<Lie> {};

TEST_P(LyingHeartbeats, DoNotHoldBackTheTakeOver) {
  SessionStats s{};
  ASSERT_TRUE(GetSessionStats(m_[0]->dp, &s));
  const Guid instance = m_[0]->Instance();
  RawClient liar(&net_, s.enetPort, 4);
  ASSERT_TRUE(liar.connected());
  ASSERT_NE(liar.Join(instance, "liar"), 0u);
  ASSERT_TRUE(liar.LinkToAll());
  // Honest until the others lose the host.
  std::atomic<bool> lying{false};
  session::LinkMessage atLoss;
  liar.SetHeartbeat([&](const std::vector<session::LinkMessage>& fromHost) {
    if (!lying.load()) return fromHost.back();
    if (atLoss.kind != session::Kind::kHeartbeat) atLoss = fromHost.back();
    return GetParam().say({fromHost.back(), fromHost.front(), atLoss});
  });
  KeepServiced serviced(&liar);
  // The host has moved a few steps on from the first value the liar kept.
  ASSERT_TRUE(WaitUntilOn(&net_, [&] { return liar.HeartbeatsFromHost() >= 4; }));
  lying = true;
  for (int i = 1; i < 3; ++i) ASSERT_TRUE(SetSessionDeafTo(m_[i]->dp, m_[0]->id, true));
  for (int i = 1; i < 3; ++i) {
    EXPECT_TRUE(m_[i]->WaitForSys(DPSYS_DESTROYPLAYERORGROUP, m_[0]->id, 10.0)) << i;
  }
  EXPECT_TRUE(m_[1]->WaitForSys(DPSYS_HOST, 0));
}

// "I heard the host this very moment", with the value of the host's chain it picks.
session::LinkMessage Claim(const session::LinkMessage& from, const session::HostProof& proof) {
  session::LinkMessage beat = from;
  beat.ageMs = 0;
  beat.proof = proof;
  return beat;
}

INSTANTIATE_TEST_SUITE_P(
    Session, LyingHeartbeats,
    ::testing::Values(Lie{"NoValueAsOlderBuildsSend",
                          [](const HeardFromHost& h) {
                            return Claim(h.latest, session::HostProof());
                          }},
                      Lie{"AMadeUpValueAStepAhead",
                          [](const HeardFromHost& h) {
                            session::HostProof made = h.atLoss.proof;
                            made.step += 1;
                            made.value[0] ^= 0x5A;
                            return Claim(h.latest, made);
                          }},
                      Lie{"AnOldValueOfTheHost",
                          [](const HeardFromHost& h) { return Claim(h.latest, h.early.proof); }},
                      Lie{"TheHostsLastValueOverAndOver",
                          [](const HeardFromHost& h) { return Claim(h.latest, h.atLoss.proof); }}),
    [](const ::testing::TestParamInfo<Lie>& info) { return std::string(info.param.name); });

// A joiner sends nothing until its welcome comes. When the welcome is lost and resent, the joiner
// is silent past the silence limit through no fault of its own: it has the whole join time to
// be heard. The raw client stands for the joiner; it takes in nothing (the host's welcome waits
// for it, as when it is lost and resent) for longer than the silence limit and well within the
// join time (3 x 1.5 s), in virtual time.
TEST(SessionJoin, AJoinerWhoseWelcomeIsLateStaysInTheSession) {
  constexpr uint32_t kSilenceMs = 1500;
  sim::World net;
  Member host(net, LocalConnection(FreshPort(), kSilenceMs));
  ASSERT_EQ(host.Create("late welcome"), DP_OK);
  ASSERT_EQ(host.MakePlayer("host"), DP_OK);
  const Guid instance = host.Instance();
  SessionStats s{};
  ASSERT_TRUE(GetSessionStats(host.dp, &s));
  RawClient joiner(&net, s.enetPort);
  ASSERT_TRUE(joiner.connected());
  joiner.SendJoin(instance);
  net.RunFor((kSilenceMs + 1000) / 1000.0);
  const DPID id = joiner.AwaitWelcome("late");
  ASSERT_NE(id, 0u);
  KeepServiced serviced(&joiner);
  EXPECT_TRUE(host.WaitForSys(DPSYS_CREATEPLAYERORGROUP, id)) << "the host no longer has it";
  EXPECT_FALSE(joiner.Got(session::Kind::kNodeRemoved, id));
  std::vector<DPID> seen = host.Players();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<DPID>{host.id, id}));
}

}  // namespace
}  // namespace sorumedo::testing

// Leaving: a graceful close is seen at once, and when the host goes the oldest remaining
// program takes over the session, its name server and its discovery (on loopback: discovery is
// part of it).
#include <algorithm>

#include "session_harness.h"
#include "sim/sim_world.h"

namespace sorumedo::testing {
namespace {

TEST(SessionMigration, HostLeavesAndTheOldestMemberTakesOver) {
  // A long peer time-out: everything below has to happen through the goodbye, not the timer.
  const std::string connection = LocalConnection(FreshPort(), 20000);
  std::vector<std::unique_ptr<Member>> m;
  for (int i = 0; i < 4; ++i) {
    m.push_back(std::make_unique<Member>(connection));
    if (i == 0) {
      ASSERT_EQ(m[0]->Create("migrate"), DP_OK);
    } else {
      ASSERT_EQ(m[i]->Join(FindSession(m[i]->dp)), DP_OK);
    }
    ASSERT_EQ(m[i]->MakePlayer(("m" + std::to_string(i)).c_str()), DP_OK);
  }
  DPID group = 0;
  const uint8_t start[] = {0, 70};
  ASSERT_EQ(m[0]->dp->CreateGroup(&group, nullptr, start, 2, 0), DP_OK);
  for (int i = 1; i < 4; ++i) {
    ASSERT_TRUE(m[i]->WaitForSys(DPSYS_CREATEPLAYERORGROUP, group));
    // Players that were there before i joined came with the roster; later ones are announced.
    for (int k = i + 1; k < 4; ++k) {
      ASSERT_TRUE(m[i]->WaitForSys(DPSYS_CREATEPLAYERORGROUP, m[k]->id));
    }
  }
  const DPID oldHost = m[0]->id;
  const DPID heir = std::min({m[1]->id, m[2]->id, m[3]->id});
  ASSERT_EQ(heir, m[1]->id);  // the oldest joiner has the lowest id

  ASSERT_EQ(m[0]->dp->DestroyPlayer(oldHost), DP_OK);
  m[0].reset();  // Close and Release
  for (int i = 1; i < 4; ++i) {
    EXPECT_TRUE(m[i]->WaitForSys(DPSYS_DESTROYPLAYERORGROUP, oldHost, 5.0)) << i;
  }
  EXPECT_TRUE(m[1]->WaitForSys(DPSYS_HOST, 0));
  // The others have taken the goodbye and the new host's word by the new host's marker.
  for (int i = 2; i < 4; ++i) EXPECT_TRUE(MarkerArrives(*m[1], *m[i], 1)) << i;
  for (int i = 2; i < 4; ++i) {
    for (const Received& r : m[i]->Messages()) {
      EXPECT_FALSE(r.from == DPID_SYSMSG && r.SysType() == DPSYS_HOST) << i;
    }
  }
  // The group and its data outlive the host that made it.
  uint8_t data[2] = {};
  uint32_t size = 2;
  EXPECT_EQ(m[3]->dp->GetGroupData(group, data, &size, 0), DP_OK);
  EXPECT_EQ(data[1], 70);

  // The new host answers discovery and admits a newcomer, who meets everybody.
  Member late(connection);
  const Guid instance = FindSession(late.dp);
  ASSERT_EQ(late.Join(instance), DP_OK);
  ASSERT_EQ(late.MakePlayer("late"), DP_OK);
  EXPECT_GT(late.id, std::max({m[1]->id, m[2]->id, m[3]->id}));
  for (int i = 1; i < 4; ++i) {
    EXPECT_TRUE(m[i]->WaitForSys(DPSYS_CREATEPLAYERORGROUP, late.id)) << i;
  }
  std::vector<DPID> expected = {m[1]->id, m[2]->id, m[3]->id, late.id};
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(WaitUntil([&] {
    std::vector<DPID> seen = late.Players();
    std::sort(seen.begin(), seen.end());
    return seen == expected;
  }));
  const uint8_t hello[] = {2};
  ASSERT_EQ(late.dp->Send(late.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, hello, 1), DP_OK);
  for (int i = 1; i < 4; ++i) {
    EXPECT_TRUE(m[i]->WaitFor([&](const Received& r) { return r.from == late.id; })) << i;
  }
}

// In virtual time: the long silence limit shows that the goodbye did it, not a timer.
TEST(SessionMigration, MemberThatClosesIsGoneAtOnceForEverybody) {
  const std::string connection = LocalConnection(FreshPort(), 20000);
  sim::World net;
  Member host(net, connection), a(net, connection), b(net, connection);
  ASSERT_EQ(host.Create("bye"), DP_OK);
  ASSERT_EQ(host.MakePlayer("h"), DP_OK);
  ASSERT_EQ(a.Join(host.Instance()), DP_OK);
  ASSERT_EQ(a.MakePlayer("a"), DP_OK);
  ASSERT_EQ(b.Join(host.Instance()), DP_OK);
  ASSERT_EQ(b.MakePlayer("b"), DP_OK);
  ASSERT_TRUE(a.WaitForSys(DPSYS_CREATEPLAYERORGROUP, b.id));
  const DPID leaving = b.id;
  // Close without destroying the player first: the others still hear of it.
  ASSERT_EQ(b.dp->Close(), DP_OK);
  EXPECT_TRUE(host.WaitForSys(DPSYS_DESTROYPLAYERORGROUP, leaving, 3.0));
  EXPECT_TRUE(a.WaitForSys(DPSYS_DESTROYPLAYERORGROUP, leaving, 3.0));
  EXPECT_EQ(host.Players().size(), 2u);
  // The freed place can be taken again.
  ASSERT_EQ(b.Join(host.Instance()), DP_OK);
  ASSERT_EQ(b.MakePlayer("b again"), DP_OK);
  EXPECT_NE(b.id, leaving);  // ids are never handed out twice
  EXPECT_TRUE(a.WaitForSys(DPSYS_CREATEPLAYERORGROUP, b.id));
}

}  // namespace
}  // namespace sorumedo::testing

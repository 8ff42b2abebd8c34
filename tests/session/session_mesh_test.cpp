// Several session objects in one process, talking over loopback.
#include <algorithm>

#include "session_harness.h"

namespace sorumedo::testing {
namespace {

class SessionMesh : public ::testing::Test {
 protected:
  void SetUp() override { connection_ = LocalConnection(FreshPort()); }

  // Host plus count-1 joiners, each with a player.
  void Build(int count) {
    members_.push_back(std::make_unique<Member>(connection_));
    ASSERT_EQ(members_[0]->Create("mesh"), DP_OK);
    ASSERT_EQ(members_[0]->MakePlayer("p0"), DP_OK);
    for (int i = 1; i < count; ++i) Add();
  }
  Member& Add() {
    members_.push_back(std::make_unique<Member>(connection_));
    Member& m = *members_.back();
    const Guid instance = FindSession(m.dp);
    EXPECT_EQ(m.Join(instance), DP_OK);
    const std::string name = "p" + std::to_string(members_.size() - 1);
    EXPECT_EQ(m.MakePlayer(name.c_str()), DP_OK);
    return m;
  }
  // Every member lists exactly the given players.
  bool EveryoneSees(const std::vector<DPID>& expected) {
    std::vector<DPID> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    return WaitUntil([&] {
      for (auto& m : members_) {
        if (m == nullptr) continue;
        std::vector<DPID> ids = m->Players();
        std::sort(ids.begin(), ids.end());
        if (ids != sorted) return false;
      }
      return true;
    });
  }
  std::vector<DPID> Ids() {
    std::vector<DPID> ids;
    for (auto& m : members_) {
      if (m != nullptr) ids.push_back(m->id);
    }
    return ids;
  }

  std::string connection_;
  std::vector<std::unique_ptr<Member>> members_;
};

TEST_F(SessionMesh, JoinedMembersSeeEachOtherAndExchangeMessages) {
  Build(3);
  EXPECT_TRUE(EveryoneSees(Ids()));
  // Distinct, non-zero ids from the name server.
  std::vector<DPID> ids = Ids();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);

  const uint8_t hello[] = {21, 1, 2, 3, 4, 5, 6};
  ASSERT_EQ(members_[1]->dp->Send(members_[1]->id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, hello,
                                  sizeof(hello)),
            DP_OK);
  for (int i : {0, 2}) {
    EXPECT_TRUE(members_[i]->WaitFor([&](const Received& r) {
      return r.from == members_[1]->id && r.to == members_[i]->id &&
             r.data == std::vector<uint8_t>(hello, hello + sizeof(hello));
    })) << "member "
        << i;
  }
  // Sending to all does not come back to the sender.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const Received& r : members_[1]->Messages()) EXPECT_NE(r.from, members_[1]->id);
}

}  // namespace
}  // namespace sorumedo::testing

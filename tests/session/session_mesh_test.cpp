// Several session objects in one process: on the network in virtual time (the simulation world
// without faults, tests/sim/sim_world.h), or over loopback where discovery or the receive event are
// part of the point (SessionMeshSockets).
#include <algorithm>

#include "session_harness.h"
#include "sim/sim_world.h"

namespace sorumedo::testing {
namespace {

class SessionMesh : public ::testing::Test {
 protected:
  virtual bool OnSockets() const { return false; }
  void SetUp() override {
    if (!OnSockets()) net_ = std::make_unique<sim::World>();
    connection_ = LocalConnection(FreshPort());
  }
  std::unique_ptr<Member> MakeMember() {
    return net_ != nullptr ? std::make_unique<Member>(*net_, connection_)
                           : std::make_unique<Member>(connection_);
  }
  bool Wait(const std::function<bool()>& pred, double seconds = 5.0) {
    return WaitUntilOn(net_.get(), pred, seconds);
  }

  // Host plus count-1 joiners, each with a player.
  void Build(int count) {
    members_.push_back(MakeMember());
    ASSERT_EQ(members_[0]->Create("mesh"), DP_OK);
    ASSERT_EQ(members_[0]->MakePlayer("p0"), DP_OK);
    for (int i = 1; i < count; ++i) Add();
  }
  Member& Add() {
    members_.push_back(MakeMember());
    Member& m = *members_.back();
    const Guid instance = net_ != nullptr ? members_[0]->Instance() : FindSession(m.dp);
    EXPECT_EQ(m.Join(instance), DP_OK);
    const std::string name = "p" + std::to_string(members_.size() - 1);
    EXPECT_EQ(m.MakePlayer(name.c_str()), DP_OK);
    return m;
  }
  // Every member lists exactly the given players.
  bool EveryoneSees(const std::vector<DPID>& expected) {
    std::vector<DPID> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    return Wait([&] {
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

  std::unique_ptr<sim::World> net_;  // before the members: it outlives them
  std::string connection_;
  std::vector<std::unique_ptr<Member>> members_;
};

class SessionMeshSockets : public SessionMesh {
 protected:
  bool OnSockets() const override { return true; }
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
  // Sending to all does not come back to the sender: not from its own queue, nor from the
  // others, whose markers come after anything they could have sent back.
  for (int i : {0, 2}) EXPECT_TRUE(MarkerArrives(*members_[i], *members_[1], 1)) << i;
  for (const Received& r : members_[1]->Messages()) EXPECT_NE(r.from, members_[1]->id);
}

TEST_F(SessionMeshSockets, EightJoinAndTheNinthIsRefused) {
  Build(8);
  EXPECT_TRUE(EveryoneSees(Ids()));
  // The full session is no longer offered as available, and a join is refused.
  Member ninth(connection_);
  const Guid instance = FindSession(ninth.dp);
  EXPECT_TRUE(Enumerate(ninth.dp, DPENUMSESSIONS_AVAILABLE).empty());
  EXPECT_EQ(ninth.Join(instance), DPERR_ACCESSDENIED);
  // Refused, it can still be used for another try, and the eight are untouched.
  EXPECT_EQ(ninth.dp->Close(), DP_OK);
  EXPECT_TRUE(EveryoneSees(Ids()));
}

TEST_F(SessionMeshSockets, JoinOfAnotherApplicationIsRefused) {
  Build(1);
  Member stranger(connection_);
  const Guid instance = FindSession(stranger.dp);
  SessionDesc desc{};
  desc.size = 80;
  desc.instance = instance;
  desc.application = applicationGuid;
  desc.application.bytes[15] ^= 1;
  EXPECT_LT(stranger.dp->Open(&desc, DPOPEN_JOIN), 0);
  EXPECT_EQ(members_[0]->Players(), std::vector<DPID>{members_[0]->id});
}

TEST_F(SessionMesh, RosterNamesAndDataReachEveryMemberAndLateJoiners) {
  Build(2);
  Member& host = *members_[0];
  const uint8_t groupData[] = {0, 70};
  DPID group = 0;
  ASSERT_EQ(host.dp->CreateGroup(&group, nullptr, groupData, 2, 0), DP_OK);
  const uint8_t hostData[] = {3, 1};
  ASSERT_EQ(host.dp->SetPlayerData(host.id, hostData, 2, 0), DP_OK);
  const uint8_t secondData[] = {7, 0};
  ASSERT_EQ(members_[1]->dp->SetPlayerData(members_[1]->id, secondData, 2, 0), DP_OK);
  Member& late = Add();
  EXPECT_TRUE(EveryoneSees(Ids()));

  for (auto& m : members_) {
    SCOPED_TRACE("member " + std::to_string(m->id));
    std::vector<std::pair<DPID, std::string>> groups;
    m->dp->EnumGroups(
        nullptr,
        [](DPID id, uint32_t type, const PlayerName& name, uint32_t, void* context) {
          EXPECT_EQ(type, DPPLAYERTYPE_GROUP);
          static_cast<std::vector<std::pair<DPID, std::string>>*>(context)->push_back(
              {id, name.shortName});
          return true;
        },
        &groups, 0);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].first, group);
    EXPECT_TRUE(Wait([&] {
      uint8_t data[2] = {};
      uint32_t size = 2;
      return m->dp->GetGroupData(group, data, &size, 0) == DP_OK && size == 2 && data[1] == 70;
    }));
    EXPECT_TRUE(Wait([&] {
      uint8_t a[2] = {}, b[2] = {};
      uint32_t sa = 2, sb = 2;
      return m->dp->GetPlayerData(host.id, a, &sa, 0) == DP_OK && a[0] == 3 && a[1] == 1 &&
             m->dp->GetPlayerData(members_[1]->id, b, &sb, 0) == DP_OK && b[0] == 7;
    }));
  }
  // Names: the late joiner knows the others by the names they gave.
  std::vector<std::string> names;
  late.dp->EnumPlayers(
      nullptr,
      [](DPID, uint32_t, const PlayerName& name, uint32_t, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(name.shortName);
        return true;
      },
      &names, 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"p0", "p1", "p2"}));
  // The late joiner's group membership works and its data write reaches the host.
  EXPECT_EQ(late.dp->AddPlayerToGroup(group, late.id), DP_OK);
  const uint8_t lateData[] = {9, 1};
  ASSERT_EQ(late.dp->SetPlayerData(late.id, lateData, 2, 0), DP_OK);
  EXPECT_TRUE(host.WaitFor([&](const Received& r) {
    if (r.from != DPID_SYSMSG || r.SysType() != DPSYS_SETPLAYERORGROUPDATA) return false;
    SysSetPlayerOrGroupData block;
    std::memcpy(&block, r.data.data(), std::min(r.data.size(), sizeof(block)));
    return block.id == late.id && block.playerType == DPPLAYERTYPE_PLAYER && block.dataSize == 2 &&
           block.data[0] == 9 && block.data[1] == 1;
  }));
  // The writer itself gets no notice of its own write, from itself or from the host.
  EXPECT_TRUE(MarkerArrives(host, late, 1));
  for (const Received& r : late.Messages()) {
    if (r.from != DPID_SYSMSG || r.SysType() != DPSYS_SETPLAYERORGROUPDATA) continue;
    SysSetPlayerOrGroupData block;
    std::memcpy(&block, r.data.data(), std::min(r.data.size(), sizeof(block)));
    EXPECT_NE(block.id, late.id);
  }
}

TEST_F(SessionMesh, GroupDataIsTheHostsAndConvergesEverywhere) {
  Build(4);
  DPID group = 0;
  const uint8_t start[] = {0, 70};
  ASSERT_EQ(members_[0]->dp->CreateGroup(&group, nullptr, start, 2, 0), DP_OK);
  ASSERT_TRUE(Wait([&] {
    for (auto& m : members_) {
      uint8_t d[2];
      uint32_t size = 2;
      if (m->dp->GetGroupData(group, d, &size, 0) != DP_OK) return false;
    }
    return true;
  }));
  auto values = [&] {
    std::vector<std::vector<uint8_t>> seen;
    for (auto& m : members_) {
      uint8_t d[2] = {};
      uint32_t size = 2;
      m->dp->GetGroupData(group, d, &size, 0);
      seen.emplace_back(d, d + 2);
    }
    return seen;
  };
  // The host and a member write at the same time; the member's write stays on its program.
  for (int round = 0; round < 20; ++round) {
    const uint8_t a[] = {static_cast<uint8_t>(round), 40};
    const uint8_t b[] = {static_cast<uint8_t>(100 + round), 70};
    std::thread writerA([&] { members_[0]->dp->SetGroupData(group, a, 2, DPSET_GUARANTEED); });
    std::thread writerB([&] { members_[3]->dp->SetGroupData(group, b, 2, DPSET_GUARANTEED); });
    writerA.join();
    writerB.join();
  }
  EXPECT_TRUE(Wait([&] {
    const auto seen = values();
    return seen[0] == std::vector<uint8_t>{19, 40} && seen[1] == seen[0] && seen[2] == seen[0];
  }));
  // The host's next write reaches everybody, the member that wrote included.
  const uint8_t last[] = {7, 70};
  ASSERT_EQ(members_[0]->dp->SetGroupData(group, last, 2, DPSET_GUARANTEED), DP_OK);
  EXPECT_TRUE(Wait([&] {
    for (const auto& v : values()) {
      if (v != std::vector<uint8_t>{7, 70}) return false;
    }
    return true;
  }));
}

TEST_F(SessionMesh, GuaranteedMessagesArriveCompleteAndInOrder) {
  Build(3);
  EXPECT_TRUE(EveryoneSees(Ids()));
  constexpr int kCount = 400;
  for (int i = 0; i < kCount; ++i) {
    uint8_t message[5] = {2};
    std::memcpy(message + 1, &i, 4);
    // Mixed sizes: a long message between short ones keeps its place.
    std::vector<uint8_t> data(message, message + 5);
    if (i % 50 == 7) data.resize(3000, 0xAB);
    ASSERT_EQ(members_[2]->dp->Send(members_[2]->id, members_[0]->id, DPSEND_GUARANTEED,
                                    data.data(), static_cast<uint32_t>(data.size())),
              DP_OK);
  }
  std::vector<int> order;
  EXPECT_TRUE(Wait([&] {
    order.clear();
    for (const Received& r : members_[0]->Messages()) {
      if (r.from != members_[2]->id) continue;
      int i;
      std::memcpy(&i, r.data.data() + 1, 4);
      order.push_back(i);
    }
    return order.size() >= kCount;
  }));
  ASSERT_EQ(order.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(order[i], i);
  // Addressed to one player: nobody else gets it.
  for (const Received& r : members_[1]->Messages()) EXPECT_NE(r.from, members_[2]->id);
}

TEST_F(SessionMesh, PlainSendsReachOnePlayerOrAll) {
  Build(3);
  EXPECT_TRUE(EveryoneSees(Ids()));
  const uint8_t bomb[] = {14, 1, 2, 236, 255, 44, 1};
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(members_[0]->dp->Send(members_[0]->id, DPID_ALLPLAYERS, 0, bomb, 7), DP_OK);
  }
  const uint8_t position[] = {21, 224, 35, 128, 35, 10, 100};
  ASSERT_EQ(members_[1]->dp->Send(members_[1]->id, members_[2]->id, 0, position, 7), DP_OK);
  auto is = [](const uint8_t* bytes) {
    return [bytes](const Received& r) { return r.data == std::vector<uint8_t>(bytes, bytes + 7); };
  };
  // Loopback loses nothing in practice; a plain send may still be lost in principle, so one
  // arrival of the repeated message is enough.
  EXPECT_TRUE(members_[1]->WaitFor(is(bomb)));
  EXPECT_TRUE(members_[2]->WaitFor(is(bomb)));
  EXPECT_TRUE(members_[2]->WaitFor(
      [&](const Received& r) { return r.from == members_[1]->id && is(position)(r); }));
  // Anything the sender had sent the host would be there before its marker.
  EXPECT_TRUE(MarkerArrives(*members_[1], *members_[0], 1));
  for (const Received& r : members_[0]->Messages()) EXPECT_FALSE(is(position)(r));
}

TEST_F(SessionMesh, SystemMessagesForPlayersGroupsAndSends) {
  Build(2);
  Member& host = *members_[0];
  Member& second = *members_[1];
  // The host learnt of the joiner's player with its name.
  EXPECT_TRUE(host.WaitFor([&](const Received& r) {
    if (r.from != DPID_SYSMSG || r.SysType() != DPSYS_CREATEPLAYERORGROUP) return false;
    SysCreatePlayerOrGroup block;
    std::memcpy(&block, r.data.data(), std::min(r.data.size(), sizeof(block)));
    return r.data.size() == sizeof(SysCreatePlayerOrGroup) && block.id == second.id &&
           block.playerType == DPPLAYERTYPE_PLAYER && std::string(block.shortName) == "p1";
  }));
  DPID group = 0;
  const uint8_t start[] = {0, 70};
  ASSERT_EQ(host.dp->CreateGroup(&group, nullptr, start, 2, 0), DP_OK);
  EXPECT_TRUE(second.WaitFor([&](const Received& r) {
    if (r.from != DPID_SYSMSG || r.SysType() != DPSYS_CREATEPLAYERORGROUP) return false;
    SysCreatePlayerOrGroup block;
    std::memcpy(&block, r.data.data(), sizeof(block));
    return block.id == group && block.playerType == DPPLAYERTYPE_GROUP;
  }));
  const uint8_t map[] = {4, 70};
  ASSERT_EQ(host.dp->SetGroupData(group, map, 2, DPSET_GUARANTEED), DP_OK);
  EXPECT_TRUE(second.WaitForSys(DPSYS_SETPLAYERORGROUPDATA, group));

  // Queued sends: DPERR_PENDING; a completion message only when asked for.
  const uint8_t hit[] = {16, 1, 0, 0, 0};
  uint32_t messageId = 0;
  EXPECT_EQ(second.dp->SendEx(second.id, DPID_ALLPLAYERS,
                              DPSEND_GUARANTEED | DPSEND_ASYNC | DPSEND_NOSENDCOMPLETEMSG, hit, 5,
                              60000, 0, nullptr, nullptr),
            DPERR_PENDING);
  EXPECT_EQ(second.dp->SendEx(second.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED | DPSEND_ASYNC, hit, 5,
                              60000, 0, nullptr, &messageId),
            DPERR_PENDING);
  EXPECT_NE(messageId, 0u);
  EXPECT_EQ(second.dp->SendEx(second.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, hit, 5, 0, 0, nullptr,
                              nullptr),
            DP_OK);
  EXPECT_TRUE(second.WaitFor([&](const Received& r) {
    if (r.from != DPID_SYSMSG || r.SysType() != DPSYS_SENDCOMPLETE) return false;
    SysSendComplete block;
    std::memcpy(&block, r.data.data(), sizeof(block));
    return block.messageId == messageId && block.result == DP_OK;
  }));
  EXPECT_TRUE(Wait([&] {
    int hits = 0;
    for (const Received& r : host.Messages()) hits += r.from == second.id && r.data[0] == 16;
    return hits == 3;
  }));
  // A completion is queued when SendEx returns; the host's marker comes after every one.
  EXPECT_TRUE(MarkerArrives(host, second, 1));
  int completions = 0;
  for (const Received& r : second.Messages()) {
    completions += r.from == DPID_SYSMSG && r.SysType() == DPSYS_SENDCOMPLETE;
  }
  EXPECT_EQ(completions, 1);

  // A destroyed player is announced and no longer listed.
  ASSERT_EQ(second.dp->DestroyPlayer(second.id), DP_OK);
  EXPECT_TRUE(host.WaitForSys(DPSYS_DESTROYPLAYERORGROUP, second.id));
  EXPECT_EQ(host.Players(), std::vector<DPID>{host.id});
}

TEST_F(SessionMesh, NobodySendsInAnotherPlayersName) {
  Build(3);
  EXPECT_TRUE(EveryoneSees(Ids()));
  Member& liar = *members_[1];
  const uint8_t exitMessage[] = {13};
  EXPECT_EQ(liar.dp->Send(members_[2]->id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, exitMessage, 1),
            DPERR_INVALIDPLAYER);
  EXPECT_EQ(liar.dp->Send(members_[0]->id, members_[2]->id, 0, exitMessage, 1),
            DPERR_INVALIDPLAYER);
  EXPECT_EQ(liar.dp->SetPlayerData(members_[2]->id, exitMessage, 1, 0), DPERR_ACCESSDENIED);
  EXPECT_EQ(liar.dp->Send(liar.id, 0x12345, 0, exitMessage, 1), DPERR_INVALIDPLAYER);
  // Whatever the refused calls had let out would reach each program before the liar's marker
  // (its own queue included).
  for (auto& m : members_) EXPECT_TRUE(MarkerArrives(liar, *m, 1));
  for (auto& m : members_) {
    for (const Received& r : m->Messages()) EXPECT_NE(r.from, members_[2]->id);
  }
}

TEST_F(SessionMeshSockets, ReceiveTellsTheSizeItNeedsAndWhenNothingWaits) {
  Build(2);
  Member& host = *members_[0];
  Member& second = *members_[1];
  ASSERT_TRUE(host.WaitForSys(DPSYS_CREATEPLAYERORGROUP, second.id));
  host.Forget();
  DPID from = 0, to = 0;
  uint32_t size = 0;
  EXPECT_EQ(host.dp->Receive(&from, &to, DPRECEIVE_ALL, nullptr, &size), DPERR_NOMESSAGES);
  std::vector<uint8_t> big(1000, 0x5A);
  big[0] = 2;
  ASSERT_EQ(second.dp->Send(second.id, host.id, DPSEND_GUARANTEED, big.data(), 1000), DP_OK);
  // The receive event fires for it (it may also still be set from earlier messages).
  ASSERT_TRUE(host.event.Wait(5000));
  ASSERT_TRUE(WaitUntil([&] {
    uint32_t probe = 0;
    return host.dp->Receive(&from, &to, DPRECEIVE_ALL, nullptr, &probe) == DPERR_BUFFERTOOSMALL;
  }));
  uint8_t small[7];
  size = sizeof(small);
  EXPECT_EQ(host.dp->Receive(&from, &to, DPRECEIVE_ALL, small, &size), DPERR_BUFFERTOOSMALL);
  EXPECT_EQ(size, 1000u);
  std::vector<uint8_t> buffer(size);
  EXPECT_EQ(host.dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &size), DP_OK);
  EXPECT_EQ(buffer, big);
  EXPECT_EQ(from, second.id);
  EXPECT_EQ(to, host.id);
  EXPECT_EQ(host.dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &size), DPERR_NOMESSAGES);
  // Data reads follow the same rule.
  const uint8_t data[] = {1, 2};
  ASSERT_EQ(second.dp->SetPlayerData(second.id, data, 2, 0), DP_OK);
  ASSERT_TRUE(WaitUntil([&] {
    uint32_t n = 0;
    return host.dp->GetPlayerData(second.id, nullptr, &n, 0) == DPERR_BUFFERTOOSMALL && n == 2;
  }));
  uint8_t one[1];
  size = 1;
  EXPECT_EQ(host.dp->GetPlayerData(second.id, one, &size, 0), DPERR_BUFFERTOOSMALL);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(host.dp->GetPlayerData(0x777, one, &size, 0), DPERR_INVALIDPLAYER);
  EXPECT_EQ(host.dp->GetGroupData(0x80000777, one, &size, 0), DPERR_INVALIDGROUP);
}

TEST_F(SessionMesh, SendToTheGroupReachesItsOtherMembers) {
  Build(4);
  DPID group = 0;
  const uint8_t start[] = {0, 70};
  ASSERT_EQ(members_[0]->dp->CreateGroup(&group, nullptr, start, 2, 0), DP_OK);
  for (int i : {0, 1, 2}) {
    ASSERT_TRUE(Wait(
        [&] { return members_[i]->dp->AddPlayerToGroup(group, members_[i]->id) == DP_OK; }));
  }
  // Member 3 stays out; the group send from 1 goes to 0 and 2 once their membership is known.
  const uint8_t start2[] = {3, 0};
  auto fromOne = [&](const Received& r) { return r.from == members_[1]->id && r.data[0] == 3; };
  EXPECT_TRUE(Wait([&] {
    members_[1]->dp->Send(members_[1]->id, group, DPSEND_GUARANTEED, start2, 2);
    return members_[0]->WaitFor(fromOne, 0.02) && members_[2]->WaitFor(fromOne, 0.02);
  }));
  // Whatever the group sends had given member 3, or the sender itself, comes before these.
  EXPECT_TRUE(MarkerArrives(*members_[1], *members_[3], 1));
  EXPECT_TRUE(MarkerArrives(*members_[1], *members_[1], 2));
  for (int i : {3, 1}) {
    for (const Received& r : members_[i]->Messages()) {
      if (r.data[0] != kMarker) EXPECT_NE(r.from, members_[1]->id) << i;
    }
  }
}

// The order of the calls is the test: each refused call must leave the object fit for the next
// step. It runs on one bare object without the fixture, as no second member is needed.
TEST(SessionObject, CallsOutOfOrderFailCleanly) {
  IDirectPlay4A* dp = nullptr;
  ASSERT_EQ(CreateDirectPlay(&dp), DP_OK);
  SessionDesc desc{};
  desc.size = 80;
  EXPECT_EQ(dp->Open(&desc, DPOPEN_CREATE), DPERR_UNINITIALIZED);
  // The failed attempt must not count as initialisation, or the valid connection string further
  // down would get DPERR_ALREADYINITIALIZED instead of DP_OK.
  EXPECT_LT(dp->InitializeConnection("provider=carrier-pigeon", 0), 0);
  DPID id = 0;
  EXPECT_LT(dp->CreatePlayer(&id, nullptr, nullptr, nullptr, 0, 0), 0);
  const uint8_t b[] = {4};
  EXPECT_LT(dp->Send(1, 0, 0, b, 1), 0);
  uint32_t size = 0;
  EXPECT_EQ(dp->Receive(nullptr, nullptr, DPRECEIVE_ALL, nullptr, &size), DPERR_NOMESSAGES);
  const std::string connection = LocalConnection(FreshPort());
  EXPECT_EQ(dp->InitializeConnection(connection.c_str(), 0), DP_OK);
  EXPECT_EQ(dp->InitializeConnection(connection.c_str(), 0), DPERR_ALREADYINITIALIZED);
  // Names an instance that nobody has created, so the join finds no session. The same object must
  // still be able to create one afterwards.
  desc.instance.bytes[0] = 1;
  EXPECT_EQ(dp->Open(&desc, DPOPEN_JOIN), DPERR_NOSESSIONS);
  desc.sessionName = "solo";
  EXPECT_EQ(dp->Open(&desc, DPOPEN_CREATE), DP_OK);
  EXPECT_EQ(dp->Open(&desc, DPOPEN_CREATE), DPERR_ALREADYINITIALIZED);
  EXPECT_EQ(dp->CreatePlayer(&id, nullptr, nullptr, nullptr, 0, 0), DP_OK);
  // One object holds one player; the second request is refused while the first player exists.
  EXPECT_EQ(dp->CreatePlayer(&id, nullptr, nullptr, nullptr, 0, 0), DPERR_CANTCREATEPLAYER);
  // One byte over the limit, the smallest size that has to be refused.
  uint8_t tooMuch[kMaxPlayerDataBytes + 1] = {};
  EXPECT_EQ(dp->SetPlayerData(id, tooMuch, sizeof(tooMuch), 0), DPERR_INVALIDPARAMS);
  EXPECT_EQ(dp->AddPlayerToGroup(0x80000101, id), DPERR_INVALIDGROUP);
  EXPECT_EQ(dp->Close(), DP_OK);
  // Closing again with no session open is not an error. Release comes last, and dp is not used
  // after it.
  EXPECT_EQ(dp->Close(), DP_OK);
  dp->Release();
}

}  // namespace
}  // namespace sorumedo::testing

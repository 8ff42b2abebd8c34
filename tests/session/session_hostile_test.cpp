// Datagrams and links that do not play by the rules: garbage, truncated and oversized
// datagrams, and a client that tries to pass for a member. What concerns the sockets themselves
// (discovery datagrams, garbage on the ENet port, ENet's own packets, a flood of ENet links)
// runs on loopback (SessionHostileSockets); the rest, where the waits are the session's own
// time-outs, in virtual time (the simulation world without faults, tests/sim/sim_world.h).
#include <arpa/inet.h>
#include <enet/enet.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "platform/session/session.h"
#include "platform/session/wire.h"
#include "raw_client.h"
#include "session_harness.h"
#include "sim/sim_world.h"

namespace sorumedo::testing {
namespace {

using session::Kind;
using session::LinkMessage;

uint64_t Malformed(IDirectPlay4A* dp) {
  SessionStats s{};
  EXPECT_TRUE(GetSessionStats(dp, &s));
  return s.malformedDropped;
}

void SendUdp(uint32_t hostOrderAddress, uint16_t port, const std::vector<uint8_t>& bytes) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(hostOrderAddress);
  target.sin_port = htons(port);
  ASSERT_TRUE((hostOrderAddress >> 24) == 127);  // loopback only
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target));
  close(fd);
}

class SessionHostile : public ::testing::Test {
 protected:
  // Real sockets on loopback, or the network in virtual time.
  virtual bool OnSockets() const { return false; }
  std::unique_ptr<Member> MakeMember() {
    return net_ != nullptr ? std::make_unique<Member>(*net_, connection_)
                           : std::make_unique<Member>(connection_);
  }
  bool Wait(const std::function<bool()>& pred, double seconds = 5.0) {
    return WaitUntilOn(net_.get(), pred, seconds);
  }

  void SetUp() override {
    if (!OnSockets()) net_ = std::make_unique<sim::World>();
    port_ = FreshPort();
    connection_ = LocalConnection(port_, 1500);
    host_ = MakeMember();
    ASSERT_EQ(host_->Create("target"), DP_OK);
    ASSERT_EQ(host_->MakePlayer("host"), DP_OK);
    member_ = MakeMember();
    instance_ = net_ != nullptr ? host_->Instance() : FindSession(member_->dp);
    ASSERT_EQ(member_->Join(instance_), DP_OK);
    ASSERT_EQ(member_->MakePlayer("member"), DP_OK);
    ASSERT_TRUE(host_->WaitForSys(DPSYS_CREATEPLAYERORGROUP, member_->id));
    SessionStats s{};
    GetSessionStats(host_->dp, &s);
    enetPort_ = s.enetPort;
    ASSERT_NE(enetPort_, 0);
  }
  // Joins the raw client as a member with a player of that name; the host has seen the player
  // when it returns. 0 (and a failure) when it did not get that far.
  DPID JoinRaw(RawClient* client, const char* name) {
    EXPECT_TRUE(client->connected());
    const DPID id = client->Join(instance_, name);
    EXPECT_NE(id, 0u);
    if (id == 0 || !host_->WaitForSys(DPSYS_CREATEPLAYERORGROUP, id)) {
      ADD_FAILURE() << "the raw client did not join";
      return 0;
    }
    return id;
  }
  // The session still works: a guaranteed message from the member reaches the host.
  void ExpectStillWorking(size_t players = 2) {
    static uint8_t round = 0;
    const uint8_t message[] = {11, ++round};
    ASSERT_EQ(member_->dp->Send(member_->id, host_->id, DPSEND_GUARANTEED, message, 2), DP_OK);
    EXPECT_TRUE(host_->WaitFor([&](const Received& r) {
      return r.from == member_->id && r.data == std::vector<uint8_t>(message, message + 2);
    }));
    EXPECT_EQ(host_->Players().size(), players);
  }

  std::unique_ptr<sim::World> net_;  // before the members: it outlives them
  uint16_t port_ = 0;
  uint16_t enetPort_ = 0;
  std::string connection_;
  Guid instance_{};
  std::unique_ptr<Member> host_;
  std::unique_ptr<Member> member_;
};

class SessionHostileSockets : public SessionHostile {
 protected:
  bool OnSockets() const override { return true; }
};

TEST_F(SessionHostileSockets, BadDiscoveryDatagramsAreDroppedAndCounted) {
  const uint64_t before = Malformed(host_->dp);
  session::DiscoveryQuery query;
  const std::vector<uint8_t> valid = session::EncodeQuery(query);
  std::vector<uint8_t> truncated(valid.begin(), valid.begin() + valid.size() / 2);
  std::vector<uint8_t> oversized = valid;
  oversized.resize(4000, 0xEE);
  std::vector<uint8_t> garbage(64);
  std::mt19937 random(7);
  for (uint8_t& b : garbage) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> empty;
  for (const auto* bytes : {&truncated, &oversized, &garbage, &empty}) {
    SendUdp(0x7FFFFFFF, port_, *bytes);  // the loopback broadcast the hosts listen on
  }
  EXPECT_TRUE(WaitUntil([&] { return Malformed(host_->dp) >= before + 4; }));
  // The host still answers a proper query.
  Member searcher(connection_);
  EXPECT_EQ(FindSession(searcher.dp), instance_);
}

TEST_F(SessionHostileSockets, GarbageOnTheEnetPortDoesNoHarm) {
  std::mt19937 random(11);
  for (size_t size : {1u, 3u, 12u, 200u, 1400u, 60000u}) {
    std::vector<uint8_t> garbage(size);
    for (uint8_t& b : garbage) b = static_cast<uint8_t>(random());
    SendUdp(0x7F000001, enetPort_, garbage);
  }
  ExpectStillWorking();
}

TEST_F(SessionHostileSockets, MalformedLinkPacketsAreDroppedAndCounted) {
  RawClient client(enetPort_);
  ASSERT_TRUE(client.connected());
  const uint64_t before = Malformed(host_->dp);
  LinkMessage join;
  join.kind = Kind::kJoin;
  join.application = applicationGuid;
  join.instance = instance_;
  std::vector<uint8_t> truncatedJoin = session::EncodeLink(join);
  truncatedJoin.pop_back();
  std::vector<uint8_t> longJoin = session::EncodeLink(join);
  longJoin.push_back(1);
  std::vector<uint8_t> unknownKind = {0xEE, 1, 2, 3};
  std::vector<uint8_t> gameBeforeGreeting = {static_cast<uint8_t>(Kind::kGame), 13};
  std::vector<uint8_t> oversized(70000, 0);
  oversized[0] = static_cast<uint8_t>(Kind::kGame);
  for (const auto* bytes : {&truncatedJoin, &longJoin, &unknownKind, &gameBeforeGreeting}) {
    client.Send(*bytes);
  }
  client.Send(oversized);
  EXPECT_TRUE(WaitUntil([&] {
    client.Service(5);
    return Malformed(host_->dp) >= before + 4;
  }));
  // Nothing of it reached the game, and nobody new appeared.
  for (const Received& r : host_->Messages()) {
    EXPECT_FALSE(r.from != DPID_SYSMSG && r.from != member_->id) << r.from;
  }
  ExpectStillWorking();
}

TEST_F(SessionHostile, AClientCannotPassForAMember) {
  RawClient impostor(net_.get(), enetPort_);
  ASSERT_TRUE(impostor.connected());
  const uint64_t before = Malformed(host_->dp);
  // It claims the member's id: wrong address, and that member is linked already.
  LinkMessage hello;
  hello.kind = Kind::kPeerHello;
  hello.instance = instance_;
  hello.id = member_->id;
  impostor.Send(session::EncodeLink(hello));
  EXPECT_TRUE(Wait([&] {
    impostor.Service(5);
    return impostor.disconnected();
  }));
  EXPECT_GT(Malformed(host_->dp), before);
  // Whatever it sends afterwards (it may try before noticing) never shows up as the member.
  const uint8_t crash[] = {17, 1, 0, 0, 0};
  impostor.Send(session::EncodeGame(crash, sizeof(crash)));
  impostor.Service(0);
  // Sent to the host after whatever the impostor could still send: that has arrived first.
  EXPECT_TRUE(MarkerArrives(*member_, *host_, 1));
  for (const Received& r : host_->Messages()) {
    EXPECT_FALSE(r.from == member_->id && r.data[0] == 17);
  }
  // A greeting that claims an id the host never gave out is held and then dropped.
  RawClient stranger(net_.get(), enetPort_);
  ASSERT_TRUE(stranger.connected());
  hello.id = 4242;
  stranger.Send(session::EncodeLink(hello));
  EXPECT_TRUE(Wait(
      [&] {
        stranger.Service(5);
        return stranger.disconnected();
      },
      8.0));
  ExpectStillWorking();
}

TEST_F(SessionHostile, AGenuineJoinerIsKnownByItsLinkNotByWhatItWrites) {
  // A raw client that joins properly gets an id from the host; its game messages carry that
  // id, and nothing in the packet can change it.
  RawClient client(net_.get(), enetPort_);
  ASSERT_TRUE(client.connected());
  LinkMessage join;
  join.kind = Kind::kJoin;
  join.application = applicationGuid;
  join.instance = instance_;
  client.Send(session::EncodeLink(join));
  LinkMessage welcome;
  ASSERT_TRUE(Wait([&] {
    client.Service(5);
    for (const auto& bytes : client.received()) {
      if (session::DecodeLink(bytes.data(), bytes.size(), &welcome) &&
          welcome.kind == Kind::kWelcome) {
        return true;
      }
    }
    return false;
  }));
  const DPID given = welcome.id;
  EXPECT_NE(given, host_->id);
  EXPECT_NE(given, member_->id);
  LinkMessage player;
  player.kind = Kind::kPlayerCreated;
  player.shortName = "raw";
  client.Send(session::EncodeLink(player));
  ASSERT_TRUE(host_->WaitForSys(DPSYS_CREATEPLAYERORGROUP, given));
  // Its player data write for somebody else is refused.
  LinkMessage set;
  set.kind = Kind::kDataSet;
  set.targetType = DPPLAYERTYPE_PLAYER;
  set.id = member_->id;
  set.data.lamport = 1000;
  set.data.data = {14, 1};
  client.Send(session::EncodeLink(set));
  // It speaks of player 1 and 2 inside the message; the sender is still its own id.
  uint8_t cleanHit[5] = {16};
  std::memcpy(cleanHit + 1, &member_->id, 4);
  client.Send(session::EncodeGame(cleanHit, sizeof(cleanHit)));
  EXPECT_TRUE(host_->WaitFor([&](const Received& r) { return r.data[0] == 16; }));
  for (const Received& r : host_->Messages()) {
    if (r.from != DPID_SYSMSG && r.data[0] == 16) {
      EXPECT_EQ(r.from, given);
    }
  }
  uint8_t data[2] = {};
  uint32_t size = 2;
  host_->dp->GetPlayerData(member_->id, data, &size, 0);
  EXPECT_NE(data[0], 14);
}

// Group data is the host's: a member's write, and a write stamped so far ahead that it would
// win against every later one (0xFFFFFFFF), are refused; the host's later writes reach all.
TEST_F(SessionHostile, GroupDataIsTakenFromTheHostOnlyAndWithinABoundedStamp) {
  DPID group = 0;
  const uint8_t start[] = {0, 70};
  ASSERT_EQ(host_->dp->CreateGroup(&group, nullptr, start, 2, 0), DP_OK);
  RawClient client(net_.get(), enetPort_);
  ASSERT_NE(JoinRaw(&client, "raw"), 0u);
  auto groupData = [&](Member& m) {
    uint8_t d[2] = {};
    uint32_t size = 2;
    m.dp->GetGroupData(group, d, &size, 0);
    return std::vector<uint8_t>(d, d + 2);
  };
  ASSERT_TRUE(Wait([&] { return groupData(*member_) == std::vector<uint8_t>{0, 70}; }));
  const struct {
    const char* label;
    uint32_t stamp;
  } kWrites[] = {{"a member's write", 50}, {"a stamp far ahead", 0xFFFFFFFFu}};
  for (const auto& w : kWrites) {
    SCOPED_TRACE(w.label);
    const uint64_t before = Malformed(host_->dp);
    LinkMessage set;
    set.kind = Kind::kDataSet;
    set.targetType = DPPLAYERTYPE_GROUP;
    set.id = group;
    set.data.lamport = w.stamp;
    set.data.data = {9, 40};
    client.Send(session::EncodeLink(set));
    EXPECT_TRUE(Wait([&] {
      client.Service(5);
      return Malformed(host_->dp) > before;
    }));
    const uint8_t next[] = {static_cast<uint8_t>(3 + (w.stamp & 1)), 70};
    ASSERT_EQ(host_->dp->SetGroupData(group, next, 2, DPSET_GUARANTEED), DP_OK);
    const std::vector<uint8_t> expected(next, next + 2);
    EXPECT_TRUE(Wait([&] {
      client.Service(5);
      return groupData(*member_) == expected;
    }));
    EXPECT_EQ(groupData(*host_), expected);
  }
}

// A member's run of its own player data writes, each stamped as far ahead as may be, would wrap a
// clock that followed them; our clock never follows a player's stamps, so the host's later
// writes still win everywhere.
TEST_F(SessionHostile, APlayersStampsCannotRunTheClockOut) {
  DPID group = 0;
  const uint8_t start[] = {0, 70};
  ASSERT_EQ(host_->dp->CreateGroup(&group, nullptr, start, 2, 0), DP_OK);
  RawClient client(net_.get(), enetPort_);
  const DPID raw = JoinRaw(&client, "raw");
  ASSERT_NE(raw, 0u);
  LinkMessage set;
  set.kind = Kind::kDataSet;
  set.targetType = DPPLAYERTYPE_PLAYER;
  set.id = raw;
  set.data.data = {1, 0};
  for (uint32_t k = 1; k <= 70000; ++k) {
    set.data.lamport = k * session::kMaxStampStep;  // wraps past 2^32 on the way
    client.Send(session::EncodeLink(set));
    if (k % 256 == 0) client.Service(1);
  }
  // The host has taken every write before its next own one: a game message after them on the
  // same ordered channel shows when.
  const uint8_t after[] = {kMarker, 1};
  client.Send(session::EncodeGame(after, sizeof(after)));
  KeepServiced serviced(&client);
  ASSERT_TRUE(host_->WaitFor(
      [&](const Received& r) {
        return r.from == raw && r.data == std::vector<uint8_t>(after, after + 2);
      },
      30.0));
  const uint8_t next[] = {5, 40};
  ASSERT_EQ(host_->dp->SetGroupData(group, next, 2, DPSET_GUARANTEED), DP_OK);
  EXPECT_TRUE(Wait([&] {
    uint8_t d[2] = {};
    uint32_t size = 2;
    member_->dp->GetGroupData(group, d, &size, 0);
    return d[0] == 5 && d[1] == 40;
  }));
  ExpectStillWorking(3);
}

// A member's report that it lost another removes nobody while the host still hears that other.
TEST_F(SessionHostile, AReportOfALostPeerDoesNotRemoveALiveMember) {
  RawClient client(net_.get(), enetPort_);
  const DPID raw = JoinRaw(&client, "raw");
  ASSERT_NE(raw, 0u);
  LinkMessage lost;
  lost.kind = Kind::kLostPeer;
  lost.id = member_->id;
  for (int i = 0; i < 20; ++i) client.Send(session::EncodeLink(lost));
  // Past the silence limit (1.5 s), in virtual time: the member is still there for everybody.
  KeepServiced serviced(&client);
  net_->RunFor(2.0);
  EXPECT_FALSE(host_->WaitForSys(DPSYS_DESTROYPLAYERORGROUP, member_->id, 0.1));
  ExpectStillWorking(3);
}

// Links that never greet are dropped within the greeting time and counted per address: a flood
// of them neither fills the host's slots nor keeps a joiner out.
TEST_F(SessionHostileSockets, LinksThatNeverGreetCannotFillTheSlots) {
  ENetAddress local;
  enet_address_set_host_ip(&local, "127.0.0.2");
  local.port = 0;
  ENetHost* flood = enet_host_create(&local, 40, 2, 0, 0);
  ASSERT_NE(flood, nullptr);
  ENetAddress target;
  enet_address_set_host_ip(&target, "127.0.0.1");
  target.port = enetPort_;
  std::atomic<bool> running{true};
  std::atomic<int> answered{0};
  std::thread attacker([&] {
    for (int i = 0; i < 40; ++i) enet_host_connect(flood, &target, 2, 0);
    while (running.load()) {
      ENetEvent event;
      while (enet_host_service(flood, &event, 5) > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_CONNECT) ++answered;
      }
    }
  });
  // The joiner comes once the flood holds every greeting place its address may have.
  EXPECT_TRUE(WaitUntil([&] { return answered.load() >= session::kMaxGreetingPerAddress; }, 30));
  Member joiner(connection_);
  EXPECT_EQ(joiner.Join(instance_), DP_OK);
  EXPECT_EQ(joiner.MakePlayer("joiner"), DP_OK);
  running = false;
  attacker.join();
  enet_host_destroy(flood);
  ExpectStillWorking(3);
}

// However long the silence limit, a link that never greets goes within the greeting time.
TEST(SessionGreeting, ALinkThatNeverGreetsIsDroppedSoon) {
  sim::World net;
  Member host(net, LocalConnection(FreshPort(), 20000));
  ASSERT_EQ(host.Create("target"), DP_OK);
  SessionStats s{};
  ASSERT_TRUE(GetSessionStats(host.dp, &s));
  RawClient silent(&net, s.enetPort);
  ASSERT_TRUE(silent.connected());
  const sim::Micros since = net.Elapsed();
  EXPECT_TRUE(silent.Await([&] { return silent.disconnected(); }, 8.0));
  // Within the greeting time (and a little for the link to close), not the silence limit.
  EXPECT_LE(net.Elapsed() - since, (session::kGreetingMs + 100) * 1000);
}

// A flood of group announcements is capped at what a game can use: memory stays bounded and
// the session goes on.
TEST_F(SessionHostile, AFloodOfGroupsIsCapped) {
  RawClient client(net_.get(), enetPort_);
  const DPID raw = JoinRaw(&client, "raw");
  ASSERT_NE(raw, 0u);
  for (uint32_t i = 1; i <= 20000; ++i) {
    LinkMessage created;
    created.kind = Kind::kGroupCreated;
    created.id = 0x80000000u | (raw << 8) | (i & 0xFF) | ((i >> 8) << 16);
    created.data.data = {0, 70};
    client.Send(session::EncodeLink(created), false);
    if (i % 500 == 0) client.Service(1);
  }
  // The host has taken the flood when a message sent after it arrives.
  const uint8_t after[] = {kMarker, 1};
  client.Send(session::EncodeGame(after, sizeof(after)));
  KeepServiced serviced(&client);
  ASSERT_TRUE(host_->WaitFor([&](const Received& r) {
    return r.from == raw && r.data == std::vector<uint8_t>(after, after + 2);
  }));
  size_t groups = 0;
  host_->dp->EnumGroups(
      nullptr,
      [](DPID, uint32_t, const PlayerName&, uint32_t, void* context) {
        ++*static_cast<size_t*>(context);
        return true;
      },
      &groups, 0);
  EXPECT_GT(groups, 0u);
  EXPECT_LE(groups, session::kMaxGroups);
  ExpectStillWorking(3);
}

// Names from the network lose their control characters before anything shows or logs them.
TEST_F(SessionHostile, ControlCharactersInNamesAreReplaced) {
  RawClient client(net_.get(), enetPort_);
  ASSERT_TRUE(client.connected());
  const DPID raw = client.Join(instance_,
                               "\x1b[2J\x1b]0;owned\x07"
                               "ev\ril\n\x7f");
  ASSERT_NE(raw, 0u);
  KeepServiced serviced(&client);
  std::string name;
  ASSERT_TRUE(host_->WaitFor([&](const Received& r) {
    if (r.from != DPID_SYSMSG || r.SysType() != DPSYS_CREATEPLAYERORGROUP) return false;
    SysCreatePlayerOrGroup block;
    std::memcpy(&block, r.data.data(), sizeof(block));
    if (block.id != raw) return false;
    name = block.shortName;
    return true;
  }));
  EXPECT_EQ(name, "?[2J?]0;owned?ev?il??");
}

// A newcomer that cannot reach a member is relayed with it through the host instead (its join
// no longer fails), and the member it could not reach stays.
TEST_F(SessionHostile, ANewcomerThatCannotReachAMemberIsRelayedAndTheMemberStays) {
  // The raw client joins and stays linked to the host, but its one-peer ENet host takes no
  // further links, so the next newcomer's dial to it never gets through.
  RawClient unreachable(net_.get(), enetPort_);
  const DPID far = JoinRaw(&unreachable, "far");
  ASSERT_NE(far, 0u);
  KeepServiced serviced(&unreachable);
  std::unique_ptr<Member> newcomer = MakeMember();
  EXPECT_EQ(newcomer->Join(instance_), DP_OK);
  EXPECT_TRUE(Wait([&] { return host_->Players().size() == 3; }));
  const std::vector<DPID> hostSees = host_->Players();
  EXPECT_NE(std::find(hostSees.begin(), hostSees.end(), far), hostSees.end());
  ExpectStillWorking(3);
}

}  // namespace
}  // namespace sorumedo::testing

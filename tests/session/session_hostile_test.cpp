// Datagrams and links that do not play by the rules: garbage, truncated and oversized
// datagrams, and an ENet client that tries to pass for a member. All on loopback.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "platform/session/wire.h"
#include "session_harness.h"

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

// A bare ENet client on 127.0.0.1 that speaks whatever the test makes it say.
class RawClient {
 public:
  explicit RawClient(uint16_t port) {
    ENetAddress local;
    enet_address_set_host_ip(&local, "127.0.0.1");
    local.port = 0;
    host_ = enet_host_create(&local, 1, 2, 0, 0);
    ENetAddress remote;
    enet_address_set_host_ip(&remote, "127.0.0.1");
    remote.port = port;
    peer_ = enet_host_connect(host_, &remote, 2, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!connected_ && std::chrono::steady_clock::now() < deadline) Service(10);
  }
  ~RawClient() { enet_host_destroy(host_); }
  bool connected() const { return connected_; }
  bool disconnected() const { return disconnected_; }
  void Send(const std::vector<uint8_t>& bytes, bool reliable = true) {
    ENetPacket* packet =
        enet_packet_create(bytes.data(), bytes.size(),
                           reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    // A link already closed by the other side refuses the packet, which stays ours.
    if (enet_peer_send(peer_, reliable ? 0 : 1, packet) < 0) enet_packet_destroy(packet);
    enet_host_flush(host_);
  }
  void Service(int ms) {
    ENetEvent event;
    while (enet_host_service(host_, &event, static_cast<uint32_t>(ms)) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) connected_ = true;
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) disconnected_ = true;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        received_.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
        enet_packet_destroy(event.packet);
      }
      ms = 0;
    }
  }
  const std::vector<std::vector<uint8_t>>& received() const { return received_; }

 private:
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false;
  bool disconnected_ = false;
  std::vector<std::vector<uint8_t>> received_;
};

class SessionHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = FreshPort();
    connection_ = LocalConnection(port_, 1500);
    host_ = std::make_unique<Member>(connection_);
    ASSERT_EQ(host_->Create("target"), DP_OK);
    ASSERT_EQ(host_->MakePlayer("host"), DP_OK);
    member_ = std::make_unique<Member>(connection_);
    instance_ = FindSession(member_->dp);
    ASSERT_EQ(member_->Join(instance_), DP_OK);
    ASSERT_EQ(member_->MakePlayer("member"), DP_OK);
    ASSERT_TRUE(host_->WaitForSys(DPSYS_CREATEPLAYERORGROUP, member_->id));
    SessionStats s{};
    GetSessionStats(host_->dp, &s);
    enetPort_ = s.enetPort;
    ASSERT_NE(enetPort_, 0);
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

  uint16_t port_ = 0;
  uint16_t enetPort_ = 0;
  std::string connection_;
  Guid instance_{};
  std::unique_ptr<Member> host_;
  std::unique_ptr<Member> member_;
};

TEST_F(SessionHostile, BadDiscoveryDatagramsAreDroppedAndCounted) {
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

TEST_F(SessionHostile, GarbageOnTheEnetPortDoesNoHarm) {
  std::mt19937 random(11);
  for (size_t size : {1u, 3u, 12u, 200u, 1400u, 60000u}) {
    std::vector<uint8_t> garbage(size);
    for (uint8_t& b : garbage) b = static_cast<uint8_t>(random());
    SendUdp(0x7F000001, enetPort_, garbage);
  }
  ExpectStillWorking();
}

TEST_F(SessionHostile, MalformedLinkPacketsAreDroppedAndCounted) {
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
  RawClient impostor(enetPort_);
  ASSERT_TRUE(impostor.connected());
  const uint64_t before = Malformed(host_->dp);
  // It claims the member's id: wrong address, and that member is linked already.
  LinkMessage hello;
  hello.kind = Kind::kPeerHello;
  hello.instance = instance_;
  hello.id = member_->id;
  impostor.Send(session::EncodeLink(hello));
  EXPECT_TRUE(WaitUntil([&] {
    impostor.Service(5);
    return impostor.disconnected();
  }));
  EXPECT_GT(Malformed(host_->dp), before);
  // Whatever it sends afterwards (it may try before noticing) never shows up as the member.
  const uint8_t crash[] = {17, 1, 0, 0, 0};
  impostor.Send(session::EncodeGame(crash, sizeof(crash)));
  impostor.Service(50);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const Received& r : host_->Messages()) {
    EXPECT_FALSE(r.from == member_->id && r.data[0] == 17);
  }
  // A greeting that claims an id the host never gave out is held and then dropped.
  RawClient stranger(enetPort_);
  ASSERT_TRUE(stranger.connected());
  hello.id = 4242;
  stranger.Send(session::EncodeLink(hello));
  EXPECT_TRUE(WaitUntil(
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
  RawClient client(enetPort_);
  ASSERT_TRUE(client.connected());
  LinkMessage join;
  join.kind = Kind::kJoin;
  join.application = applicationGuid;
  join.instance = instance_;
  client.Send(session::EncodeLink(join));
  LinkMessage welcome;
  ASSERT_TRUE(WaitUntil([&] {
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

TEST_F(SessionHostile, AWriteThatOvertakesItsGroupsCreationIsKept) {
  // A group write can arrive over one link before the group's creation over another; the
  // raw client plays both links in the wrong order.
  RawClient client(enetPort_);
  ASSERT_TRUE(client.connected());
  LinkMessage join;
  join.kind = Kind::kJoin;
  join.application = applicationGuid;
  join.instance = instance_;
  client.Send(session::EncodeLink(join));
  ASSERT_TRUE(WaitUntil([&] {
    client.Service(5);
    return !client.received().empty();
  }));
  const DPID group = 0x80000000u | (77u << 8) | 1u;
  LinkMessage set;
  set.kind = Kind::kDataSet;
  set.targetType = DPPLAYERTYPE_GROUP;
  set.id = group;
  set.data.lamport = 100;
  set.data.writer = 77;
  set.data.data = {9, 40};
  client.Send(session::EncodeLink(set));
  LinkMessage created;
  created.kind = Kind::kGroupCreated;
  created.id = group;
  created.data.lamport = 1;
  created.data.writer = 77;
  created.data.data = {0, 70};
  client.Send(session::EncodeLink(created));
  uint8_t data[2] = {};
  EXPECT_TRUE(WaitUntil([&] {
    client.Service(5);
    uint32_t size = 2;
    return host_->dp->GetGroupData(group, data, &size, 0) == DP_OK;
  }));
  EXPECT_EQ(data[0], 9);
  EXPECT_EQ(data[1], 40);
}

TEST_F(SessionHostile, ANewcomerThatCannotReachAMemberDoesNotGetItRemoved) {
  // The raw client joins and stays connected to the host, but its one-peer ENet host takes no
  // further links, so the next newcomer's dial to it fails.
  RawClient unreachable(enetPort_);
  ASSERT_TRUE(unreachable.connected());
  LinkMessage join;
  join.kind = Kind::kJoin;
  join.application = applicationGuid;
  join.instance = instance_;
  unreachable.Send(session::EncodeLink(join));
  LinkMessage welcome;
  ASSERT_TRUE(WaitUntil([&] {
    unreachable.Service(5);
    return !unreachable.received().empty() &&
           session::DecodeLink(unreachable.received()[0].data(), unreachable.received()[0].size(),
                               &welcome);
  }));
  LinkMessage player;
  player.kind = Kind::kPlayerCreated;
  player.shortName = "far";
  unreachable.Send(session::EncodeLink(player));
  ASSERT_TRUE(host_->WaitForSys(DPSYS_CREATEPLAYERORGROUP, welcome.id));

  std::atomic<bool> serviced{true};
  std::thread keepAlive([&] {
    while (serviced.load()) unreachable.Service(5);
  });
  Member newcomer(connection_);
  EXPECT_EQ(newcomer.Join(instance_), DP_OK);
  EXPECT_EQ(newcomer.MakePlayer("new"), DP_OK);
  // Well past the newcomer's failed dial (1.5 s time-out).
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::vector<DPID> seen = newcomer.Players();
        return std::find(seen.begin(), seen.end(), welcome.id) == seen.end();
      },
      10.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<DPID> hostSees = host_->Players();
  EXPECT_NE(std::find(hostSees.begin(), hostSees.end(), welcome.id), hostSees.end());
  EXPECT_NE(std::find(hostSees.begin(), hostSees.end(), newcomer.id), hostSees.end());
  serviced = false;
  keepAlive.join();
  ExpectStillWorking(4);
}

}  // namespace
}  // namespace sorumedo::testing

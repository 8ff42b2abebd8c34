// The relay of last resort, in virtual time: two programs whose dials to each other never get
// through are linked through the host. What must hold: the join succeeds, messages keep their
// order and their sender, nobody can make the relay speak in another's name, a host that
// crashes with relayed packets on their way is replaced by one that carries them, and malformed
// relay packets are dropped and counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/session/wire.h"
#include "sim_world.h"

namespace sorumedo::sim {
namespace {

using session::EncodeLink;
using session::EncodeRelay;
using session::Kind;
using session::LinkMessage;
using session::LinkRoute;
using session::SessionSim;
using testing::Member;
using testing::Received;

uint64_t Malformed(IDirectPlay4A* dp) {
  SessionStats s{};
  GetSessionStats(dp, &s);
  return s.malformedDropped;
}

// A session of `count` programs on the world without faults; the programs `a` and `b` (indices
// into the members, 0 the host) cannot dial each other. Each gets a player.
struct Relayed {
  Relayed(int count, int a, int b) {
    const std::string connection = testing::LocalConnection(testing::FreshPort(), 1500);
    for (int i = 0; i < count; ++i) members.push_back(std::make_unique<Member>(net, connection));
    net.NoDirectLink(members[a]->dp, members[b]->dp);
    EXPECT_EQ(members[0]->Create("relay"), DP_OK);
    EXPECT_EQ(members[0]->MakePlayer("p0"), DP_OK);
    const Guid instance = members[0]->Instance();
    for (int i = 1; i < count; ++i) {
      EXPECT_EQ(members[i]->Join(instance), DP_OK) << "program " << i;
      EXPECT_EQ(members[i]->MakePlayer(("p" + std::to_string(i)).c_str()), DP_OK);
    }
    // Every program sees every player.
    EXPECT_TRUE(net.RunUntil(
        [&] {
          for (auto& m : members) {
            if (m->Players().size() != members.size()) return false;
          }
          return true;
        },
        10));
  }
  session::SimView View(int i) {
    return SessionSim::View(static_cast<session::Session*>(members[i]->dp));
  }
  World net;  // before the members: it outlives them
  std::vector<std::unique_ptr<Member>> members;
};

// The game messages `to` got from `from` whose first byte is `tag`, their second bytes in order.
std::vector<uint8_t> Numbers(Member& to, DPID from, uint8_t tag) {
  std::vector<uint8_t> got;
  for (const Received& r : to.Messages()) {
    if (r.from == from && r.data.size() == 2 && r.data[0] == tag) got.push_back(r.data[1]);
  }
  return got;
}

std::vector<uint8_t> Game(uint8_t tag, uint8_t number) {
  const uint8_t data[] = {tag, number};
  return session::EncodeGame(data, sizeof(data));
}

TEST(Relay, APairThatCannotDialIsRelayedAndKeepsOrderAndSender) {
  Relayed s(3, 1, 2);
  Member& a = *s.members[1];
  Member& b = *s.members[2];
  for (int i : {1, 2}) {
    const session::SimView v = s.View(i);
    const DPID other = i == 1 ? b.id : a.id;
    EXPECT_TRUE(v.nodes.at(other).relayed) << "program " << i;
    EXPECT_EQ(v.nodes.at(other).route, LinkRoute::kRelayed) << "program " << i;
    EXPECT_FALSE(v.nodes.at(s.members[0]->id).relayed);
  }
  EXPECT_EQ(s.View(0).relayPairs.size(), 1u);
  // Guaranteed, own-channel and plain messages both ways, interleaved.
  for (int n = 0; n < 100; ++n) {
    for (Member* from : {&a, &b}) {
      Member* to = from == &a ? &b : &a;
      const uint8_t g[] = {1, static_cast<uint8_t>(n)};
      const uint8_t own[] = {2, static_cast<uint8_t>(n)};
      const uint8_t plain[] = {3, static_cast<uint8_t>(n)};
      ASSERT_EQ(from->dp->Send(from->id, to->id, DPSEND_GUARANTEED, g, 2), DP_OK);
      ASSERT_EQ(from->dp->Send(from->id, DPID_ALLPLAYERS, DPSEND_GUARANTEED | DPSEND_OWNCHANNEL,
                               own, 2),
                DP_OK);
      ASSERT_EQ(from->dp->Send(from->id, to->id, 0, plain, 2), DP_OK);
    }
    if (n % 10 == 0) s.net.RunFor(0.01);
  }
  ASSERT_TRUE(testing::MarkerArrives(a, b, 1));
  ASSERT_TRUE(testing::MarkerArrives(b, a, 1));
  std::vector<uint8_t> all(100);
  for (int n = 0; n < 100; ++n) all[n] = static_cast<uint8_t>(n);
  for (Member* to : {&a, &b}) {
    const DPID from = to == &a ? b.id : a.id;
    EXPECT_EQ(Numbers(*to, from, 1), all) << "guaranteed, at " << to->id;
    EXPECT_EQ(Numbers(*to, from, 2), all) << "own channel, at " << to->id;
    EXPECT_EQ(Numbers(*to, from, 3), all) << "plain, at " << to->id;  // lossless links
    // Nothing the pair sent each other shows up as the host's.
    EXPECT_TRUE(Numbers(*to, s.members[0]->id, 1).empty());
  }
  // The waiting room's view: relayed, with the round trip of both hops (1 ms each way each),
  // once a few acks have gone both ways.
  s.net.RunFor(1);
  for (Member* viewer : {&a, &b}) {
    const DPID other = viewer == &a ? b.id : a.id;
    PlayerLink link;
    ASSERT_TRUE(viewer->dp->GetPlayerLink(other, &link));
    EXPECT_EQ(link.type, PlayerLinkType::kRelayed);
    EXPECT_EQ(link.roundTripMs, 4) << "at " << viewer->id;
    ASSERT_TRUE(viewer->dp->GetPlayerLink(s.members[0]->id, &link));
    EXPECT_EQ(link.roundTripMs, 2);
  }
  // The player data written on one end reaches the other through the relay.
  const uint8_t data[] = {7, 7, 7};
  ASSERT_EQ(a.dp->SetPlayerData(a.id, data, 3, DPSET_GUARANTEED), DP_OK);
  EXPECT_TRUE(s.net.RunUntil(
      [&] {
        uint8_t got[8];
        uint32_t size = sizeof(got);
        return b.dp->GetPlayerData(a.id, got, &size, 0) == DP_OK && size == 3 && got[0] == 7;
      },
      5));
}

// Each row is a packet a program of the session sends on one of its links; none of them may
// reach a player as a message, whatever it names.
TEST(Relay, ForgedAndMalformedRelayPacketsAreDropped) {
  // 0 host, 1 and 2 relayed, 3 linked to everybody.
  Relayed s(4, 1, 2);
  Member& host = *s.members[0];
  Member& a = *s.members[1];
  Member& b = *s.members[2];
  Member& c = *s.members[3];
  const std::vector<uint8_t> game = Game(9, 1);
  const std::vector<uint8_t> inner = EncodeRelay(a.id, 1, game.data(), game.size());
  const std::vector<uint8_t> nested = EncodeRelay(a.id, 1, inner.data(), inner.size());
  LinkMessage ack;
  ack.kind = Kind::kRelayAck;
  ack.ackReliable = 1000;
  const std::vector<uint8_t> ackBytes = EncodeLink(ack);
  LinkMessage pair;
  pair.kind = Kind::kRelayPair;
  pair.id = b.id;
  pair.peer = c.id;
  const std::vector<uint8_t> pairBytes = EncodeLink(pair);
  LinkMessage otherAsks = pair;  // asks the host in another's name
  otherAsks.id = a.id;
  otherAsks.peer = c.id;
  struct Row {
    const char* what;
    Member* from;
    Member* to;
    int channel;
    std::vector<uint8_t> bytes;
    bool counted;  // as malformed by the receiver
  };
  const Row rows[] = {
      {"a member carries one in a relayed one's name", &c, &b, 0,
       EncodeRelay(a.id, 1, game.data(), game.size()), true},
      {"the host names a program linked directly", &host, &b, 0,
       EncodeRelay(c.id, 1, game.data(), game.size()), true},
      {"the host names the receiver itself", &host, &b, 0,
       EncodeRelay(b.id, 1, game.data(), game.size()), true},
      {"the host names itself", &host, &b, 0,
       EncodeRelay(host.id, 1, game.data(), game.size()), true},
      {"the host names a program nobody knows", &host, &b, 0,
       EncodeRelay(77, 1, game.data(), game.size()), true},
      {"a reliable one without a number", &host, &b, 0,
       EncodeRelay(a.id, 0, game.data(), game.size()), true},
      {"a plain one with a number", &host, &b, 1, EncodeRelay(a.id, 5, game.data(), game.size()),
       true},
      {"a number out of order", &host, &b, 0, EncodeRelay(a.id, 999, game.data(), game.size()),
       false},
      {"a relay inside a relay", &host, &b, 0, nested, true},
      {"a torn packet inside", &host, &b, 1, EncodeRelay(a.id, 0, pairBytes.data(), 3), true},
      {"to a program the sender is not relayed with", &a, &host, 0,
       EncodeRelay(c.id, 1, game.data(), game.size()), true},
      {"to the host itself", &a, &host, 0, EncodeRelay(host.id, 1, game.data(), game.size()),
       true},
      {"an ack on a direct link", &c, &b, 1, ackBytes, true},
      {"a relay pair from a member", &c, &b, 0, pairBytes, true},
      {"a relay pair asked in another's name", &b, &host, 0, EncodeLink(otherAsks), true},
  };
  uint8_t mark = 10;  // each marker its own, so that an earlier one does not count
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const uint64_t before = Malformed(row.to->dp);
    ASSERT_TRUE(s.net.Inject(row.from->dp, row.to->dp, row.channel, row.bytes));
    ASSERT_TRUE(testing::MarkerArrives(*row.from, *row.to, ++mark));
    ASSERT_TRUE(testing::MarkerArrives(host, b, ++mark));  // what the host carried has come
    if (row.counted) EXPECT_EQ(Malformed(row.to->dp), before + 1);
    for (Member* m : {&host, &a, &b, &c}) {
      EXPECT_TRUE(Numbers(*m, a.id, 9).empty() && Numbers(*m, c.id, 9).empty() &&
                  Numbers(*m, host.id, 9).empty() && Numbers(*m, b.id, 9).empty())
          << "at " << m->id;
    }
  }
  // Nothing of it changed who is relayed with whom, and the relay still carries.
  EXPECT_EQ(s.View(0).relayPairs, s.View(3).relayPairs);
  EXPECT_EQ(s.View(0).relayPairs.size(), 1u);
  EXPECT_FALSE(s.View(2).nodes.at(c.id).relayed);
  ASSERT_TRUE(testing::MarkerArrives(a, b, 4));
  ASSERT_TRUE(testing::MarkerArrives(b, a, 4));
  // The sender a relayed packet names is the link it came over: what a hands the host for b
  // reaches b as a's, whatever it holds.
  ASSERT_TRUE(s.net.Inject(a.dp, host.dp, session::kChannelPlain,
                           EncodeRelay(b.id, 0, game.data(), game.size())));
  ASSERT_TRUE(testing::MarkerArrives(a, b, 5));
  EXPECT_EQ(Numbers(b, a.id, 9), std::vector<uint8_t>{1});
  for (Member* m : {&host, &c}) EXPECT_TRUE(Numbers(b, m->id, 9).empty());
}

// The host crashes while relayed packets are on their way through it. The program with the
// lowest id is one of the relayed pair, which cannot carry it: the oldest program linked to
// everybody takes over instead, carries the pair, and every guaranteed message arrives once,
// in order.
TEST(Relay, AfterTheHostCrashesTheNextHostRelaysAndNothingIsLost) {
  Relayed s(4, 1, 2);
  Member& a = *s.members[1];
  Member& b = *s.members[2];
  Member& c = *s.members[3];
  for (int n = 0; n < 40; ++n) {
    const uint8_t g[] = {1, static_cast<uint8_t>(n)};
    ASSERT_EQ(a.dp->Send(a.id, b.id, DPSEND_GUARANTEED, g, 2), DP_OK);
    ASSERT_EQ(b.dp->Send(b.id, a.id, DPSEND_GUARANTEED, g, 2), DP_OK);
    if (n == 20) {
      // Half of them have reached the host; the rest are in flight to it when it goes.
      s.net.RunFor(0.05);
      s.net.Crash(s.members[0]->dp);
    }
  }
  ASSERT_TRUE(s.net.RunUntil([&] { return s.View(3).IsHost(); }, 15))
      << "the program linked to everybody did not take over";
  for (int i : {1, 2}) EXPECT_EQ(s.View(i).host, c.id) << "program " << i;
  EXPECT_TRUE(s.View(1).nodes.at(b.id).relayed);
  ASSERT_TRUE(testing::MarkerArrives(a, b, 1));
  ASSERT_TRUE(testing::MarkerArrives(b, a, 1));
  std::vector<uint8_t> all(40);
  for (int n = 0; n < 40; ++n) all[n] = static_cast<uint8_t>(n);
  EXPECT_EQ(Numbers(b, a.id, 1), all);
  EXPECT_EQ(Numbers(a, b.id, 1), all);
  // Still three players everywhere: nobody was dropped for the silence through the change.
  for (Member* m : {&a, &b, &c}) EXPECT_EQ(m->Players().size(), 3u) << "at " << m->id;
}

// The host's word on a relayed pair never reaches one member before the host crashes. The
// member still learns of the pair from its two ends, so that every survivor chooses the same
// new host: the one linked to everybody, not the oldest, which is one of the pair.
TEST(Relay, AMemberThatMissedTheHostsWordOnAPairChoosesTheSameNewHost) {
  Schedule s;
  s.programs = 4;
  s.faultsEnd = 20 * kSec;
  s.end = 40 * kSec;
  s.joinAt = {0, 1 * kSec, 2 * kSec, 3 * kSec};
  s.killAt = {12 * kSec, kNever, kNever, kNever};
  s.leaveAt.assign(4, kNever);
  s.liar.assign(4, false);
  s.forger.assign(4, false);
  s.quality.assign(4, std::vector<Quality>(4, Quality{0, 5 * kMs, 0, 0}));
  s.noDirect = {{1, 3}};  // ids 2 and 4; program 2 (id 3) is linked to everybody
  bool held = false;
  s.holdReliable = [&held](int from, int to, const std::vector<uint8_t>& bytes) -> Micros {
    if (from != 0 || to != 2 || bytes.empty() ||
        bytes[0] != static_cast<uint8_t>(Kind::kRelayPair)) {
      return 0;
    }
    held = true;
    return 1000 * kSec;  // lost with the host
  };
  World world(s, 1, std::getenv("SORUMEDO_SIM_TRACE") != nullptr);
  const std::vector<std::string> violations = world.Run();
  EXPECT_TRUE(held);
  std::string text;
  for (const std::string& v : violations) text += v + "\n";
  EXPECT_TRUE(violations.empty()) << text;
  EXPECT_NE(world.BecameHostAt(2), kNever) << "the program linked to everybody never took over";
  EXPECT_EQ(world.BecameHostAt(1), kNever) << "one of the relayed pair took over";
  EXPECT_EQ(world.Stats().relayedLinks, 2);
}

// One of a relayed pair that leaves is gone for the other at once, after what it sent before.
TEST(Relay, AGoodbyeThroughTheRelayComesAfterWhatWasSentBeforeIt) {
  Relayed s(3, 1, 2);
  Member& a = *s.members[1];
  Member& b = *s.members[2];
  for (int n = 0; n < 10; ++n) {
    const uint8_t g[] = {1, static_cast<uint8_t>(n)};
    ASSERT_EQ(a.dp->Send(a.id, b.id, DPSEND_GUARANTEED, g, 2), DP_OK);
  }
  const DPID gone = a.id;
  a.dp->Close();
  ASSERT_TRUE(b.WaitForSys(DPSYS_DESTROYPLAYERORGROUP, gone));
  const std::vector<uint8_t> got = Numbers(b, gone, 1);
  EXPECT_EQ(got.size(), 10u);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  // The destruction is said after the last message.
  const std::vector<Received> all = b.Messages();
  size_t lastMessage = 0, destroyed = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].from == gone) lastMessage = i;
    if (all[i].from == DPID_SYSMSG && all[i].SysType() == DPSYS_DESTROYPLAYERORGROUP) {
      destroyed = i;
    }
  }
  EXPECT_LT(lastMessage, destroyed);
}

}  // namespace
}  // namespace sorumedo::sim

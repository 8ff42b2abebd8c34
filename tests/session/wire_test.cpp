// The session's wire decoders and its connection data.
#include "platform/session/wire.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/session/connection.h"

namespace sorumedo::session {
namespace {

// A welcome with its nested lists filled: one node with a player, one without, and a group with a
// member. The tests that compare or overwrite its bytes depend on these exact values.
LinkMessage SampleWelcome() {
  LinkMessage m;
  m.kind = Kind::kWelcome;
  m.id = 3;
  m.hostId = 1;
  m.nextId = 4;
  m.lamport = 17;
  m.sessionFlags = DPSESSION_MIGRATEHOST;
  m.maxPlayers = 8;
  // Six letters: FieldsOutOfRangeAreRefused counts them to find the byte that holds the number of
  // nodes.
  m.shortName = "battle";
  RosterNode host;
  host.id = 1;
  host.ip = 0x0100007F;
  host.port = 4000;
  host.hasPlayer = true;
  host.shortName = "alice";
  // The inner braces are the player's bytes, compared as data.data after the round trip.
  host.data = {5, 1, {3, 1}};
  RosterNode other;
  other.id = 2;
  other.ip = 0x0100007F;
  other.port = 4001;
  m.nodes = {host, other};
  RosterGroup group;
  group.id = 0x80000101;
  group.data = {2, 1, {0, 70}};
  group.members = {1};
  m.groups = {group};
  return m;
}

// Every kind of link packet, as its encoder writes it.
std::vector<std::vector<uint8_t>> SamplePackets() {
  // EveryTruncationAndEveryExtraByteIsRefused cuts each of these at each length, so a new kind
  // that may validly be shorter or longer needs an exception there.
  std::vector<LinkMessage> messages;
  LinkMessage m;
  m.kind = Kind::kJoin;
  m.application = applicationGuid;
  messages.push_back(m);
  messages.push_back(SampleWelcome());
  // Starting from an empty message keeps fields of the previous kind out of the next one.
  m = LinkMessage();
  m.kind = Kind::kRefuse;
  m.reason = RefuseReason::kFull;
  messages.push_back(m);
  m = LinkMessage();
  m.kind = Kind::kPeerHello;
  m.id = 2;
  m.route = LinkRoute::kPunched;
  messages.push_back(m);
  m = LinkMessage();
  m.kind = Kind::kAddresses;
  m.id = 3;
  m.ip = 0x0A5A000A;
  m.port = 10257;
  m.localIp = 0x0C01A8C0;
  m.localPort = 47631;
  m.mappedIp = 0x0A5A000B;
  m.mappedPort = 47640;
  messages.push_back(m);
  m = LinkMessage();
  m.kind = Kind::kRelayPair;
  m.id = 4;
  m.peer = 3;
  messages.push_back(m);
  m = LinkMessage();
  m.kind = Kind::kRelayAck;
  m.ackReliable = 12;
  m.ackOwn = 3;
  messages.push_back(m);
  m = LinkMessage();
  m.kind = Kind::kNodeAdded;
  m.id = 5;
  m.ip = 0x0100007F;
  m.port = 9;
  m.nextId = 6;
  messages.push_back(m);
  m = LinkMessage();
  m.kind = Kind::kPlayerCreated;
  m.shortName = "bob";
  m.longName = "Bob";
  m.data = {1, 2, {0, 0}};
  messages.push_back(m);
  m = LinkMessage();
  m.kind = Kind::kGroupCreated;
  m.id = 0x80000201;
  m.data = {1, 2, {0, 70}};
  messages.push_back(m);
  m = LinkMessage();
  m.kind = Kind::kDataSet;
  m.targetType = DPPLAYERTYPE_GROUP;
  m.id = 0x80000201;
  m.data = {9, 2, {4, 40}};
  messages.push_back(m);
  m = LinkMessage();
  // The goodbye and the heartbeat must stay the last two, in this order:
  // GoodbyeAndHeartbeatCarryTheirNumbers finds them by their place from the end.
  m.kind = Kind::kGoodbye;
  m.count = 17;
  messages.push_back(m);
  m = LinkMessage();
  m.kind = Kind::kHeartbeat;
  m.hostId = 1;
  m.ageMs = 250;
  m.proof.chain = 2;
  m.proof.step = 77;
  // Each byte is its index plus one, so value[15] == 16 later shows that the last byte came
  // through in its place.
  m.proof.value = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  messages.push_back(m);
  std::vector<std::vector<uint8_t>> packets;
  for (const LinkMessage& message : messages) packets.push_back(EncodeLink(message));
  // A relay around a packet of fixed length (a goodbye): cut or lengthened, the packet inside
  // no longer adds up.
  LinkMessage bye;
  bye.kind = Kind::kGoodbye;
  bye.count = 3;
  const std::vector<uint8_t> inner = EncodeLink(bye);
  // Put in front, so that the goodbye and the heartbeat keep their places at the end.
  packets.insert(packets.begin(), session::EncodeRelay(4, 9, inner.data(), inner.size()));
  return packets;
}

// A heartbeat as builds before the host's proof chain send it: kind, host, age.
constexpr size_t kOldHeartbeatBytes = 9;
// A join as builds before the invite code send it: kind, magic, version, two GUIDs.
constexpr size_t kOldJoinBytes = 38;

TEST(SessionWire, WelcomeSurvivesTheRoundTrip) {
  const std::vector<uint8_t> bytes = EncodeLink(SampleWelcome());
  LinkMessage out;
  ASSERT_TRUE(DecodeLink(bytes.data(), bytes.size(), &out));
  EXPECT_EQ(out.kind, Kind::kWelcome);
  EXPECT_EQ(out.id, 3u);
  EXPECT_EQ(out.hostId, 1u);
  EXPECT_EQ(out.shortName, "battle");
  // The size is asserted before nodes[0] and nodes[1] are read, since an index past the end is
  // undefined.
  ASSERT_EQ(out.nodes.size(), 2u);
  EXPECT_EQ(out.nodes[0].shortName, "alice");
  EXPECT_EQ(out.nodes[0].data.data, (std::vector<uint8_t>{3, 1}));
  EXPECT_FALSE(out.nodes[1].hasPlayer);
  EXPECT_EQ(out.nodes[1].port, 4001);
  ASSERT_EQ(out.groups.size(), 1u);
  EXPECT_EQ(out.groups[0].data.data, (std::vector<uint8_t>{0, 70}));
  EXPECT_EQ(out.groups[0].members, std::vector<uint32_t>{1});
}

TEST(SessionWire, GoodbyeAndHeartbeatCarryTheirNumbers) {
  const std::vector<std::vector<uint8_t>> packets = SamplePackets();
  LinkMessage bye;
  ASSERT_TRUE(DecodeLink(packets[packets.size() - 2].data(), packets[packets.size() - 2].size(),
                         &bye));
  EXPECT_EQ(bye.kind, Kind::kGoodbye);
  EXPECT_EQ(bye.count, 17u);
  LinkMessage beat;
  ASSERT_TRUE(DecodeLink(packets.back().data(), packets.back().size(), &beat));
  EXPECT_EQ(beat.kind, Kind::kHeartbeat);
  EXPECT_EQ(beat.hostId, 1u);
  EXPECT_EQ(beat.ageMs, 250u);
  EXPECT_EQ(beat.proof.chain, 2u);
  EXPECT_EQ(beat.proof.step, 77u);
  EXPECT_EQ(beat.proof.value[15], 16);
  // An older build's heartbeat ends after the age: taken, with no value of the host's chain.
  LinkMessage old;
  // Kind 1 + host 4 + age 4 = 9 bytes, so the cut falls right where the proof would begin.
  ASSERT_TRUE(DecodeLink(packets.back().data(), kOldHeartbeatBytes, &old));
  EXPECT_EQ(old.ageMs, 250u);
  EXPECT_EQ(old.proof.chain, 0u);
}

TEST(SessionWire, AJoinCarriesTheInviteSecretAndAnOlderOneNone) {
  LinkMessage join;
  join.kind = Kind::kJoin;
  join.application = applicationGuid;
  join.secret = 0x5ABCDEF;
  const std::vector<uint8_t> bytes = EncodeLink(join);
  // The secret adds four bytes at the end: 38 + 4 = 42. Cutting them off again gives the older
  // join.
  ASSERT_EQ(bytes.size(), kOldJoinBytes + 4);
  LinkMessage out;
  ASSERT_TRUE(DecodeLink(bytes.data(), bytes.size(), &out));
  EXPECT_EQ(out.secret, 0x5ABCDEFu);
  // The same message is decoded into again, and it still holds 0x5ABCDEF from before; a 0
  // afterwards shows that decoding does not leave the old secret standing.
  ASSERT_TRUE(DecodeLink(bytes.data(), kOldJoinBytes, &out));
  EXPECT_EQ(out.secret, 0u) << "an older build's join carries no secret";
  LinkMessage refuse;
  refuse.kind = Kind::kRefuse;
  refuse.reason = RefuseReason::kWrongSecret;
  const std::vector<uint8_t> refused = EncodeLink(refuse);
  ASSERT_TRUE(DecodeLink(refused.data(), refused.size(), &out));
  EXPECT_EQ(out.reason, RefuseReason::kWrongSecret);
}

TEST(SessionWire, TextsLoseTheirControlCharactersButKeepTheRest) {
  LinkMessage player;
  player.kind = Kind::kPlayerCreated;
  player.shortName = "a\x1b[1mb\t\x7f";
  player.longName = "\xe3\x81\x82 ~";  // UTF-8 and printable ASCII stay as they are
  const std::vector<uint8_t> bytes = EncodeLink(player);
  LinkMessage out;
  ASSERT_TRUE(DecodeLink(bytes.data(), bytes.size(), &out));
  EXPECT_EQ(out.shortName, "a?[1mb??");
  EXPECT_EQ(out.longName, "\xe3\x81\x82 ~");
}

TEST(SessionWire, EveryTruncationAndEveryExtraByteIsRefused) {
  for (const std::vector<uint8_t>& packet : SamplePackets()) {
    LinkMessage out;
    // The whole packet must be accepted first; otherwise the refusals below would prove nothing
    // about the cut.
    ASSERT_TRUE(DecodeLink(packet.data(), packet.size(), &out)) << "kind " << int(packet[0]);
    for (size_t n = 0; n < packet.size(); ++n) {
      // At this length a heartbeat is a complete packet of the older form, which DecodeLink takes;
      // the same holds for the join below.
      if (packet[0] == static_cast<uint8_t>(Kind::kHeartbeat) && n == kOldHeartbeatBytes) continue;
      if (packet[0] == static_cast<uint8_t>(Kind::kJoin) && n == kOldJoinBytes) continue;
      EXPECT_FALSE(DecodeLink(packet.data(), n, &out))
          << "kind " << int(packet[0]) << " cut to " << n;
    }
    std::vector<uint8_t> longer = packet;
    // One zero byte too many must fail as well: the decoder has to use up the packet exactly.
    longer.push_back(0);
    EXPECT_FALSE(DecodeLink(longer.data(), longer.size(), &out)) << "kind " << int(packet[0]);
  }
}

TEST(SessionWire, ARelayCarriesOneWholePacketAndNamesItsEnd) {
  const uint8_t data[] = {20, 1, 2, 3};
  const std::vector<uint8_t> game = session::EncodeGame(data, sizeof(data));
  const std::vector<uint8_t> relay = session::EncodeRelay(6, 41, game.data(), game.size());
  LinkMessage out;
  ASSERT_TRUE(DecodeLink(relay.data(), relay.size(), &out));
  EXPECT_EQ(out.kind, Kind::kRelay);
  EXPECT_EQ(out.id, 6u);
  EXPECT_EQ(out.seq, 41u);
  // The payload is the carried packet with its own kind byte, not only the game's data, so it can
  // be decoded as a packet of its own.
  EXPECT_EQ(std::vector<uint8_t>(out.payload, out.payload + out.payloadSize), game);
  // Refused: no end named, nothing carried, a torn or unknown packet carried, a relay carried,
  // a pair of one program or with nobody.
  const uint8_t unknown[] = {0, 1};
  const uint8_t emptyGame[] = {static_cast<uint8_t>(Kind::kGame)};
  LinkMessage pair;
  pair.kind = Kind::kRelayPair;
  pair.id = 3;
  pair.peer = 3;
  LinkMessage lonely = pair;
  lonely.peer = 0;
  // Case numbers in a failure follow this order: 0 names no end, 1 carries nothing, 2 an empty
  // game message, 3 an unknown kind, 4 a relay, 5 pairs a program with itself and 6 with nobody.
  const std::vector<std::vector<uint8_t>> bad = {
      session::EncodeRelay(0, 1, game.data(), game.size()),
      session::EncodeRelay(6, 1, nullptr, 0),
      session::EncodeRelay(6, 1, emptyGame, sizeof(emptyGame)),
      session::EncodeRelay(6, 1, unknown, sizeof(unknown)),
      session::EncodeRelay(6, 1, relay.data(), relay.size()),
      EncodeLink(pair),
      EncodeLink(lonely),
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(DecodeLink(bad[i].data(), bad[i].size(), &out)) << "case " << i;
  }
  // The longest game message still fits into a relay.
  std::vector<uint8_t> longest(kMaxGameMessageBytes, 7);
  // The message is wrapped twice, by the game's header and then by the relay's, so the limit on
  // link packets has to leave room for both above kMaxGameMessageBytes.
  const std::vector<uint8_t> big = session::EncodeGame(longest.data(), longest.size());
  const std::vector<uint8_t> carried = session::EncodeRelay(6, 1, big.data(), big.size());
  EXPECT_TRUE(DecodeLink(carried.data(), carried.size(), &out));
}

TEST(SessionWire, FieldsOutOfRangeAreRefused) {
  LinkMessage out;
  // Player data longer than a register holds.
  LinkMessage set;
  set.kind = Kind::kDataSet;
  set.id = 2;
  set.data.data.assign(2, 0);
  std::vector<uint8_t> bytes = EncodeLink(set);
  // Kind 1 + target type 1 + id 4 + 8 bytes in front of the length = index 14. Changing the
  // encoding of a data set moves this byte.
  bytes[1 + 1 + 4 + 8] = kMaxPlayerDataBytes + 1;  // the register's length byte
  EXPECT_FALSE(DecodeLink(bytes.data(), bytes.size(), &out));
  // A name with a zero byte inside.
  LinkMessage player;
  player.kind = Kind::kPlayerCreated;
  player.shortName = "ab";
  bytes = EncodeLink(player);
  // Byte 0 is the kind and byte 1 the name's length, 2, so byte 2 is the letter a; the length
  // stays right and only the zero is wrong.
  bytes[2] = 0;
  EXPECT_FALSE(DecodeLink(bytes.data(), bytes.size(), &out));
  // Unknown kinds, an empty game message, a roster claiming more entries than allowed.
  const uint8_t unknown[] = {0};
  EXPECT_FALSE(DecodeLink(unknown, 1, &out));
  const uint8_t unknownHigh[] = {200, 1, 2};
  EXPECT_FALSE(DecodeLink(unknownHigh, 3, &out));
  const uint8_t emptyGame[] = {static_cast<uint8_t>(Kind::kGame)};
  EXPECT_FALSE(DecodeLink(emptyGame, 1, &out));
  bytes = EncodeLink(SampleWelcome());
  // The sum is 1 + 24 + 1 + 6 = 32. The byte there is the node count, 2 before it is overwritten;
  // another sample name or one more number in front would move it.
  const size_t countAt = 1 + 24 + 1 + 6;  // kind, six u32, name length, "battle"
  bytes[countAt] = kMaxRosterEntries + 1;
  EXPECT_FALSE(DecodeLink(bytes.data(), bytes.size(), &out));
  // Oversized packets.
  std::vector<uint8_t> huge(kMaxLinkPacketBytes + 1, 0);
  // A known kind, so the packet is not refused merely for its first byte.
  huge[0] = static_cast<uint8_t>(Kind::kGame);
  EXPECT_FALSE(DecodeLink(huge.data(), huge.size(), &out));
}

TEST(SessionWire, DiscoveryDatagramsRoundTripAndRefuseDamage) {
  DiscoveryReply reply;
  reply.nonce = 99;
  reply.application = applicationGuid;
  reply.instance.bytes[0] = 7;
  reply.flags = DPSESSION_MIGRATEHOST;
  reply.currentPlayers = 3;
  reply.maxPlayers = 8;
  reply.port = 40000;
  reply.name = "ROOM";
  const std::vector<uint8_t> bytes = EncodeReply(reply);
  DiscoveryReply out;
  ASSERT_TRUE(DecodeReply(bytes.data(), bytes.size(), &out));
  EXPECT_EQ(out.name, "ROOM");
  EXPECT_EQ(out.port, 40000);
  EXPECT_EQ(out.currentPlayers, 3);
  EXPECT_TRUE(out.instance == reply.instance);
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(DecodeReply(bytes.data(), n, &out));

  DiscoveryQuery query;
  query.nonce = 5;
  const std::vector<uint8_t> q = EncodeQuery(query);
  DiscoveryQuery qout;
  ASSERT_TRUE(DecodeQuery(q.data(), q.size(), &qout));
  EXPECT_EQ(qout.nonce, 5u);
  // A query is not a reply, nor the other way round; a wrong magic is nothing.
  EXPECT_FALSE(DecodeReply(q.data(), q.size(), &out));
  EXPECT_FALSE(DecodeQuery(bytes.data(), bytes.size(), &qout));
  std::vector<uint8_t> badMagic = q;
  badMagic[0] ^= 0xFF;
  EXPECT_FALSE(DecodeQuery(badMagic.data(), badMagic.size(), &qout));

  // Impossible player counts.
  struct Case {
    uint8_t current, max;
  };
  // More players than places, no places at all, and a maximum of 9; the reply above passes with 3
  // of 8.
  for (const Case c : {Case{9, 8}, Case{0, 0}, Case{3, 9}}) {
    DiscoveryReply bad = reply;
    bad.currentPlayers = c.current;
    bad.maxPlayers = c.max;
    const std::vector<uint8_t> b = EncodeReply(bad);
    EXPECT_FALSE(DecodeReply(b.data(), b.size(), &out)) << int(c.current) << "/" << int(c.max);
  }
}

TEST(SessionConnectionData, ParsesProvidersAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    Provider provider;
    const char* host;
    uint16_t port;
  };
  // Keys may come in either order, and a missing port means kSessionDiscoveryPort. An unknown
  // provider or key, a key without a value, and a port that is 0, above 65535 or followed by
  // letters are refused.
  const Case cases[] = {
      {"provider=local", true, Provider::kLocal, "", kSessionDiscoveryPort},
      {"provider=lan", true, Provider::kLan, "", kSessionDiscoveryPort},
      {"provider=internet;host=192.168.1.20", true, Provider::kInternet, "192.168.1.20",
       kSessionDiscoveryPort},
      {"provider=internet;host=example.org;port=5000", true, Provider::kInternet, "example.org",
       5000},
      {"port=6000;provider=local;timeout=800;refresh=100", true, Provider::kLocal, "", 6000},
      {"", false, Provider::kLocal, "", 0},
      {"provider=modem", false, Provider::kLocal, "", 0},
      {"provider=local;port=0", false, Provider::kLocal, "", 0},
      {"provider=local;port=70000", false, Provider::kLocal, "", 0},
      {"provider=local;port=12x", false, Provider::kLocal, "", 0},
      {"provider=local;colour=red", false, Provider::kLocal, "", 0},
      {"provider=local;timeout", false, Provider::kLocal, "", 0},
  };
  for (const Case& c : cases) {
    ConnectionSettings s;
    EXPECT_EQ(ParseConnectionData(c.text, &s), c.ok) << c.text;
    // In refused rows the provider, host and port only fill the struct and are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(s.provider, c.provider) << c.text;
    EXPECT_EQ(s.host, c.host) << c.text;
    EXPECT_EQ(s.discoveryPort, c.port) << c.text;
  }
  ConnectionSettings s;
  EXPECT_FALSE(ParseConnectionData(nullptr, &s));
  const std::string tooLong = "provider=local;host=" + std::string(2000, 'a');
  EXPECT_FALSE(ParseConnectionData(tooLong.c_str(), &s));
}

TEST(SessionConnectionData, MadeWithTheDiscoveryPortOfTheEnvironment) {
  // The test program runs with a port of its own in the environment; put it back afterwards.
  const std::string own = std::getenv(kDiscoveryPortVariable);
  struct Case {
    const char* port;  // nullptr: unset
    const char* provider;
    const char* host;
    const char* made;
  };
  // Both an unset variable and an empty one leave the port out. So does text that is not a number
  // from 1 to 65535; the last valid one, 65535, is still written.
  const Case cases[] = {
      {nullptr, "internet", "10.0.0.5", "provider=internet;host=10.0.0.5"},
      {nullptr, "local", nullptr, "provider=local"},
      {"", "local", nullptr, "provider=local"},
      {"5000", "local", nullptr, "provider=local;port=5000"},
      {"65535", "internet", "10.0.0.5", "provider=internet;host=10.0.0.5;port=65535"},
      {"0", "lan", nullptr, "provider=lan"},  // not a port: the standard one
      {"65536", "lan", nullptr, "provider=lan"},
      {"12x", "lan", nullptr, "provider=lan"},
      {"-5", "lan", nullptr, "provider=lan"},
  };
  for (const Case& c : cases) {
    if (c.port == nullptr) {
      unsetenv(kDiscoveryPortVariable);
    } else {
      setenv(kDiscoveryPortVariable, c.port, 1);
    }
    const std::string made = MakeConnectionData(c.provider, c.host);
    EXPECT_EQ(made, c.made) << (c.port != nullptr ? c.port : "unset");
    ConnectionSettings s;
    // What was made must parse again, so the two functions are held to the same syntax.
    ASSERT_TRUE(ParseConnectionData(made.c_str(), &s)) << made;
    // Taken from the expected text: 5000 is named there and must be found, while 65536 is not and
    // must give the standard port. std::stoi is reached only for named ports, so 12x and an unset
    // variable do not get to it.
    const bool named = c.port != nullptr && std::string(c.made).find(";port=") != std::string::npos;
    EXPECT_EQ(s.discoveryPort, named ? std::stoi(c.port) : kSessionDiscoveryPort) << made;
  }
  // Otherwise later tests in this process would run with -5, the last row's value.
  setenv(kDiscoveryPortVariable, own.c_str(), 1);
}

}  // namespace
}  // namespace sorumedo::session

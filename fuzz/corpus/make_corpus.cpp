// Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) from the game's own
// encoders, so that every target starts from inputs that reach deep: valid packets, messages,
// files and scripts. Run from the repository root: build/fuzz/fuzz/fuzz_make_corpus fuzz/corpus
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/ddf_test_encoder.h"
#include "match/messages.h"
#include "platform/lobby/registry.h"
#include "platform/session/wire.h"
#include "replay/replay_format.h"

using namespace sorumedo;
using namespace sorumedo::session;
using Bytes = std::vector<uint8_t>;

// Builds sample inputs as byte vectors or text and stores each as one file at root/target/name.
// main sets root first, because the builders it then calls end in Write, which joins its paths to
// it. Session conversations are spelled through Links, which appends small operations to one byte
// stream, with packets from the wire encoders inside. Handler messages, pictures, settings texts
// and battle recordings are put together in their own functions. Those functions share no state
// but root, so their order among themselves does not matter.
constexpr uint32_t kGroupBit = 0x80000000u;  // group ids carry it

namespace {

// Set once by main before the first Write. A relative path counts from the directory the program
// is run in.
std::filesystem::path root;

// Makes missing folders on the way and accepts ones that exist. Opening the file truncates it, so
// a second run replaces a seed of the same name, while other files in the folder stay.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::filesystem::path folder = root / target;
  std::filesystem::create_directories(folder);
  // Binary mode keeps bytes that look like line ends as they are. The stream is a temporary, so
  // the file is flushed and closed at the end of this statement.
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// Copies by length and not up to a NUL, which the launch settings need: their values are separated
// by NUL bytes.
void Write(const std::string& target, const std::string& name, const std::string& text) {
  Write(target, name, Bytes(text.begin(), text.end()));
}

// Low byte first, so 300 (0x012C) becomes 2C 01. Bits above the sixteenth are dropped, so a length
// written here must stay below 65536.
void Put16(Bytes* out, size_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// The stamp is chosen by hand so that a conversation can order its writes: alice's data is created
// at 3 and set again at 9, both by writer 2.
Register Data(uint32_t lamport, uint32_t writer, Bytes data) {
  Register r;
  r.lamport = lamport;
  r.writer = writer;
  r.data = std::move(data);
  return r;
}

// Inside this namespace plain Kind means this function, which is why the enum is written
// session::Kind throughout. Fields the caller does not set keep LinkMessage's defaults.
LinkMessage Kind(session::Kind kind) {
  LinkMessage m;
  m.kind = kind;
  return m;
}

// Link operations of the session_links input.
struct Links {
  // The side byte, then the operations in the order they were called, with nothing between them.
  Bytes bytes;
  explicit Links(bool join) { bytes.push_back(join ? 1 : 0); }
  Links& Connect(int fake) { return Op(0, fake); }
  // Operation byte, 16-bit packet length, packet. The message is encoded at once, so whatever its
  // payload points to need only live until this call returns.
  Links& From(int fake, const LinkMessage& m) {
    Op(1, fake);
    // A game message is raw payload and has its own encoder; the other kinds go through
    // EncodeLink.
    const Bytes packet =
        m.kind == session::Kind::kGame ? EncodeGame(m.payload, m.payloadSize) : EncodeLink(m);
    Put16(&bytes, packet.size());
    bytes.insert(bytes.end(), packet.begin(), packet.end());
    return *this;
  }
  Links& Gone(int fake) { return Op(2, fake); }
  Links& ConnectLink(int link) { return Op(3, link); }
  // Like From, but for a link the joiner dialled itself. There is no branch for kGame here, so
  // pass only messages EncodeLink is meant for.
  Links& FromLink(int link, const LinkMessage& m) {
    Op(4, link);
    const Bytes packet = EncodeLink(m);
    Put16(&bytes, packet.size());
    bytes.insert(bytes.end(), packet.begin(), packet.end());
    return *this;
  }
  // The arguments carry no length, so their number must be what the call expects. The data has a
  // one-byte length, written even when it is zero, and must stay within 255 bytes. Call(8, {})
  // gives 05 08 00.
  Links& Call(uint8_t which, Bytes args, Bytes data = {}) {
    bytes.push_back(5);
    bytes.push_back(which);
    bytes.insert(bytes.end(), args.begin(), args.end());
    bytes.push_back(static_cast<uint8_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  Links& Service() { return Op(7, 0); }
  // The operation sits in the low three bits and the index in the five above, so operations run to
  // 7 and indices to 31. From(4, ...) starts with 1 | 4 << 3 = 33.
  Links& Op(uint8_t op, int index) {
    bytes.push_back(static_cast<uint8_t>(op | (index << 3)));
    return *this;
  }
};

// The messages are shared between the seeds: created and game serve the host, joiner and relayed
// conversations, and welcome and ack the last two. Changing one of them changes each seed that
// sends it.
void SessionLinks() {
  const Guid instance{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  LinkMessage join = Kind(session::Kind::kJoin);
  join.application = applicationGuid;
  // Host: somebody joins, makes a player, sends, writes data, a second one greets, both leave.
  LinkMessage created = Kind(session::Kind::kPlayerCreated);
  created.shortName = "alice";
  created.longName = "Alice";
  created.data = Data(3, 2, {1, 0});
  LinkMessage game = Kind(session::Kind::kGame);
  // The messages keep only a pointer to these bytes, so the array must outlive the last From that
  // encodes them.
  const uint8_t position[7] = {21, 10, 20, 30, 40, 10, 80};
  game.payload = position;
  game.payloadSize = sizeof(position);
  LinkMessage set = Kind(session::Kind::kDataSet);
  set.id = 2;
  set.targetType = DPPLAYERTYPE_PLAYER;
  set.data = Data(9, 2, {4, 1});
  LinkMessage group = Kind(session::Kind::kGroupCreated);
  // Gives 0x80000201. The 2 above the low byte matches the writer of the group's data below, as
  // the 1 does in the joiner's group.
  group.id = kGroupBit | (2 << 8) | 1;
  group.shortName = "battle";
  group.data = Data(5, 2, {3, 0});
  LinkMessage member = Kind(session::Kind::kGroupMember);
  member.id = group.id;
  LinkMessage hello = Kind(session::Kind::kPeerHello);
  LinkMessage lost = Kind(session::Kind::kLostPeer);
  lost.id = 3;
  // The stream begins 00 for the host side, 05 00 02 00 00 for the first call with its two data
  // bytes, then 08 for Connect(1).
  Links host(false);
  // The host's own instance is random: the fuzzer learns it from the comparison; the join is
  // refused until then, which is a path of its own.
  host.Call(0, {}, {0, 0})
      .Connect(1)
      .From(1, join)
      .From(1, created)
      .From(1, game)
      .From(1, set)
      .From(1, group)
      .From(1, member)
      .Call(6, {8}, {21, 1, 2, 3, 4, 5, 6})
      .Call(8, {})
      .Connect(2)
      .From(2, hello)
      .From(2, lost)
      .Service()
      .Gone(1)
      .Call(9, {});
  Write("session_links", "host", host.bytes);

  // Joiner: the host (fake 0) welcomes it with a roster of two more, it dials both, one
  // answers, the host announces a newcomer, removes one, and leaves (migration).
  LinkMessage welcome = Kind(session::Kind::kWelcome);
  // The joiner becomes node 4, after the roster's nodes 1 to 3, and nextId 5 is the id that the
  // later newcomer gets. These numbers have to move together.
  welcome.id = 4;
  welcome.hostId = 1;
  welcome.nextId = 5;
  welcome.lamport = 7;
  welcome.maxPlayers = 8;
  welcome.shortName = "session";
  // Port is the index of the fake peer: node 1 is the host at fake 0, nodes 2 and 3 are fakes 1
  // and 2, which the joiner dials as links 1 and 2.
  for (uint32_t id = 1; id <= 3; ++id) {
    RosterNode node;
    node.id = id;
    node.port = static_cast<uint16_t>(id - 1);  // fake peer id-1
    node.hasPlayer = true;
    node.shortName = "p" + std::to_string(id);
    node.data = Data(id, id, {1, 0});
    welcome.nodes.push_back(node);
  }
  RosterGroup rg;
  // Gives 0x80000101. Its members 1 and 2 are both nodes of the roster above.
  rg.id = kGroupBit | (1 << 8) | 1;
  rg.shortName = "battle";
  rg.data = Data(2, 1, {0, 0});
  rg.members = {1, 2};
  welcome.groups.push_back(rg);
  LinkMessage ack = Kind(session::Kind::kHelloAck);
  LinkMessage added = Kind(session::Kind::kNodeAdded);
  // Takes the id that welcome announced as next and moves nextId on to 6. Port 4 is the fake that
  // connects and greets as node 5 afterwards.
  added.id = 5;
  added.nextId = 6;
  added.port = 4;  // fake peer 4
  LinkMessage hello5 = Kind(session::Kind::kPeerHello);
  hello5.instance = instance;
  hello5.id = 5;
  LinkMessage removed = Kind(session::Kind::kNodeRemoved);
  removed.id = 3;
  LinkMessage groupSet = Kind(session::Kind::kDataSet);
  // Aims at the group from welcome, so it has to be sent after it. Stamp 11 is later than the 2
  // the group's data came with.
  groupSet.id = rg.id;
  groupSet.targetType = DPPLAYERTYPE_GROUP;
  groupSet.data = Data(11, 1, {6, 1});
  Links joiner(true);
  joiner.Connect(0)
      .From(0, welcome)
      .Call(0, {}, {0, 0})
      .ConnectLink(1)
      .FromLink(1, ack)
      .ConnectLink(2)
      .FromLink(2, ack)
      .From(0, created)
      .From(0, groupSet)
      .From(0, game)
      .From(0, added)
      .Connect(4)
      .From(4, hello5)
      .From(0, removed)
      .Call(5, {8}, {2, 1})
      .From(0, Kind(session::Kind::kGoodbye))
      .Call(8, {})
      .Call(9, {});
  Write("session_links", "joiner", joiner.bytes);

  // Joiner relayed with node 3, which never answers its dial: the host's word on the pair, then
  // what the host carries from 3 (its player, a message, an ack), from a node it is not relayed
  // with, and a member's relay pair.
  LinkMessage pair = Kind(session::Kind::kRelayPair);
  // 4 is the id welcome gave the joiner, 3 the node whose link is never connected in this
  // conversation.
  pair.id = 4;
  pair.peer = 3;
  // The relay messages below point into these packets instead of copying them, so they are kept in
  // named variables until From has encoded the wrapping message.
  const Bytes created3 = EncodeLink(created);
  const Bytes game3 = EncodeGame(position, sizeof(position));
  LinkMessage relayAck = Kind(session::Kind::kRelayAck);
  relayAck.ackReliable = 2;
  relayAck.ackOwn = 1;
  const Bytes ack3 = EncodeLink(relayAck);
  // Wraps a finished packet as coming from peer. The player and the game message from node 3 are
  // numbered 1 and 2; the ack goes with 0.
  auto relay = [](uint32_t peer, uint32_t seq, const Bytes& inner) {
    LinkMessage m = Kind(session::Kind::kRelay);
    m.id = peer;
    m.seq = seq;
    m.payload = inner.data();
    m.payloadSize = inner.size();
    return m;
  };
  // Link 1 is node 2 and answers; link 2 is left out on purpose of the story, so node 3 stays
  // silent until the pair message arrives.
  Links relayed(true);
  relayed.Connect(0)
      .From(0, welcome)
      .ConnectLink(1)
      .FromLink(1, ack)
      .Service()
      .From(0, pair)
      .From(0, relay(3, 1, created3))
      .From(0, relay(3, 2, game3))
      .From(0, relay(3, 0, ack3))
      .From(0, relay(2, 1, game3))
      .FromLink(1, pair)
      .Call(0, {}, {0, 0})
      .Call(6, {24}, {21, 1})
      .Service()
      .From(0, Kind(session::Kind::kGoodbye))
      .Call(8, {});
  Write("session_links", "relayed", relayed.bytes);
  LinkMessage refuse = Kind(session::Kind::kRefuse);
  refuse.reason = RefuseReason::kFull;
  // The whole input is 01 for the joiner, 00 for Connect(0), 01 for From(0), then the length and
  // the refusal.
  Write("session_links", "refused", Links(true).Connect(0).From(0, refuse).bytes);
}

// Each seed here is one bare packet, without the operation bytes and lengths that Links adds.
void Datagrams() {
  DiscoveryQuery query;
  query.application = applicationGuid;
  // The reply below repeats this nonce, as an answer to this query would.
  query.nonce = 77;
  Write("session_datagram", "query", EncodeQuery(query));
  DiscoveryReply reply;
  reply.nonce = 77;
  reply.application = applicationGuid;
  reply.currentPlayers = 2;
  reply.maxPlayers = 8;
  reply.port = 40000;
  reply.name = "session";
  reply.protocol = sorumedo::kOldReplyProtocol;  // the older form
  Write("session_datagram", "reply", EncodeReply(reply));
  // The same reply object is encoded three times. What is set stays set, so the newer form below
  // carries hostName as well.
  reply.protocol = sorumedo::kNetworkProtocol;
  reply.hostName = "ホスト";
  Write("session_datagram", "reply-host", EncodeReply(reply));
  reply.protocol = sorumedo::kNetworkProtocol + 1;  // a newer build's, with a field more
  reply.extra = {1, 0, 2};
  Write("session_datagram", "reply-newer", EncodeReply(reply));
  LinkMessage welcome = Kind(session::Kind::kWelcome);
  welcome.id = 2;
  welcome.hostId = 1;
  RosterNode node;
  node.id = 1;
  node.shortName = "host";
  welcome.nodes.push_back(node);
  RosterGroup group;
  group.id = kGroupBit | 1;
  group.members = {1};
  welcome.groups.push_back(group);
  Write("session_datagram", "welcome", EncodeLink(welcome));
  LinkMessage set = Kind(session::Kind::kDataSet);
  set.data = Data(1, 1, {1, 2});
  Write("session_datagram", "dataset", EncodeLink(set));
  const uint8_t bytes[3] = {1, 2, 3};
  Write("session_datagram", "game", EncodeGame(bytes, sizeof(bytes)));
}

// Two small encoders append messages to a seed: kind 0 for game messages from a chosen sender,
// kind 1 for system messages.
void Handlers() {
  // setup byte, then (kind, sender, length, block) per message. Senders: 2 alice, 3 bob,
  // 5 stranger.
  auto game = [](Bytes* out, uint8_t sender, Bytes block) {
    // kMsgExit from alice becomes 00 02 01 and then its type byte. The length has one byte, so a
    // block may not pass 255 bytes.
    out->push_back(0);
    out->push_back(sender);
    out->push_back(static_cast<uint8_t>(block.size()));
    out->insert(out->end(), block.begin(), block.end());
  };
  auto system = [](Bytes* out, const void* block, size_t size) {
    out->push_back(1);
    // System messages get the fixed sender 7, which is none of the players listed above. The block
    // is copied as it lies in memory, so the seed follows the struct layout and byte order of the
    // machine that writes it.
    out->push_back(7);
    out->push_back(static_cast<uint8_t>(size));
    const auto* p = static_cast<const uint8_t*>(block);
    out->insert(out->end(), p, p + size);
  };
  Bytes battle = {0};
  game(&battle, 2, {kMsgMyPosition, 10, 20, 30, 40, 10, 80});
  game(&battle, 2, {kMsgMyBomb, 1, 3, 10, 0, 20, 0});
  game(&battle, 3, {kMsgCleanHit, 11, 0, 0, 0});
  game(&battle, 2, {kMsgCrashed, 12, 0, 0, 0});
  game(&battle, 3, {kMsgBombClash, 11, 0, 0, 0});
  game(&battle, 2, {kMsgExit});
  game(&battle, 3, {kMsgBattleEnd});
  Write("match_handlers", "battle", battle);
  Bytes entry = {1 | 8};
  game(&entry, 2, {kMsgIAmHost});
  game(&entry, 2, {kMsgStartEntry, 0});
  game(&entry, 3, {kMsgSelectCharacter, 4});
  game(&entry, 3, {kMsgPlayEntered, 5});
  game(&entry, 3, {kMsgPlayNotEntered, 6});
  game(&entry, 2, {kMsgSelectMap, 0, 7});
  game(&entry, 5, {kMsgCheckPlay});
  game(&entry, 5, {kMsgCheckMap});
  game(&entry, 2, {kMsgPlayerInitData, 10, 20, 30, 40, 10, 80});
  game(&entry, 3, {kMsgStartSync});
  game(&entry, 2, {kMsgGameStart});
  Write("match_handlers", "entry", entry);
  Bytes system_messages = {2};
  // Zeroed first, so that the bytes after the short name are the same on each run.
  SysCreatePlayerOrGroup create{};
  create.type = DPSYS_CREATEPLAYERORGROUP;
  create.playerType = DPPLAYERTYPE_PLAYER;
  create.id = 13;
  std::strcpy(create.shortName, "carol");
  // Only the used front of the struct goes out: 12 bytes of fields and 8 of name, where "carol"
  // and its NUL take 6.
  system(&system_messages, &create, 12 + 8);
  SysSetPlayerOrGroupData set{};
  set.type = DPSYS_SETPLAYERORGROUPDATA;
  set.playerType = DPPLAYERTYPE_PLAYER;
  set.id = 13;
  set.dataSize = 2;
  set.data[0] = 3;
  set.data[1] = 1;
  // 16 bytes of fields and the 2 data bytes, so the size has to follow dataSize. The id is
  // carol's, which is why the create message goes first.
  system(&system_messages, &set, 16 + 2);
  set.id = 900;
  set.playerType = DPPLAYERTYPE_GROUP;
  system(&system_messages, &set, 16 + 2);
  SysHost becameHost{DPSYS_HOST};
  system(&system_messages, &becameHost, sizeof(becameHost));
  SysSendComplete done{DPSYS_SENDCOMPLETE, DP_OK, 4, 20};
  system(&system_messages, &done, sizeof(done));
  SysDestroyPlayerOrGroup destroy{DPSYS_DESTROYPLAYERORGROUP, DPPLAYERTYPE_PLAYER, 12};
  system(&system_messages, &destroy, sizeof(destroy));
  Write("match_handlers", "system", system_messages);
}

void Ddf() {
  testing::DdfPicture p;
  p.width = 8;
  p.height = 6;
  p.indices.resize(48);
  // 8 × 6 pixels make 48 indices. The largest is 47 * 5 = 235, so none wraps round in a byte.
  for (size_t i = 0; i < p.indices.size(); ++i) p.indices[i] = static_cast<uint8_t>(i * 5);
  p.palette.emplace(256);
  for (int i = 0; i < 256; ++i) (*p.palette)[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
  Write("ddf_loader", "palette", testing::EncodeDdf(p));
  p.palette.reset();
  Write("ddf_loader", "plain", testing::EncodeDdf(p));
  // Wider and higher than the 61 × 37 surfaces of the loader's target, where the 8 × 6 picture
  // fits inside. The indices are resized with it, to 70 * 40, and their value 9 stays within the
  // 16 palette entries.
  p.width = 70;
  p.height = 40;
  p.indices.assign(70 * 40, 9);
  p.paletteCount = 16;
  p.palette.emplace(16);
  Write("ddf_loader", "wide", testing::EncodeDdf(p));
}

void Texts() {
  Registration r;
  r.name = "Sorumedo";
  r.application = applicationGuid;
  r.fileName = "sorumedo";
  r.commandLine = "lobby";
  r.path = "/usr/games";
  r.currentDirectory = "/tmp";
  r.description = "a network action game";
  Write("registration", "full", FormatRegistration(r));
  r.currentDirectory.clear();
  r.commandLine.clear();
  Write("registration", "short", FormatRegistration(r));

  const std::string guid = applicationGuid.ToString();
  auto env = [](std::vector<std::string> values) {
    std::string text;
    // The separator goes before each value but the first, so the text has no NUL at its end. It is
    // built as a one-character string because a "\0" literal would be taken as empty.
    for (size_t i = 0; i < values.size(); ++i) text += (i ? std::string(1, '\0') : "") + values[i];
    return text;
  };
  Write("launch_settings", "create",
        env({"match", "alice", "1", "local", "\x7f", "4", guid, "5000"}));
  Write("launch_settings", "join",
        env({"match", "bob", "0", "internet", "127.0.0.1", "8", guid, "0", "\x10\x41\x22\x01"}));

  // Timeout and refresh lie above 100 and 50, the least values the target lets a parsed text have.
  Write("connection_data", "local", "provider=local;port=47630;timeout=1500;refresh=200");
  Write("connection_data", "internet", "provider=internet;host=127.0.0.1");
  Write("connection_data", "lan", "provider=lan");
  Write("connection_data", "internet-last", "provider=internet;lasthost=192.0.2.7");
  Write("connection_data", "internet-self", "provider=internet;self=1");

  Write("input_script", "host",
        "# the host of a two-player match\ntimeout 60000\nwait scene 70\nwait players 2\n"
        "press down\nwait map 1\npress shot\nwait Player2.entered 1\npress space\n"
        "wait scene 41\nwalk right 6\nwait 3000\nwait chat Clean HIT!\nhold left\n"
        "release left\nwait Player2.x >= 100\nnote done\nquit\n");
  // The scene number is left out, to reach the script reader's handling of an incomplete line.
  Write("input_script", "bad", "wait scene\n");

  Write("settings_file", "game",
        "[そるめーど]\nScreenMode=1\nUseLobby=0\nUseSE=1\nSessionName=arena\n"
        "PlayerName=ぷれいやー\n");
  // The game's section stands between two others, with a key in lower case and a number followed
  // by letters.
  Write("settings_file", "sections",
        "; kept as it is\n[other]\nkey = value\n\n[そるめーど]\nscreenmode=0\nUseSE=12ab\n"
        "[last]\nx=1\n");
  Write("settings_file", "empty", "");

  Write("seed", "number", "12345");
  // The largest 32-bit value, 2^32 - 1; the next seed is one above it.
  Write("seed", "largest", "4294967295");
  Write("seed", "too_large", "4294967296");
}

}  // namespace

// Battle recordings: a short one with steps, messages and a second keyframe, and the same cut
// short as a killed program leaves it. The first byte (1) has the target mend the check sums of
// what the fuzzer changes.
void Recordings() {
  Bytes file = {1};
  // The recording proper starts here, after the byte meant for the target. Then come the header, a
  // keyframe, the events and the end block.
  const Bytes start = EncodeReplayFileStart();
  file.insert(file.end(), start.begin(), start.end());
  auto append = [&file](const Bytes& bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); };
  ReplayHeader header;
  header.mapNo = 2;
  header.localPlayerId = 501;
  // Ids, names and the closing 3 and 8 return in the keyframe's seats and players. Keep them
  // alike, so that header and keyframe describe the same match.
  header.players = {{0, 501, "alice", 3}, {1, 502, "bob", 8}};
  append(EncodeHeaderBlock(header));
  BattleSnapshot key;
  key.mapNo = 2;
  key.tiles[3] = 2;
  key.players[0] = PlayerRecord{kStateAlive, 3, 480, 480, 320, 224, 100, 100, 2, 0, 0};
  key.players[1] = PlayerRecord{kStateAlive, 8, 200, 480, 40, 224, 100, 100, 1, 0, 0};
  key.seats[0] = ReplaySeat{501, "alice", true, 1, 1, 3};
  key.seats[1] = ReplaySeat{502, "bob", true, 1, 1, 8};
  key.chatLine = "bob : ADD PLAYER";
  key.chatLineTimer = 10;
  append(EncodeKeyframeBlock(key));
  ReplayEventEncoder events;
  // Runs five steps past the second keyframe, so that events follow it too.
  for (uint32_t step = 0; step < kKeyframeSteps + 5; ++step) {
    // Earlier events are taken out first, so that they stand before the keyframe. The keyframe in
    // turn comes before the events of the step it is marked with.
    if (step == kKeyframeSteps) {
      append(events.Take());
      key.step = step;
      append(EncodeKeyframeBlock(key));
    }
    StepInput input{};
    // Held for ten steps and released for ten: down in steps 0 to 9, up in 10 to 19. trigB is set
    // in steps 0, 33, 66 and so on.
    input.keyboardState.right = step % 20 < 10;
    input.keyboardState.trigB = step % 33 == 0;
    events.Step(input);
    if (step % 3 == 0) {
      uint8_t position[kPositionMessageSize];
      // A fresh copy each time, so x is the start value plus the step and does not add up: 30 more
      // at step 30. The snapshot keeps its start positions, also in the second keyframe.
      PlayerRecord remote = key.players[1];
      remote.x += static_cast<int32_t>(step);
      EncodePosition(kMsgMyPosition, remote, position);
      events.Message(ReplayEvent::Kind::kGameMessage, 502, 501, position, sizeof(position));
    }
    append(events.Take());
  }
  // Written before the end block is added and three bytes short, so the recording breaks off
  // inside its last data.
  Write("replay_file", "cut", Bytes(file.begin(), file.end() - 3));
  // The number of steps recorded, one more than the index of the last step.
  append(EncodeEndBlock(kKeyframeSteps + 5));
  Write("replay_file", "whole", file);
}

int main(int argc, char** argv) {
  root = argc > 1 ? argv[1] : "fuzz/corpus";
  SessionLinks();
  Datagrams();
  Handlers();
  Ddf();
  Texts();
  Recordings();
  return 0;
}

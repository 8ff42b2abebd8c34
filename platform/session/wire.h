// The bytes the session layer puts on the network: discovery datagrams (plain UDP) and the
// packets that travel over the ENet links between the programs of a session. Every decoder
// checks each length against what is left of the datagram and refuses anything that does not
// add up exactly; nothing decoded is trusted beyond its own bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/session/directplay.h"

namespace sorumedo::session {

// "SRMD": the first four bytes of every discovery datagram and of the two link greetings.
constexpr uint32_t kWireMagic = 0x444D5253;
constexpr uint8_t kWireVersion = 1;

constexpr size_t kMaxDiscoveryBytes = 600;      // longest discovery datagram accepted
constexpr size_t kMaxGameMessageBytes = 60000;  // longest game message a Send takes
constexpr size_t kMaxLinkPacketBytes = 65536;   // longest packet accepted on a link
constexpr size_t kMaxRosterEntries = 64;

// Discovery datagram types (byte 4, after the magic). kReply is the answer of the builds before
// kHostReply, which also says the host's name and the network protocol of its build.
enum class DiscoveryType : uint8_t { kQuery = 1, kReply = 2, kHostReply = 3 };

// kNetworkProtocol (directplay.h) is what a kHostReply says; a kReply counts as
// kOldReplyProtocol.
// The longest host name an answer carries: a longer one is cut at a whole UTF-8 character by
// the sender and refused by the receiver.
constexpr size_t kMaxHostNameBytes = 64;
// What a kHostReply of another protocol may carry after the fields known here (a newer build's).
constexpr size_t kMaxReplyExtraBytes = 256;

struct DiscoveryQuery {
  Guid application{};  // zero: any application
  uint32_t nonce = 0;
};

struct DiscoveryReply {
  uint32_t nonce = 0;
  Guid application{};
  Guid instance{};
  uint32_t flags = 0;
  uint8_t currentPlayers = 0;
  uint8_t maxPlayers = 0;
  uint16_t port = 0;  // the session host's ENet port
  std::string name;
  // kOldReplyProtocol: the older form (kReply), without what follows. Anything else: kHostReply.
  uint16_t protocol = kNetworkProtocol;
  std::string hostName;  // the host player's name ("" while it has none); whole UTF-8 characters
  // After the known fields of a kHostReply of another protocol, as they came.
  std::vector<uint8_t> extra;
};

std::vector<uint8_t> EncodeQuery(const DiscoveryQuery& query);
std::vector<uint8_t> EncodeReply(const DiscoveryReply& reply);
// Both return false (and leave *out in an unspecified state) for anything malformed: short or
// long fields, counts out of range (more players than the limit, a limit of 0 or above
// kMaxSessionPlayers), port 0, a kHostReply of protocol 0 or 1, a host name longer than
// kMaxHostNameBytes or not UTF-8, and trailing bytes (but the extra of another protocol's
// answer, up to its bound). EncodeReply writes the older form when reply.protocol is
// kOldReplyProtocol, and cuts a host name at the last whole character that fits.
bool DecodeQuery(const uint8_t* data, size_t size, DiscoveryQuery* out);
bool DecodeReply(const uint8_t* data, size_t size, DiscoveryReply* out);

// Link packet kinds (byte 0 of every ENet packet).
enum class Kind : uint8_t {
  kJoin = 1,              // newcomer -> host: asks to be admitted
  kWelcome = 2,           // host -> newcomer: your id and the roster
  kRefuse = 3,            // host -> newcomer: not admitted (reason)
  kPeerHello = 4,         // newcomer -> member: I am node <id> of this session
  kHelloAck = 5,          // member -> newcomer: link accepted
  kNodeAdded = 6,         // host -> members: a newcomer was admitted
  kNodeRemoved = 7,       // host -> members: a node is gone
  kLostPeer = 8,          // member -> host: my link to <id> broke
  kPlayerCreated = 9,     // owner -> all: my player (names, data)
  kPlayerDestroyed = 10,  // owner -> all: my player is gone
  kGroupCreated = 11,     // any -> all: a group (names, data)
  kGroupMember = 12,      // owner -> all: my player joined or left a group
  kDataSet = 13,          // any -> all: a data register write
  kGame = 14,             // a game message; the rest of the packet is its data
  kGoodbye = 15,          // the sender closes its session (after <count> reliable packets)
  kHeartbeat = 16,        // any -> linked: I am alive; my host <id>, the newest value of its
                          // chain I know (host_proof.h), known to me since <age> ms
  kAddresses = 17,        // newcomer -> host: my own addresses; host -> all: node <id>'s own
                          // addresses and the one the host sees it at
  kRelay = 18,            // member -> host: carry <packet> to <id>; host -> member: <packet>
                          // from <id> (the host names the link it came over); <seq> orders a
                          // reliable one end to end (0: plain)
  kRelayPair = 19,        // newcomer -> host: relay me with <peer>; host -> all: <id> and
                          // <peer> are relayed through the host
  kRelayAck = 20,         // inside a relay only: the next reliable <seq> I wait for from you,
                          // on channel 0 and on the own channel; my clock's <stamp>, and
                          // yours I got last (<echo>) and how long I held it (<held>)
};

// How a link between two programs came up (PeerHello carries the dialler's word for it).
enum class LinkRoute : uint8_t {
  kUnknown = 0,
  kDirect = 1,   // to the other's own address: nothing translates in front of it
  kMapped = 2,   // to a port mapping (or a forward) on the other's router
  kPunched = 3,  // to the address the host sees it at, opened by its sending to us at once
  kRelayed = 4,  // through the host
};
const char* LinkRouteName(LinkRoute route);

// A value of the host's proof chain (host_proof.h) and where it stands: chain number (0: no
// value) and step.
constexpr size_t kProofBytes = 16;
using ProofValue = std::array<uint8_t, kProofBytes>;
struct HostProof {
  uint32_t chain = 0;
  uint32_t step = 0;
  ProofValue value{};
};

// kWrongSecret: the join did not carry the secret of the host's invite code.
enum class RefuseReason : uint8_t { kFull = 1, kWrongSession = 2, kNotHost = 3, kWrongSecret = 4 };

// A last-writer-wins data register: the value with the greater (lamport, writer) wins.
struct Register {
  uint32_t lamport = 0;
  uint32_t writer = 0;
  std::vector<uint8_t> data;
  bool NewerThan(const Register& other) const {
    if (lamport != other.lamport) return lamport > other.lamport;
    return writer > other.writer;
  }
};

struct RosterNode {
  uint32_t id = 0;
  uint32_t ip = 0;  // IPv4 in network order, as ENet keeps it
  uint16_t port = 0;
  bool hasPlayer = false;
  std::string shortName;
  std::string longName;
  Register data;
};

struct RosterGroup {
  uint32_t id = 0;
  std::string shortName;
  std::string longName;
  Register data;
  std::vector<uint32_t> members;
};

// One decoded link packet; which fields mean something depends on kind.
struct LinkMessage {
  Kind kind = Kind::kGoodbye;
  Guid application{};    // kJoin
  Guid instance{};       // kJoin, kPeerHello
  uint32_t id = 0;       // kWelcome: your id; kPeerHello: my id; kNodeAdded/kNodeRemoved/
                         // kLostPeer: the node; kGroupCreated/kGroupMember/kDataSet: the target
  uint32_t hostId = 0;   // kWelcome
  uint32_t nextId = 0;   // kWelcome, kNodeAdded: the name server's next free id
  uint32_t lamport = 0;  // kWelcome: the host's clock
  uint32_t ip = 0;       // kNodeAdded; kAddresses: where the host sees the node (0: not said)
  uint16_t port = 0;     // kNodeAdded, kAddresses
  uint32_t localIp = 0;  // kAddresses: the node's own address (toward the host) and ENet port
  uint16_t localPort = 0;
  uint32_t mappedIp = 0;  // kAddresses: its port mapping on its router (0: none)
  uint16_t mappedPort = 0;
  LinkRoute route = LinkRoute::kUnknown;  // kPeerHello: how the dialler reached the receiver
  RefuseReason reason = RefuseReason::kFull;  // kRefuse
  uint32_t secret = 0;  // kJoin: the invite code's secret (0: none; an older build sends none)
  uint32_t targetType = DPPLAYERTYPE_PLAYER;  // kDataSet
  bool add = true;                            // kGroupMember
  uint32_t sessionFlags = 0;                  // kWelcome
  uint32_t maxPlayers = 0;                    // kWelcome
  uint32_t count = 0;     // kGoodbye: reliable packets the sender sent on this link before it
  uint32_t ageMs = 0;     // kHeartbeat: how long the sender has known proof (0 from the host)
  uint32_t peer = 0;      // kRelayPair: the other of the pair
  uint32_t seq = 0;       // kRelay: the end-to-end number of a reliable packet (0: plain)
  uint32_t ackReliable = 0;  // kRelayAck: the next seq awaited on channel 0
  uint32_t ackOwn = 0;       // kRelayAck: ... and on the own channel
  uint32_t stamp = 0;        // kRelayAck: the sender's clock, in ms
  uint32_t echo = 0;         // kRelayAck: the last stamp it got from the receiver
  uint32_t held = 0;         // kRelayAck: ms since it got that (0xFFFFFFFF: none yet)
  HostProof proof;        // kHeartbeat: the newest value of its host's chain the sender knows
  std::string shortName;  // kPlayerCreated, kGroupCreated; kWelcome: the session name
  std::string longName;   // kPlayerCreated, kGroupCreated
  Register data;          // kPlayerCreated, kGroupCreated, kDataSet
  std::vector<RosterNode> nodes;     // kWelcome
  std::vector<RosterGroup> groups;   // kWelcome
  const uint8_t* payload = nullptr;  // kGame, kRelay (the packet carried): points into the
                                     // decoded buffer
  size_t payloadSize = 0;
};

// Names and texts that came over the network lose their control characters (C0 and DEL become
// '?'), so nothing read from a peer can drive a terminal, a log line or the chat line.
void CleanText(std::string* text);

std::vector<uint8_t> EncodeLink(const LinkMessage& message);
// A game message packet: the kind byte and the data.
std::vector<uint8_t> EncodeGame(const void* data, size_t size);
// A relay envelope around one link packet: to the host, naming where it goes; from the host,
// naming where it came from.
std::vector<uint8_t> EncodeRelay(uint32_t peer, uint32_t seq, const uint8_t* packet, size_t size);
// The longest packet a relay envelope carries.
constexpr size_t kMaxRelayedPacketBytes = kMaxLinkPacketBytes - 9;
// False for anything malformed: unknown kind, short or long fields, counts beyond the limits,
// trailing bytes.
bool DecodeLink(const uint8_t* data, size_t size, LinkMessage* out);

}  // namespace sorumedo::session

// The session interface the game talks through: players, one game group with its data, and
// messages between players. platform/session implements it over ENet; tests may use a fake.
// Results: DP_OK (0) or another non-negative value for success, negative values for errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace sorumedo {

class Event;  // platform/system/event.h

using DPID = uint32_t;

// Results.
constexpr HRESULT DP_OK = 0;
constexpr HRESULT DPERR_GENERIC = -1001;
constexpr HRESULT DPERR_BUFFERTOOSMALL = -1002;
constexpr HRESULT DPERR_NOMESSAGES = -1003;
constexpr HRESULT DPERR_PENDING = 1004;  // an asynchronous send was queued: counts as success
constexpr HRESULT DPERR_UNAVAILABLE = -1005;
constexpr HRESULT DPERR_INVALIDOBJECT = -1006;
constexpr HRESULT DPERR_INVALIDPARAMS = -1007;
constexpr HRESULT DPERR_INVALIDPLAYER = -1008;
constexpr HRESULT DPERR_INVALIDGROUP = -1009;
constexpr HRESULT DPERR_NOTLOBBIED = -1010;
constexpr HRESULT DPERR_NOCONNECTION = -1011;
constexpr HRESULT DPERR_CONNECTIONLOST = -1012;
constexpr HRESULT DPERR_ALREADYINITIALIZED = -1013;
constexpr HRESULT DPERR_UNINITIALIZED = -1014;
constexpr HRESULT DPERR_NOSESSIONS = -1015;
constexpr HRESULT DPERR_CANTCREATEPLAYER = -1016;
constexpr HRESULT DPERR_CANTCREATEGROUP = -1017;
constexpr HRESULT DPERR_ACCESSDENIED = -1018;  // e.g. joining a full session
constexpr HRESULT DPERR_TIMEOUT = -1019;
constexpr HRESULT DPERR_ABORTED = -1020;
constexpr HRESULT DPERR_CANCELLED = -1021;
constexpr HRESULT DPERR_USERCANCEL = -1022;
constexpr HRESULT DPERR_OUTOFMEMORY = -1023;
constexpr HRESULT DPERR_NOPLAYERS = -1024;
constexpr HRESULT DPERR_BUFFERTOOLARGE = -1025;
constexpr HRESULT DPERR_INVALIDPASSWORD = -1026;  // a join without the session's secret

// Not a DirectPlay code: what StartSession returns when an event or the thread cannot be made.
constexpr uint32_t E_OUTOFMEMORY = 0x8007000Eu;

// Special ids.
constexpr DPID DPID_ALLPLAYERS = 0;
constexpr DPID DPID_SYSMSG = 0;

// Send flags.
constexpr uint32_t DPSEND_GUARANTEED = 0x0001;
constexpr uint32_t DPSEND_ASYNC = 0x0200;
constexpr uint32_t DPSEND_NOSENDCOMPLETEMSG = 0x0400;
// Ours: guaranteed, on a channel of its own, so that it is neither held back by the other
// guaranteed messages nor holds them back.
constexpr uint32_t DPSEND_OWNCHANNEL = 0x00010000;
// Set-data flags.
constexpr uint32_t DPSET_GUARANTEED = 0x0002;
// Receive flags.
constexpr uint32_t DPRECEIVE_ALL = 0x0001;
// Open flags.
constexpr uint32_t DPOPEN_JOIN = 0x0001;
constexpr uint32_t DPOPEN_CREATE = 0x0002;
// Session flags.
constexpr uint32_t DPSESSION_MIGRATEHOST = 0x0004;
// EnumSessions flags.
constexpr uint32_t DPENUMSESSIONS_AVAILABLE = 0x0001;
constexpr uint32_t DPENUMSESSIONS_ASYNC = 0x0010;
// Enumeration callback flags.
constexpr uint32_t DPESC_TIMEDOUT = 0x0001;
// Player types in enumerations and system messages.
constexpr uint32_t DPPLAYERTYPE_GROUP = 0;
constexpr uint32_t DPPLAYERTYPE_PLAYER = 1;

// System message types (first u32 of every system message block).
constexpr uint32_t DPSYS_CREATEPLAYERORGROUP = 0x0003;
constexpr uint32_t DPSYS_DESTROYPLAYERORGROUP = 0x0005;
constexpr uint32_t DPSYS_HOST = 0x0101;
constexpr uint32_t DPSYS_SETPLAYERORGROUPDATA = 0x0102;
constexpr uint32_t DPSYS_SENDCOMPLETE = 0x010d;

constexpr size_t kMaxNameBytes = 255;      // longest short or long name a session carries
constexpr size_t kMaxPlayerDataBytes = 64;  // longest player or group data block
constexpr uint32_t kMaxSessionPlayers = 8;

// The game's application identifier: {2BBA8761-0426-11D4-A178-0090CC01278C}.
extern const Guid applicationGuid;

// How the link to a player runs, as GetPlayerLink tells it (docs/network.md, Across home
// routers).
enum class PlayerLinkType : uint8_t {
  kNone,     // the local player: no link of its own
  kUnknown,  // no link up (yet), or one whose way nobody said (the host's side of a join)
  kDirect,   // to the other's own address
  kMapped,   // to a port mapping (or a forward) on the other's router
  kPunched,  // through the other's router, opened by both sending at once
  kRelayed,  // through the host
};
struct PlayerLink {
  PlayerLinkType type = PlayerLinkType::kNone;
  int32_t roundTripMs = -1;  // the link's mean round trip; -1 while nothing was measured
};

struct PlayerName {
  const char* shortName;  // may be nullptr
  const char* longName;   // may be nullptr
};

// The network protocol of this build, as its discovery answers say it: programs whose numbers
// differ cannot play together (raised whenever a change breaks that). The builds whose answers
// said none count as kOldReplyProtocol.
constexpr uint16_t kNetworkProtocol = 2;
constexpr uint16_t kOldReplyProtocol = 1;

struct SessionDesc {
  uint32_t size;  // 80, as the callers fill it
  uint32_t flags;
  Guid instance;
  Guid application;
  uint32_t maxPlayers;
  uint32_t currentPlayers;
  const char* sessionName;  // during an enumeration callback: valid only for the call
  // Ours, from the host's discovery answer, in an enumeration (zero where nobody fills them):
  uint32_t protocol;       // the host build's kNetworkProtocol; 0 not said (taken as this one's)
  const char* hostName;    // the host player's name, valid for the call; nullptr or "": unknown
  int64_t roundTripUs;     // from the query to the host's answer; 0: not measured
};

// System message blocks, as Receive hands them out (in-process only, never on the wire).
struct SysMessageHeader {
  uint32_t type;
};
struct SysCreatePlayerOrGroup {
  uint32_t type;  // DPSYS_CREATEPLAYERORGROUP
  uint32_t playerType;
  DPID id;
  char shortName[kMaxNameBytes + 1];
  char longName[kMaxNameBytes + 1];
};
struct SysDestroyPlayerOrGroup {
  uint32_t type;  // DPSYS_DESTROYPLAYERORGROUP
  uint32_t playerType;
  DPID id;
};
struct SysHost {
  uint32_t type;  // DPSYS_HOST
};
struct SysSetPlayerOrGroupData {
  uint32_t type;  // DPSYS_SETPLAYERORGROUPDATA
  uint32_t playerType;
  DPID id;
  uint32_t dataSize;
  uint8_t data[kMaxPlayerDataBytes];
};
struct SysSendComplete {
  uint32_t type;  // DPSYS_SENDCOMPLETE
  HRESULT result;
  uint32_t messageId;
  uint32_t sendTime;
};

// Enumeration callbacks return true to go on, false to stop.
using EnumPlayersCallback = bool (*)(DPID id, uint32_t playerType, const PlayerName& name,
                                     uint32_t flags, void* context);
// Called once per session found, and once more with DPESC_TIMEDOUT in flags (desc nullptr)
// when the enumeration's time is up.
using EnumSessionsCallback = bool (*)(const SessionDesc* desc, uint32_t* timeout,
                                      uint32_t flags, void* context);
// connection/size: the provider's connection data, valid for the call.
using EnumConnectionsCallback = bool (*)(const Guid& provider, const void* connection,
                                         uint32_t size, const PlayerName& name, uint32_t flags,
                                         void* context);

class IDirectPlay4A {
 public:
  // Drops the interface (deletes it); the caller must not use it afterwards.
  virtual uint32_t Release() = 0;
  virtual HRESULT AddPlayerToGroup(DPID group, DPID player) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT CreateGroup(DPID* group, const PlayerName* name, const void* data,
                              uint32_t size, uint32_t flags) = 0;
  virtual HRESULT CreatePlayer(DPID* player, const PlayerName* name, Event* receiveEvent,
                               const void* data, uint32_t size, uint32_t flags) = 0;
  virtual HRESULT DestroyPlayer(DPID player) = 0;
  virtual HRESULT EnumGroups(const Guid* instance, EnumPlayersCallback callback, void* context,
                             uint32_t flags) = 0;
  virtual HRESULT EnumPlayers(const Guid* instance, EnumPlayersCallback callback, void* context,
                              uint32_t flags) = 0;
  virtual HRESULT EnumSessions(const SessionDesc* desc, uint32_t timeout,
                               EnumSessionsCallback callback, void* context, uint32_t flags) = 0;
  virtual HRESULT GetGroupData(DPID group, void* data, uint32_t* size, uint32_t flags) = 0;
  virtual HRESULT GetPlayerData(DPID player, void* data, uint32_t* size, uint32_t flags) = 0;
  virtual HRESULT Open(const SessionDesc* desc, uint32_t flags) = 0;
  // size: in, the bytes the buffer holds; out, the message's length (also on
  // DPERR_BUFFERTOOSMALL, where it tells how much room the next call needs).
  virtual HRESULT Receive(DPID* from, DPID* to, uint32_t flags, void* data, uint32_t* size) = 0;
  virtual HRESULT Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) = 0;
  virtual HRESULT SetGroupData(DPID group, const void* data, uint32_t size, uint32_t flags) = 0;
  virtual HRESULT SetPlayerData(DPID player, const void* data, uint32_t size,
                                uint32_t flags) = 0;
  virtual HRESULT EnumConnections(const Guid* application, EnumConnectionsCallback callback,
                                  void* context, uint32_t flags) = 0;
  virtual HRESULT InitializeConnection(const void* connection, uint32_t flags) = 0;
  virtual HRESULT SendEx(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size,
                         uint32_t priority, uint32_t timeout, void* context,
                         uint32_t* messageId) = 0;
  // What the search of the chosen provider is doing, in a line for the player (the connection
  // dialog's status line): where it looks and whether anybody answers there. Empty: nothing to
  // say. Stand-ins without a search of their own say nothing.
  virtual std::string SearchStatus() { return std::string(); }
  // How the link to a player of the session runs and its round trip, as the session knows them
  // now (read-only, cheap: the waiting room asks about once a second). False, *out untouched,
  // for an id that is no player of the session (one that left is none any more) and for
  // stand-ins that know nothing of links.
  virtual bool GetPlayerLink(DPID player, PlayerLink* out) {
    (void)player;
    (void)out;
    return false;
  }
  // The program a stand-in session knows as host for the handlers (see GetSessionHost); false
  // for stand-ins that do not know it. The real session answers through GetSessionHost itself.
  virtual bool HostForTheHandlers(DPID* host) {
    (void)host;
    return false;
  }
  // The Internet provider's address as the player gave it ("" for this computer), once its
  // search has one; false before that, for the other providers and for stand-ins.
  virtual bool SearchAddress(std::string* address) {
    (void)address;
    return false;
  }

 protected:
  virtual ~IDirectPlay4A() = default;
};

// Makes a new, unconnected session object (the stand-in for creating the COM object).
// Returns DP_OK and the object, or a negative result.
HRESULT CreateDirectPlay(IDirectPlay4A** out);

// --- Additions of the ENet session (platform/session) ---

// The UDP port on which session hosts answer discovery queries (see docs/network.md).
constexpr uint16_t kSessionDiscoveryPort = 47630;
// The UDP port every program's ENet host binds when it is free (the next free one above it
// otherwise), so that a port mapping or a forward made by hand holds from one run to the next.
constexpr uint16_t kSessionGamePort = 47631;

// Connection data of a provider, as EnumConnections hands it out and InitializeConnection
// takes it: a zero-terminated text of "key=value" pairs separated by ';'. provider is "local",
// "lan" or "internet"; hostAddress (Internet only, may be nullptr) is the host's name or IPv4
// address. Further keys: "port" (discovery port), "gameport" (the ENet host's port, see
// kSessionGamePort), "timeout" (ms before a silent peer is dropped), "refresh" (ms between
// background discovery queries), "lasthost" (Internet without a host: what the address box
// shows first), "self=1" (Internet without a host: this computer, without asking).
// With SORUMEDO_DISCOVERY_PORT set, the text names that discovery port ("port=<n>"); a gamePort
// other than 0 and kSessionGamePort is named as "gameport=<n>".
std::string MakeConnectionData(const char* provider, const char* hostAddress,
                               uint16_t gamePort = 0);

// SORUMEDO_DISCOVERY_PORT: another discovery port for every session this program opens
// through the provider list or a lobby (tests give each run one of its own). The port, or 0
// when it is unset; a value that is not a port is reported once on standard error and ignored.
inline constexpr char kDiscoveryPortVariable[] = "SORUMEDO_DISCOVERY_PORT";
uint16_t DiscoveryPortFromEnvironment();

// This program's port mapping on its router (the external IPv4 address in network order and
// port; zeros for none): the session passes it to the others, who dial it instead of the
// address the host sees.
bool SetSessionMappedAddress(IDirectPlay4A* session, uint32_t ip, uint16_t port);

// Called (on the session's network thread) whenever a link to another program comes up, with
// that program's id and how the link runs: "direct", "mapped", "punched" or "relayed"
// ("unknown" when an older build did not say).
using LinkObserver = void (*)(DPID peer, const char* route);

// What the program gives each session object it makes, beside the connection data: the ENet
// port its settings chose (HOLVEN.INI "GamePort", which the provider list's connection data
// names, see MakeConnectionData; 0 for the standard one) and who sees its links come up
// (nullptr for nobody).
struct SessionOptions {
  uint16_t gamePort = 0;
  LinkObserver linkObserver = nullptr;
};
// Hands them to a session object, before its EnumConnections and InitializeConnection; false
// when it is none of ours (a test's stand-in).
bool SetSessionOptions(IDirectPlay4A* session, const SessionOptions& options);

// Counters of one session object, for tests and benchmarks.
struct SessionStats {
  uint64_t bytesSent;         // UDP payload bytes sent by the session's ENet host
  uint64_t packetsSent;       // UDP datagrams sent by the session's ENet host
  uint64_t malformedDropped;  // datagrams and packets refused by the decoders
  uint16_t enetPort;          // the session's ENet port (0 while not open)
};
// False when session is not an object made by CreateDirectPlay.
bool GetSessionStats(IDirectPlay4A* session, SessionStats* out);

// Hands incoming messages to the game on the network thread, as soon as they are queued,
// instead of waking the receive thread: deliver runs there, without the session's lock, and
// returns true when it took every queued message (the receive event is then not signalled),
// false to leave them to the receive thread. Null removes it; removing waits for a delivery
// that is running. False when session is not an object made by CreateDirectPlay.
using DeliveryHook = bool (*)(void* context);
bool SetDeliveryHook(IDirectPlay4A* session, DeliveryHook deliver, void* context);

// Waits until a discovery reply arrives after the one numbered seen (see DiscoveryReplies), at
// most timeoutMs; true when one did (an object not made by CreateDirectPlay just waits the
// time out). DiscoveryReplies counts the replies taken so far.
uint64_t DiscoveryReplies(IDirectPlay4A* session);
bool WaitForDiscoveryReply(IDirectPlay4A* session, uint64_t seen, uint32_t timeoutMs);

// The program the session knows as host, for the handlers: the host as it was when the message
// that Receive handed out last arrived (so a message is judged by the session of its own time),
// or the host now when nothing was handed out yet. Another object answers what its
// HostForTheHandlers says (a replay's session: the host as it was recorded); false when it does
// not know (*host is left alone then).
bool GetSessionHost(IDirectPlay4A* session, DPID* host);

// For tests: while deaf is true, the session drops everything that arrives from program `from`
// unread, as a link that loses every packet in one direction would. False when session is not
// an object made by CreateDirectPlay.
bool SetSessionDeafTo(IDirectPlay4A* session, DPID from, bool deaf);

}  // namespace sorumedo

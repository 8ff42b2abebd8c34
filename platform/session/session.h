// The session object: one ENet host per program in a full mesh, the host acting as name server,
// discovery on a UDP port, last-writer-wins player and group data, and a queue of incoming
// messages for the receive thread. One network thread per object services ENet and the
// discovery sockets; the public methods may be called from any thread at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/nat/port_mapping.h"
#include "platform/session/connection.h"
#include "platform/session/discovery.h"
#include "platform/session/directplay.h"
#include "platform/session/host_proof.h"
#include "platform/session/links.h"
#include "platform/session/wire.h"

namespace sorumedo::session {

// Group ids carry this bit, so they never meet a player id.
constexpr DPID kGroupIdBit = 0x80000000u;
// Messages waiting for the receive thread beyond this many are dropped.
constexpr size_t kMaxInbox = 65536;
// Groups a session keeps at most (the game uses one); announcements beyond are refused.
constexpr size_t kMaxGroups = 16;
// A data stamp may run at most this far ahead of the receiver's clock; a write stamped further
// ahead (0xFFFFFFFF, say) would freeze the register for good, and is refused.
constexpr uint32_t kMaxStampStep = 1u << 16;
// A link that has not greeted (Join or PeerHello) within this time is dropped.
constexpr int kGreetingMs = 2000;
// Links still greeting from one address at most (a whole session of copies on one machine may
// join at once); more are refused at once, so one address cannot take every slot.
constexpr int kMaxGreetingPerAddress = 8;

class Session final : public IDirectPlay4A {
 public:
  Session();
  // The session over other links and another clock, without a network thread or discovery
  // sockets: the simulation (tests/sim) runs its turns itself (SessionSim).
  Session(std::unique_ptr<LinkLayer> links, const TimeSource* clock);
  ~Session() override;

  uint32_t Release() override;
  HRESULT AddPlayerToGroup(DPID group, DPID player) override;
  HRESULT Close() override;
  HRESULT CreateGroup(DPID* group, const PlayerName* name, const void* data, uint32_t size,
                      uint32_t flags) override;
  HRESULT CreatePlayer(DPID* player, const PlayerName* name, Event* receiveEvent, const void* data,
                       uint32_t size, uint32_t flags) override;
  HRESULT DestroyPlayer(DPID player) override;
  HRESULT EnumGroups(const Guid* instance, EnumPlayersCallback callback, void* context,
                     uint32_t flags) override;
  HRESULT EnumPlayers(const Guid* instance, EnumPlayersCallback callback, void* context,
                      uint32_t flags) override;
  HRESULT EnumSessions(const SessionDesc* desc, uint32_t timeout, EnumSessionsCallback callback,
                       void* context, uint32_t flags) override;
  HRESULT GetGroupData(DPID group, void* data, uint32_t* size, uint32_t flags) override;
  HRESULT GetPlayerData(DPID player, void* data, uint32_t* size, uint32_t flags) override;
  HRESULT Open(const SessionDesc* desc, uint32_t flags) override;
  std::string SearchStatus() override;
  bool GetPlayerLink(DPID player, PlayerLink* out) override;
  bool SearchAddress(std::string* address) override;
  HRESULT Receive(DPID* from, DPID* to, uint32_t flags, void* data, uint32_t* size) override;
  HRESULT Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) override;
  HRESULT SetGroupData(DPID group, const void* data, uint32_t size, uint32_t flags) override;
  HRESULT SetPlayerData(DPID player, const void* data, uint32_t size, uint32_t flags) override;
  HRESULT EnumConnections(const Guid* application, EnumConnectionsCallback callback, void* context,
                          uint32_t flags) override;
  HRESULT InitializeConnection(const void* connection, uint32_t flags) override;
  HRESULT SendEx(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size,
                 uint32_t priority, uint32_t timeout, void* context, uint32_t* messageId) override;

  void GetStats(SessionStats* out);
  void SetDeliveryHook(DeliveryHook deliver, void* context);
  uint64_t DiscoveryReplies();
  bool WaitForDiscoveryReply(uint64_t seen, uint32_t timeoutMs);
  DPID HostForHandlers();
  void SetDeafTo(DPID from, bool deaf);
  void SetMappedAddress(uint32_t ip, uint16_t port);
  void SetOptions(const SessionOptions& options);
  // The host's invite code (platform/session/invite.h): waits up to waitMs for the router's
  // answer to the port mapping. False unless this is the host of an Internet session.
  bool HostInviteCode(uint32_t waitMs, std::string* code, bool* mayNotBeReached);

 private:
  // The link fuzz target (fuzz/session_links.cpp) hands ENet events straight to the network
  // side, so that a sequence of packets from made-up peers needs no network round trips.
  friend struct SessionProbe;
  // The session simulation (tests/sim) runs the network side turn by turn in virtual time.
  friend struct SessionSim;

  enum class State { kIdle, kJoining, kJoinFailed, kOpen, kClosing, kLost };

  // One program of the session (this one included).
  struct Node {
    DPID id = 0;
    uint32_t ip = 0;  // as the name server saw it, network order
    uint16_t port = 0;
    LinkId peer = 0;  // the link, once dialled or accepted
    bool linked = false;       // greetings done: packets may flow
    bool hasPlayer = false;
    std::string shortName;
    std::string longName;
    Register data;
    std::vector<std::vector<uint8_t>> waiting;  // reliable packets held until the link is up
    // Liveness: the last time anything arrived from it.
    Clock::time_point lastHeard;
    // A newcomer the host has admitted but not heard since: it sends nothing until its welcome
    // arrives, so it does not count as silent before its join had its whole time.
    Clock::time_point joinGraceUntil;
    bool lostReported = false;   // we told the host we cannot hear it
    Clock::time_point lostReportedAt;  // and when: told again every silence limit
    Clock::time_point redialAt;  // a broken link between members: when the newer one dials again
    // Reliable packets sent to it and received from it over the bound link; a goodbye names the
    // sender's count, so the receiver removes the sender only after everything sent before it.
    uint32_t sentReliable = 0;
    uint32_t receivedReliable = 0;
    bool leaving = false;
    uint32_t goodbyeCount = 0;
    // Its own address toward the host and its port mapping, as it said (zeros: unknown, none),
    // and how our link to it came up.
    uint32_t localIp = 0;
    uint16_t localPort = 0;
    uint32_t mappedIp = 0;
    uint16_t mappedPort = 0;
    bool addressed = false;  // its addresses have come
    LinkRoute route = LinkRoute::kUnknown;
    // A newer program that will dial us: we send to it meanwhile (hole punching).
    Clock::time_point punchUntil{};
    Clock::time_point nextPunch{};
    // The relay of last resort: a pair that could not link is linked through the host, which
    // carries each packet on and names the link it came over as its sender. When we first
    // dialled it (while joining), and whether we asked the host to relay us with it.
    Clock::time_point dialSince{};
    bool relayAsked = false;
    bool relayed = false;  // linked through the host: `linked` holds, `peer` is 0
    // Reliable packets through the relay carry a number of their own per channel (channel 0 and
    // the own channel), so that a change of host (the one that carried them gone) loses and
    // reorders nothing: the sender keeps each until the receiver's ack and sends them again
    // through the next host; the receiver takes each number once, in order.
    struct RelayQueue {
      uint32_t nextSeq = 1;
      struct Sent {
        uint32_t seq;
        std::vector<uint8_t> bytes;
        Clock::time_point at;
      };
      std::deque<Sent> unacked;
    };
    RelayQueue relayOut[2];
    uint32_t relayIn[2] = {1, 1};  // the next number awaited
    // The round trip through the relay, from the stamps the acks echo (-1: none yet), and the
    // last stamp it sent us and when it came.
    int relayRoundTripMs = -1;
    DPID namesHost = 0;  // the host its last heartbeat named
    uint32_t relayEcho = 0;
    Clock::time_point relayEchoAt{};
  };
  struct Group {
    DPID id = 0;
    std::string shortName;
    std::string longName;
    Register data;
    std::set<DPID> members;
    DPID host = 0;  // the host whose writes the data follows
  };
  // What we know of one link.
  struct PeerState {
    DPID node = 0;  // the node bound to this link (0 until the greeting is accepted)
    bool outgoing = false;
    bool joinLink = false;  // our link to the host while joining
    DPID target = 0;        // outgoing: the node we dialled
    DPID claimed = 0;       // incoming: the id its greeting claims, waiting for the host's word
    Clock::time_point since;
    LinkRoute route = LinkRoute::kUnknown;  // outgoing: how we dial; incoming: how it says it did
    LinkAddress dialled;                    // outgoing: where
  };
  struct Incoming {
    DPID from;
    DPID to;
    std::vector<uint8_t> data;
    DPID host;  // the session's host when the message arrived
  };
  struct CachedSession {
    DiscoveryReply reply;
    uint32_t ip = 0;
    Clock::time_point lastSeen;
    std::chrono::microseconds roundTrip{0};  // of its latest answer
  };

  // Network thread.
  void NetworkLoop();
  // What the network thread does once it wakes: discovery (when a discovery socket has
  // something), the links' events, the liveness checks and the other timers.
  void NetworkTurnLocked(bool discovery);
  void ServiceLocked();
  void HandleEventLocked(const LinkEvent& event);
  void HandlePacketLocked(LinkId peer, uint8_t channel, const uint8_t* data, size_t size);
  // A packet from a program: over its own link, or carried by the host (relayed).
  void HandleFromNodeLocked(Node* node, const LinkMessage& m, bool relayed);
  // The relay: as host, a packet to carry on; as member, one the host carried to us.
  void HandleRelayLocked(Node* from, uint8_t channel, const LinkMessage& m);
  void HandleRelayPairLocked(Node* from, const LinkMessage& m);
  // A pair becomes relayed: its direct link (if any) goes, the relay counts as the link.
  void StartRelayLocked(Node* node);
  // A newcomer that has not reached a member within half the join time asks to be relayed.
  void RelayAskLocked(Clock::time_point now);
  // Acks and resends of what went through the relay (with the heartbeats).
  void RelayTimersLocked(Clock::time_point now);
  void RelaySendLocked(DPID to, int channel, uint32_t seq, const std::vector<uint8_t>& bytes);
  void RelayResendLocked(Node* node, Clock::time_point now);
  bool InRelayPairLocked(DPID id) const;
  void HandleUnboundLocked(LinkId peer, PeerState* state, const LinkMessage& m);
  void HandleJoinLocked(LinkId peer, PeerState* state, const LinkMessage& m);
  void HandleWelcomeLocked(LinkId peer, PeerState* state, const LinkMessage& m);
  void TryAcceptHelloLocked(LinkId peer, PeerState* state);
  void LinkUpLocked(Node* node);
  void PeerGoneLocked(LinkId peer);
  void NodeLinkLostLocked(DPID id);
  void RemoveNodeLocked(DPID id, bool announce);
  // The live program with the lowest id (this one included) becomes host.
  DPID ChooseHostLocked(Clock::time_point now) const;
  void TakeOverAsHostLocked();
  void DialLocked(Node* node);
  // Where to dial a program and what kind of route that is: its own (LAN) address when it sits
  // behind the same public address as we do, its port mapping, or where the host sees it.
  LinkAddress DialTargetLocked(const Node& node, LinkRoute* route) const;
  // The addresses of a program (the host's word), or a newcomer's own (to the host).
  void HandleAddressesLocked(Node* from, const LinkMessage& m);
  // This program's addresses for a program at `toward`: its own address on the way there, and
  // its port mapping.
  LinkMessage OwnAddressesLocked(uint32_t toward) const;
  void PunchLocked(Clock::time_point now);
  // A mapping the router gave (or took back) after we told the others our addresses: they
  // are told again, so that a later newcomer dials it.
  void MappingNewsLocked();
  void LinkRouteKnownLocked(Node* node, LinkRoute route);
  void LivenessLocked(Clock::time_point now);
  bool HeardWithinLocked(const Node& node, Clock::time_point now) const;
  // A member's heartbeat showed, with a value of the host's chain, that the host was alive
  // lately (see HandleHeartbeatLocked).
  bool OthersHearHostLocked(Clock::time_point now) const;
  // A program with a lower id than the one this program would choose as host, not heard for
  // the silence limit but for less than twice it (and a heartbeat): stalled, or cut off from
  // this one a moment ago. The take-over waits for it, so that two members that could not
  // hear each other at that moment do not both take over.
  bool LowerMayStillAnswerLocked(Clock::time_point now) const;
  void HandleHeartbeatLocked(DPID from, const LinkMessage& m);
  // The session's host changes: what was known of the old one's chain goes.
  void SetHostLocked(DPID host);
  void GoodbyeLocked(Node* node, const LinkMessage& m);
  bool StampInRangeLocked(const Register& incoming);
  void KickedLocked();
  // Group data (the host's writes): the stamp also moves this program's clock.
  // The first write of a new host replaces the data whatever its stamp (see mesh.cpp).
  void ApplyGroupDataLocked(Group* group, const Register& incoming);
  // A player's data (its owner's writes): ordered among themselves, never moving our clock.
  void ApplyPlayerRegisterLocked(Register* current, const Register& incoming, DPID id);
  void DiscoveryLocked();
  // Discovery replies: whether one more may go this second, and one to a query.
  bool MayReplyLocked();
  std::vector<uint8_t> ReplyLocked(const DiscoveryQuery& query) const;
  // A datagram on the links' port that is no link's (the links hand it over): a discovery
  // query is answered from that port; false for anything else.
  bool StrayDatagramLocked(const uint8_t* data, size_t size, LinkAddress from);
  // Before the Internet provider's first search without an address: asks for it. DP_OK to
  // search, DPERR_UNAVAILABLE when the player cancelled or the name is unknown (already said).
  HRESULT AskAddressOnce();
  void HousekeepingLocked();

  // Sending.
  void SendPacketLocked(Node* node, const std::vector<uint8_t>& bytes, bool reliable);
  // One packet to a program on a channel: over its link, through the relay, or held until the
  // link is up (reliable ones).
  void SendToNodeLocked(Node* node, int channel, const std::vector<uint8_t>& bytes, bool reliable);
  void BroadcastLocked(const std::vector<uint8_t>& bytes);
  // The announcement of a group, as CreateGroup sends it and a newcomer gets it.
  static LinkMessage GroupCreatedMessage(DPID id, const Group& group);
  // SetPlayerData and SetGroupData: stamps the local write into *reg and sends it to the others.
  void SetDataLocked(Register* reg, uint32_t targetType, DPID id, const void* data, uint32_t size);
  void SendQueryLocked();
  void SyncStateToLocked(Node* node);
  HRESULT SendLocked(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size);

  // Local queue.
  void PostLocked(DPID from, std::vector<uint8_t> data);
  void PostCreateLocked(uint32_t type, DPID id, const std::string& shortName,
                        const std::string& longName);
  void PostDestroyLocked(uint32_t type, DPID id);
  void PostDataLocked(uint32_t type, DPID id, const std::vector<uint8_t>& data);
  void PostHostLocked();
  void SignalLocked();
  // After a turn that queued messages: the delivery hook takes them, or the receive event is
  // signalled (network thread, without mu_).
  void DeliverOrSignal();
  // How long the network thread may wait on its sockets: until the next ENet or housekeeping
  // timer is due; -1 when nothing is.
  int NetworkWaitMsLocked();
  // A reliable packet sent from another thread starts a resend timer the sleeping network
  // thread does not know of yet: wake it to look again.
  void WakeForTimersLocked();
  void SetReceiveEventLocked(Event* event);

  bool StartHostLocked();
  // A join, in two halves so that the simulation can run it without waiting: dials the host
  // (once StartHostLocked made the links);
  // then, every time something changed, where the join stands (nothing while it goes on, the
  // result of Open once decided; admitted tracks whether the host's welcome was seen).
  bool BeginJoinLocked(uint32_t ip, uint16_t port);
  std::optional<HRESULT> JoinProgressLocked(bool timedOut, bool* admitted,
                                            std::unique_lock<std::mutex>* lock);
  void TeardownLocked(bool graceful, std::unique_lock<std::mutex>* lock);
  void Wake();
  uint32_t AsSeenFromHereLocked(uint32_t ip, LinkId hostLink) const;
  Node* SelfLocked();
  bool IsHostLocked() const { return selfId_ != 0 && selfId_ == hostId_; }
  HRESULT CheckOpenLocked() const;
  // EnumPlayers and EnumGroups: the names are copied under the lock and handed to the callback
  // outside it, so the callback may call into the session.
  HRESULT EnumNames(const Guid* instance, uint32_t playerType, EnumPlayersCallback callback,
                    void* context);
  // How long a peer may stay silent before it counts as gone.
  std::chrono::milliseconds PeerTimeout() const {
    return std::chrono::milliseconds(settings_.peerTimeoutMs);
  }
  // How long a join may take, links to every member included.
  std::chrono::milliseconds JoinTimeout() const {
    return std::chrono::milliseconds(std::max<uint32_t>(3 * settings_.peerTimeoutMs, 3000));
  }
  std::chrono::milliseconds HeartbeatInterval() const {
    return std::chrono::milliseconds(std::clamp<uint32_t>(settings_.peerTimeoutMs / 8, 20, 250));
  }
  void ConfigurePeer(LinkId peer) const;
  // A reliable packet on channel 0 before the link is bound (greetings, the welcome).
  void SendReliableLocked(LinkId peer, const std::vector<uint8_t>& bytes);
  Clock::time_point Now() const { return clock_ != nullptr ? clock_->Now() : Clock::now(); }

  std::mutex mu_;
  std::condition_variable changed_;
  std::thread thread_;
  int wakeFd_ = -1;
  bool stop_ = false;

  bool initialized_ = false;
  ConnectionSettings settings_;
  uint32_t internetHost_ = 0;
  int searchFd_ = -1;
  int responderFd_ = -1;
  std::unique_ptr<LinkLayer> links_;
  const TimeSource* clock_ = nullptr;  // nullptr: the steady clock
  bool discoverySockets_ = true;       // false in the simulation: no discovery responder

  State state_ = State::kIdle;
  HRESULT joinResult_ = DP_OK;
  DPID selfId_ = 0;
  DPID hostId_ = 0;
  DPID nextId_ = 1;
  uint32_t lamport_ = 0;
  uint32_t groupCounter_ = 0;
  uint32_t messageCounter_ = 0;
  Guid instance_{};
  Guid application_{};
  std::string sessionName_;
  uint32_t maxPlayers_ = kMaxSessionPlayers;
  uint32_t sessionFlags_ = 0;
  std::map<DPID, Node> nodes_;
  std::map<DPID, Group> groups_;
  std::map<DPID, Register> earlyGroupData_;  // writes for groups not announced yet
  std::map<LinkId, PeerState> peers_;
  // The pairs the host relays (lower id first), as the host told everybody: a later host
  // carries them on, and a program of a pair is not chosen as host while the other is there.
  std::set<std::pair<DPID, DPID>> relayPairs_;
  // Pairs as their ends told us (each end, when its relay starts and to every program it links
  // to later): one both ends told counts as well as the host's word, which a host that crashed
  // may not have got to everybody.
  std::map<std::pair<DPID, DPID>, std::set<DPID>> pairClaims_;
  void TellOwnPairsLocked(Node* to);
  Event* receiveEvent_ = nullptr;
  // The network thread signals the receive event after letting go of mu_, so the woken
  // receive thread finds the lock free; signalMu_ keeps DestroyPlayer and Close from racing
  // with that late signal.
  std::mutex signalMu_;
  Event* signalEvent_ = nullptr;
  bool signalPending_ = false;
  std::mutex deliveryMu_;  // held while the delivery hook runs
  DeliveryHook deliver_ = nullptr;
  void* deliverContext_ = nullptr;
  uint64_t discoveryReplies_ = 0;
  std::deque<Incoming> inbox_;
  DPID deliveredHost_ = 0;  // Incoming::host of the message Receive handed out last
  std::set<DPID> deafTo_;   // tests: programs whose packets are dropped unread
  Clock::time_point nextHeartbeat_;
  // As host: the chain whose values go into our heartbeats. As member: the newest value of the
  // host's chain known here, and until when members' claims hold back a take-over.
  ProofChain proofChain_;
  ProofWatch hostWatch_;
  Clock::time_point hostHeldUntil_{};
  bool joinComplete_ = false;  // Open has returned: links missing from now on are dialled again

  std::map<std::string, CachedSession> cache_;  // by instance GUID text
  Guid enumApplication_{};
  bool refreshing_ = false;
  // The Internet provider: whether the host's address was asked for, whether any host answered,
  // and whether the search has gone unanswered long enough to say so (in the status line).
  bool addressAsked_ = false;
  bool answered_ = false;
  bool silenceTold_ = false;
  std::string searchedHost_;
  std::string typedAddress_;  // the address as the player gave it ("" this computer)
  bool searchingSelf_ = false;  // the address was left empty: this computer
  Clock::time_point searchStart_;
  Clock::time_point nextRefresh_;
  uint32_t nonce_ = 0;
  uint32_t previousNonce_ = 0;
  QueryTimes queryTimes_;  // when the last two queries went out: the answers' round trips
  Clock::time_point replyWindowStart_;
  int repliesInWindow_ = 0;

  // What the program gave this object (SetSessionOptions): the game port its provider list
  // names and who sees each link come up.
  SessionOptions options_;

  // This program's port mapping on its router (zeros: none), and where the host sees it.
  uint32_t mappedIp_ = 0;
  uint16_t mappedPort_ = 0;
  uint32_t seenIp_ = 0;
  uint16_t seenPort_ = 0;
  // The router's mapping as we last told the others (MappingNewsLocked).
  uint32_t toldMappedIp_ = 0;
  uint16_t toldMappedPort_ = 0;
  // The Internet provider's port mapping on this program's router, from the moment the links
  // are open until they close (shared: InviteCode waits on it without the lock). The host's
  // invite secret, drawn when it creates the session.
  std::shared_ptr<nat::PortMapper> mapper_;
  uint32_t inviteSecret_ = 0;
  // A joiner's invite code, when the Internet provider was given one: its secret, which the
  // Join carries, and the host's port, where the search asks as well (the router in front of
  // the host forwards only that one).
  uint32_t joinSecret_ = 0;
  uint16_t invitePort_ = 0;
  // Whether the router forwards our port (a mapping is in force).
  bool HostPortMappedLocked() const {
    return mapper_ != nullptr && mapper_->Current().method != nat::Method::kNone;
  }

  std::atomic<uint64_t> malformed_{0};
};

}  // namespace sorumedo::session

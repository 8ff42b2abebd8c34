// The network side of the session object: the thread that services ENet and the discovery
// sockets, the name server, the links of the mesh, the data registers and host migration.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/session/discovery.h"
#include "platform/session/session.h"
#include "platform/system/event.h"

namespace sorumedo::session {
namespace {

constexpr size_t kMaxWaitingPackets = 1024;
constexpr size_t kMaxEarlyGroupWrites = 16;
// A member sends to a newcomer that is about to dial it this long, this often: a dial's first
// tries and the next ones (ENet's resends, about 0.5 s and 1.5 s after it) then meet an open
// way through both routers.
constexpr int kPunchMs = 2500;
constexpr int kPunchEveryMs = 200;
// Reliable packets through the relay not acked within this long are sent again (the acks come
// with the heartbeats; after a change of host they are sent again at once).
constexpr int kRelayResendMs = 1000;
// Unacked relayed packets kept per program and channel at most.
constexpr size_t kMaxRelayUnacked = 4096;

std::pair<DPID, DPID> PairOf(DPID a, DPID b) { return {std::min(a, b), std::max(a, b)}; }
int RelayIndex(int channel) { return channel == kChannelOwn ? 1 : 0; }
// A clock in ms for the relay's round trip stamps (it wraps; only differences count).
uint32_t StampMs(Clock::time_point t) {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

uint32_t MillisecondsSince(Clock::time_point then, Clock::time_point now) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count();
  return ms <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX - 1));
}

}  // namespace

void Session::SendReliableLocked(LinkId peer, const std::vector<uint8_t>& bytes) {
  links_->Send(peer, kChannelReliable, bytes.data(), bytes.size(), true);
}

uint32_t Session::AsSeenFromHereLocked(uint32_t ip, LinkId hostLink) const {
  // A loopback address in the host's roster means "on the host's machine": from another
  // machine that is the address the host's own link comes from.
  if (IsLoopback(ip) && hostLink != 0 && !IsLoopback(links_->Address(hostLink).host)) {
    return links_->Address(hostLink).host;
  }
  return ip;
}

void Session::Wake() {
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(wakeFd_, &one, sizeof(one));
  }
}

void Session::ConfigurePeer(LinkId peer) const {
  // Whether a peer lives is judged from everything it sends, heartbeats included
  // (LivenessLocked), not from one reliable packet's retries, which a lossy link can run out of
  // while the peer is well. ENet's own time-out only backs that up, far beyond it.
  const uint32_t timeout = settings_.peerTimeoutMs;
  const uint32_t backstop = std::max<uint32_t>(30000, 10 * timeout);
  links_->Configure(peer, backstop, std::clamp<uint32_t>(timeout / 4, 50, 500));
}

void Session::NetworkLoop() {
  for (;;) {
    pollfd fds[4];
    int count = 0;
    int enetIndex = -1;
    int waitMs;
    {
      std::lock_guard<std::mutex> guard(mu_);
      if (stop_) return;
      fds[count++] = {wakeFd_, POLLIN, 0};
      if (searchFd_ >= 0) fds[count++] = {searchFd_, POLLIN, 0};
      if (responderFd_ >= 0) fds[count++] = {responderFd_, POLLIN, 0};
      if (links_->Socket() >= 0) {
        enetIndex = count;
        fds[count++] = {links_->Socket(), POLLIN, 0};
      }
      waitMs = NetworkWaitMsLocked();
    }
    poll(fds, static_cast<nfds_t>(count), waitMs);
    bool discovery = false;
    for (int i = 1; i < count; ++i) {
      if (fds[i].revents != 0 && i != enetIndex) {
        discovery = true;
      }
    }
    bool signal = false;
    {
      std::lock_guard<std::mutex> guard(mu_);
      if (stop_) return;
      if (fds[0].revents != 0) {
        uint64_t drained;
        while (read(wakeFd_, &drained, sizeof(drained)) > 0) {
        }
      }
      NetworkTurnLocked(discovery);
      signal = signalPending_;
      signalPending_ = false;
    }
    if (signal) DeliverOrSignal();
    changed_.notify_all();
  }
}

void Session::NetworkTurnLocked(bool discovery) {
  if (discovery) DiscoveryLocked();
  ServiceLocked();
  HousekeepingLocked();
}

void Session::SignalLocked() {
  if (std::this_thread::get_id() == thread_.get_id()) {
    signalPending_ = true;
  } else if (receiveEvent_ != nullptr) {
    receiveEvent_->Set();
  }
}

void Session::SetReceiveEventLocked(Event* event) {
  receiveEvent_ = event;
  std::lock_guard<std::mutex> guard(signalMu_);
  signalEvent_ = event;
}

void Session::ServiceLocked() {
  if (!links_->IsOpen()) return;
  // One round of socket work (send, receive, time-outs), then whatever it queued up; a packet
  // arriving meanwhile wakes the poll again.
  LinkEvent event;
  bool got = links_->Service(&event);
  for (int i = 0; i < 4096 && got && links_->IsOpen(); ++i) {
    HandleEventLocked(event);
    if (!links_->IsOpen()) break;
    got = links_->NextEvent(&event);
  }
  links_->Flush();
}

void Session::HandleEventLocked(const LinkEvent& event) {
  switch (event.type) {
    case LinkEvent::Type::kConnect: {
      auto found = peers_.find(event.link);
      if (found == peers_.end()) {
        // Somebody dialled us: it has to greet us (join or hello) before anything counts.
        if (state_ != State::kOpen) {
          links_->Disconnect(event.link, LinkLayer::Close::kNow);
          return;
        }
        // Links still greeting are counted per address, so that one machine cannot take every
        // slot of the ENet host with links that never greet.
        const uint32_t from = links_->Address(event.link).host;
        int greeting = 0;
        for (const auto& [p, s] : peers_) {
          if (s.node == 0 && !s.outgoing && links_->Address(p).host == from) ++greeting;
        }
        if (greeting >= kMaxGreetingPerAddress) {
          links_->Disconnect(event.link, LinkLayer::Close::kNow);
          return;
        }
        PeerState state;
        state.since = Now();
        peers_[event.link] = state;
        ConfigurePeer(event.link);
        return;
      }
      PeerState& state = found->second;
      if (state.joinLink) {
        LinkMessage join;
        join.kind = Kind::kJoin;
        join.application = application_;
        join.instance = instance_;
        join.secret = joinSecret_;
        const std::vector<uint8_t> bytes = EncodeLink(join);
        SendReliableLocked(event.link, bytes);
      } else if (state.outgoing) {
        LinkMessage hello;
        hello.kind = Kind::kPeerHello;
        hello.instance = instance_;
        hello.id = selfId_;
        hello.route = state.route;
        const std::vector<uint8_t> bytes = EncodeLink(hello);
        SendReliableLocked(event.link, bytes);
      }
      return;
    }
    case LinkEvent::Type::kReceive: {
      // Anything at all from a bound link shows its program alive.
      DPID bound = 0;
      if (auto found = peers_.find(event.link); found != peers_.end()) bound = found->second.node;
      if (bound != 0 && deafTo_.count(bound) != 0) return;
      auto node = nodes_.find(bound);
      if (bound != 0 && node != nodes_.end() && node->second.peer == event.link) {
        node->second.lastHeard = Now();
        node->second.joinGraceUntil = {};
        node->second.lostReported = false;
        if (event.channel != kChannelPlain) ++node->second.receivedReliable;
      } else {
        bound = 0;
      }
      HandlePacketLocked(event.link, event.channel, event.data, event.size);
      // A program that said goodbye goes once everything it sent before has arrived.
      if (bound != 0) {
        node = nodes_.find(bound);
        if (node != nodes_.end() && node->second.leaving &&
            node->second.receivedReliable >= node->second.goodbyeCount) {
          RemoveNodeLocked(bound, true);
        }
      }
      return;
    }
    case LinkEvent::Type::kDisconnect:
      PeerGoneLocked(event.link);
      return;
    case LinkEvent::Type::kNone:
      return;
  }
}

void Session::HandlePacketLocked(LinkId peer, uint8_t channel, const uint8_t* data,
                                 size_t size) {
  LinkMessage m;
  if (!DecodeLink(data, size, &m)) {
    ++malformed_;
    return;
  }
  auto found = peers_.find(peer);
  if (found == peers_.end()) return;  // a link we are already closing
  PeerState& state = found->second;
  if (state.node == 0) {
    HandleUnboundLocked(peer, &state, m);
    return;
  }
  // The sender is the node bound to this link, whatever the packet says.
  auto nodeIt = nodes_.find(state.node);
  if (nodeIt == nodes_.end()) return;
  if (m.kind == Kind::kRelay) {
    HandleRelayLocked(&nodeIt->second, channel, m);
    return;
  }
  HandleFromNodeLocked(&nodeIt->second, m, false);
}

void Session::HandleFromNodeLocked(Node* sender, const LinkMessage& m, bool relayed) {
  Node& node = *sender;
  const DPID from = node.id;
  switch (m.kind) {
    case Kind::kGame:
      if (!node.hasPlayer || SelfLocked() == nullptr || !SelfLocked()->hasPlayer) return;
      if (inbox_.size() >= kMaxInbox) return;
      inbox_.push_back(
          {from, selfId_, std::vector<uint8_t>(m.payload, m.payload + m.payloadSize), hostId_});
      SignalLocked();
      return;
    case Kind::kHeartbeat:
      HandleHeartbeatLocked(from, m);
      if (!IsHostLocked() && m.hostId != hostId_ && from != hostId_ &&
          Now() - node.lostReportedAt >= PeerTimeout()) {
        // It names another host than ours: our host is asked about it as about a silent one
        // (once a silence limit), and answers with its removal when it does not hold it.
        node.lostReportedAt = Now();
        if (auto host = nodes_.find(hostId_); host != nodes_.end()) {
          LinkMessage ask;
          ask.kind = Kind::kLostPeer;
          ask.id = from;
          SendPacketLocked(&host->second, EncodeLink(ask), true);
        }
      }
      return;
    case Kind::kPlayerCreated: {
      // A player's stamps order its own program's writes only, so they never move our clock.
      Register incoming = m.data;
      incoming.writer = from;
      if (!node.hasPlayer) {
        node.hasPlayer = true;
        node.shortName = m.shortName;
        node.longName = m.longName;
        node.data = incoming;
        PostCreateLocked(DPPLAYERTYPE_PLAYER, from, node.shortName, node.longName);
      } else {
        ApplyPlayerRegisterLocked(&node.data, incoming, from);
      }
      return;
    }
    case Kind::kPlayerDestroyed:
      if (!node.hasPlayer) return;
      node.hasPlayer = false;
      node.data = Register();
      for (auto& [id, group] : groups_) group.members.erase(from);
      PostDestroyLocked(DPPLAYERTYPE_PLAYER, from);
      return;
    case Kind::kGroupCreated: {
      if ((m.id & kGroupIdBit) == 0) {
        ++malformed_;
        return;
      }
      if (!StampInRangeLocked(m.data)) return;
      auto group = groups_.find(m.id);
      if (group == groups_.end()) {
        if (groups_.size() >= kMaxGroups) {
          ++malformed_;  // more groups than any game uses: refused, not kept
          return;
        }
        Group g;
        g.id = m.id;
        g.shortName = m.shortName;
        g.longName = m.longName;
        g.data = m.data;
        if (from == hostId_) lamport_ = std::max(lamport_, m.data.lamport);
        // A write that overtook the group's creation on another link counts as well.
        bool newerWrite = false;
        if (auto early = earlyGroupData_.find(m.id); early != earlyGroupData_.end()) {
          newerWrite = early->second.NewerThan(g.data);
          if (newerWrite) g.data = early->second;
          earlyGroupData_.erase(early);
        }
        const std::vector<uint8_t> value = g.data.data;
        g.host = hostId_;
        groups_[m.id] = std::move(g);
        PostCreateLocked(DPPLAYERTYPE_GROUP, m.id, m.shortName, m.longName);
        if (newerWrite) PostDataLocked(DPPLAYERTYPE_GROUP, m.id, value);
      } else if (from == hostId_) {
        ApplyGroupDataLocked(&group->second, m.data);
      }
      return;
    }
    case Kind::kGroupMember: {
      auto group = groups_.find(m.id);
      if (group == groups_.end() || !node.hasPlayer) return;
      if (m.add) {
        group->second.members.insert(from);
      } else {
        group->second.members.erase(from);
      }
      return;
    }
    case Kind::kDataSet:
      if (m.targetType == DPPLAYERTYPE_PLAYER) {
        // A player's data is written by its own program only.
        if (m.id != from || !node.hasPlayer) {
          ++malformed_;
          return;
        }
        Register incoming = m.data;
        incoming.writer = from;
        ApplyPlayerRegisterLocked(&node.data, incoming, from);
      } else {
        // Group data is the host's to write; a member's write stays on its own program.
        if (from != hostId_) {
          ++malformed_;
          return;
        }
        if (!StampInRangeLocked(m.data)) return;
        auto group = groups_.find(m.id);
        if (group == groups_.end()) {
          // The group's creation may still be on its way over another link: keep the write.
          if ((m.id & kGroupIdBit) == 0) return;
          lamport_ = std::max(lamport_, m.data.lamport);
          auto early = earlyGroupData_.find(m.id);
          if (early == earlyGroupData_.end()) {
            if (earlyGroupData_.size() < kMaxEarlyGroupWrites) earlyGroupData_[m.id] = m.data;
          } else if (m.data.NewerThan(early->second)) {
            early->second = m.data;
          }
          return;
        }
        ApplyGroupDataLocked(&group->second, m.data);
      }
      return;
    case Kind::kNodeAdded: {
      if (from != hostId_ || m.id == selfId_) return;
      nextId_ = std::max({nextId_, m.nextId, m.id + 1});
      if (nodes_.count(m.id) != 0) return;
      if (nodes_.size() >= kMaxSessionPlayers) {
        ++malformed_;
        return;
      }
      Node& added = nodes_[m.id];
      added.id = m.id;
      added.ip = AsSeenFromHereLocked(m.ip, node.peer);
      added.port = m.port;
      added.lastHeard = Now();
      added.joinGraceUntil = added.lastHeard + JoinTimeout();  // should we become its host
      // It is about to dial us: send to it meanwhile, so that a router in front of us lets
      // its dial in as a reply (not needed from behind the same public address: it dials
      // our own then).
      if (seenIp_ == 0 || added.ip != seenIp_) {
        added.punchUntil = added.lastHeard + std::chrono::milliseconds(kPunchMs);
        added.nextPunch = added.lastHeard;
      }
      for (auto& [p, s] : peers_) {
        if (s.node == 0 && !s.outgoing && s.claimed == m.id) {
          TryAcceptHelloLocked(p, &s);
          break;
        }
      }
      return;
    }
    case Kind::kNodeRemoved:
      if (from != hostId_) return;
      if (m.id == selfId_) {
        KickedLocked();
      } else {
        RemoveNodeLocked(m.id, false);
      }
      return;
    case Kind::kLostPeer: {
      // One member's word removes nobody: the host removes a program only when it does not
      // hear it itself (LivenessLocked does the same without any report).
      if (!IsHostLocked() || m.id == from || m.id == selfId_) return;
      auto lost = nodes_.find(m.id);
      if (lost == nodes_.end()) {
        // Not a member of this session (any more): the reporter missed its removal (it came
        // from a host it did not take for host yet), so it is told again, it alone.
        LinkMessage removed;
        removed.kind = Kind::kNodeRemoved;
        removed.id = m.id;
        SendPacketLocked(&node, EncodeLink(removed), true);
      } else if (!HeardWithinLocked(lost->second, Now())) {
        RemoveNodeLocked(m.id, true);
      } else {
        // Both are heard here. The reported one may have dropped the reporter on the word of
        // an old host that reached it alone: it is told of the reporter again, so that the
        // newer of the two dials the other (a program it still holds ignores this).
        LinkMessage added;
        added.kind = Kind::kNodeAdded;
        added.id = from;
        added.ip = node.ip;
        added.port = node.port;
        added.nextId = nextId_;
        SendPacketLocked(&lost->second, EncodeLink(added), true);
      }
      return;
    }
    case Kind::kGoodbye:
      GoodbyeLocked(&node, m);
      return;
    case Kind::kAddresses:
      HandleAddressesLocked(&node, m);
      return;
    case Kind::kRelayPair:
      if (relayed) {
        ++malformed_;
        return;
      }
      HandleRelayPairLocked(&node, m);
      return;
    case Kind::kRelayAck:
      // Only the other end of a relayed pair acks, through the relay.
      if (!relayed) {
        ++malformed_;
        return;
      }
      for (int i = 0; i < 2; ++i) {
        Node::RelayQueue& q = node.relayOut[i];
        const uint32_t next = i == 0 ? m.ackReliable : m.ackOwn;
        if (next > q.nextSeq) continue;  // acks what was never sent: nothing
        while (!q.unacked.empty() && q.unacked.front().seq < next) q.unacked.pop_front();
      }
      {
        // The round trip: our stamp came back, less how long the other held it.
        const Clock::time_point now = Now();
        if (m.held != UINT32_MAX) {
          const uint32_t sample = StampMs(now) - m.echo - m.held;
          if (sample < 60000) {
            const int ms = static_cast<int>(sample);
            node.relayRoundTripMs =
                node.relayRoundTripMs < 0 ? ms : (7 * node.relayRoundTripMs + ms) / 8;
          }
        }
        node.relayEcho = m.stamp;
        node.relayEchoAt = now;
      }
      return;
    case Kind::kRelay:
    case Kind::kJoin:
    case Kind::kWelcome:
    case Kind::kRefuse:
    case Kind::kPeerHello:
    case Kind::kHelloAck:
      ++malformed_;  // greetings have no place on a bound link
      return;
  }
}

void Session::HandleUnboundLocked(LinkId peer, PeerState* state, const LinkMessage& m) {
  if (!state->outgoing && m.kind == Kind::kJoin) {
    HandleJoinLocked(peer, state, m);
  } else if (!state->outgoing && m.kind == Kind::kPeerHello && state->claimed == 0) {
    if (state_ != State::kOpen || m.instance != instance_) {
      links_->Disconnect(peer, LinkLayer::Close::kSoon);
      return;
    }
    state->claimed = m.id;
    state->route = m.route;
    TryAcceptHelloLocked(peer, state);
  } else if (state->joinLink && (m.kind == Kind::kWelcome || m.kind == Kind::kRefuse)) {
    if (state_ != State::kJoining) return;
    if (m.kind == Kind::kRefuse) {
      joinResult_ = m.reason == RefuseReason::kFull ? DPERR_ACCESSDENIED : DPERR_INVALIDPARAMS;
      if (m.reason == RefuseReason::kNotHost) joinResult_ = DPERR_NOSESSIONS;
      if (m.reason == RefuseReason::kWrongSecret) joinResult_ = DPERR_INVALIDPASSWORD;
      state_ = State::kJoinFailed;
      return;
    }
    HandleWelcomeLocked(peer, state, m);
  } else if (state->outgoing && !state->joinLink && m.kind == Kind::kHelloAck) {
    auto node = nodes_.find(state->target);
    if (node == nodes_.end() || node->second.peer != peer) {
      links_->Disconnect(peer, LinkLayer::Close::kSoon);
      return;
    }
    state->node = state->target;
    const LinkRoute route = state->route;
    LinkUpLocked(&node->second);
    LinkRouteKnownLocked(&node->second, route);
  } else {
    ++malformed_;  // anything else before the greeting is refused
  }
}

void Session::HandleJoinLocked(LinkId peer, PeerState* state, const LinkMessage& m) {
  LinkMessage reply;
  reply.kind = Kind::kRefuse;
  if (state_ != State::kOpen || !IsHostLocked()) {
    reply.reason = RefuseReason::kNotHost;
  } else if (m.application != application_ || m.instance != instance_) {
    reply.reason = RefuseReason::kWrongSession;
  } else if (inviteSecret_ != 0 &&
             (m.secret != 0 ? m.secret != inviteSecret_ : HostPortMappedLocked())) {
    // A code of another session (an old one, or made up) is refused. A join with no code
    // at all (by address or name) is refused once the router forwards our port: the whole
    // internet reaches it then, and only those given the code may come in.
    reply.reason = RefuseReason::kWrongSecret;
  } else if (nodes_.size() >= maxPlayers_) {
    reply.reason = RefuseReason::kFull;
  } else {
    const DPID id = nextId_++;
    LinkMessage welcome;
    welcome.kind = Kind::kWelcome;
    welcome.id = id;
    welcome.hostId = hostId_;
    welcome.nextId = nextId_;
    welcome.lamport = lamport_;
    welcome.sessionFlags = sessionFlags_;
    welcome.maxPlayers = maxPlayers_;
    welcome.shortName = sessionName_;
    for (const auto& [nid, n] : nodes_) {
      RosterNode r;
      r.id = nid;
      r.ip = n.ip;
      r.port = n.port;
      r.hasPlayer = n.hasPlayer;
      r.shortName = n.shortName;
      r.longName = n.longName;
      r.data = n.data;
      welcome.nodes.push_back(std::move(r));
    }
    for (const auto& [gid, g] : groups_) {
      RosterGroup r;
      r.id = gid;
      r.shortName = g.shortName;
      r.longName = g.longName;
      r.data = g.data;
      r.members.assign(g.members.begin(), g.members.end());
      welcome.groups.push_back(std::move(r));
    }
    LinkMessage added;
    added.kind = Kind::kNodeAdded;
    added.id = id;
    added.ip = links_->Address(peer).host;
    added.port = links_->Address(peer).port;
    added.nextId = nextId_;
    BroadcastLocked(EncodeLink(added));

    Node node;
    node.id = id;
    node.ip = links_->Address(peer).host;
    node.port = links_->Address(peer).port;
    node.peer = peer;
    node.linked = true;
    node.lastHeard = Now();
    node.joinGraceUntil = node.lastHeard + JoinTimeout();
    nodes_[id] = std::move(node);
    state->node = id;
    const std::vector<uint8_t> bytes = EncodeLink(welcome);
    SendReliableLocked(peer, bytes);
    // Then where everybody is: first where we see the newcomer itself (so that it knows which
    // programs sit behind its own public address), then our own addresses, then the others'.
    Node& newcomer = nodes_[id];
    LinkMessage seen;
    seen.kind = Kind::kAddresses;
    seen.id = id;
    seen.ip = newcomer.ip;
    seen.port = newcomer.port;
    SendPacketLocked(&newcomer, EncodeLink(seen), true);
    LinkMessage own = OwnAddressesLocked(newcomer.ip);
    own.id = selfId_;
    SendPacketLocked(&newcomer, EncodeLink(own), true);
    for (const auto& [nid, n] : nodes_) {
      if (nid == id || nid == selfId_ || !n.addressed) continue;
      LinkMessage theirs;
      theirs.kind = Kind::kAddresses;
      theirs.id = nid;
      theirs.ip = n.ip;
      theirs.port = n.port;
      theirs.localIp = n.localIp;
      theirs.localPort = n.localPort;
      theirs.mappedIp = n.mappedIp;
      theirs.mappedPort = n.mappedPort;
      SendPacketLocked(&newcomer, EncodeLink(theirs), true);
    }
    // And which pairs we relay (should it become host, it carries them on).
    for (const auto& [a, b] : relayPairs_) {
      LinkMessage pair;
      pair.kind = Kind::kRelayPair;
      pair.id = a;
      pair.peer = b;
      SendPacketLocked(&newcomer, EncodeLink(pair), true);
    }
    links_->Flush();
    return;
  }
  const std::vector<uint8_t> bytes = EncodeLink(reply);
  SendReliableLocked(peer, bytes);
  links_->Disconnect(peer, LinkLayer::Close::kLater);
}

void Session::HandleWelcomeLocked(LinkId peer, PeerState* state, const LinkMessage& m) {
  selfId_ = m.id;
  SetHostLocked(m.hostId);
  nextId_ = std::max(m.nextId, m.id + 1);
  lamport_ = std::max(lamport_, m.lamport);
  sessionFlags_ = m.sessionFlags;
  maxPlayers_ = std::clamp<uint32_t>(m.maxPlayers, 1, kMaxSessionPlayers);
  sessionName_ = m.shortName;
  nodes_.clear();
  groups_.clear();
  relayPairs_.clear();
  pairClaims_.clear();
  Node self;
  self.id = selfId_;
  self.port = links_->Port();
  self.linked = true;
  nodes_[selfId_] = std::move(self);
  for (const RosterNode& r : m.nodes) {
    if (r.id == selfId_) continue;
    Node node;
    node.id = r.id;
    node.ip = AsSeenFromHereLocked(r.ip, peer);
    node.port = r.port;
    node.hasPlayer = r.hasPlayer;
    node.shortName = r.shortName;
    node.longName = r.longName;
    node.data = r.data;
    node.lastHeard = Now();
    if (r.id == hostId_) {
      // The host's roster has no address for itself: it is where we reached it.
      node.ip = links_->Address(peer).host;
      node.port = links_->Address(peer).port;
      node.peer = peer;
      node.linked = true;
      state->node = hostId_;
    } else {
      DialLocked(&node);  // the newer program dials every older one
    }
    nodes_[r.id] = std::move(node);
  }
  for (const RosterGroup& r : m.groups) {
    if ((r.id & kGroupIdBit) == 0 || groups_.size() >= kMaxGroups) continue;
    Group g;
    g.id = r.id;
    g.shortName = r.shortName;
    g.longName = r.longName;
    g.data = r.data;
    lamport_ = std::max(lamport_, r.data.lamport);
    for (DPID member : r.members) g.members.insert(member);
    g.host = hostId_;
    groups_[r.id] = std::move(g);
  }
  if (state->node == 0) {
    // A roster without its host: nothing to talk to.
    joinResult_ = DPERR_GENERIC;
    state_ = State::kJoinFailed;
    return;
  }
  state_ = State::kOpen;
  // Our own addresses, which the host passes on to the others.
  Node& host = nodes_[hostId_];
  SendPacketLocked(&host, EncodeLink(OwnAddressesLocked(host.ip)), true);
}

void Session::TryAcceptHelloLocked(LinkId peer, PeerState* state) {
  auto found = nodes_.find(state->claimed);
  if (found == nodes_.end()) return;  // the host's word may still be on its way
  Node& node = found->second;
  // The greeting must come from the address the name server admitted it from, or from the
  // program's own or mapped address, on a node not yet linked: nobody can take over another
  // program's id. Any port: a router that maps every destination to a port of its own shows
  // each program another one.
  const LinkAddress from = links_->Address(peer);
  const bool itsAddress = from.host == node.ip || (node.localIp != 0 && from.host == node.localIp) ||
                          (node.mappedIp != 0 && from.host == node.mappedIp);
  // From its own LAN address while its addresses are still on their way: wait for them.
  if (!itsAddress && !node.addressed && node.id != selfId_ && !node.linked && node.peer == 0) {
    return;
  }
  if (node.id == selfId_ || node.linked || node.peer != 0 || !itsAddress) {
    ++malformed_;
    peers_.erase(peer);
    links_->Disconnect(peer, LinkLayer::Close::kSoon);
    return;
  }
  state->node = node.id;
  node.peer = peer;
  node.lastHeard = Now();
  LinkMessage ack;
  ack.kind = Kind::kHelloAck;
  const std::vector<uint8_t> bytes = EncodeLink(ack);
  SendReliableLocked(peer, bytes);
  LinkUpLocked(&node);
  LinkRouteKnownLocked(&node, state->route);
}

void Session::DialLocked(Node* node) {
  if (node->dialSince == Clock::time_point{}) node->dialSince = Now();
  LinkRoute route = LinkRoute::kUnknown;
  const LinkAddress target = DialTargetLocked(*node, &route);
  const LinkId dialled = links_->Connect(target.host, target.port);
  if (dialled == 0) return;
  ConfigurePeer(dialled);
  PeerState s;
  s.outgoing = true;
  s.target = node->id;
  s.since = Now();
  s.route = route;
  s.dialled = target;
  peers_[dialled] = s;
  node->peer = dialled;
}

LinkAddress Session::DialTargetLocked(const Node& node, LinkRoute* route) const {
  // Behind the same public address as we are (one home): its own address, which the router
  // would not loop back in from its public side.
  if (seenIp_ != 0 && node.ip == seenIp_ && node.localIp != 0) {
    *route = LinkRoute::kDirect;
    return {node.localIp, node.localPort};
  }
  if (node.mappedIp != 0) {
    *route = LinkRoute::kMapped;
    return {node.mappedIp, node.mappedPort};
  }
  // Where the host sees it: its own address when nothing translates in front of it, else a
  // router's, which lets us in because it sends to us at the same time.
  const bool own = node.localIp == 0 || (node.localIp == node.ip && node.localPort == node.port);
  *route = own ? LinkRoute::kDirect : LinkRoute::kPunched;
  return {node.ip, node.port};
}

LinkMessage Session::OwnAddressesLocked(uint32_t toward) const {
  LinkMessage m;
  m.kind = Kind::kAddresses;
  const LinkAddress local = links_->LocalAddressToward(toward);
  m.localIp = local.host;
  m.localPort = local.port;
  m.mappedIp = mappedIp_;
  m.mappedPort = mappedPort_;
  // Unless named by hand: the mapping our router gave, once it answered.
  if (m.mappedIp == 0 && mapper_ != nullptr) {
    const nat::Mapping mapping = mapper_->Current();
    if (mapping.method != nat::Method::kNone) {
      m.mappedIp = mapping.externalIp;
      m.mappedPort = mapping.externalPort;
    }
  }
  return m;
}

void Session::HandleAddressesLocked(Node* from, const LinkMessage& m) {
  if (IsHostLocked()) {
    // A member's own addresses: kept, and passed on with where we see it.
    from->localIp = m.localIp;
    from->localPort = m.localPort;
    from->mappedIp = m.mappedIp;
    from->mappedPort = m.mappedPort;
    from->addressed = true;
    LinkMessage relay = m;
    relay.id = from->id;
    relay.ip = from->ip;
    relay.port = from->port;
    const std::vector<uint8_t> bytes = EncodeLink(relay);
    for (auto& [id, node] : nodes_) {
      if (id != from->id) SendPacketLocked(&node, bytes, true);
    }
    links_->Flush();
    WakeForTimersLocked();
    return;
  }
  if (from->id != hostId_) {
    ++malformed_;  // addresses are the host's word
    return;
  }
  if (m.id == selfId_) {
    seenIp_ = m.ip;
    seenPort_ = m.port;
    return;
  }
  auto found = nodes_.find(m.id);
  if (found == nodes_.end()) return;
  Node& node = found->second;
  node.localIp = m.localIp;
  node.localPort = m.localPort;
  node.mappedIp = m.mappedIp;
  node.mappedPort = m.mappedPort;
  node.addressed = true;
  if (m.id == hostId_) {
    // The link we joined by: to its own address, or to one its router maps (a mapping, or a
    // forward made by hand).
    if (node.linked && node.peer != 0 && node.route == LinkRoute::kUnknown) {
      const LinkAddress dialled = links_->Address(node.peer);
      const bool own =
          node.localIp == 0 || (node.localIp == dialled.host && node.localPort == dialled.port);
      LinkRouteKnownLocked(&node, own ? LinkRoute::kDirect : LinkRoute::kMapped);
    }
    return;
  }
  if (m.id < selfId_ && !node.linked) {
    // We dial it: perhaps somewhere better than where the host sees it.
    LinkRoute route = LinkRoute::kUnknown;
    const LinkAddress target = DialTargetLocked(node, &route);
    auto peer = peers_.find(node.peer);
    if (peer != peers_.end() && peer->second.outgoing && peer->second.node == 0) {
      if (peer->second.dialled.host != target.host || peer->second.dialled.port != target.port) {
        links_->Disconnect(node.peer, LinkLayer::Close::kNow);
        peers_.erase(peer);
        node.peer = 0;
        DialLocked(&node);
      } else {
        peer->second.route = route;
      }
    }
  } else if (m.id > selfId_ && !node.linked) {
    // It dials us: a greeting from its own address that came first can be taken now.
    for (auto& [p, s] : peers_) {
      if (s.node == 0 && !s.outgoing && s.claimed == m.id) {
        TryAcceptHelloLocked(p, &s);
        break;
      }
    }
  }
}

void Session::PunchLocked(Clock::time_point now) {
  for (auto& [id, node] : nodes_) {
    if (node.linked || now >= node.punchUntil || now < node.nextPunch) continue;
    node.nextPunch = now + std::chrono::milliseconds(kPunchEveryMs);
    links_->Punch(node.ip, node.port);
    if (node.mappedIp != 0) links_->Punch(node.mappedIp, node.mappedPort);
  }
}

void Session::MappingNewsLocked() {
  if (state_ != State::kOpen || selfId_ == 0 || mapper_ == nullptr || mappedIp_ != 0) return;
  const nat::Mapping mapping = mapper_->Current();
  const bool mapped = mapping.method != nat::Method::kNone;
  const uint32_t ip = mapped ? mapping.externalIp : 0;
  const uint16_t port = mapped ? mapping.externalPort : 0;
  if (ip == toldMappedIp_ && port == toldMappedPort_) return;
  toldMappedIp_ = ip;
  toldMappedPort_ = port;
  if (IsHostLocked()) {
    for (auto& [id, node] : nodes_) {
      if (id == selfId_ || !node.linked) continue;
      LinkMessage own = OwnAddressesLocked(node.ip);
      own.id = selfId_;
      SendPacketLocked(&node, EncodeLink(own), true);
    }
  } else if (auto host = nodes_.find(hostId_); host != nodes_.end()) {
    SendPacketLocked(&host->second, EncodeLink(OwnAddressesLocked(host->second.ip)), true);
  }
  links_->Flush();
  WakeForTimersLocked();
}

void Session::LinkRouteKnownLocked(Node* node, LinkRoute route) {
  node->route = route;
  if (const LinkObserver observer = options_.linkObserver; observer != nullptr) {
    observer(node->id, LinkRouteName(route));
  }
}

void Session::LinkUpLocked(Node* node) {
  node->linked = true;
  node->lastHeard = Now();
  node->sentReliable = 0;  // counted per link: the other side starts from zero too
  node->receivedReliable = 0;
  SyncStateToLocked(node);
  for (const std::vector<uint8_t>& bytes : node->waiting) SendPacketLocked(node, bytes, true);
  node->waiting.clear();
}

void Session::SyncStateToLocked(Node* node) {
  // What this program knows first hand (its player, the pairs it is relayed in) and every
  // group, so that a link that came up late still converges; duplicates are harmless to the
  // receiver.
  if (node->id != hostId_ && !IsHostLocked()) TellOwnPairsLocked(node);
  Node* self = SelfLocked();
  if (self != nullptr && self->hasPlayer) {
    LinkMessage player;
    player.kind = Kind::kPlayerCreated;
    player.shortName = self->shortName;
    player.longName = self->longName;
    player.data = self->data;
    SendPacketLocked(node, EncodeLink(player), true);
  }
  for (const auto& [id, group] : groups_) {
    SendPacketLocked(node, EncodeLink(GroupCreatedMessage(id, group)), true);
    if (self != nullptr && self->hasPlayer && group.members.count(selfId_) != 0) {
      LinkMessage member;
      member.kind = Kind::kGroupMember;
      member.id = id;
      member.add = true;
      SendPacketLocked(node, EncodeLink(member), true);
    }
  }
}

void Session::PeerGoneLocked(LinkId peer) {
  auto found = peers_.find(peer);
  if (found == peers_.end()) return;
  const PeerState state = found->second;
  peers_.erase(found);
  if (state_ == State::kJoining && state.joinLink) {
    joinResult_ = DPERR_NOCONNECTION;
    state_ = State::kJoinFailed;
    return;
  }
  if (state_ != State::kOpen) return;
  const DPID id = state.node != 0 ? state.node : (state.outgoing ? state.target : 0);
  if (id == 0) return;
  auto node = nodes_.find(id);
  if (node == nodes_.end() || node->second.peer != peer) return;
  node->second.peer = 0;
  node->second.linked = false;
  if (state.node == 0) {
    // Our dial never got through. That says nothing about the member (it may be fine for
    // everybody else), so it is not removed: a joiner without a link to everybody gives up
    // its join (Open), and later on the link is dialled again a little later.
    node->second.redialAt = Now() + PeerTimeout();
    return;
  }
  NodeLinkLostLocked(id);
}

void Session::NodeLinkLostLocked(DPID id) {
  // The host must reach every member: whom it cannot, it removes for everybody.
  if (IsHostLocked()) {
    RemoveNodeLocked(id, true);
    return;
  }
  // Between members (the host included, as seen from a member) a broken link removes nobody:
  // the newer program dials again, and whether the other lives is judged from what it sends
  // (LivenessLocked) and, for a member, by the host.
  auto node = nodes_.find(id);
  if (node != nodes_.end()) node->second.redialAt = Now() + HeartbeatInterval();
}

void Session::RemoveNodeLocked(DPID id, bool announce) {
  if (id == selfId_) return;
  auto found = nodes_.find(id);
  if (found == nodes_.end()) return;
  Node node = std::move(found->second);
  nodes_.erase(found);
  for (auto pair = relayPairs_.begin(); pair != relayPairs_.end();) {
    pair = pair->first == id || pair->second == id ? relayPairs_.erase(pair) : std::next(pair);
  }
  for (auto claim = pairClaims_.begin(); claim != pairClaims_.end();) {
    claim = claim->first.first == id || claim->first.second == id ? pairClaims_.erase(claim)
                                                                   : std::next(claim);
  }
  LinkMessage removed;
  removed.kind = Kind::kNodeRemoved;
  removed.id = id;
  if (node.peer != 0) {
    // A program the host removes while it still has a link is told so, so that it does not
    // go on as a session of its own.
    if (announce && IsHostLocked() && !node.leaving && node.linked) {
      SendPacketLocked(&node, EncodeLink(removed), true);
    }
    peers_.erase(node.peer);
    links_->Disconnect(node.peer, LinkLayer::Close::kLater);
  }
  for (auto& [gid, group] : groups_) group.members.erase(id);
  const bool wasHost = id == hostId_;
  // The new host is chosen first, so that the removal reaches the game under the new host.
  if (wasHost) SetHostLocked(ChooseHostLocked(Now()));
  if (node.hasPlayer) PostDestroyLocked(DPPLAYERTYPE_PLAYER, id);
  if (wasHost) {
    if (IsHostLocked()) TakeOverAsHostLocked();
  } else if (announce && IsHostLocked()) {
    BroadcastLocked(EncodeLink(removed));
  }
}

DPID Session::ChooseHostLocked(Clock::time_point now) const {
  // The oldest (lowest id) program still heard takes over; every program that hears the same
  // ones picks the same one. A program that is relayed with another cannot carry that pair
  // (it has no link to it): the oldest of those linked to everybody is chosen, while there is
  // one.
  DPID chosen = selfId_;
  DPID linkedToAll = InRelayPairLocked(selfId_) ? 0 : selfId_;
  for (const auto& [id, node] : nodes_) {
    if (!HeardWithinLocked(node, now)) continue;
    if (id < chosen) chosen = id;
    if (!InRelayPairLocked(id) && (linkedToAll == 0 || id < linkedToAll)) linkedToAll = id;
  }
  return linkedToAll != 0 ? linkedToAll : chosen;
}

bool Session::InRelayPairLocked(DPID id) const {
  for (const auto& [a, b] : relayPairs_) {
    if (a == id || b == id) return true;
  }
  return false;
}

void Session::TakeOverAsHostLocked() {
  nextId_ = std::max(nextId_, nodes_.rbegin()->first + 1);
  if (responderFd_ < 0 && discoverySockets_)
    responderFd_ = OpenResponderSocket(settings_.provider, settings_.discoveryPort);
  // Every group as this program has it, so that the others take its data from now on.
  for (auto& [id, group] : groups_) {
    group.host = selfId_;
    BroadcastLocked(EncodeLink(GroupCreatedMessage(id, group)));
  }
  PostHostLocked();
}

bool Session::LowerMayStillAnswerLocked(Clock::time_point now) const {
  const DPID chosen = ChooseHostLocked(now);
  for (const auto& [id, node] : nodes_) {
    if (id >= chosen) break;
    if (id == hostId_ || HeardWithinLocked(node, now)) continue;
    // One of a relayed pair would not be chosen over one linked to everybody.
    if (InRelayPairLocked(id) && !InRelayPairLocked(chosen)) continue;
    if (now - node.lastHeard < 2 * PeerTimeout() + HeartbeatInterval()) return true;
  }
  return false;
}

bool Session::HeardWithinLocked(const Node& node, Clock::time_point now) const {
  return node.id == selfId_ || now - node.lastHeard < PeerTimeout() || now < node.joinGraceUntil;
}

bool Session::OthersHearHostLocked(Clock::time_point now) const { return now < hostHeldUntil_; }

void Session::SetHostLocked(DPID host) {
  hostId_ = host;
  const Clock::time_point now = Now();
  // What was reported to the old host is reported to the new one.
  for (auto& [id, node] : nodes_) {
    node.lostReported = false;
    if (!node.relayed || host == 0) continue;
    // A relayed program fell silent with the host that carried it: it is judged from what
    // the new host carries, from now on. What the old one may not have carried goes again.
    node.lastHeard = now;
    RelayResendLocked(&node, now);
  }
  hostWatch_.Reset();
  hostHeldUntil_ = {};
  if (host != 0 && host == selfId_) proofChain_.Restart();
}

void Session::HandleHeartbeatLocked(DPID from, const LinkMessage& m) {
  const Clock::time_point now = Now();
  if (auto sender = nodes_.find(from); sender != nodes_.end()) sender->second.namesHost = m.hostId;
  if (!IsHostLocked() && joinComplete_ && state_ == State::kOpen) {
    // Choices that went apart when the last host went (what programs knew of the relayed
    // pairs differed: a pair's word had not reached one of them, or its removal had not).
    auto host = nodes_.find(hostId_);
    const DPID named = host != nodes_.end() ? host->second.namesHost : 0;
    if (named == selfId_ && selfId_ < hostId_ && host->second.id == from) {
      // The one we take for host takes us for host: neither would ever take over; the older
      // one does.
      SetHostLocked(selfId_);
      TakeOverAsHostLocked();
      return;
    }
    auto other = nodes_.find(named);
    if (named != 0 && named != hostId_ && named != selfId_ && other != nodes_.end() &&
        other->second.namesHost == named && HeardWithinLocked(other->second, now)) {
      // The one we take for host follows another, which takes itself for host: so do we.
      SetHostLocked(named);
      return;
    }
  }
  if (from == hostId_) {
    hostWatch_.FromHost(m.proof, now);
    return;
  }
  if (IsHostLocked() || m.hostId != hostId_) return;
  // A member's word that it still hears our host counts only when it carries the newest value
  // of the host's chain known here, or a newer one that checks out: what only the host's
  // recent traffic holds. Whatever age it states, it holds a take-over back at most one
  // silence limit from when that value became known here, so that a claim repeated without
  // end holds back nobody for long.
  const std::optional<Clock::time_point> known = hostWatch_.Check(m.proof, now);
  if (!known) return;
  const Clock::duration age =
      std::min<Clock::duration>(std::chrono::milliseconds(m.ageMs), PeerTimeout());
  hostHeldUntil_ =
      std::max(hostHeldUntil_, std::min(*known + PeerTimeout(), now + PeerTimeout() - age));
}

void Session::GoodbyeLocked(Node* node, const LinkMessage& m) {
  // The goodbye travels reliably after everything else and, in case that copy is held up, also
  // as plain copies that overtake: it names how many reliable packets came before it.
  if (node->receivedReliable >= m.count) {
    node->leaving = true;
    RemoveNodeLocked(node->id, true);
    return;
  }
  node->leaving = true;
  node->goodbyeCount = m.count;
}

bool Session::StampInRangeLocked(const Register& incoming) {
  if (static_cast<uint64_t>(incoming.lamport) <= static_cast<uint64_t>(lamport_) + kMaxStampStep) {
    return true;
  }
  ++malformed_;
  return false;
}

void Session::LivenessLocked(Clock::time_point now) {
  if (state_ != State::kOpen || selfId_ == 0) return;
  if (now >= nextHeartbeat_) {
    nextHeartbeat_ = now + HeartbeatInterval();
    LinkMessage beat;
    beat.kind = Kind::kHeartbeat;
    beat.hostId = hostId_;
    beat.ageMs = 0;
    if (IsHostLocked()) {
      beat.proof = proofChain_.Next();
    } else {
      // The newest value of the host's chain we know, and how long we have known it.
      beat.proof = hostWatch_.Newest();
      beat.ageMs =
          beat.proof.chain == 0 ? UINT32_MAX : MillisecondsSince(hostWatch_.KnownSince(), now);
    }
    const std::vector<uint8_t> bytes = EncodeLink(beat);
    for (auto& [id, node] : nodes_) {
      if (node.linked) SendPacketLocked(&node, bytes, false);
    }
    RelayTimersLocked(now);
  }
  std::vector<DPID> gone;
  for (auto& [id, node] : nodes_) {
    if (id == selfId_) continue;
    const bool silent = !HeardWithinLocked(node, now);
    if (node.leaving && now - node.lastHeard >= 2 * HeartbeatInterval()) {
      gone.push_back(id);  // it said goodbye itself: no need to wait for the rest
    } else if (!silent) {
      continue;
    } else if (IsHostLocked()) {
      gone.push_back(id);
    } else if (id == hostId_) {
      // A member that cannot hear the host founds nothing while others still hear it; a
      // joiner whose links are not all up yet founds nothing at all (it cannot tell a host
      // that went from links still coming up, and would drop members it cannot reach yet).
      if (joinComplete_ && !OthersHearHostLocked(now) && !LowerMayStillAnswerLocked(now)) {
        gone.push_back(id);
      }
    } else if (!node.lostReported || now - node.lostReportedAt >= PeerTimeout()) {
      // Linked or not (a member whose link broke is reported too), and again every silence
      // limit while it stays silent (a report that reached a program before it took over as
      // host was not taken): so that one the host no longer holds does not stay here for good.
      node.lostReported = true;
      node.lostReportedAt = now;
      auto host = nodes_.find(hostId_);
      if (host != nodes_.end()) {
        LinkMessage lost;
        lost.kind = Kind::kLostPeer;
        lost.id = id;
        SendPacketLocked(&host->second, EncodeLink(lost), true);
      }
    }
  }
  for (DPID id : gone) RemoveNodeLocked(id, true);
  // Links between members that broke are dialled again by the newer program.
  if (!joinComplete_ || state_ != State::kOpen) return;
  for (auto& [id, node] : nodes_) {
    if (id < selfId_ && node.peer == 0 && !node.linked && now >= node.redialAt) {
      node.redialAt = now + PeerTimeout();
      DialLocked(&node);
    }
  }
}

void Session::KickedLocked() {
  // The name server removed us: every other program is gone as far as we are concerned.
  std::vector<DPID> others;
  for (const auto& [id, node] : nodes_) {
    if (id != selfId_) others.push_back(id);
  }
  for (DPID id : others) {
    auto found = nodes_.find(id);
    if (found->second.peer != 0) {
      peers_.erase(found->second.peer);
      links_->Disconnect(found->second.peer, LinkLayer::Close::kSoon);
    }
    const bool hadPlayer = found->second.hasPlayer;
    nodes_.erase(found);
    if (hadPlayer) PostDestroyLocked(DPPLAYERTYPE_PLAYER, id);
  }
  relayPairs_.clear();
  pairClaims_.clear();
  state_ = State::kLost;
}

void Session::ApplyGroupDataLocked(Group* group, const Register& incoming) {
  lamport_ = std::max(lamport_, incoming.lamport);
  // Group data is the host's. The old host's last writes may have reached some programs and
  // not the new host; by their stamps they would outrank the new host's writes until it had
  // written as often. So the first word of a new host (its announcement on taking over, or
  // its next write) replaces the data whatever the stamps; from then on the stamps order it.
  const bool newer = incoming.NewerThan(group->data);
  if (group->host == hostId_ && !newer) return;
  group->host = hostId_;
  const bool post = newer || incoming.data != group->data.data;
  group->data = incoming;
  if (post) PostDataLocked(DPPLAYERTYPE_GROUP, group->id, group->data.data);
}

void Session::ApplyPlayerRegisterLocked(Register* current, const Register& incoming, DPID id) {
  if (!incoming.NewerThan(*current)) return;
  // Each write of a program steps its own clock by one (plus what the host's writes moved it
  // by): a stamp far ahead of the last one is refused, so that no run of writes can wrap it.
  if (static_cast<uint64_t>(incoming.lamport) >
      static_cast<uint64_t>(current->lamport) + kMaxStampStep) {
    ++malformed_;
    return;
  }
  *current = incoming;
  PostDataLocked(DPPLAYERTYPE_PLAYER, id, current->data);
}

void Session::SendPacketLocked(Node* node, const std::vector<uint8_t>& bytes, bool reliable) {
  SendToNodeLocked(node, reliable ? kChannelReliable : kChannelPlain, bytes, reliable);
}

void Session::SendToNodeLocked(Node* node, int channel, const std::vector<uint8_t>& bytes,
                               bool reliable) {
  if (node->id == selfId_) return;
  if (node->relayed) {
    uint32_t seq = 0;
    if (reliable) {
      Node::RelayQueue& q = node->relayOut[RelayIndex(channel)];
      seq = q.nextSeq++;
      if (q.unacked.size() >= kMaxRelayUnacked) q.unacked.pop_front();
      q.unacked.push_back({seq, bytes, Now()});
      ++node->sentReliable;
    }
    RelaySendLocked(node->id, channel, seq, bytes);
  } else if (node->peer != 0 && node->linked) {
    if (links_->Send(node->peer, channel, bytes.data(), bytes.size(), reliable) && reliable) {
      ++node->sentReliable;
    }
  } else if (reliable && node->waiting.size() < kMaxWaitingPackets) {
    node->waiting.push_back(bytes);
  }
}

void Session::RelaySendLocked(DPID to, int channel, uint32_t seq,
                              const std::vector<uint8_t>& bytes) {
  // As host there is nobody to carry it (a pair whose relay went with the old host, and no
  // program linked to both): a reliable one stays kept for a later host.
  if (IsHostLocked() || bytes.size() > kMaxRelayedPacketBytes) return;
  auto host = nodes_.find(hostId_);
  if (host == nodes_.end() || host->second.peer == 0 || !host->second.linked) return;
  const std::vector<uint8_t> outer = EncodeRelay(to, seq, bytes.data(), bytes.size());
  if (links_->Send(host->second.peer, channel, outer.data(), outer.size(), seq != 0) && seq != 0) {
    ++host->second.sentReliable;  // it travels on the host's link: counted there too
  }
}

void Session::RelayResendLocked(Node* node, Clock::time_point now) {
  for (int i = 0; i < 2; ++i) {
    for (Node::RelayQueue::Sent& sent : node->relayOut[i].unacked) {
      RelaySendLocked(node->id, i == 0 ? kChannelReliable : kChannelOwn, sent.seq, sent.bytes);
      sent.at = now;
    }
  }
}

void Session::RelayTimersLocked(Clock::time_point now) {
  for (auto& [id, node] : nodes_) {
    if (!node.relayed) continue;
    // What we have taken from it so far, plain: a lost ack is followed by the next.
    LinkMessage ack;
    ack.kind = Kind::kRelayAck;
    ack.ackReliable = node.relayIn[0];
    ack.ackOwn = node.relayIn[1];
    ack.stamp = StampMs(now);
    ack.echo = node.relayEcho;
    ack.held = node.relayEchoAt == Clock::time_point{} ? UINT32_MAX
                                                        : MillisecondsSince(node.relayEchoAt, now);
    SendToNodeLocked(&node, kChannelPlain, EncodeLink(ack), false);
    bool due = false;
    for (const Node::RelayQueue& q : node.relayOut) {
      if (!q.unacked.empty() &&
          now - q.unacked.front().at >= std::chrono::milliseconds(kRelayResendMs)) {
        due = true;
      }
    }
    if (due) RelayResendLocked(&node, now);
  }
}

void Session::RelayAskLocked(Clock::time_point now) {
  // Only while joining: a newcomer links to every member or to none, and a member it cannot
  // reach by any road within half the join time is relayed through the host instead, so that
  // the join does not fail.
  if (state_ != State::kOpen || selfId_ == 0 || joinComplete_ || IsHostLocked()) return;
  auto host = nodes_.find(hostId_);
  if (host == nodes_.end()) return;
  for (auto& [id, node] : nodes_) {
    if (id >= selfId_ || id == hostId_ || node.linked || node.relayAsked ||
        node.dialSince == Clock::time_point{} || now - node.dialSince < JoinTimeout() / 2) {
      continue;
    }
    node.relayAsked = true;
    if (node.peer != 0) {
      links_->Disconnect(node.peer, LinkLayer::Close::kNow);
      peers_.erase(node.peer);
      node.peer = 0;
    }
    LinkMessage ask;
    ask.kind = Kind::kRelayPair;
    ask.id = selfId_;
    ask.peer = id;
    SendPacketLocked(&host->second, EncodeLink(ask), true);
  }
}

void Session::HandleRelayPairLocked(Node* from, const LinkMessage& m) {
  if (IsHostLocked()) {
    // A newcomer asks for itself, about a member that is not us: from now on that pair goes
    // through us, and everybody is told (the pair itself, and a later host, which carries it).
    if (m.id != from->id || m.peer == selfId_ || nodes_.count(m.peer) == 0) {
      ++malformed_;
      return;
    }
    relayPairs_.insert(PairOf(m.id, m.peer));
    LinkMessage pair;
    pair.kind = Kind::kRelayPair;
    pair.id = m.id;
    pair.peer = m.peer;
    BroadcastLocked(EncodeLink(pair));
    return;
  }
  if (from->id != hostId_) {
    // One end of a pair telling us of it (never of a pair of ours: we know our own).
    if ((from->id != m.id && from->id != m.peer) || m.id == selfId_ || m.peer == selfId_ ||
        m.id == hostId_ || m.peer == hostId_) {
      ++malformed_;
      return;
    }
    if (nodes_.count(m.id) == 0 || nodes_.count(m.peer) == 0) return;
    std::set<DPID>& ends = pairClaims_[PairOf(m.id, m.peer)];
    ends.insert(from->id);
    if (ends.size() == 2) relayPairs_.insert(PairOf(m.id, m.peer));
    return;
  }
  if (m.id == hostId_ || m.peer == hostId_) {
    ++malformed_;  // the host relays no pair of its own
    return;
  }
  if (nodes_.count(m.id) == 0 || nodes_.count(m.peer) == 0) return;  // gone meanwhile
  relayPairs_.insert(PairOf(m.id, m.peer));
  const DPID other = m.id == selfId_ ? m.peer : m.peer == selfId_ ? m.id : 0;
  if (other == 0) return;
  Node& node = nodes_[other];
  if (!node.relayed) StartRelayLocked(&node);
}

void Session::StartRelayLocked(Node* node) {
  // Both ends follow the host's word: a direct link that came up meanwhile goes (the other end
  // drops it too), and what went over it is sent again through the relay (LinkUpLocked).
  if (node->peer != 0) {
    links_->Disconnect(node->peer, LinkLayer::Close::kNow);
    peers_.erase(node->peer);
    node->peer = 0;
  }
  node->relayed = true;
  node->relayOut[0] = Node::RelayQueue();
  node->relayOut[1] = Node::RelayQueue();
  node->relayIn[0] = node->relayIn[1] = 1;
  node->relayRoundTripMs = -1;
  node->relayEchoAt = {};
  node->joinGraceUntil = {};
  LinkUpLocked(node);
  LinkRouteKnownLocked(node, LinkRoute::kRelayed);
  for (auto& [id, other] : nodes_) {
    if (id != node->id && id != hostId_ && other.linked) TellOwnPairsLocked(&other);
  }
}

void Session::TellOwnPairsLocked(Node* to) {
  for (const auto& [a, b] : relayPairs_) {
    if ((a != selfId_ && b != selfId_) || to->id == a || to->id == b) continue;
    LinkMessage pair;
    pair.kind = Kind::kRelayPair;
    pair.id = selfId_;
    pair.peer = a == selfId_ ? b : a;
    SendPacketLocked(to, EncodeLink(pair), true);
  }
}

void Session::HandleRelayLocked(Node* from, uint8_t channel, const LinkMessage& m) {
  const bool reliable = channel != kChannelPlain;
  if (channel >= kLinkChannels || reliable != (m.seq != 0)) {
    ++malformed_;
    return;
  }
  if (IsHostLocked()) {
    // Carried on from the program bound to the link it came over, which the receiver is told
    // as its sender: nobody can make us carry a packet in another's name. Only within a pair
    // we relay.
    auto to = nodes_.find(m.id);
    if (to == nodes_.end() || m.id == from->id || m.id == selfId_ ||
        relayPairs_.count(PairOf(from->id, m.id)) == 0 || to->second.peer == 0 ||
        !to->second.linked) {
      ++malformed_;
      return;
    }
    const std::vector<uint8_t> bytes = EncodeRelay(from->id, m.seq, m.payload, m.payloadSize);
    if (links_->Send(to->second.peer, channel, bytes.data(), bytes.size(), reliable) &&
        reliable) {
      ++to->second.sentReliable;
      WakeForTimersLocked();
    }
    return;
  }
  // Only our host carries packets to us, only from a program we are relayed with.
  auto origin = nodes_.find(m.id);
  if (from->id != hostId_ || origin == nodes_.end() || m.id == selfId_ || m.id == hostId_ ||
      !origin->second.relayed) {
    ++malformed_;
    return;
  }
  if (deafTo_.count(m.id) != 0) return;
  Node& node = origin->second;
  if (reliable) {
    // A copy sent again after a change of host, or one beyond a gap (it comes again): dropped.
    uint32_t& next = node.relayIn[RelayIndex(channel)];
    if (m.seq != next) return;
    ++next;
    ++node.receivedReliable;
  }
  node.lastHeard = Now();
  node.joinGraceUntil = {};
  node.lostReported = false;
  LinkMessage inner;
  if (!DecodeLink(m.payload, m.payloadSize, &inner)) {
    ++malformed_;
    return;
  }
  const DPID id = node.id;
  HandleFromNodeLocked(&node, inner, true);
  auto again = nodes_.find(id);
  if (again != nodes_.end() && again->second.leaving &&
      again->second.receivedReliable >= again->second.goodbyeCount) {
    RemoveNodeLocked(id, true);
  }
}


void Session::BroadcastLocked(const std::vector<uint8_t>& bytes) {
  for (auto& [id, node] : nodes_) SendPacketLocked(&node, bytes, true);
  links_->Flush();
  WakeForTimersLocked();
}

void Session::HousekeepingLocked() {
  const Clock::time_point now = Now();
  // A link that never greets is dropped soon; one whose claimed id the host never confirms
  // gets as long as a join may take.
  for (auto it = peers_.begin(); it != peers_.end();) {
    const PeerState& s = it->second;
    const auto limit = s.claimed == 0 ? std::chrono::milliseconds(kGreetingMs) : JoinTimeout();
    if (s.node == 0 && !s.outgoing && now - s.since > limit) {
      links_->Disconnect(it->first, LinkLayer::Close::kNow);
      it = peers_.erase(it);
    } else {
      ++it;
    }
  }
  LivenessLocked(now);
  RelayAskLocked(now);
  PunchLocked(now);
  MappingNewsLocked();
  if (refreshing_ && now >= nextRefresh_) {
    SendQueryLocked();
    nextRefresh_ = now + std::chrono::milliseconds(settings_.refreshMs);
  }
}

}  // namespace sorumedo::session

namespace sorumedo {


}  // namespace sorumedo

// The network side of the session object: the thread that services ENet and the discovery
// sockets, the name server, the links of the mesh, the data registers and host migration.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/session/discovery.h"
#include "platform/session/session.h"
#include "platform/system/event.h"

namespace sorumedo::session {
namespace {

constexpr int kChannelReliable = 0;
constexpr int kChannelPlain = 1;
constexpr size_t kMaxWaitingPackets = 1024;
constexpr size_t kMaxEarlyGroupWrites = 64;

// A packet the link refuses (it is closing) stays ours to free.
void SendReliable(ENetPeer* peer, const std::vector<uint8_t>& bytes) {
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet != nullptr && enet_peer_send(peer, kChannelReliable, packet) < 0) {
    enet_packet_destroy(packet);
  }
}

}  // namespace

uint32_t Session::AsSeenFromHereLocked(uint32_t ip, const ENetPeer* hostLink) const {
  // A loopback address in the host's roster means "on the host's machine": from another
  // machine that is the address the host's own link comes from.
  if (IsLoopback(ip) && hostLink != nullptr && !IsLoopback(hostLink->address.host)) {
    return hostLink->address.host;
  }
  return ip;
}

void Session::Wake() {
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(wakeFd_, &one, sizeof(one));
  }
}

void Session::ConfigurePeer(ENetPeer* peer) const {
  const uint32_t timeout = settings_.peerTimeoutMs;
  enet_peer_timeout(peer, 32, timeout, timeout);
  enet_peer_ping_interval(peer, std::clamp<uint32_t>(timeout / 4, 50, 500));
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
      if (host_ != nullptr) {
        enetIndex = count;
        fds[count++] = {host_->socket, POLLIN, 0};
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
      if (discovery) DiscoveryLocked();
      ServiceLocked();
      HousekeepingLocked();
      signal = signalPending_;
      signalPending_ = false;
    }
    if (signal) DeliverOrSignal();
    changed_.notify_all();
  }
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
  if (host_ == nullptr) return;
  // One round of socket work (send, receive, time-outs), then whatever it queued up; a packet
  // arriving meanwhile wakes the poll again.
  ENetEvent event;
  int got = enet_host_service(host_, &event, 0);
  for (int i = 0; i < 4096 && got > 0 && host_ != nullptr; ++i) {
    HandleEventLocked(event);
    if (host_ == nullptr) break;
    got = enet_host_check_events(host_, &event);
  }
  if (host_ != nullptr) enet_host_flush(host_);
}

void Session::HandleEventLocked(const ENetEvent& event) {
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      auto found = peers_.find(event.peer);
      if (found == peers_.end()) {
        // Somebody dialled us: it has to greet us (join or hello) before anything counts.
        if (state_ != State::kOpen) {
          enet_peer_disconnect_now(event.peer, 0);
          return;
        }
        PeerState state;
        state.since = Clock::now();
        peers_[event.peer] = state;
        ConfigurePeer(event.peer);
        return;
      }
      PeerState& state = found->second;
      if (state.joinLink) {
        LinkMessage join;
        join.kind = Kind::kJoin;
        join.application = application_;
        join.instance = instance_;
        const std::vector<uint8_t> bytes = EncodeLink(join);
        SendReliable(event.peer, bytes);
      } else if (state.outgoing) {
        LinkMessage hello;
        hello.kind = Kind::kPeerHello;
        hello.instance = instance_;
        hello.id = selfId_;
        const std::vector<uint8_t> bytes = EncodeLink(hello);
        SendReliable(event.peer, bytes);
      }
      return;
    }
    case ENET_EVENT_TYPE_RECEIVE:
      HandlePacketLocked(event.peer, event.packet->data, event.packet->dataLength);
      enet_packet_destroy(event.packet);
      return;
    case ENET_EVENT_TYPE_DISCONNECT:
      PeerGoneLocked(event.peer);
      return;
    case ENET_EVENT_TYPE_NONE:
      return;
  }
}

void Session::HandlePacketLocked(ENetPeer* peer, const uint8_t* data, size_t size) {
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
  const DPID from = state.node;
  auto nodeIt = nodes_.find(from);
  if (nodeIt == nodes_.end()) return;
  Node& node = nodeIt->second;
  switch (m.kind) {
    case Kind::kGame:
      if (!node.hasPlayer || SelfLocked() == nullptr || !SelfLocked()->hasPlayer) return;
      if (inbox_.size() >= kMaxInbox) return;
      inbox_.push_back({from, selfId_, std::vector<uint8_t>(m.payload, m.payload + m.payloadSize)});
      SignalLocked();
      return;
    case Kind::kPlayerCreated: {
      lamport_ = std::max(lamport_, m.data.lamport);
      Register incoming = m.data;
      incoming.writer = from;
      if (!node.hasPlayer) {
        node.hasPlayer = true;
        node.shortName = m.shortName;
        node.longName = m.longName;
        node.data = incoming;
        PostCreateLocked(DPPLAYERTYPE_PLAYER, from, node.shortName, node.longName);
      } else {
        ApplyRegisterLocked(&node.data, incoming, DPPLAYERTYPE_PLAYER, from);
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
      auto group = groups_.find(m.id);
      if (group == groups_.end()) {
        Group g;
        g.id = m.id;
        g.shortName = m.shortName;
        g.longName = m.longName;
        g.data = m.data;
        lamport_ = std::max(lamport_, m.data.lamport);
        // A write that overtook the group's creation on another link counts as well.
        bool newerWrite = false;
        if (auto early = earlyGroupData_.find(m.id); early != earlyGroupData_.end()) {
          newerWrite = early->second.NewerThan(g.data);
          if (newerWrite) g.data = early->second;
          earlyGroupData_.erase(early);
        }
        const std::vector<uint8_t> value = g.data.data;
        groups_[m.id] = std::move(g);
        PostCreateLocked(DPPLAYERTYPE_GROUP, m.id, m.shortName, m.longName);
        if (newerWrite) PostDataLocked(DPPLAYERTYPE_GROUP, m.id, value);
      } else {
        ApplyRegisterLocked(&group->second.data, m.data, DPPLAYERTYPE_GROUP, m.id);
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
        ApplyRegisterLocked(&node.data, incoming, DPPLAYERTYPE_PLAYER, from);
      } else {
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
        ApplyRegisterLocked(&group->second.data, m.data, DPPLAYERTYPE_GROUP, m.id);
      }
      return;
    case Kind::kNodeAdded: {
      if (from != hostId_ || m.id == selfId_) return;
      nextId_ = std::max({nextId_, m.nextId, m.id + 1});
      Node& added = nodes_[m.id];
      added.id = m.id;
      added.ip = AsSeenFromHereLocked(m.ip, node.peer);
      added.port = m.port;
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
    case Kind::kLostPeer:
      if (IsHostLocked() && m.id != from && m.id != selfId_) RemoveNodeLocked(m.id, true);
      return;
    case Kind::kGoodbye:
      RemoveNodeLocked(from, true);
      return;
    case Kind::kJoin:
    case Kind::kWelcome:
    case Kind::kRefuse:
    case Kind::kPeerHello:
    case Kind::kHelloAck:
      ++malformed_;  // greetings have no place on a bound link
      return;
  }
}

void Session::HandleUnboundLocked(ENetPeer* peer, PeerState* state, const LinkMessage& m) {
  if (!state->outgoing && m.kind == Kind::kJoin) {
    HandleJoinLocked(peer, state, m);
  } else if (!state->outgoing && m.kind == Kind::kPeerHello && state->claimed == 0) {
    if (state_ != State::kOpen || m.instance != instance_) {
      enet_peer_disconnect(peer, 0);
      return;
    }
    state->claimed = m.id;
    TryAcceptHelloLocked(peer, state);
  } else if (state->joinLink && (m.kind == Kind::kWelcome || m.kind == Kind::kRefuse)) {
    if (state_ != State::kJoining) return;
    if (m.kind == Kind::kRefuse) {
      joinResult_ = m.reason == RefuseReason::kFull ? DPERR_ACCESSDENIED : DPERR_INVALIDPARAMS;
      if (m.reason == RefuseReason::kNotHost) joinResult_ = DPERR_NOSESSIONS;
      state_ = State::kJoinFailed;
      return;
    }
    HandleWelcomeLocked(peer, state, m);
  } else if (state->outgoing && !state->joinLink && m.kind == Kind::kHelloAck) {
    auto node = nodes_.find(state->target);
    if (node == nodes_.end() || node->second.peer != peer) {
      enet_peer_disconnect(peer, 0);
      return;
    }
    state->node = state->target;
    LinkUpLocked(&node->second);
  } else {
    ++malformed_;  // anything else before the greeting is refused
  }
}

void Session::HandleJoinLocked(ENetPeer* peer, PeerState* state, const LinkMessage& m) {
  LinkMessage reply;
  reply.kind = Kind::kRefuse;
  if (state_ != State::kOpen || !IsHostLocked()) {
    reply.reason = RefuseReason::kNotHost;
  } else if (m.application != application_ || m.instance != instance_) {
    reply.reason = RefuseReason::kWrongSession;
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
    added.ip = peer->address.host;
    added.port = peer->address.port;
    added.nextId = nextId_;
    BroadcastLocked(EncodeLink(added));

    Node node;
    node.id = id;
    node.ip = peer->address.host;
    node.port = peer->address.port;
    node.peer = peer;
    node.linked = true;
    nodes_[id] = std::move(node);
    state->node = id;
    const std::vector<uint8_t> bytes = EncodeLink(welcome);
    SendReliable(peer, bytes);
    return;
  }
  const std::vector<uint8_t> bytes = EncodeLink(reply);
  SendReliable(peer, bytes);
  enet_peer_disconnect_later(peer, 0);
}

void Session::HandleWelcomeLocked(ENetPeer* peer, PeerState* state, const LinkMessage& m) {
  selfId_ = m.id;
  hostId_ = m.hostId;
  nextId_ = std::max(m.nextId, m.id + 1);
  lamport_ = std::max(lamport_, m.lamport);
  sessionFlags_ = m.sessionFlags;
  maxPlayers_ = std::clamp<uint32_t>(m.maxPlayers, 1, kMaxSessionPlayers);
  sessionName_ = m.shortName;
  nodes_.clear();
  groups_.clear();
  Node self;
  self.id = selfId_;
  self.port = host_->address.port;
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
    lamport_ = std::max(lamport_, r.data.lamport);
    if (r.id == hostId_) {
      node.peer = peer;
      node.linked = true;
      state->node = hostId_;
    } else {
      // The newer program dials every older one.
      ENetAddress address;
      address.host = node.ip;
      address.port = r.port;
      ENetPeer* dialled = enet_host_connect(host_, &address, 2, 0);
      if (dialled != nullptr) {
        ConfigurePeer(dialled);
        PeerState s;
        s.outgoing = true;
        s.target = r.id;
        s.since = Clock::now();
        peers_[dialled] = s;
        node.peer = dialled;
      }
    }
    nodes_[r.id] = std::move(node);
  }
  for (const RosterGroup& r : m.groups) {
    if ((r.id & kGroupIdBit) == 0) continue;
    Group g;
    g.id = r.id;
    g.shortName = r.shortName;
    g.longName = r.longName;
    g.data = r.data;
    lamport_ = std::max(lamport_, r.data.lamport);
    for (DPID member : r.members) g.members.insert(member);
    groups_[r.id] = std::move(g);
  }
  if (state->node == 0) {
    // A roster without its host: nothing to talk to.
    joinResult_ = DPERR_GENERIC;
    state_ = State::kJoinFailed;
    return;
  }
  state_ = State::kOpen;
}

void Session::TryAcceptHelloLocked(ENetPeer* peer, PeerState* state) {
  auto found = nodes_.find(state->claimed);
  if (found == nodes_.end()) return;  // the host's word may still be on its way
  Node& node = found->second;
  // The greeting must come from the address the name server admitted, on a node not yet
  // linked: nobody can take over another program's id.
  if (node.id == selfId_ || node.linked || node.peer != nullptr || node.ip != peer->address.host ||
      node.port != peer->address.port) {
    ++malformed_;
    peers_.erase(peer);
    enet_peer_disconnect(peer, 0);
    return;
  }
  state->node = node.id;
  node.peer = peer;
  LinkMessage ack;
  ack.kind = Kind::kHelloAck;
  const std::vector<uint8_t> bytes = EncodeLink(ack);
  SendReliable(peer, bytes);
  LinkUpLocked(&node);
}

void Session::LinkUpLocked(Node* node) {
  node->linked = true;
  SyncStateToLocked(node);
  for (const std::vector<uint8_t>& bytes : node->waiting) SendPacketLocked(node, bytes, true);
  node->waiting.clear();
}

void Session::SyncStateToLocked(Node* node) {
  // What this program knows first hand (its player) and every group, so that a link that
  // came up late still converges; duplicates are harmless to the receiver.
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

void Session::PeerGoneLocked(ENetPeer* peer) {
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
  node->second.peer = nullptr;
  node->second.linked = false;
  if (state.node == 0) {
    // Our dial never got through: we cannot reach that member, which says nothing about it
    // (it may be fine for everybody else), so it is dropped here only and nobody is told.
    RemoveNodeLocked(id, false);
    return;
  }
  NodeLinkLostLocked(id);
}

void Session::NodeLinkLostLocked(DPID id) {
  if (id == hostId_ || IsHostLocked()) {
    RemoveNodeLocked(id, true);
    return;
  }
  // Tell the name server, which removes it for everybody; drop it here at once as well.
  auto host = nodes_.find(hostId_);
  if (host != nodes_.end()) {
    LinkMessage lost;
    lost.kind = Kind::kLostPeer;
    lost.id = id;
    SendPacketLocked(&host->second, EncodeLink(lost), true);
  }
  RemoveNodeLocked(id, false);
}

void Session::RemoveNodeLocked(DPID id, bool announce) {
  if (id == selfId_) return;
  auto found = nodes_.find(id);
  if (found == nodes_.end()) return;
  Node node = std::move(found->second);
  nodes_.erase(found);
  if (node.peer != nullptr) {
    peers_.erase(node.peer);
    enet_peer_disconnect(node.peer, 0);
  }
  for (auto& [gid, group] : groups_) group.members.erase(id);
  if (node.hasPlayer) PostDestroyLocked(DPPLAYERTYPE_PLAYER, id);
  if (id == hostId_) {
    ElectHostLocked();
  } else if (announce && IsHostLocked()) {
    LinkMessage removed;
    removed.kind = Kind::kNodeRemoved;
    removed.id = id;
    BroadcastLocked(EncodeLink(removed));
  }
}

void Session::ElectHostLocked() {
  if (nodes_.empty()) return;
  // The oldest remaining program (lowest id) takes over; every program picks the same one.
  hostId_ = nodes_.begin()->first;
  if (hostId_ != selfId_) return;
  nextId_ = std::max(nextId_, nodes_.rbegin()->first + 1);
  if (responderFd_ < 0)
    responderFd_ = OpenResponderSocket(settings_.provider, settings_.discoveryPort);
  PostHostLocked();
}

void Session::KickedLocked() {
  // The name server removed us: every other program is gone as far as we are concerned.
  std::vector<DPID> others;
  for (const auto& [id, node] : nodes_) {
    if (id != selfId_) others.push_back(id);
  }
  for (DPID id : others) {
    auto found = nodes_.find(id);
    if (found->second.peer != nullptr) {
      peers_.erase(found->second.peer);
      enet_peer_disconnect(found->second.peer, 0);
    }
    const bool hadPlayer = found->second.hasPlayer;
    nodes_.erase(found);
    if (hadPlayer) PostDestroyLocked(DPPLAYERTYPE_PLAYER, id);
  }
  state_ = State::kLost;
}

void Session::ApplyRegisterLocked(Register* current, const Register& incoming, uint32_t type,
                                  DPID id) {
  lamport_ = std::max(lamport_, incoming.lamport);
  if (!incoming.NewerThan(*current)) return;
  *current = incoming;
  PostDataLocked(type, id, current->data);
}

void Session::SendPacketLocked(Node* node, const std::vector<uint8_t>& bytes, bool reliable) {
  if (node->id == selfId_) return;
  if (node->peer != nullptr && node->linked) {
    ENetPacket* packet =
        enet_packet_create(bytes.data(), bytes.size(),
                           reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (packet != nullptr &&
        enet_peer_send(node->peer, reliable ? kChannelReliable : kChannelPlain, packet) < 0) {
      enet_packet_destroy(packet);
    }
  } else if (reliable && node->waiting.size() < kMaxWaitingPackets) {
    node->waiting.push_back(bytes);
  }
}

void Session::BroadcastLocked(const std::vector<uint8_t>& bytes) {
  for (auto& [id, node] : nodes_) SendPacketLocked(&node, bytes, true);
  if (host_ != nullptr) enet_host_flush(host_);
  WakeForTimersLocked();
}

void Session::HousekeepingLocked() {
  const Clock::time_point now = Clock::now();
  // A link that never greets (or whose claimed id the host never confirms) is dropped.
  for (auto it = peers_.begin(); it != peers_.end();) {
    if (it->second.node == 0 && !it->second.outgoing && now - it->second.since > PeerTimeout()) {
      enet_peer_disconnect_now(it->first, 0);
      it = peers_.erase(it);
    } else {
      ++it;
    }
  }
  if (refreshing_ && now >= nextRefresh_) {
    SendQueryLocked();
    nextRefresh_ = now + std::chrono::milliseconds(settings_.refreshMs);
  }
}

}  // namespace sorumedo::session

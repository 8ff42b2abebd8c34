// A bare ENet client on a loopback address that speaks whatever the test makes it say: the
// hostile and membership tests forge with it what no session object would send. All on
// loopback.
#pragma once

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/session/wire.h"
#include "session_harness.h"

namespace sorumedo::testing {

// Once it has joined (Join() or AwaitWelcome()) it sends heartbeats while serviced, as a member
// does, on its link to the host and on every link it dialled to the other members (LinkToAll()).
// What the heartbeats say is the test's to choose (SetHeartbeat).
class RawClient {
 public:
  using LinkMessage = session::LinkMessage;

  // With one link (the default) nobody else can dial it; LinkToAll needs one per member.
  explicit RawClient(uint16_t port, const char* localAddress = "127.0.0.1", size_t links = 1) {
    ENetAddress local;
    enet_address_set_host_ip(&local, localAddress);
    local.port = 0;
    host_ = enet_host_create(&local, links, 2, 0, 0);
    ENetAddress remote;
    enet_address_set_host_ip(&remote, "127.0.0.1");
    remote.port = port;
    peer_ = enet_host_connect(host_, &remote, 2, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!connected_ && std::chrono::steady_clock::now() < deadline) Service(10);
  }
  ~RawClient() { enet_host_destroy(host_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool disconnected() const { return disconnected_; }
  // On the link to the host.
  void Send(const std::vector<uint8_t>& bytes, bool reliable = true) {
    SendOn(peer_, bytes, reliable);
  }
  void Service(int ms) {
    std::lock_guard<std::recursive_mutex> guard(mu_);
    if (joined_ != 0 && std::chrono::steady_clock::now() >= nextBeat_) {
      nextBeat_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      LinkMessage beat;
      beat.kind = session::Kind::kHeartbeat;
      beat.hostId = hostOfJoin_;
      if (heartbeat_ && !fromHost_.empty()) beat = heartbeat_(fromHost_);
      const std::vector<uint8_t> bytes = session::EncodeLink(beat);
      SendOn(peer_, bytes, false);
      for (const auto& [id, p] : linked_) SendOn(p, bytes, false);
    }
    ENetEvent event;
    while (enet_host_service(host_, &event, static_cast<uint32_t>(ms)) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        if (event.peer == peer_) connected_ = true;
        if (auto d = dialled_.find(event.peer); d != dialled_.end()) {
          LinkMessage hello;
          hello.kind = session::Kind::kPeerHello;
          hello.instance = instance_;
          hello.id = joined_;
          SendOn(event.peer, session::EncodeLink(hello), true);
        }
      }
      if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == peer_) disconnected_ = true;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        std::vector<uint8_t> bytes(event.packet->data,
                                   event.packet->data + event.packet->dataLength);
        enet_packet_destroy(event.packet);
        LinkMessage m;
        if (auto d = dialled_.find(event.peer); d != dialled_.end()) {
          if (session::DecodeLink(bytes.data(), bytes.size(), &m) &&
              m.kind == session::Kind::kHelloAck) {
            linked_[d->second] = event.peer;
          }
        } else if (event.peer == peer_) {
          if (session::DecodeLink(bytes.data(), bytes.size(), &m) &&
              m.kind == session::Kind::kHeartbeat) {
            fromHost_.push_back(m);
          }
          received_.push_back(std::move(bytes));
        }
      }
      ms = 0;
    }
  }
  size_t HeartbeatsFromHost() {
    std::lock_guard<std::recursive_mutex> guard(mu_);
    return fromHost_.size();
  }
  // What came on the link to the host.
  std::vector<std::vector<uint8_t>> received() {
    std::lock_guard<std::recursive_mutex> guard(mu_);
    return received_;
  }
  // True when the host's link brought a message of that kind (and, with an id, about it).
  bool Got(session::Kind kind, DPID id = 0) {
    for (const auto& bytes : received()) {
      LinkMessage m;
      if (session::DecodeLink(bytes.data(), bytes.size(), &m) && m.kind == kind &&
          (id == 0 || m.id == id)) {
        return true;
      }
    }
    return false;
  }

  // Joins the session as a newcomer would and, with a name, makes its player; returns the id
  // the host gave it (0 when no welcome came).
  DPID Join(const Guid& instance, const char* playerName = nullptr) {
    SendJoin(instance);
    return AwaitWelcome(playerName);
  }
  // The two halves of Join: the request, and the wait for the welcome with what follows it.
  void SendJoin(const Guid& instance) {
    instance_ = instance;
    LinkMessage join;
    join.kind = session::Kind::kJoin;
    join.application = applicationGuid;
    join.instance = instance;
    Send(session::EncodeLink(join));
  }
  DPID AwaitWelcome(const char* playerName = nullptr, double seconds = 5.0) {
    LinkMessage welcome;
    const bool welcomed = WaitUntil(
        [&] {
          Service(5);
          for (const auto& bytes : received()) {
            if (session::DecodeLink(bytes.data(), bytes.size(), &welcome) &&
                welcome.kind == session::Kind::kWelcome) {
              return true;
            }
          }
          return false;
        },
        seconds);
    if (!welcomed) return 0;
    {
      std::lock_guard<std::recursive_mutex> guard(mu_);
      joined_ = welcome.id;
      hostOfJoin_ = welcome.hostId;
      roster_ = welcome.nodes;
    }
    if (playerName != nullptr) {
      LinkMessage player;
      player.kind = session::Kind::kPlayerCreated;
      player.shortName = playerName;
      player.data.lamport = welcome.lamport + 1;
      Send(session::EncodeLink(player));
    }
    return joined_;
  }
  // Dials every member of the roster but the host and greets it as the newcomer it is; true
  // once every link is up. Its heartbeats go out on those links too from then on.
  bool LinkToAll(double seconds = 8.0) {
    size_t wanted = 0;
    {
      std::lock_guard<std::recursive_mutex> guard(mu_);
      for (const session::RosterNode& n : roster_) {
        if (n.id == hostOfJoin_ || n.id == joined_) continue;
        ENetAddress address;
        address.host = n.ip;
        address.port = n.port;
        ENetPeer* dialled = enet_host_connect(host_, &address, 2, 0);
        if (dialled == nullptr) return false;
        dialled_[dialled] = n.id;
        ++wanted;
      }
    }
    return WaitUntil(
        [&] {
          Service(5);
          std::lock_guard<std::recursive_mutex> guard(mu_);
          return linked_.size() == wanted;
        },
        seconds);
  }
  // What the heartbeats say from now on, made from the heartbeats the host sent us (once there
  // is one).
  void SetHeartbeat(std::function<LinkMessage(const std::vector<LinkMessage>& fromHost)> make) {
    std::lock_guard<std::recursive_mutex> guard(mu_);
    heartbeat_ = std::move(make);
  }

 private:
  void SendOn(ENetPeer* peer, const std::vector<uint8_t>& bytes, bool reliable) {
    std::lock_guard<std::recursive_mutex> guard(mu_);
    ENetPacket* packet =
        enet_packet_create(bytes.data(), bytes.size(),
                           reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    // A link already closed by the other side refuses the packet, which stays ours.
    if (enet_peer_send(peer, reliable ? 0 : 1, packet) < 0) enet_packet_destroy(packet);
    enet_host_flush(host_);
  }

  std::recursive_mutex mu_;
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false;
  bool disconnected_ = false;
  std::vector<std::vector<uint8_t>> received_;
  Guid instance_{};
  DPID joined_ = 0;
  DPID hostOfJoin_ = 0;
  std::vector<session::RosterNode> roster_;
  std::map<ENetPeer*, DPID> dialled_;
  std::map<DPID, ENetPeer*> linked_;
  std::vector<LinkMessage> fromHost_;  // the host's heartbeats
  std::function<LinkMessage(const std::vector<LinkMessage>&)> heartbeat_;
  std::chrono::steady_clock::time_point nextBeat_;
};

// Services a raw client on a thread of its own until it goes out of scope. It waits outside the
// client's lock, so that the test's own calls on the client get their turn.
class KeepServiced {
 public:
  explicit KeepServiced(RawClient* client)
      : thread_([this, client] {
          while (running_.load()) {
            client->Service(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~KeepServiced() {
    running_ = false;
    thread_.join();
  }

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace sorumedo::testing

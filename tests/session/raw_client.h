// A bare client on a loopback address that speaks whatever the test makes it say: the
// hostile and membership tests forge with it what no session object would send. It talks
// through the session's link seam: over ENet on loopback (RawEnetLinks, its own small host),
// or on a network in virtual time (the simulation world without faults, tests/sim/sim_world.h),
// where the network runs its turns.
#pragma once

#include <arpa/inet.h>
#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/session/links.h"
#include "platform/session/wire.h"
#include "session_harness.h"
#include "sim/sim_world.h"

namespace sorumedo::testing {

// The link layer of a raw client over ENet: a host of its own on a given loopback address with
// a given number of links (one link: nobody else can dial it). Service waits up to the time
// set by WaitNext for the first event.
class RawEnetLinks final : public session::LinkLayer {
 public:
  RawEnetLinks(const char* localAddress, size_t links) {
    ENetAddress local;
    enet_address_set_host_ip(&local, localAddress);
    local.port = 0;
    host_ = enet_host_create(&local, links, 2, 0, 0);
  }
  ~RawEnetLinks() override { Destroy(); }
  void WaitNext(int ms) { waitMs_ = ms; }

  bool Open(bool) override { return host_ != nullptr; }
  void Destroy() override {
    Release();
    if (host_ != nullptr) enet_host_destroy(host_);
    host_ = nullptr;
  }
  bool IsOpen() const override { return host_ != nullptr; }
  uint16_t Port() const override { return host_ != nullptr ? host_->address.port : 0; }
  session::LinkId Connect(uint32_t ip, uint16_t port) override {
    ENetAddress remote;
    remote.host = ip;
    remote.port = port;
    ENetPeer* peer = host_ != nullptr ? enet_host_connect(host_, &remote, 2, 0) : nullptr;
    return reinterpret_cast<session::LinkId>(peer);
  }
  void Configure(session::LinkId, uint32_t, uint32_t) override {}
  bool Send(session::LinkId link, int channel, const uint8_t* data, size_t size,
            bool reliable) override {
    ENetPacket* packet = enet_packet_create(
        data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    // A link already closed by the other side refuses the packet, which stays ours.
    if (enet_peer_send(reinterpret_cast<ENetPeer*>(link), static_cast<uint8_t>(channel),
                       packet) < 0) {
      enet_packet_destroy(packet);
      return false;
    }
    enet_host_flush(host_);
    return true;
  }
  void Disconnect(session::LinkId link, Close) override {
    enet_peer_disconnect_now(reinterpret_cast<ENetPeer*>(link), 0);
  }
  session::LinkAddress Address(session::LinkId link) const override {
    const ENetPeer* peer = reinterpret_cast<const ENetPeer*>(link);
    return {peer->address.host, peer->address.port};
  }
  bool Service(session::LinkEvent* event) override {
    const int ms = waitMs_;
    waitMs_ = 0;
    return Take(event, ms);
  }
  bool NextEvent(session::LinkEvent* event) override { return Take(event, 0); }
  void Flush() override { enet_host_flush(host_); }
  int Socket() const override { return -1; }
  int WaitMs() override { return -1; }
  uint64_t SentBytes() const override { return 0; }
  uint64_t SentPackets() const override { return 0; }

 private:
  void Release() {
    if (packet_ != nullptr) enet_packet_destroy(packet_);
    packet_ = nullptr;
  }
  bool Take(session::LinkEvent* event, int ms) {
    Release();
    ENetEvent e;
    if (host_ == nullptr || enet_host_service(host_, &e, static_cast<uint32_t>(ms)) <= 0) {
      return false;
    }
    *event = session::LinkEvent{};
    event->link = reinterpret_cast<session::LinkId>(e.peer);
    event->channel = e.channelID;
    if (e.type == ENET_EVENT_TYPE_CONNECT) event->type = session::LinkEvent::Type::kConnect;
    if (e.type == ENET_EVENT_TYPE_DISCONNECT) event->type = session::LinkEvent::Type::kDisconnect;
    if (e.type == ENET_EVENT_TYPE_RECEIVE) {
      event->type = session::LinkEvent::Type::kReceive;
      packet_ = e.packet;
      event->data = packet_->data;
      event->size = packet_->dataLength;
    }
    return true;
  }

  ENetHost* host_ = nullptr;
  ENetPacket* packet_ = nullptr;
  int waitMs_ = 0;
};

struct SteadyTime final : session::TimeSource {
  session::Clock::time_point Now() const override { return session::Clock::now(); }
};

// Once it has joined (Join() or AwaitWelcome()) it sends heartbeats while serviced, as a member
// does, on its link to the host and on every link it dialled to the other members (LinkToAll()).
// What the heartbeats say is the test's to choose (SetHeartbeat).
class RawClient {
 public:
  using LinkMessage = session::LinkMessage;

  // Over ENet. With one link (the default) nobody else can dial it; LinkToAll needs one per
  // member.
  explicit RawClient(uint16_t port, const char* localAddress = "127.0.0.1", size_t links = 1) {
    auto enet = std::make_unique<RawEnetLinks>(localAddress, links);
    enet_ = enet.get();
    links_ = std::move(enet);
    clock_ = &steady_;
    Dial(port);
  }
  // On a network in virtual time, or over ENet from 127.0.0.1 when net is nullptr.
  RawClient(sim::World* net, uint16_t port, size_t links = 1) : net_(net) {
    if (net != nullptr) {
      links_ = net->MakeLinks(links);
      links_->Open(true);
      clock_ = net;
    } else {
      auto enet = std::make_unique<RawEnetLinks>("127.0.0.1", links);
      enet_ = enet.get();
      links_ = std::move(enet);
      clock_ = &steady_;
    }
    Dial(port);
  }
  ~RawClient() { links_->Destroy(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool disconnected() const { return disconnected_; }
  sim::World* net() const { return net_; }
  // On the link to the host.
  void Send(const std::vector<uint8_t>& bytes, bool reliable = true) {
    SendOn(peer_, bytes, reliable);
  }
  // Sends a heartbeat when one is due, then takes what arrived (over ENet: waiting up to ms
  // for the first of it).
  void Service(int ms) {
    std::lock_guard<std::recursive_mutex> guard(mu_);
    if (joined_ != 0 && clock_->Now() >= nextBeat_) {
      nextBeat_ = clock_->Now() + kBeat;
      LinkMessage beat;
      beat.kind = session::Kind::kHeartbeat;
      beat.hostId = hostOfJoin_;
      if (heartbeat_ && !fromHost_.empty()) beat = heartbeat_(fromHost_);
      const std::vector<uint8_t> bytes = session::EncodeLink(beat);
      SendOn(peer_, bytes, false);
      for (const auto& [id, p] : linked_) SendOn(p, bytes, false);
    }
    if (enet_ != nullptr) enet_->WaitNext(ms);
    session::LinkEvent event;
    for (bool got = links_->Service(&event); got; got = links_->NextEvent(&event)) {
      if (event.type == session::LinkEvent::Type::kConnect) {
        if (event.link == peer_) connected_ = true;
        if (auto d = dialled_.find(event.link); d != dialled_.end()) {
          LinkMessage hello;
          hello.kind = session::Kind::kPeerHello;
          hello.instance = instance_;
          hello.id = joined_;
          SendOn(event.link, session::EncodeLink(hello), true);
        }
      }
      if (event.type == session::LinkEvent::Type::kDisconnect && event.link == peer_) {
        disconnected_ = true;
      }
      if (event.type == session::LinkEvent::Type::kReceive) {
        std::vector<uint8_t> bytes(event.data, event.data + event.size);
        LinkMessage m;
        if (auto d = dialled_.find(event.link); d != dialled_.end()) {
          if (session::DecodeLink(bytes.data(), bytes.size(), &m) &&
              m.kind == session::Kind::kHelloAck) {
            linked_[d->second] = event.link;
          }
        } else if (event.link == peer_) {
          if (session::DecodeLink(bytes.data(), bytes.size(), &m) &&
              m.kind == session::Kind::kHeartbeat) {
            fromHost_.push_back(m);
          }
          received_.push_back(std::move(bytes));
        }
      }
    }
  }
  // Virtual time: how long until its next heartbeat (-1: it sends none yet).
  int WaitMs() {
    std::lock_guard<std::recursive_mutex> guard(mu_);
    if (joined_ == 0) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(nextBeat_ - clock_->Now());
    return static_cast<int>(std::max<int64_t>(ms.count(), 0));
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
  // Waits for pred, servicing the client meanwhile (in virtual time, the network runs).
  bool Await(const std::function<bool()>& pred, double seconds = 5.0) {
    return WaitUntilOn(
        net_,
        [&] {
          Service(5);
          return pred();
        },
        seconds);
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
    const bool welcomed = Await(
        [&] {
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
        const session::LinkId dialled = links_->Connect(n.ip, n.port);
        if (dialled == 0) return false;
        dialled_[dialled] = n.id;
        ++wanted;
      }
    }
    return Await(
        [&] {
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
  static constexpr std::chrono::milliseconds kBeat{100};

  void Dial(uint16_t port) {
    peer_ = links_->Connect(htonl(0x7F000001), port);
    Await([&] { return connected_; });
  }
  void SendOn(session::LinkId link, const std::vector<uint8_t>& bytes, bool reliable) {
    std::lock_guard<std::recursive_mutex> guard(mu_);
    links_->Send(link, reliable ? session::kChannelReliable : session::kChannelPlain,
                 bytes.data(), bytes.size(), reliable);
  }

  std::recursive_mutex mu_;
  std::unique_ptr<session::LinkLayer> links_;
  RawEnetLinks* enet_ = nullptr;  // links_ over ENet, else nullptr
  SteadyTime steady_;
  const session::TimeSource* clock_ = nullptr;
  sim::World* net_ = nullptr;
  session::LinkId peer_ = 0;
  bool connected_ = false;
  bool disconnected_ = false;
  std::vector<std::vector<uint8_t>> received_;
  Guid instance_{};
  DPID joined_ = 0;
  DPID hostOfJoin_ = 0;
  std::vector<session::RosterNode> roster_;
  std::map<session::LinkId, DPID> dialled_;
  std::map<DPID, session::LinkId> linked_;
  std::vector<LinkMessage> fromHost_;  // the host's heartbeats
  std::function<LinkMessage(const std::vector<LinkMessage>&)> heartbeat_;
  session::Clock::time_point nextBeat_;
};

// Services a raw client until it goes out of scope: over ENet on a thread of its own, which
// waits outside the client's lock so that the test's own calls on the client get their turn;
// in virtual time as one more party of the network's turns.
class KeepServiced {
 public:
  explicit KeepServiced(RawClient* client) : net_(client->net()) {
    if (net_ != nullptr) {
      party_ = net_->AddParty([client] { client->Service(0); },
                              [client] { return client->WaitMs(); });
      return;
    }
    thread_ = std::thread([this, client] {
      while (running_.load()) {
        client->Service(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~KeepServiced() {
    if (net_ != nullptr) {
      net_->RemoveParty(party_);
      return;
    }
    running_ = false;
    thread_.join();
  }

 private:
  sim::World* net_ = nullptr;
  int party_ = 0;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace sorumedo::testing

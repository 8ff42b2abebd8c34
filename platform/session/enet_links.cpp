// The session's links over ENet: one ENet host, a peer per link (the handle is the peer).
#include "platform/session/enet_links.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/session/wire.h"

namespace sorumedo::session {
namespace {

// A peer whose queued commands wait for room in its send window: look again soon.
constexpr int kBlockedSendMs = 10;
// Room for a full session and a few links still greeting.
constexpr size_t kEnetPeers = 24;
// Ports tried from the known one up before the system is left to pick one.
constexpr uint32_t kPortsTried = 64;

int MsUntil(enet_uint32 deadline, enet_uint32 now) {
  const auto left = static_cast<int32_t>(deadline - now);
  return std::max(0, static_cast<int>(left));
}

class EnetLinks final : public LinkLayer {
 public:
  EnetLinks() {
    static const bool ready = [] { return enet_initialize() == 0; }();
    (void)ready;
  }
  ~EnetLinks() override {
    Release();
    Destroy();
  }

  bool Open(bool loopbackOnly) override { return Bind(loopbackOnly, 0); }

  bool OpenOn(bool loopbackOnly, uint16_t port) override {
    // A known port, so that a mapping on the router or a forward made by hand holds from one
    // run to the next; several copies on one machine take the ports after it in turn.
    for (uint32_t p = port; port != 0 && p < uint32_t{port} + kPortsTried && p <= 65535; ++p) {
      if (Bind(loopbackOnly, static_cast<uint16_t>(p))) {
        if (p != port) {
          std::fprintf(stderr, "sorumedo: UDP port %u is taken; the session uses port %u\n",
                       static_cast<unsigned>(port), static_cast<unsigned>(p));
        }
        return true;
      }
    }
    if (!Bind(loopbackOnly, 0)) return false;
    std::fprintf(stderr, "sorumedo: UDP ports %u to %u are taken; the session uses port %u\n",
                 static_cast<unsigned>(port), static_cast<unsigned>(port + kPortsTried - 1),
                 static_cast<unsigned>(Port()));
    return true;
  }

  bool Bind(bool loopbackOnly, uint16_t port) {
    ENetAddress address;
    address.host = loopbackOnly ? htonl(INADDR_LOOPBACK) : ENET_HOST_ANY;
    address.port = port;
    host_ = enet_host_create(&address, kEnetPeers, kLinkChannels, 0, 0);
    if (host_ == nullptr) return false;
    enet_socket_get_address(host_->socket, &host_->address);
    host_->maximumPacketSize = kMaxLinkPacketBytes;
    if (stray_) host_->intercept = &Intercept;
    return true;
  }

  void Destroy() override {
    if (host_ == nullptr) return;
    sentBytes_ += host_->totalSentData;
    sentPackets_ += host_->totalSentPackets;
    enet_host_destroy(host_);
    host_ = nullptr;
  }

  bool IsOpen() const override { return host_ != nullptr; }
  uint16_t Port() const override { return host_ != nullptr ? host_->address.port : 0; }

  LinkId Connect(uint32_t ip, uint16_t port) override {
    if (host_ == nullptr) return 0;
    ENetAddress address;
    address.host = ip;
    address.port = port;
    return EnetLink(enet_host_connect(host_, &address, kLinkChannels, 0));
  }

  void Configure(LinkId link, uint32_t backstopMs, uint32_t pingMs) override {
    enet_peer_timeout(EnetPeer(link), 32, backstopMs, backstopMs);
    enet_peer_ping_interval(EnetPeer(link), pingMs);
  }

  bool Send(LinkId link, int channel, const uint8_t* data, size_t size, bool reliable) override {
    ENetPacket* packet = enet_packet_create(
        data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (packet == nullptr) return false;
    // A packet the link refuses (it is closing) stays ours to free.
    if (enet_peer_send(EnetPeer(link), static_cast<uint8_t>(channel), packet) < 0) {
      enet_packet_destroy(packet);
      return false;
    }
    return true;
  }

  void Disconnect(LinkId link, Close how) override {
    switch (how) {
      case Close::kNow:
        enet_peer_disconnect_now(EnetPeer(link), 0);
        break;
      case Close::kSoon:
        enet_peer_disconnect(EnetPeer(link), 0);
        break;
      case Close::kLater:
        enet_peer_disconnect_later(EnetPeer(link), 0);
        break;
    }
  }

  LinkAddress Address(LinkId link) const override {
    const ENetPeer* peer = EnetPeer(link);
    return {peer->address.host, peer->address.port};
  }

  int32_t RoundTripMs(LinkId link) const override {
    const ENetPeer* peer = EnetPeer(link);
    // Before the handshake ENet holds its guess of 500 ms, not a measurement.
    if (peer->state != ENET_PEER_STATE_CONNECTED) return -1;
    return static_cast<int32_t>(std::min<enet_uint32>(peer->roundTripTime, INT32_MAX));
  }

  LinkAddress LocalAddressToward(uint32_t ip) const override {
    if (host_ == nullptr) return {};
    if (host_->address.host != ENET_HOST_ANY) return {host_->address.host, Port()};
    // A connected UDP socket says which address the system would send from; nothing is sent.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(9);
    sockaddr_in self{};
    socklen_t size = sizeof(self);
    const bool known = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&self), &size) == 0;
    close(fd);
    if (!known) return {};
    return {self.sin_addr.s_addr, Port()};
  }

  void Punch(uint32_t ip, uint16_t port) override {
    if (host_ == nullptr) return;
    // One byte: shorter than any ENet header, so the receiving ENet host drops it unread.
    uint8_t byte = 0;
    ENetBuffer buffer;
    buffer.data = &byte;
    buffer.dataLength = 1;
    ENetAddress address;
    address.host = ip;
    address.port = port;
    enet_socket_send(host_->socket, &address, &buffer, 1);
  }

  bool Service(LinkEvent* event) override {
    Release();
    if (host_ == nullptr) return false;
    ENetEvent e;
    // ENet's intercept hook names only the host: the links being serviced are found here.
    servicing_ = this;
    const bool got = enet_host_service(host_, &e, 0) > 0 && Translate(e, event);
    servicing_ = nullptr;
    return got;
  }

  void SetStrayHandler(StrayHandler handler) override {
    stray_ = std::move(handler);
    if (host_ != nullptr) host_->intercept = stray_ ? &Intercept : nullptr;
  }

  void SendStray(LinkAddress to, const uint8_t* data, size_t size) override {
    if (host_ == nullptr) return;
    ENetBuffer buffer;
    buffer.data = const_cast<uint8_t*>(data);
    buffer.dataLength = size;
    ENetAddress address;
    address.host = to.host;
    address.port = to.port;
    enet_socket_send(host_->socket, &address, &buffer, 1);
  }

  bool NextEvent(LinkEvent* event) override {
    Release();
    if (host_ == nullptr) return false;
    ENetEvent e;
    return enet_host_check_events(host_, &e) > 0 && Translate(e, event);
  }

  void Flush() override {
    if (host_ != nullptr) enet_host_flush(host_);
  }

  int Socket() const override { return host_ != nullptr ? host_->socket : -1; }

  int WaitMs() override {
    if (host_ == nullptr) return -1;
    int wait = -1;
    auto sooner = [&wait](int ms) { wait = wait < 0 ? ms : std::min(wait, ms); };
    const enet_uint32 now = enet_time_get();
    for (size_t i = 0; i < host_->peerCount; ++i) {
      const ENetPeer& peer = host_->peers[i];
      if (peer.state == ENET_PEER_STATE_DISCONNECTED || peer.state == ENET_PEER_STATE_ZOMBIE) {
        continue;
      }
      if (!enet_list_empty(&peer.acknowledgements)) sooner(0);
      if (!enet_list_empty(&peer.outgoingCommands)) sooner(kBlockedSendMs);
      if (!enet_list_empty(&peer.sentReliableCommands)) {
        sooner(MsUntil(peer.nextTimeout, now));  // resend or give up on the peer
      } else if (peer.state == ENET_PEER_STATE_CONNECTED) {
        sooner(MsUntil(peer.lastReceiveTime + peer.pingInterval, now));  // keep-alive ping
      }
    }
    return wait;
  }

  uint64_t SentBytes() const override {
    return sentBytes_ + (host_ != nullptr ? host_->totalSentData : 0);
  }
  uint64_t SentPackets() const override {
    return sentPackets_ + (host_ != nullptr ? host_->totalSentPackets : 0);
  }

  ENetHost* host_ = nullptr;

 private:
  static int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*) {
    EnetLinks* links = servicing_;
    if (links == nullptr || links->host_ != host || !links->stray_) return 0;
    const LinkAddress from{host->receivedAddress.host, host->receivedAddress.port};
    return links->stray_(host->receivedData, host->receivedDataLength, from) ? 1 : 0;
  }

  static inline thread_local EnetLinks* servicing_ = nullptr;
  StrayHandler stray_;

  bool Translate(const ENetEvent& e, LinkEvent* event) {
    *event = LinkEvent();
    event->link = EnetLink(e.peer);
    event->channel = e.channelID;
    switch (e.type) {
      case ENET_EVENT_TYPE_CONNECT:
        event->type = LinkEvent::Type::kConnect;
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        event->type = LinkEvent::Type::kReceive;
        held_ = e.packet;
        event->data = e.packet->data;
        event->size = e.packet->dataLength;
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        event->type = LinkEvent::Type::kDisconnect;
        break;
      case ENET_EVENT_TYPE_NONE:
        event->type = LinkEvent::Type::kNone;
        break;
    }
    return true;
  }

  void Release() {
    if (held_ != nullptr) enet_packet_destroy(held_);
    held_ = nullptr;
  }

  ENetPacket* held_ = nullptr;  // the packet of the last receive event
  uint64_t sentBytes_ = 0;      // of hosts already destroyed
  uint64_t sentPackets_ = 0;
};

}  // namespace

std::unique_ptr<LinkLayer> MakeEnetLinks() { return std::make_unique<EnetLinks>(); }

ENetHost* EnetHostOf(LinkLayer* links) {
  auto* enet = dynamic_cast<EnetLinks*>(links);
  return enet != nullptr ? enet->host_ : nullptr;
}

}  // namespace sorumedo::session

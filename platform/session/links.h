// What the session does with its links, behind a small seam: one host bound to an address,
// links dialled or accepted, packets sent reliably on a channel or unsequenced, links closed,
// and the events of a turn (a link came up, a packet arrived, a link went away). The game runs
// on ENet (MakeEnetLinks); the session simulation (tests/sim) puts a network of its own behind
// it, and a clock of its own behind TimeSource, so that the real mesh and membership code runs
// in virtual time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace sorumedo::session {

using Clock = std::chrono::steady_clock;

// The channels of every link: control packets and guaranteed game messages in order; plain
// game messages, unsequenced; guaranteed messages sent with DPSEND_OWNCHANNEL (the shots).
constexpr int kChannelReliable = 0;
constexpr int kChannelPlain = 1;
constexpr int kChannelOwn = 2;
constexpr int kLinkChannels = 3;

// One link of the layer; 0 is none. A handle is never reused while the session still knows it.
using LinkId = uintptr_t;

struct LinkEvent {
  enum class Type { kNone, kConnect, kReceive, kDisconnect };
  Type type = Type::kNone;
  LinkId link = 0;
  uint8_t channel = 0;
  // kReceive: the packet, valid until the next call of Service or NextEvent.
  const uint8_t* data = nullptr;
  size_t size = 0;
};

struct LinkAddress {
  uint32_t host = 0;  // IPv4, network order
  uint16_t port = 0;
};

class LinkLayer {
 public:
  virtual ~LinkLayer() = default;
  // Binds the host: to 127.0.0.1 only or to every address, on a port the system picks.
  virtual bool Open(bool loopbackOnly) = 0;
  // The same on `port` when it is free, else on the next free one of the few above it, else
  // on one the system picks. Layers without real ports just open.
  virtual bool OpenOn(bool loopbackOnly, uint16_t port) {
    (void)port;
    return Open(loopbackOnly);
  }
  // Destroys the host and every link, at once.
  virtual void Destroy() = 0;
  virtual bool IsOpen() const = 0;
  virtual uint16_t Port() const = 0;
  // Dials an address; 0 when no link is free. A kConnect event follows once it is up.
  virtual LinkId Connect(uint32_t ip, uint16_t port) = 0;
  // How long a link may go unanswered before the layer gives up on it, and how often it pings.
  virtual void Configure(LinkId link, uint32_t backstopMs, uint32_t pingMs) = 0;
  // Reliable on a channel (in order per link and channel, retried through loss), or
  // unsequenced (may be lost, duplicated, reordered). False when the link refuses it.
  virtual bool Send(LinkId link, int channel, const uint8_t* data, size_t size,
                    bool reliable) = 0;
  enum class Close {
    kNow,    // dropped at once, no event here; the other side is told once, unreliably
    kSoon,   // what is queued is dropped; a kDisconnect event here once the other side agrees
    kLater,  // once everything queued has gone out; then as kSoon
  };
  virtual void Disconnect(LinkId link, Close how) = 0;
  virtual LinkAddress Address(LinkId link) const = 0;
  // The link's mean round trip in milliseconds; -1 where the layer has not measured one.
  virtual int32_t RoundTripMs(LinkId link) const {
    (void)link;
    return -1;
  }
  // This host's own address on the way to `ip` (the one the system would send from) and its
  // port; zeros where the layer has no such thing.
  virtual LinkAddress LocalAddressToward(uint32_t ip) const {
    (void)ip;
    return {};
  }
  // One datagram from the host's own port that the other side's layer ignores: it opens the
  // way back through a router in front of this host, which lets in only replies to what
  // went out. Nothing where the layer has no such thing.
  virtual void Punch(uint32_t ip, uint16_t port) {
    (void)ip;
    (void)port;
  }
  // Datagrams that come to the host's port but are none of the layer's: the handler is shown
  // each first (during Service and NextEvent) and keeps it by returning true. SendStray sends
  // one datagram of our own from the host's port. Nothing where the layer has no such thing.
  using StrayHandler = std::function<bool(const uint8_t* data, size_t size, LinkAddress from)>;
  virtual void SetStrayHandler(StrayHandler handler) { (void)handler; }
  virtual void SendStray(LinkAddress to, const uint8_t* data, size_t size) {
    (void)to;
    (void)data;
    (void)size;
  }
  // One round of socket work (send, receive, time-outs) and its first event; false for none.
  virtual bool Service(LinkEvent* event) = 0;
  // The further events of the same round.
  virtual bool NextEvent(LinkEvent* event) = 0;
  virtual void Flush() = 0;
  // The socket to wait on, or -1.
  virtual int Socket() const = 0;
  // Milliseconds until the layer's own next timer (a resend, a ping); -1 for none.
  virtual int WaitMs() = 0;
  // Totals over every host this layer made.
  virtual uint64_t SentBytes() const = 0;
  virtual uint64_t SentPackets() const = 0;
};

std::unique_ptr<LinkLayer> MakeEnetLinks();

// The session's clock: the steady clock in the game, virtual time in the simulation.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual Clock::time_point Now() const = 0;
};

}  // namespace sorumedo::session

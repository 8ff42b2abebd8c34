/*
 * Runs whole sessions against each other in one process by queueing what they send under an
 * arrival time, on a clock that moves only inside RunUntil. The link layer handed to a session
 * forwards its calls to the network, which keeps endpoints, links and one time-ordered queue,
 * inFlight_. Sends, connects and closes enter that queue through Schedule; the receiving program
 * takes them out with Pop during its own turn, once they are due. RunUntil gives the parties that
 * are not paused a turn, tests the condition and jumps to the next arrival or timer. Nothing here
 * locks, so one thread must drive it.
 */
#include "virtual_net.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>

namespace sorumedo::testing {

using session::LinkEvent;
using session::LinkId;
using session::LinkLayer;

namespace {
const uint32_t kLoopback = htonl(0x7F000001);
}  // namespace

// Its endpoint is an index into the network's list, -1 while closed. The network must outlive this
// object, because the destructor calls back into it.
class VirtualLinks final : public LinkLayer {
 public:
  VirtualLinks(VirtualNet* net, size_t maxLinks) : net_(net), maxLinks_(maxLinks) {}
  ~VirtualLinks() override { Destroy(); }

  bool Open(bool) override {
    // A second Open keeps the endpoint; one after Destroy gets a new index and a new port.
    if (endpoint_ < 0) endpoint_ = net_->OpenEndpoint(maxLinks_);
    return true;
  }
  void Destroy() override {
    if (endpoint_ >= 0) net_->DestroyEndpoint(endpoint_);
    endpoint_ = -1;
  }
  bool IsOpen() const override { return endpoint_ >= 0; }
  uint16_t Port() const override {
    return endpoint_ >= 0 ? net_->endpoints_[endpoint_].port : 0;
  }
  LinkId Connect(uint32_t, uint16_t port) override {
    return endpoint_ >= 0 ? net_->Connect(endpoint_, port) : 0;
  }
  void Configure(LinkId link, uint32_t backstopMs, uint32_t) override {
    // Kept on this side's end: when the other side's endpoint is destroyed, DestroyEndpoint reads
    // it to time the disconnect seen here.
    if (VirtualNet::End* end = net_->EndOf(link)) end->backstopMs = backstopMs;
  }
  bool Send(LinkId link, int channel, const uint8_t* data, size_t size, bool) override {
    return endpoint_ >= 0 && net_->Send(endpoint_, link, channel, data, size);
  }
  void Disconnect(LinkId link, Close how) override { net_->Disconnect(link, how); }
  session::LinkAddress Address(LinkId link) const override {
    return {kLoopback, net_->RemotePort(link)};
  }
  bool Service(LinkEvent* event) override { return NextEvent(event); }
  bool NextEvent(LinkEvent* event) override {
    return endpoint_ >= 0 && net_->Pop(endpoint_, event);
  }
  void Flush() override {}
  int Socket() const override { return -1; }
  int WaitMs() override { return -1; }  // the network knows when the next packet arrives
  uint64_t SentBytes() const override {
    return endpoint_ >= 0 ? net_->endpoints_[endpoint_].sentBytes : 0;
  }
  uint64_t SentPackets() const override {
    return endpoint_ >= 0 ? net_->endpoints_[endpoint_].sentPackets : 0;
  }

 private:
  VirtualNet* net_;
  size_t maxLinks_;
  int endpoint_ = -1;
};

VirtualNet::~VirtualNet() = default;

session::Clock::time_point VirtualNet::Now() const {
  // Far from the steady clock's zero, so that "long ago" stays representable.
  return session::Clock::time_point(std::chrono::hours(24)) + std::chrono::microseconds(now_);
}

std::unique_ptr<LinkLayer> VirtualNet::MakeLinks(size_t maxLinks) {
  return std::make_unique<VirtualLinks>(this, maxLinks);
}

int VirtualNet::AddParty(std::function<void()> turn, std::function<int()> waitMs) {
  // Ids are not reused, so an id copied by RunUntil before a removal cannot reach a later party.
  const int id = nextParty_++;
  parties_[id] = {std::move(turn), std::move(waitMs), false};
  return id;
}

void VirtualNet::RemoveParty(int id) { parties_.erase(id); }

void VirtualNet::PauseParty(int id, bool paused) {
  if (auto p = parties_.find(id); p != parties_.end()) p->second.paused = paused;
}

bool VirtualNet::RunUntil(const std::function<bool()>& pred, double seconds) {
  const Micros deadline = now_ + static_cast<Micros>(seconds * 1e6);
  for (;;) {
    // A turn may add or remove parties (a test's callback): run over a copy of the ids.
    std::vector<int> ids;
    for (const auto& [id, party] : parties_) ids.push_back(id);
    for (int id : ids) {
      // Looked up again because an earlier turn of this round may have removed the party.
      auto p = parties_.find(id);
      if (p != parties_.end() && !p->second.paused) p->second.turn();
    }
    // Tested after the turns and before the deadline, so even RunUntil(pred, 0) runs one round.
    if (pred()) return true;
    if (now_ >= deadline) return false;
    Micros next = deadline;
    // Packets for a program that runs no turns wait for it; they do not hold time back.
    for (const auto& [key, arrival] : inFlight_) {
      if (key.first > now_) {
        next = std::min(next, key.first);
        break;
      }
    }
    for (const auto& [id, party] : parties_) {
      if (party.paused) continue;
      const int wait = party.waitMs();
      // Milliseconds to microseconds, with 0 counted as 1: at now_ = 2000 a wait of 5 gives 7000
      // and a wait of 0 gives 3000. A negative wait sets no limit.
      if (wait >= 0) next = std::min(next, now_ + std::max<Micros>(wait, 1) * 1000);
    }
    now_ = std::max(next, now_ + 1);
  }
}

IDirectPlay4A* VirtualNet::MakeSession(const std::string& connection) {
  auto* s = new session::Session(MakeLinks(), this);
  session::SessionSim::Initialize(s, connection);
  // The turns hold the bare session pointer, so Forget must come before the session is gone and
  // RunUntil runs again.
  sessions_[s] = AddParty([s] { session::SessionSim::Turn(s); },
                          [s] { return session::SessionSim::WaitMs(s); });
  return s;
}

void VirtualNet::Forget(IDirectPlay4A* dp) {
  auto found = sessions_.find(dp);
  if (found == sessions_.end()) return;
  RemoveParty(found->second);
  sessions_.erase(found);
}

Guid VirtualNet::InstanceOf(IDirectPlay4A* dp) {
  return session::SessionSim::Instance(static_cast<session::Session*>(dp));
}

HRESULT VirtualNet::Join(IDirectPlay4A* dp, const Guid& instance) {
  auto* joiner = static_cast<session::Session*>(dp);
  // The session's host: the one program of this network that hosts that instance.
  uint16_t port = 0;
  for (const auto& [other, party] : sessions_) {
    auto* s = static_cast<session::Session*>(other);
    if (s == joiner || InstanceOf(s) != instance) continue;
    SessionStats stats{};
    if (session::SessionSim::View(s).IsHost() && GetSessionStats(s, &stats)) {
      port = stats.enetPort;
      break;
    }
  }
  if (port == 0) return DPERR_NOSESSIONS;
  if (!session::SessionSim::BeginJoin(joiner, kLoopback, port, instance, applicationGuid)) {
    return DPERR_NOCONNECTION;
  }
  const double limit = session::SessionSim::JoinTimeoutMs(joiner) / 1000.0;
  const Micros deadline = now_ + static_cast<Micros>(limit * 1e6);
  bool admitted = false;
  std::optional<HRESULT> result;
  // One second more than the join's own limit: with 3000 ms, JoinProgress is told at 3 s that time
  // is up and can still answer before RunUntil stops at 4 s.
  RunUntil(
      [&] {
        result = session::SessionSim::JoinProgress(joiner, now_ >= deadline, &admitted);
        return result.has_value();
      },
      limit + 1);
  return result.value_or(DPERR_TIMEOUT);
}

VirtualNet::End* VirtualNet::EndOf(LinkId id) {
  // Id 0 means no link. Otherwise link 3, side 1 has id 3 * 2 + 1 + 1 = 8, and (8 - 1) / 2 = 3, (8
  // - 1) % 2 = 1 lead back. The pointer can go stale once Connect appends to links_.
  if (id == 0 || LinkOf(id) >= links_.size()) return nullptr;
  return &links_[LinkOf(id)].ends[SideOf(id)];
}

void VirtualNet::Schedule(Micros at, Arrival arrival) {
  // The sequence number keeps arrivals of the same microsecond in the order they were scheduled.
  inFlight_.emplace(std::make_pair(at, seq_++), std::move(arrival));
}

int VirtualNet::OpenEndpoint(size_t maxLinks) {
  Endpoint e;
  e.open = true;
  e.port = nextPort_++;
  e.maxLinks = maxLinks;
  endpoints_.push_back(e);
  return static_cast<int>(endpoints_.size() - 1);
}

void VirtualNet::Close(size_t link, int side) {
  End& end = links_[link].ends[side];
  // An end gives its slot back once, however often it is closed.
  if (end.gone) return;
  end.gone = true;
  if (endpoints_[end.endpoint].links > 0) --endpoints_[end.endpoint].links;
}

void VirtualNet::DestroyEndpoint(int endpoint) {
  // As a host destroyed at once: its links end without a word; the other ends hear nothing
  // more and give up after their backstop. What it sent is on its way already.
  for (size_t l = 0; l < links_.size(); ++l) {
    for (int side = 0; side < 2; ++side) {
      End& end = links_[l].ends[side];
      if (end.endpoint != endpoint || end.gone) continue;
      Close(l, side);
      End& other = links_[l].ends[1 - side];
      if (!other.gone) {
        Schedule(now_ + static_cast<Micros>(other.backstopMs) * 1000,
                 {other.endpoint, LinkEvent::Type::kDisconnect, IdOf(l, 1 - side), 0, {}});
      }
    }
  }
  // The entry stays in the list, so indexes held by links remain valid; only new dials no longer
  // find the port.
  endpoints_[endpoint].open = false;
}

LinkId VirtualNet::Connect(int endpoint, uint16_t port) {
  int target = -1;
  for (size_t i = 0; i < endpoints_.size(); ++i) {
    if (endpoints_[i].open && endpoints_[i].port == port) target = static_cast<int>(i);
  }
  Endpoint& self = endpoints_[endpoint];
  if (self.maxLinks != 0 && self.links >= self.maxLinks) return 0;
  Link link;
  link.ends[0].endpoint = endpoint;
  // An unanswered dial points its far end back at the dialler, which gives RemotePort a valid
  // index.
  link.ends[1].endpoint = target < 0 ? endpoint : target;
  links_.push_back(link);
  const size_t l = links_.size() - 1;
  ++self.links;
  const bool full = target < 0 || (endpoints_[target].maxLinks != 0 &&
                                   endpoints_[target].links >= endpoints_[target].maxLinks);
  if (full) {
    // Nobody answers: the dialler gives up after its tries.
    links_[l].ends[1].gone = true;
    Schedule(now_ + 5000 * 1000, {endpoint, LinkEvent::Type::kDisconnect, IdOf(l, 0), 0, {}});
    return IdOf(l, 0);
  }
  ++endpoints_[target].links;
  // Both ends hear of the connection one round trip after the dial: dialled at 0, up at 2000.
  links_[l].upAt = now_ + 2 * kLatency;
  Schedule(now_ + 2 * kLatency, {target, LinkEvent::Type::kConnect, IdOf(l, 1), 0, {}});
  Schedule(now_ + 2 * kLatency, {endpoint, LinkEvent::Type::kConnect, IdOf(l, 0), 0, {}});
  return IdOf(l, 0);
}

bool VirtualNet::Send(int endpoint, LinkId id, int channel, const uint8_t* data, size_t size) {
  End* end = EndOf(id);
  if (end == nullptr || end->endpoint != endpoint || end->gone || end->closing) return false;
  const size_t l = LinkOf(id);
  const int other = 1 - SideOf(id);
  Endpoint& self = endpoints_[endpoint];
  self.sentBytes += size;
  ++self.sentPackets;
  Arrival a{links_[l].ends[other].endpoint, LinkEvent::Type::kReceive, IdOf(l, other),
            static_cast<uint8_t>(channel), std::vector<uint8_t>(data, data + size)};
  // A packet sent before the link is up leaves when it is: dialled at 0 and sent at 500, it
  // arrives at 2000 + 1000 = 3000, after the connect event.
  Schedule(std::max(now_, links_[l].upAt) + kLatency, std::move(a));
  return true;
}

void VirtualNet::Disconnect(LinkId id, LinkLayer::Close how) {
  End* end = EndOf(id);
  if (end == nullptr || end->gone) return;
  const size_t l = LinkOf(id);
  const int side = SideOf(id);
  const int other = 1 - side;
  if (how == LinkLayer::Close::kNow) {
    // The caller's end is finished at once and gets no event; only the other side hears of it.
    Close(l, side);
  } else {
    // Once the other side agrees, both are told.
    end->closing = true;
    // Until this arrives the end still receives but no longer sends. A repeated request schedules
    // a second event, which Pop drops because the first closed the end.
    Schedule(now_ + 2 * kLatency, {end->endpoint, LinkEvent::Type::kDisconnect, id, 0, {}});
  }
  if (!links_[l].ends[other].gone) {
    Schedule(now_ + kLatency, {links_[l].ends[other].endpoint, LinkEvent::Type::kDisconnect,
                               IdOf(l, other), 0, {}});
  }
}

uint16_t VirtualNet::RemotePort(LinkId id) {
  if (EndOf(id) == nullptr) return 0;
  return endpoints_[links_[LinkOf(id)].ends[1 - SideOf(id)].endpoint].port;
}

bool VirtualNet::Pop(int endpoint, LinkEvent* event) {
  for (auto it = inFlight_.begin(); it != inFlight_.end() && it->first.first <= now_;) {
    if (it->second.endpoint != endpoint) {
      ++it;
      continue;
    }
    Arrival a = std::move(it->second);
    it = inFlight_.erase(it);
    End* end = EndOf(a.link);
    if (end == nullptr || end->gone) continue;  // closed here meanwhile: dropped
    // Taking the disconnect closes this end, so whatever is still queued for it is dropped later.
    if (a.type == LinkEvent::Type::kDisconnect) Close(LinkOf(a.link), SideOf(a.link));
    Endpoint& e = endpoints_[endpoint];
    // The event's data points into this buffer, so it holds only until the next event is taken
    // from the same endpoint.
    e.current = std::move(a.bytes);
    *event = LinkEvent{};
    event->type = a.type;
    event->link = a.link;
    event->channel = a.channel;
    event->data = e.current.data();
    event->size = e.current.size();
    return true;
  }
  return false;
}

}  // namespace sorumedo::testing

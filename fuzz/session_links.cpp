// Fuzzes the link handling of the session (the mesh, the name server, the data registers, host
// migration) with a sequence of link events per input, against a real session object opened on
// loopback. Up to eight made-up peers take part; their links are real ENet peers of the
// session's own host dialled to sockets of this program that never answer, so nothing of the
// fuzzer reaches another program. The events go straight to the session's event handling
// (ENet is not what is fuzzed), between calls of the public methods the game makes; the
// session runs without its network thread, so that an input always plays out the same.
//
// Input: a role byte (bit 0: the session joins, fake peer 0 being the host it joins; else it
// creates the session), then operations: a byte whose low 3 bits pick the operation, and its
// arguments. Addresses in Welcome and NodeAdded packets with a port below 8 name fake peer
// <port>, so that an input replays the same in any process.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/session/enet_links.h"
#include "platform/session/session.h"
#include "platform/session/wire.h"
#include "platform/system/event.h"

namespace sorumedo::session {

constexpr int kFakes = 8;

// A free UDP port of 127.0.0.1, found by binding a socket to it; kept, the socket stays open
// (never read) for the life of the program.
inline uint16_t LoopbackPort(bool keep) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(a);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    std::abort();
  if (!keep) close(fd);
  return ntohs(a.sin_port);
}

struct SessionProbe {
  // Sockets on 127.0.0.1 that stand for the fake peers' ends of their links; never read.
  static uint16_t* SinkPorts() {
    static uint16_t ports[kFakes] = {};
    static bool made = [] {
      for (uint16_t& port : ports) port = LoopbackPort(true);
      return true;
    }();
    (void)made;
    return ports;
  }

  Session* s;
  ENetPeer* fakes[kFakes] = {};

  ENetAddress FakeAddress(int k) {
    ENetAddress address;
    address.host = htonl(INADDR_LOOPBACK);
    address.port = SinkPorts()[k];
    return address;
  }

  // The fake peer's link, dialled anew when the session let go of it.
  ENetPeer* Fake(int k) {
    ENetPeer*& peer = fakes[k];
    if (peer == nullptr || peer->state == ENET_PEER_STATE_DISCONNECTED ||
        peer->address.port != SinkPorts()[k]) {
      ENetHost* host = EnetHostOf(s->links_.get());
      if (host == nullptr) return nullptr;
      const ENetAddress address = FakeAddress(k);
      peer = enet_host_connect(host, &address, kLinkChannels, 0);
    }
    return peer;
  }

  // What InitializeConnection does, but without the network thread: the input alone decides
  // what happens, in order, and no link waits for anybody when the session closes.
  void Initialize(const std::string& connection) {
    std::lock_guard<std::mutex> guard(s->mu_);
    if (!ParseConnectionData(connection.c_str(), &s->settings_)) std::abort();
    s->initialized_ = true;
  }

  // As Open(DPOPEN_JOIN) leaves the session once it has dialled the host (fake peer 0).
  bool BeginJoin() {
    std::lock_guard<std::mutex> guard(s->mu_);
    if (!s->StartHostLocked()) return false;
    ENetPeer* peer = Fake(0);
    if (peer == nullptr) return false;
    Session::PeerState state;
    state.outgoing = true;
    state.joinLink = true;
    state.since = Clock::now();
    s->peers_[EnetLink(peer)] = state;
    s->instance_ = Guid{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    s->application_ = applicationGuid;
    s->state_ = Session::State::kJoining;
    return true;
  }

  // The links the session knows of, in the order of their slots in the ENet host.
  std::vector<ENetPeer*> Links() {
    std::vector<ENetPeer*> links;
    for (const auto& [link, state] : s->peers_) links.push_back(EnetPeer(link));
    return links;
  }

  void Deliver(ENetPeer* peer, ENetEventType type, const std::vector<uint8_t>& bytes) {
    if (peer == nullptr) return;
    LinkEvent event;
    event.type = type == ENET_EVENT_TYPE_CONNECT   ? LinkEvent::Type::kConnect
                 : type == ENET_EVENT_TYPE_RECEIVE ? LinkEvent::Type::kReceive
                                                   : LinkEvent::Type::kDisconnect;
    event.link = EnetLink(peer);
    event.data = bytes.data();
    event.size = bytes.size();
    s->HandleEventLocked(event);
  }

  // Turns "fake peer k" addresses into the fake's real one.
  void Address(uint32_t* ip, uint16_t* port) {
    if (*port >= kFakes) return;
    const ENetAddress address = FakeAddress(*port);
    *ip = address.host;
    *port = address.port;
  }
  std::vector<uint8_t> Translate(const std::vector<uint8_t>& bytes) {
    LinkMessage m;
    if (!DecodeLink(bytes.data(), bytes.size(), &m)) return bytes;
    if (m.kind == Kind::kNodeAdded) {
      Address(&m.ip, &m.port);
    } else if (m.kind == Kind::kWelcome) {
      for (RosterNode& node : m.nodes) Address(&node.ip, &node.port);
    } else {
      return bytes;
    }
    return EncodeLink(m);
  }

  // Every link goes away (as if each peer closed), so that Close has nobody to wait for.
  void DropEveryLink() {
    for (ENetPeer* peer : Links()) Deliver(peer, ENET_EVENT_TYPE_DISCONNECT, {});
  }

  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(s->mu_); }
  void Service() {
    s->HousekeepingLocked();
    s->ServiceLocked();
  }

  void Teardown() {
    std::unique_lock<std::mutex> lock(s->mu_);
    s->TeardownLocked(false, &lock);
  }
};

}  // namespace sorumedo::session

using namespace sorumedo;
using namespace sorumedo::session;

namespace {

std::string Connection() {
  // A discovery port of this program's own: a free port of the machine, found once.
  static const std::string text = [] {
    return "provider=local;timeout=5000;refresh=1000;port=" +
           std::to_string(LoopbackPort(false));
  }();
  return text;
}

bool CountPlayer(DPID, uint32_t, const PlayerName& name, uint32_t, void* context) {
  if (name.shortName == nullptr) std::abort();
  ++*static_cast<int*>(context);
  return true;
}

// One call of the public interface, picked and fed by the input.
void CallPublic(Session* s, fuzz::Input& in, DPID* self, std::vector<DPID>* groups) {
  static Event receiveEvent;
  const uint8_t which = in.Byte();
  // An id: the local player, a created group, or a small number.
  auto pick = [&]() -> DPID {
    const uint8_t b = in.Byte();
    if (b < 8) return *self;
    if (b < 16 && !groups->empty()) return (*groups)[b % groups->size()];
    if (b < 24) return DPID_ALLPLAYERS;
    return b & 0x0F;
  };
  const std::vector<uint8_t> bytes = in.Short();
  const void* data = bytes.empty() ? nullptr : bytes.data();
  const auto size = static_cast<uint32_t>(bytes.size());
  PlayerName name{"fuzz", "long fuzz"};
  uint8_t buffer[512];
  uint32_t length = sizeof(buffer);
  switch (which % 12) {
    case 0:
      s->CreatePlayer(self, &name, &receiveEvent, data, size, 0);
      break;
    case 1:
      s->DestroyPlayer(pick());
      break;
    case 2:
      s->SetPlayerData(pick(), data, size, DPSET_GUARANTEED);
      break;
    case 3: {
      DPID group = 0;
      if (s->CreateGroup(&group, &name, data, size, 0) == DP_OK) groups->push_back(group);
      break;
    }
    case 4: {
      const DPID group = pick();
      s->AddPlayerToGroup(group, pick());
      break;
    }
    case 5:
      s->SetGroupData(pick(), data, size, DPSET_GUARANTEED);
      break;
    case 6:
      s->Send(*self, pick(), (which & 0x10) != 0 ? DPSEND_GUARANTEED : 0, data, size);
      break;
    case 7: {
      uint32_t id = 0;
      s->SendEx(*self, pick(), DPSEND_GUARANTEED | DPSEND_ASYNC, data, size, 60000, 0, nullptr,
                &id);
      break;
    }
    case 8:
      for (int i = 0; i < 64; ++i) {
        DPID from = 0, to = 0;
        length = sizeof(buffer);
        const HRESULT r = s->Receive(&from, &to, DPRECEIVE_ALL, buffer, &length);
        if (r != DP_OK && r != DPERR_BUFFERTOOSMALL) break;
        if (r == DPERR_BUFFERTOOSMALL && length <= sizeof(buffer)) std::abort();
      }
      break;
    case 9: {
      int count = 0;
      s->EnumPlayers(nullptr, &CountPlayer, &count, 0);
      s->EnumGroups(nullptr, &CountPlayer, &count, 0);
      break;
    }
    case 10:
      length = sizeof(buffer);
      s->GetPlayerData(pick(), buffer, &length, 0);
      break;
    case 11:
      length = sizeof(buffer);
      s->GetGroupData(pick(), buffer, &length, 0);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  auto* s = new Session;
  SessionProbe probe{s};
  probe.Initialize(Connection());
  const bool join = (in.Byte() & 1) != 0;
  if (join) {
    if (!probe.BeginJoin()) std::abort();
  } else {
    SessionDesc desc{};
    desc.size = 80;
    desc.flags = DPSESSION_MIGRATEHOST;
    desc.application = applicationGuid;
    desc.maxPlayers = 8;
    desc.sessionName = "fuzz";
    if (s->Open(&desc, DPOPEN_CREATE) != DP_OK) std::abort();
  }
  DPID self = 0;
  std::vector<DPID> groups;
  for (int step = 0; step < 256 && !in.empty(); ++step) {
    const uint8_t op = in.Byte();
    const int k = (op >> 3) % kFakes;
    if ((op & 7) == 5) {
      CallPublic(s, in, &self, &groups);
      continue;
    }
    const std::unique_lock<std::mutex> lock = probe.Lock();
    switch (op & 7) {
      case 0:  // a fake peer's link comes up
        probe.Deliver(probe.Fake(k), ENET_EVENT_TYPE_CONNECT, {});
        break;
      case 1:  // a packet from a fake peer
        probe.Deliver(probe.Fake(k), ENET_EVENT_TYPE_RECEIVE, probe.Translate(in.Long()));
        break;
      case 2:  // a fake peer's link breaks
        probe.Deliver(probe.Fake(k), ENET_EVENT_TYPE_DISCONNECT, {});
        break;
      case 3:
      case 4:
      case 6: {  // the same on any link the session knows (its own dials included)
        const std::vector<ENetPeer*> links = probe.Links();
        if (links.empty()) break;
        ENetPeer* peer = links[k % links.size()];
        const ENetEventType type = (op & 7) == 3   ? ENET_EVENT_TYPE_CONNECT
                                   : (op & 7) == 4 ? ENET_EVENT_TYPE_RECEIVE
                                                   : ENET_EVENT_TYPE_DISCONNECT;
        probe.Deliver(peer, type, type == ENET_EVENT_TYPE_RECEIVE ? probe.Translate(in.Long())
                                                                  : std::vector<uint8_t>());
        break;
      }
      case 7:  // the network side's housekeeping and a round of ENet service
        probe.Service();
        break;
    }
  }
  if ((in.Byte() & 1) != 0) {
    {
      const std::unique_lock<std::mutex> lock = probe.Lock();
      probe.DropEveryLink();
    }
    s->Close();
  } else {
    probe.Teardown();
  }
  s->Release();
  return 0;
}

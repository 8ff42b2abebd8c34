// The simulation's door into a session: what InitializeConnection and Open do, without the
// network thread and the discovery sockets, one network turn at a time, and a copy of what the
// session holds, for the invariants.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/session/session.h"

namespace sorumedo::session {

struct SimNode {
  uint32_t ip = 0;  // as the name server saw it
  uint16_t port = 0;
  LinkId peer = 0;
  bool linked = false;
  bool hasPlayer = false;
  bool relayed = false;  // linked through the host
  LinkRoute route = LinkRoute::kUnknown;
  Register data;
};
struct SimGroup {
  Register data;
  std::set<DPID> members;
};
struct SimView {
  bool joining = false;  // dialled the host, no welcome yet
  bool open = false;
  bool joinComplete = false;
  DPID self = 0;
  DPID host = 0;
  std::map<DPID, SimNode> nodes;
  std::map<DPID, SimGroup> groups;
  std::set<std::pair<DPID, DPID>> relayPairs;
  bool IsHost() const { return open && self != 0 && self == host; }
};

struct SessionSim {
  static void Initialize(Session* s, const std::string& connection) {
    std::lock_guard<std::mutex> guard(s->mu_);
    if (!ParseConnectionData(connection.c_str(), &s->settings_)) std::abort();
    s->initialized_ = true;
  }
  static Guid Instance(Session* s) {
    std::lock_guard<std::mutex> guard(s->mu_);
    return s->instance_;
  }
  static void SetInstance(Session* s, const Guid& instance) {
    std::lock_guard<std::mutex> guard(s->mu_);
    s->instance_ = instance;
  }
  // What Open(DPOPEN_JOIN) does once it found the host's address.
  static bool BeginJoin(Session* s, uint32_t ip, uint16_t port, const Guid& instance,
                        const Guid& application) {
    std::unique_lock<std::mutex> lock(s->mu_);
    s->instance_ = instance;
    s->application_ = application;
    if (!s->StartHostLocked()) return false;
    if (!s->BeginJoinLocked(ip, port)) {
      s->TeardownLocked(false, &lock);
      return false;
    }
    return true;
  }
  static std::optional<HRESULT> JoinProgress(Session* s, bool timedOut, bool* admitted) {
    std::unique_lock<std::mutex> lock(s->mu_);
    return s->JoinProgressLocked(timedOut, admitted, &lock);
  }
  static uint32_t JoinTimeoutMs(Session* s) {
    std::lock_guard<std::mutex> guard(s->mu_);
    return static_cast<uint32_t>(s->JoinTimeout().count());
  }
  // One wake of the network thread: the links' events, the liveness checks, the timers.
  static void Turn(Session* s) {
    std::lock_guard<std::mutex> guard(s->mu_);
    s->NetworkTurnLocked(false);
    s->signalPending_ = false;
  }
  // How long the network thread would sleep now.
  static int WaitMs(Session* s) {
    std::lock_guard<std::mutex> guard(s->mu_);
    return s->NetworkWaitMsLocked();
  }
  static SimView View(Session* s) {
    std::lock_guard<std::mutex> guard(s->mu_);
    SimView v;
    v.joining = s->state_ == Session::State::kJoining;
    v.open = s->state_ == Session::State::kOpen;
    v.joinComplete = s->joinComplete_;
    v.self = s->selfId_;
    v.host = s->hostId_;
    for (const auto& [id, node] : s->nodes_) {
      SimNode& n = v.nodes[id];
      n.ip = node.ip;
      n.port = node.port;
      n.peer = node.peer;
      n.linked = node.linked;
      n.hasPlayer = node.hasPlayer;
      n.relayed = node.relayed;
      n.route = node.route;
      n.data = node.data;
    }
    v.relayPairs = s->relayPairs_;
    for (const auto& [id, group] : s->groups_) v.groups[id] = {group.data, group.members};
    return v;
  }
};

}  // namespace sorumedo::session

// A network in memory and a clock the test moves, for the session tests whose point is not the
// clock: each program is a real Session with its real mesh and membership code, without its
// network thread; the test's thread runs every program's turns and moves time on to the next
// thing due (a packet's arrival, a program's timer). Waiting for a 1.5 s silence limit or a 3 s
// join time-out then costs the turns in between, not the seconds; and nothing depends on how
// fast a loaded machine runs. Every link delivers in order after a fixed delay and loses
// nothing. The tests of real sockets and processes stay on ENet. It reaches the sessions through
// the simulation's door (SessionSim, tests/sim/session_sim.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/session/links.h"
#include "platform/session/session.h"
#include "session_harness.h"
#include "sim/session_sim.h"

namespace sorumedo::testing {

class VirtualNet final : public VirtualTime, public session::TimeSource {
 public:
  using Micros = int64_t;
  static constexpr Micros kLatency = 1000;  // one way, every link

  VirtualNet() = default;
  ~VirtualNet() override;
  VirtualNet(const VirtualNet&) = delete;
  VirtualNet& operator=(const VirtualNet&) = delete;

  session::Clock::time_point Now() const override;
  Micros Elapsed() const { return now_; }

  // A link layer on this network: at most maxLinks links at once (0: any number); a dial to an
  // endpoint that has no free link goes unanswered, and the dialler gives up after a while.
  std::unique_ptr<session::LinkLayer> MakeLinks(size_t maxLinks = 0);

  // Anything else with turns (a raw client): its turn, and how long until it wants the next one
  // (-1: only when something arrives). The id is for RemoveParty.
  int AddParty(std::function<void()> turn, std::function<int()> waitMs);
  void RemoveParty(int id);
  // Stops or resumes the turns of a party (a program whose every thread stalls).
  void PauseParty(int id, bool paused);

  // VirtualTime.
  bool RunUntil(const std::function<bool()>& pred, double seconds) override;
  IDirectPlay4A* MakeSession(const std::string& connection) override;
  void Forget(IDirectPlay4A* dp) override;
  HRESULT Join(IDirectPlay4A* dp, const Guid& instance) override;
  Guid InstanceOf(IDirectPlay4A* dp) override;

  // Moves time on by `seconds`, running every turn due on the way.
  void RunFor(double seconds) { RunUntil([] { return false; }, seconds); }

 private:
  friend class VirtualLinks;
  struct Arrival {
    int endpoint = -1;
    session::LinkEvent::Type type = session::LinkEvent::Type::kNone;
    session::LinkId link = 0;  // the receiving end
    uint8_t channel = 0;
    std::vector<uint8_t> bytes;
  };
  struct End {
    int endpoint = -1;
    bool gone = false;     // closed here, or told of the close: nothing more
    bool closing = false;  // asked to close: takes no more packets
    uint32_t backstopMs = 30000;
  };
  struct Link {
    End ends[2];
    Micros upAt = 0;
  };
  struct Endpoint {
    bool open = false;
    uint16_t port = 0;
    size_t maxLinks = 0;
    size_t links = 0;
    uint64_t sentBytes = 0, sentPackets = 0;
    std::vector<uint8_t> current;  // the packet of the last event handed out
  };
  struct Party {
    std::function<void()> turn;
    std::function<int()> waitMs;
    bool paused = false;
  };

  static session::LinkId IdOf(size_t link, int side) { return link * 2 + side + 1; }
  static size_t LinkOf(session::LinkId id) { return (id - 1) / 2; }
  static int SideOf(session::LinkId id) { return static_cast<int>((id - 1) % 2); }
  End* EndOf(session::LinkId id);
  void Schedule(Micros at, Arrival arrival);
  void Close(size_t link, int side);
  bool Pop(int endpoint, session::LinkEvent* event);
  // Endpoint operations of VirtualLinks.
  int OpenEndpoint(size_t maxLinks);
  void DestroyEndpoint(int endpoint);
  session::LinkId Connect(int endpoint, uint16_t port);
  bool Send(int endpoint, session::LinkId id, int channel, const uint8_t* data, size_t size);
  void Disconnect(session::LinkId id, session::LinkLayer::Close how);
  uint16_t RemotePort(session::LinkId id);

  Micros now_ = 0;
  uint64_t seq_ = 0;
  std::map<std::pair<Micros, uint64_t>, Arrival> inFlight_;
  std::vector<Endpoint> endpoints_;
  std::vector<Link> links_;
  uint16_t nextPort_ = 41000;
  std::map<int, Party> parties_;
  int nextParty_ = 1;
  std::map<IDirectPlay4A*, int> sessions_;  // session -> party
};

}  // namespace sorumedo::testing

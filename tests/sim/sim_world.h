// The session in simulation: 2-8 programs, each a real Session with its real mesh and
// membership code, on a simulated network in virtual time, in one thread. A seed makes a
// schedule (link quality, loss, delay, duplication, reordering, partitions that heal, kills,
// stalls of a program, a graceful leave, hostile members); the world plays it and checks the
// invariants at every step. The same seed plays out exactly the same every time: nothing here
// reads the real clock, starts a thread or iterates in an order that can vary between runs.
//
// The same world without faults is the network of the session tests whose point is not the
// clock (tests/session): they make their own programs on it (MakeSession, and MakeLinks for a
// raw client), and their thread runs every program's turns while time moves on to the next
// thing due, so a 3 s join time-out costs the turns in between, not the seconds. Every link
// delivers in order after kLatency and loses nothing; every address is the loopback. The tests
// of real sockets and processes stay on ENet.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "session/session_harness.h"
#include "session_sim.h"

namespace sorumedo::sim {

using session::LinkEvent;
using session::LinkId;
using session::LinkLayer;
using session::Session;
using session::SimView;
using Micros = int64_t;
constexpr Micros kMs = 1000;
constexpr Micros kSec = 1000000;
constexpr Micros kNever = INT64_MAX / 4;

// splitmix64: the same numbers on every machine and standard library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed ^ 0x5DEECE66Dull) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // lo..hi, both included.
  int64_t Range(int64_t lo, int64_t hi) {
    return hi <= lo ? lo : lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }
  double Real() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  bool Chance(double p) { return Real() < p; }

 private:
  uint64_t state_;
};

// One direction between two programs.
struct Quality {
  double loss = 0;
  Micros delay = 1 * kMs;
  Micros jitter = 0;  // uniform 0..jitter on top of delay: plain packets overtake each other
  double duplicate = 0;
};

// Everything that happens in one run, decided before it starts.
struct Schedule {
  int programs = 2;
  uint32_t timeoutMs = 2000;
  Micros faultsEnd = 20 * kSec;  // no fault starts or lasts beyond this
  Micros end = 45 * kSec;
  std::vector<Micros> joinAt;  // program 0 creates the session at 0
  std::vector<Micros> killAt;  // kNever: not killed
  std::vector<Micros> leaveAt;
  struct Stall {
    int program;
    Micros from, to;
  };
  std::vector<Stall> stalls;
  // Between from and to, the programs with side[i] true and the others cannot reach each other.
  struct Cut {
    std::vector<bool> side;
    Micros from, to;
  };
  std::vector<Cut> cuts;
  // Pairs of programs whose dials to each other never get through (routers that let nothing
  // of theirs in): they link through the relay.
  std::vector<std::pair<int, int>> noDirect;
  std::vector<bool> liar;    // reports hearing its first host 0 ms ago, always
  std::vector<bool> forger;  // sends forged claims now and then
  std::vector<std::vector<Quality>> quality;  // [from][to]
  Micros writeMean = 1500 * kMs;             // data writes, per program
  // Scenarios: extra delay before a reliable packet's first transmission gets through.
  std::function<Micros(int from, int to, const std::vector<uint8_t>& bytes)> holdReliable;

  static Schedule FromSeed(uint64_t seed);
  std::string Describe() const;
};

// What a run saw, for the figures.
struct RunStats {
  int programs = 0;
  int joinsOk = 0, joinsFailed = 0;
  int kills = 0, stalls = 0, cuts = 0, leaves = 0, liars = 0, forgers = 0;
  uint64_t sent = 0, lost = 0, duplicated = 0, reordered = 0, forged = 0, lies = 0;
  uint64_t linksGivenUp = 0, turns = 0;
  int relayedPairs = 0;  // pairs that could not link directly
  int relayedLinks = 0;  // programs' links that ended relayed
  bool anyLoss = false;
};

class SimLinks;

class World : public session::TimeSource, public testing::VirtualTime {
 public:
  World(Schedule schedule, uint64_t seed, bool trace);
  // The world without faults, for tests that make and drive their own programs.
  World();
  ~World() override;
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  // Plays the schedule; the invariant violations found (empty: none).
  std::vector<std::string> Run();
  session::Clock::time_point Now() const override;
  const RunStats& Stats() const { return stats_; }
  // A digest of everything that happened, to show that a seed replays exactly.
  uint64_t Digest() const { return digest_; }
  // When program i first took over as host (kNever: never).
  Micros BecameHostAt(int i) const { return programs_[i].becameHostAt; }
  // Invariant "no live program removed" broken by this run (for scenarios).
  bool AnyLiveRemoval() const { return liveRemovals_ > 0; }

  // --- without faults: programs the test makes and drives -----------------------------------
  static constexpr Micros kLatency = 1 * kMs;  // one way, every link
  Micros Elapsed() const { return now_; }
  // The port the next program to open its links is given (every address is the loopback).
  uint16_t NextPort() const { return nextPort_; }
  // A link layer of a program of the test's own (a raw client): at most maxLinks links at once
  // (0: any number); a dial to a program with no free link goes unanswered, and the dialler
  // gives up after a while.
  std::unique_ptr<LinkLayer> MakeLinks(size_t maxLinks = 0);
  // Anything else with turns (a raw client): its turn, and how long until it wants the next one
  // (-1: only when something arrives). The id is for RemoveParty.
  int AddParty(std::function<void()> turn, std::function<int()> waitMs);
  void RemoveParty(int id);
  // Moves time on by `seconds`, running every turn due on the way.
  void RunFor(double seconds) {
    RunUntil([] { return false; }, seconds);
  }
  // VirtualTime: every program's turns at each step of time until pred holds.
  bool RunUntil(const std::function<bool()>& pred, double seconds) override;
  IDirectPlay4A* MakeSession(const std::string& connection) override;
  // Dials between the two programs never get through from now on (both ways).
  void NoDirectLink(IDirectPlay4A* a, IDirectPlay4A* b);
  // One packet as `from` would send it on its link to `to` (any bytes: a hostile program);
  // false when they have no link.
  bool Inject(IDirectPlay4A* from, IDirectPlay4A* to, int channel,
              const std::vector<uint8_t>& bytes);
  // The program is gone at once, without a word (a crash); its session gets no more turns.
  void Crash(IDirectPlay4A* dp);
  void Forget(IDirectPlay4A* dp) override;
  HRESULT Join(IDirectPlay4A* dp, const Guid& instance) override;
  Guid InstanceOf(IDirectPlay4A* dp) override;

 private:
  friend class SimLinks;
  struct Program {
    int index = 0;
    std::unique_ptr<Session> session;
    SimLinks* links = nullptr;  // owned by the session
    int endpoint = -1;
    enum class Phase { kWaiting, kJoining, kMember, kDone } phase = Phase::kWaiting;
    bool killed = false;
    Micros killAt = kNever;
    Micros stalledUntil = 0;
    Micros joinDeadline = 0;
    bool admitted = false;
    bool joined = false;
    Micros nextTurn = kNever;
    DPID player = 0;
    DPID group = 0;
    SimView view;
    std::map<int, Micros> lastFrom;  // program -> when its last packet was handed over
    Micros becameHostAt = kNever;
    // A liar: the host it lies about and that host's latest fresh heartbeat it sent.
    DPID liesAbout = 0;
    std::vector<uint8_t> freshBeat;
  };
  struct End {
    int endpoint = -1;
    LinkId id = 0;
    bool closing = false;  // asked to close: only its disconnect event is still handed over
    bool gone = false;     // closed at once or disconnect handed over: nothing more
    Micros dropFrom = kNever;  // reliable packets from this end arriving later are dropped
    Micros lastReliable[session::kLinkChannels] = {0, 0, 0};
    uint32_t backstopMs = 30000;
    bool disconnectScheduled = false;
  };
  struct Link {
    End ends[2];
    Micros deadAt = kNever;  // given up (backstop): both sides told
  };
  struct Endpoint {
    int program = -1;
    size_t maxLinks = 0;  // 0: any number
    uint32_t ip = 0;
    uint16_t port = 0;
    bool open = true;
    Micros destroyedAt = kNever;
    Micros lingerUntil = kNever;
    struct Arrival {
      LinkEvent::Type type;
      int link;
      int side;  // the receiving end
      uint8_t channel;
      std::vector<uint8_t> bytes;
    };
    std::deque<Arrival> inbox;
    std::vector<uint8_t> current;
  };
  struct Item {
    Micros at;
    uint64_t seq;
    std::function<void()> run;
  };
  struct Later {
    bool operator()(const Item& a, const Item& b) const {
      return a.at != b.at ? a.at > b.at : a.seq > b.seq;
    }
  };

  void At(Micros at, std::function<void()> run);
  // Runs what the queue holds for now.
  void RunDue();
  int AddProgram();
  // The link between two programs; the test's own programs have the fault-free one.
  const Quality& QualityOf(int from, int to) const;
  // Whether an endpoint holds as many links as it may.
  bool LinksFull(int endpoint) const;
  void Trace(const std::string& text);
  void Note(uint64_t value);

  // The network.
  bool OpenEndpoint(SimLinks* layer, int program);
  void DestroyEndpoint(int endpoint);
  LinkId Connect(int endpoint, uint32_t ip, uint16_t port);
  bool Send(int endpoint, LinkId id, int channel, const uint8_t* data, size_t size, bool reliable,
            bool tamper);
  void Disconnect(int endpoint, LinkId id, LinkLayer::Close how);
  session::LinkAddress RemoteAddress(LinkId id) const;
  // Both ways' delay of a link's programs, in whole milliseconds (-1: no such link).
  int32_t RoundTripMs(LinkId id) const;
  bool Pop(int endpoint, LinkEvent* event);
  bool Cut(int from, int to, Micros t) const;
  bool Dead(int program, Micros t) const;
  double LossAt(const Quality& q, Micros t) const;
  // When a reliable packet sent at t0 gets through (retried through loss, cuts and the
  // sender's stalls), or kNever when the layer gives up on the link first.
  Micros ReliableArrival(int fromEndpoint, int toEndpoint, Micros t0, uint32_t backstopMs,
                         Micros hold);
  void DeliverLater(Micros at, int link, int side, LinkEvent::Type type, uint8_t channel,
                    std::vector<uint8_t> bytes, bool reliable);
  void GiveUp(int link, Micros at);
  void TellDisconnect(int link, int side, Micros at);
  int ProgramOf(int endpoint) const;
  int EndpointAt(uint32_t ip, uint16_t port) const;

  // The programs.
  void Start(int i);
  void StartJoin(int i);
  void WakeAt(int i, Micros at);
  void TurnOf(int i);
  void AfterChange(Program& p, const SimView& before);
  void JoinStep(Program& p, bool deadline);
  void Write(int i);
  void Forge(int i);
  void Drain(Program& p);
  bool Runs(const Program& p) const;
  int ProgramOfNode(const session::SimNode& node) const;
  void Tamper(Program& p, std::vector<uint8_t>* bytes);

  // The invariants.
  void CheckRemovals(const Program& p, const SimView& before, const SimView& after);
  void CheckOneHost(const Program& p);
  void CheckEnd();
  void Violation(const std::string& text);

  Schedule schedule_;
  Rng rng_;
  bool trace_;
  Micros now_ = 0;
  uint64_t seq_ = 0;
  std::priority_queue<Item, std::vector<Item>, Later> queue_;
  std::vector<Program> programs_;
  std::vector<Endpoint> endpoints_;
  std::vector<Link> links_;
  std::map<LinkId, std::pair<int, int>> ids_;  // handle -> link, side
  LinkId nextId_ = 1;
  uint16_t nextPort_ = 20000;
  Guid instance_{};
  std::map<int, std::map<DPID, Micros>> admittedAt_;  // host program -> id -> admitted
  std::vector<std::string> violations_;
  int liveRemovals_ = 0;
  RunStats stats_;
  uint64_t digest_ = 1469598103934665603ull;
  std::string connection_;

  // Without faults: the programs' turns, run at every step of time.
  struct Party {
    std::function<void()> turn;
    std::function<int()> waitMs;
  };
  bool faultFree_ = false;
  std::map<int, Party> parties_;
  int nextParty_ = 1;
  std::map<IDirectPlay4A*, int> sessions_;  // session -> party
  std::map<IDirectPlay4A*, int> programOf_;  // session -> program
  bool NoDirect(int a, int b) const;
};

// The seeds of a run of test_sim: SORUMEDO_SIM_SEEDS=first:count (or first), default 1:200.
struct SeedRange {
  uint64_t first = 1;
  uint64_t count = 200;
};
SeedRange SeedsFromEnvironment();

}  // namespace sorumedo::sim

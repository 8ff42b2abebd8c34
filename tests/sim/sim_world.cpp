/*
 * Runs real Session objects against a simulated network and clock, driven by a queue of timed
 * callbacks. SimLinks passes a session's sends to the World, which works out loss, resends and
 * arrival times and puts arrivals in the receiver's inbox, where the session finds them on its
 * next turn. After a scheduled program's turn the World copies the session's state into its view
 * and checks the invariants. Run() jumps from event to event through a Schedule; RunUntil() turns
 * registered parties in a fault-free world. Chance comes from seeded generators, so the order of
 * the draws is part of the result.
 */
#include "sim_world.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "platform/session/wire.h"

namespace sorumedo::sim {

using session::Kind;
using session::LinkMessage;

// The session's link layer in the simulated network: everything goes to the world.
class SimLinks final : public LinkLayer {
 public:
  // A maxLinks of 0 means no limit: LinksFull() returns false for it before it counts anything.
  SimLinks(World* world, int program, size_t maxLinks = 0)
      : world_(world), program_(program), maxLinks_(maxLinks) {}
  // Destroy() calls into the world, so the World has to outlive every link layer made on it.
  ~SimLinks() override { Destroy(); }
  // Opening twice keeps the endpoint. Opening after Destroy() makes a new one with a new port; the
  // old entry stays in endpoints_, because links and queued callbacks refer to endpoints by index.
  bool Open(bool) override { return endpoint_ >= 0 || world_->OpenEndpoint(this, program_); }
  void Destroy() override {
    if (endpoint_ >= 0) world_->DestroyEndpoint(endpoint_);
    endpoint_ = -1;
  }
  bool IsOpen() const override { return endpoint_ >= 0; }
  uint16_t Port() const override {
    return endpoint_ >= 0 ? world_->endpoints_[endpoint_].port : 0;
  }
  LinkId Connect(uint32_t ip, uint16_t port) override {
    return endpoint_ >= 0 ? world_->Connect(endpoint_, ip, port) : 0;
  }
  // Keeps the backstop alone, for this side of the link. It limits how long this side's reliable
  // sends are retried, and it is also the delay after which this side notices that the other went
  // away without a word. An unknown link is ignored.
  void Configure(LinkId link, uint32_t backstopMs, uint32_t) override {
    auto found = world_->ids_.find(link);
    if (found == world_->ids_.end()) return;
    world_->links_[found->second.first].ends[found->second.second].backstopMs = backstopMs;
  }
  bool Send(LinkId link, int channel, const uint8_t* data, size_t size, bool reliable) override {
    if (endpoint_ < 0) return false;
    ++sentPackets_;
    sentBytes_ += size;
    return world_->Send(endpoint_, link, channel, data, size, reliable, true);
  }
  void Disconnect(LinkId link, Close how) override {
    if (endpoint_ >= 0) world_->Disconnect(endpoint_, link, how);
  }
  session::LinkAddress Address(LinkId link) const override { return world_->RemoteAddress(link); }
  int32_t RoundTripMs(LinkId link) const override { return world_->RoundTripMs(link); }
  // There is no socket to pump: DeliverLater() has already filled the inbox, so servicing the
  // links and taking the next event are the same thing.
  bool Service(LinkEvent* event) override { return NextEvent(event); }
  bool NextEvent(LinkEvent* event) override {
    return endpoint_ >= 0 && world_->Pop(endpoint_, event);
  }
  void Flush() override {}
  int Socket() const override { return -1; }
  // The links have no timer of their own to report. In a scheduled run an arrival wakes its
  // program through WakeAt(), and in a fault-free one RunUntil() looks at the world's queue
  // itself.
  int WaitMs() override { return -1; }
  uint64_t SentBytes() const override { return sentBytes_; }
  uint64_t SentPackets() const override { return sentPackets_; }

  // Index into the world's endpoints_, or -1 while closed. Public because OpenEndpoint() sets it;
  // the other methods use it as their test for being open.
  int endpoint_ = -1;
  const size_t maxLinks_;

 private:
  World* world_;
  int program_;
  uint64_t sentBytes_ = 0;
  uint64_t sentPackets_ = 0;
};

namespace {

// Despite its name it gives seconds with three decimals, cut off and not rounded: 2250 ms is
// 2,250,000 microseconds, so 2 whole seconds and a rest of 250 ms, printed as "2.250".
std::string Ms(Micros t) {
  char text[32];
  std::snprintf(text, sizeof(text), "%lld.%03lld", static_cast<long long>(t / kSec),
                static_cast<long long>((t % kSec) / kMs));
  return text;
}

// The first byte of an encoded message is its kind and serves as the index here, so the names must
// stay in the order of session::Kind. An empty message or a kind past the end of the table gives
// "?".
const char* KindName(const std::vector<uint8_t>& bytes) {
  static const char* names[] = {"?",         "Join",       "Welcome",   "Refuse",
                                "PeerHello", "HelloAck",   "NodeAdded", "NodeRemoved",
                                "LostPeer",  "PlayerCreated", "PlayerDestroyed", "GroupCreated",
                                "GroupMember", "DataSet",  "Game",      "Goodbye",
                                "Heartbeat", "Addresses", "Relay",   "RelayPair", "RelayAck"};
  if (bytes.empty() || bytes[0] >= sizeof(names) / sizeof(names[0])) return "?";
  return names[bytes[0]];
}

std::string Ids(const std::map<DPID, session::SimNode>& nodes) {
  std::string text = "[";
  for (const auto& [id, node] : nodes) {
    if (text.size() > 1) text += ",";
    text += std::to_string(id);
  }
  return text + "]";
}

// Compares the stamp as well as the bytes. Two programs that hold equal bytes under different
// lamports or writers have not settled on the same write, and count as different.
bool SameRegister(const session::Register& a, const session::Register& b) {
  return a.lamport == b.lamport && a.writer == b.writer && a.data == b.data;
}

}  // namespace

// The schedule.

Schedule Schedule::FromSeed(uint64_t seed) {
  Rng rng(seed);
  Schedule s;
  s.programs = static_cast<int>(rng.Range(2, 8));
  s.faultsEnd = rng.Range(15, 35) * kSec;
  // Leaves a tail without faults for the sessions to settle in. With faultsEnd at 20 s the run
  // ends at 45 s; the final writes and the check for a single host start at 32 s, which leaves 13
  // s for the last data to spread before CheckEnd().
  s.end = s.faultsEnd + 25 * kSec;
  const int n = s.programs;
  s.joinAt.assign(n, 0);
  s.killAt.assign(n, kNever);
  s.leaveAt.assign(n, kNever);
  s.liar.assign(n, false);
  s.forger.assign(n, false);
  for (int i = 1; i < n; ++i) s.joinAt[i] = rng.Range(100, s.faultsEnd / kMs - 2000) * kMs;
  s.quality.assign(n, std::vector<Quality>(n));
  // A whole run may be clean, or every link lossy to its own degree.
  const bool clean = rng.Chance(0.15);
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      // Quality belongs to a direction: [a][b] and [b][a] are drawn apart, so a link can be poor
      // one way and good the other. A direction that takes the continue below keeps its delay and
      // has no loss, jitter or duplicates from this draw.
      Quality& q = s.quality[a][b];
      q.delay = rng.Range(1, clean ? 5 : 120) * kMs;
      if (clean || rng.Chance(0.2)) continue;
      q.loss = rng.Range(0, 30) / 100.0;
      q.jitter = rng.Range(0, 60) * kMs;
      q.duplicate = rng.Range(0, 5) / 100.0;
    }
  }
  if (!clean) {
    const int cuts = static_cast<int>(rng.Range(0, 4));
    for (int c = 0; c < cuts; ++c) {
      Cut cut;
      cut.side.assign(n, false);
      if (rng.Chance(0.5)) {
        cut.side[rng.Range(0, n - 1)] = true;  // one program alone
      } else {
        // The coin flips can put every program on the same side. World::Cut() blocks only pairs
        // whose sides differ, so such a cut separates nobody, though it still counts in the
        // statistics.
        for (int i = 0; i < n; ++i) cut.side[i] = rng.Chance(0.5);
      }
      cut.from = rng.Range(0, s.faultsEnd / kMs - 500) * kMs;
      // Clamped so that no cut outlasts the faults. The start is at least 500 ms before faultsEnd,
      // so the clamp cannot turn the interval around: a cut from 19.5 s for 10 s with faultsEnd at
      // 20 s becomes 19.5 to 20 s.
      cut.to = std::min(s.faultsEnd, cut.from + rng.Range(200, 10000) * kMs);
      s.cuts.push_back(cut);
    }
  }
  // Kills (the creator, the first host, included) and stalls of up to twice the silence limit.
  const int kills = static_cast<int>(rng.Range(0, std::min(2, n - 1)));
  for (int k = 0; k < kills; ++k) {
    const int i = static_cast<int>(rng.Range(0, n - 1));
    // A program gets at least a second after its join before it dies. With a join at 12 s, a draw
    // of 5 s becomes 13 s and a draw of 14 s stays. A time that reaches faultsEnd is dropped on
    // the next line, so that the tail stays free of faults.
    s.killAt[i] = std::max(s.joinAt[i] + kSec, rng.Range(1000, s.faultsEnd / kMs) * kMs);
    if (s.killAt[i] >= s.faultsEnd) s.killAt[i] = kNever;
  }
  const int stalls = static_cast<int>(rng.Range(0, 3));
  for (int k = 0; k < stalls; ++k) {
    Stall stall;
    stall.program = static_cast<int>(rng.Range(0, n - 1));
    stall.from = rng.Range(0, s.faultsEnd / kMs - 500) * kMs;
    stall.to = std::min(s.faultsEnd, stall.from + rng.Range(100, 2 * s.timeoutMs) * kMs);
    s.stalls.push_back(stall);
  }
  if (rng.Chance(0.3)) {
    const int i = static_cast<int>(rng.Range(0, n - 1));
    s.leaveAt[i] = std::max(s.joinAt[i] + kSec, rng.Range(1000, s.faultsEnd / kMs) * kMs);
    if (s.leaveAt[i] >= s.faultsEnd) s.leaveAt[i] = kNever;
  }
  // Starts at 1, so the creator neither lies nor forges.
  for (int i = 1; i < n; ++i) {
    s.liar[i] = rng.Chance(0.12);
    s.forger[i] = rng.Chance(0.15);
  }
  s.writeMean = rng.Range(300, 3000) * kMs;
  // Drawn last, so that the rest of a seed's schedule stays what it was before relays.
  if (n >= 3 && rng.Chance(0.3)) {
    // Both are drawn from 1 up, so the creator can be dialled by everybody at the start. Equal
    // draws give no pair at all: with three programs, a and b are each 1 or 2, and half of the
    // draws come to nothing.
    const int a = static_cast<int>(rng.Range(1, n - 1));
    const int b = static_cast<int>(rng.Range(1, n - 1));
    if (a != b) s.noDirect.push_back({a, b});
  }
  return s;
}

std::string Schedule::Describe() const {
  std::ostringstream out;
  out << programs << " programs, timeout " << timeoutMs << " ms, faults until " << Ms(faultsEnd)
      << " s, end " << Ms(end) << " s\n";
  for (int i = 0; i < programs; ++i) {
    out << "  program " << i << ": " << (i == 0 ? "creates" : "joins at " + Ms(joinAt[i]));
    if (killAt[i] != kNever) out << ", killed at " << Ms(killAt[i]);
    if (leaveAt[i] != kNever) out << ", leaves at " << Ms(leaveAt[i]);
    if (liar[i]) out << ", lies about the host";
    if (forger[i]) out << ", forges claims";
    out << "\n";
  }
  for (const auto& [a, b] : noDirect) {
    out << "  programs " << a << " and " << b << " cannot dial each other\n";
  }
  for (const Stall& s : stalls) {
    out << "  stall of program " << s.program << " " << Ms(s.from) << "-" << Ms(s.to) << "\n";
  }
  for (const Cut& c : cuts) {
    out << "  cut " << Ms(c.from) << "-" << Ms(c.to) << ": {";
    for (int i = 0; i < programs; ++i) {
      if (c.side[i]) out << " " << i;
    }
    out << " } from the rest\n";
  }
  return out.str();
}

// The world.

World::World(Schedule schedule, uint64_t seed, bool trace)
    : schedule_(std::move(schedule)), rng_(seed * 7919 + 17), trace_(trace) {
  programs_.resize(schedule_.programs);
  for (int i = 0; i < schedule_.programs; ++i) {
    programs_[i].index = i;
    // Dead() goes by this time and not by the killed flag, which lets ReliableArrival() ask about
    // a moment still to come. Crash() sets it to the present for a program without a scheduled
    // kill.
    programs_[i].killAt = schedule_.killAt[i];
  }
  for (size_t b = 0; b < sizeof(instance_.bytes); ++b) instance_.bytes[b] = static_cast<uint8_t>(b + 1);
  // The sessions take their silence limit from this string, while the checks take theirs from
  // schedule_.timeoutMs. The two have to agree, or CheckRemovals() would judge a removal by
  // another limit than the session used.
  connection_ = "provider=local;timeout=" + std::to_string(schedule_.timeoutMs) + ";port=47631";
  stats_.programs = schedule_.programs;
}

// The fault-free world starts empty and gets its programs from AddProgram(). These lie beyond the
// schedule's tables, which is why QualityOf() and Tamper() check the index before they look
// anything up.
World::World()
    : World(
          [] {
            Schedule s;
            s.programs = 0;
            s.faultsEnd = 0;
            s.end = kNever;
            return s;
          }(),
          1, false) {
  faultFree_ = true;
}

// Covers the sessions that Start() made. One from MakeSession() is a raw pointer that is not
// released here, and its links call back into this world, so it has to be gone before.
World::~World() {
  // The sessions say goodbye into a network that is still there, then go.
  for (Program& p : programs_) p.session.reset();
}

// The sessions are given this world as their clock. Time stands still during a callback or a turn
// and moves when Run() or RunUntil() sets now_.
session::Clock::time_point World::Now() const {
  // Far from the clock's zero, as the steady clock is on a running machine.
  return session::Clock::time_point(std::chrono::hours(1000) + std::chrono::microseconds(now_));
}

// A time already past becomes the present, so the clock cannot be set back by a late item. seq_
// numbers the items as they are queued, which lets two items of the same microsecond be told apart
// in the same way on every replay.
void World::At(Micros at, std::function<void()> run) {
  queue_.push(Item{std::max(at, now_), seq_++, std::move(run)});
}

void World::RunDue() {
  while (!queue_.empty() && queue_.top().at <= now_) {
    // Copied and popped before it runs, since the callback may queue more items and so change the
    // top. Items it queues for the present are run by this same loop.
    Item item = queue_.top();
    queue_.pop();
    item.run();
  }
}

int World::AddProgram() {
  Program p;
  p.index = static_cast<int>(programs_.size());
  // This can move the whole vector. A reference to a Program must not be held across it, which is
  // why queued callbacks capture the index and look the program up again.
  programs_.push_back(std::move(p));
  return programs_.back().index;
}

const Quality& World::QualityOf(int from, int to) const {
  static const Quality kFaultFree{0, kLatency, 0, 0};
  if (from < 0 || to < 0 || static_cast<size_t>(from) >= schedule_.quality.size() ||
      static_cast<size_t>(to) >= schedule_.quality[from].size()) {
    return kFaultFree;
  }
  return schedule_.quality[from][to];
}

// Counts the ends this endpoint holds on links that are alive. An end without an id is a dial not
// yet accepted and takes no place; a closing end keeps its place until it is gone. With a limit of
// 2, one link up and one closing are enough to refuse a third.
bool World::LinksFull(int endpoint) const {
  const size_t most = endpoints_[endpoint].maxLinks;
  if (most == 0) return false;
  size_t held = 0;
  for (const Link& link : links_) {
    for (const End& end : link.ends) {
      if (end.endpoint == endpoint && end.id != 0 && !end.gone && link.deadAt > now_) ++held;
    }
  }
  return held >= most;
}

// Each value is mixed in before the multiplication, so the digest depends on the order of the
// events and not just on which ones happened. The unsigned product wraps, which is well defined.
void World::Note(uint64_t value) { digest_ = (digest_ ^ value) * 1099511628211ull; }

void World::Trace(const std::string& text) {
  if (trace_) std::printf("%10s  %s\n", Ms(now_).c_str(), text.c_str());
}

// Keeps the first 20 texts, so that a fault repeated on every turn does not flood the report.
// Later ones still reach the trace, and the list is non-empty from the first one on, which is what
// the tests look at.
void World::Violation(const std::string& text) {
  if (violations_.size() < 20) violations_.push_back("at " + Ms(now_) + " s: " + text);
  Trace("VIOLATION " + text);
}

int World::ProgramOf(int endpoint) const {
  return endpoint >= 0 ? endpoints_[endpoint].program : -1;
}

int World::EndpointAt(uint32_t ip, uint16_t port) const {
  for (size_t e = 0; e < endpoints_.size(); ++e) {
    if (endpoints_[e].open && endpoints_[e].ip == ip && endpoints_[e].port == port) {
      return static_cast<int>(e);
    }
  }
  return -1;
}

// An end with no endpoint behind it comes in as program -1 and counts as dead. A program killed at
// exactly t is dead at t.
bool World::Dead(int program, Micros t) const {
  return program < 0 || programs_[program].killAt <= t;
}

// Tells whether a packet leaving at t is blocked for a reason other than chance. Intervals are
// half open: a cut from 1 s to 2 s blocks a try at 1 s and lets one at 2 s through. Only the
// receiver's endpoint is tested for being closed, since a sender that closed may still be
// lingering over its last packets; DeliverLater() judges those.
bool World::Cut(int from, int to, Micros t) const {
  const int a = ProgramOf(from);
  const int b = ProgramOf(to);
  if (Dead(a, t) || Dead(b, t)) return true;
  if (!endpoints_[to].open && endpoints_[to].destroyedAt <= t) return true;
  for (const Schedule::Cut& c : schedule_.cuts) {
    if (c.from <= t && t < c.to && c.side[a] != c.side[b]) return true;
  }
  return false;
}

// Plays out all the resends at once, at the moment of sending, and returns when the packet
// arrives, or kNever if the sender dies or the backstop runs out first. The tries lie in the
// future, so what can change until then, such as an endpoint closing, is tested again in
// DeliverLater(). Each call draws from rng_, so an added or removed call changes every later event
// of a seed.
Micros World::ReliableArrival(int fromEndpoint, int toEndpoint, Micros t0, uint32_t backstopMs,
                              Micros hold) {
  const int a = ProgramOf(fromEndpoint);
  const int b = ProgramOf(toEndpoint);
  const Quality& q = QualityOf(a, b);
  // Resends as ENet makes them: a round trip and its variance, doubled on every retry.
  Micros rto = 2 * q.delay + 2 * q.jitter + 30 * kMs;
  const Micros cap = 32 * rto;
  const Micros backstop = static_cast<Micros>(backstopMs) * kMs;
  Micros t = t0;
  bool first = true;
  for (;;) {
    // A stalled sender's ENet does not run: its resends wait for the stall's end.
    for (const Schedule::Stall& s : schedule_.stalls) {
      if (s.program == a && s.from <= t && t < s.to) t = s.to;
    }
    if (Dead(a, t)) return kNever;
    if (t - t0 >= backstop) return kNever;
    // A hold replaces the first try and sends nothing. With 2250 ms the next try comes 2.25 s
    // after the first, with the resend interval still at its starting value, and from then on loss
    // and cuts apply as usual.
    const bool held = first && hold > 0;
    first = false;
    if (!held && !Cut(fromEndpoint, toEndpoint, t) && !rng_.Chance(LossAt(q, t))) {
      return t + q.delay + rng_.Range(0, q.jitter);
    }
    if (held) {
      t += hold;
      continue;
    }
    // With a delay of 50 ms and no jitter the interval starts at 2 * 50 + 30 = 130 ms. Two lost
    // tries at 0 and 130 ms put the third at 130 + 260 = 390 ms, and if that gets through it
    // arrives at 440 ms. The interval stops growing at 32 times the first, here 4160 ms.
    t += rto;
    rto = std::min(2 * rto, cap);
  }
}

double World::LossAt(const Quality& q, Micros t) const {
  return t < schedule_.faultsEnd ? q.loss : 0;  // loss is a fault: it stops with the others
}

bool World::OpenEndpoint(SimLinks* layer, int program) {
  Endpoint e;
  e.program = program;
  e.maxLinks = layer->maxLinks_;
  // Without faults every program is on the loopback, as the session tests' raw clients dial it.
  e.ip = faultFree_ ? htonl(0x7F000001u) : htonl(0x0A000001u + static_cast<uint32_t>(program));
  // Each endpoint gets the next port. ProgramOfNode() recognises a program by its port alone, and
  // in the fault-free world all endpoints share one IP, so two endpoints with the same port could
  // not be told apart.
  e.port = nextPort_++;
  endpoints_.push_back(std::move(e));
  layer->endpoint_ = static_cast<int>(endpoints_.size()) - 1;
  programs_[program].endpoint = layer->endpoint_;
  return true;
}

void World::DestroyEndpoint(int endpoint) {
  Endpoint& e = endpoints_[endpoint];
  if (!e.open) return;
  e.open = false;
  e.destroyedAt = now_;
  // Close waits up to 2 s for its goodbyes when it sent any; without waiting, nothing more.
  bool graceful = false;
  for (size_t l = 0; l < links_.size(); ++l) {
    for (int side = 0; side < 2; ++side) {
      if (links_[l].ends[side].endpoint == endpoint && links_[l].ends[side].closing) {
        graceful = true;
      }
    }
  }
  // DeliverLater() uses this to decide which reliable packets still arrive from a closed endpoint.
  // Closed at 10 s with one link closing, a packet due at 11.5 s arrives and one due at 12.5 s
  // does not. A single closing link is enough to keep the packets of all the endpoint's links
  // going for that time.
  e.lingerUntil = now_ + (graceful ? 2 * kSec : 0);
  e.inbox.clear();
  for (size_t l = 0; l < links_.size(); ++l) {
    Link& link = links_[l];
    for (int side = 0; side < 2; ++side) {
      End& end = link.ends[side];
      if (end.endpoint != endpoint || end.gone) continue;
      // Unless a disconnect is on its way, the other side notices at its backstop.
      const End& other = link.ends[1 - side];
      if (!end.disconnectScheduled && other.id != 0) {
        TellDisconnect(static_cast<int>(l), 1 - side,
                       now_ + static_cast<Micros>(other.backstopMs) * kMs);
      }
      end.gone = true;
    }
  }
}

// Returns 0 only when the dialler has no room. Otherwise it returns an id at once, even for an
// address where nobody listens, and the outcome follows as a connect or a disconnect event. Side 0
// of a link is the dialler and side 1 the target; side 1 has no id until the dial has reached it,
// and Send() treats the link as not up until then.
LinkId World::Connect(int endpoint, uint32_t ip, uint16_t port) {
  if (LinksFull(endpoint)) return 0;
  Link link;
  link.ends[0].endpoint = endpoint;
  link.ends[0].id = nextId_++;
  const int target = EndpointAt(ip, port);
  // Nobody answers it: a full host, or a router that lets nothing of the dialler's in.
  const bool full = target >= 0 && (LinksFull(target) ||
                                    NoDirect(ProgramOf(endpoint), ProgramOf(target)));
  link.ends[1].endpoint = target;
  links_.push_back(link);
  // Kept as an index because links_ grows: a reference or pointer captured by the callbacks below
  // could dangle by the time they run.
  const int l = static_cast<int>(links_.size()) - 1;
  ids_[link.ends[0].id] = {l, 0};
  const Micros connectLimit = 5 * kSec;
  const Micros reached =
      target < 0 || full ? kNever : ReliableArrival(endpoint, target, now_, 5000, 0);
  if (reached == kNever) {
    TellDisconnect(l, 0, now_ + connectLimit);
    return link.ends[0].id;
  }
  // Everything is tested again on arrival, since the dialler may have let go and the target may
  // have closed or died in the meantime. Only now does the target's end get its id and take up a
  // place in LinksFull().
  At(reached, [this, l, endpoint, target] {
    Link& k = links_[l];
    if (k.deadAt <= now_ || k.ends[0].gone || k.ends[0].closing || !endpoints_[target].open ||
        Dead(ProgramOf(target), now_)) {
      return;  // the dial's own time-out tells the dialler
    }
    k.ends[1].id = nextId_++;
    ids_[k.ends[1].id] = {l, 1};
    DeliverLater(now_, l, 1, LinkEvent::Type::kConnect, 0, {}, false);
    // The target already sees the link as up while its answer travels back. If the answer cannot
    // get through, the whole link is given up 5 s later, so that both sides are told and the
    // target is not left with half a link.
    const Micros back = ReliableArrival(target, endpoint, now_, 5000, 0);
    if (back == kNever) {
      GiveUp(l, now_ + 5 * kSec);
      return;
    }
    DeliverLater(back, l, 0, LinkEvent::Type::kConnect, 0, {}, false);
  });
  // A dial that never comes up is given up on.
  At(now_ + connectLimit, [this, l] {
    if (links_[l].ends[1].id == 0) TellDisconnect(l, 0, now_);
  });
  return link.ends[0].id;
}

// ids_ keeps its entries after a link has ended, so the address can still be asked for then. A
// dial to an address without an endpoint has no other side and gives an empty address, not the one
// dialled.
session::LinkAddress World::RemoteAddress(LinkId id) const {
  auto found = ids_.find(id);
  if (found == ids_.end()) return {};
  const Link& link = links_[found->second.first];
  const int other = link.ends[1 - found->second.second].endpoint;
  if (other >= 0) return {endpoints_[other].ip, endpoints_[other].port};
  return {};
}

int32_t World::RoundTripMs(LinkId id) const {
  auto found = ids_.find(id);
  if (found == ids_.end()) return -1;
  const Link& link = links_[found->second.first];
  const int a = ProgramOf(link.ends[0].endpoint);
  const int b = ProgramOf(link.ends[1].endpoint);
  // The sum of both directions without jitter: 40 ms there and 70 ms back give 110. It is a fixed
  // figure, not a measurement, so resends and stalls do not show in it.
  return static_cast<int32_t>((QualityOf(a, b).delay + QualityOf(b, a).delay) / kMs);
}

// Replaces a liar's own heartbeats just before they leave, so the liar's session itself behaves
// normally and knows nothing of it. Other kinds of message, and heartbeats that do not decode,
// pass unchanged.
void World::Tamper(Program& p, std::vector<uint8_t>* bytes) {
  if (static_cast<size_t>(p.index) >= schedule_.liar.size() || !schedule_.liar[p.index] ||
      bytes->empty() || (*bytes)[0] != static_cast<uint8_t>(Kind::kHeartbeat)) {
    return;
  }
  LinkMessage m;
  if (!session::DecodeLink(bytes->data(), bytes->size(), &m)) return;
  // The liar keeps its first host's latest fresh heartbeat and sends it instead of the truth:
  // "I heard it 0 ms ago", with whatever that heartbeat carried.
  if (p.liesAbout == 0 && m.hostId != 0) p.liesAbout = m.hostId;
  // Fresh means under a quarter of the silence limit: with 4000 ms, an age of 900 is kept and one
  // of 1000 is not. After the host dies the ages climb past that, so freshBeat stays at the last
  // good one and goes out again and again with age 0. The next line stops the lie when there is
  // nothing to repeat or when the liar would be speaking of itself.
  if (m.hostId == p.liesAbout && m.ageMs < schedule_.timeoutMs / 4) p.freshBeat = *bytes;
  if (p.freshBeat.empty() || p.liesAbout == p.view.self) return;
  LinkMessage lie;
  if (!session::DecodeLink(p.freshBeat.data(), p.freshBeat.size(), &lie)) return;
  lie.ageMs = 0;
  *bytes = session::EncodeLink(lie);
  ++stats_.lies;
}

// False means that this end can no longer send. A packet that gets lost still returns true, as a
// sender cannot know of the loss. Forge() and Inject() pass tamper as false, so that their bytes
// leave exactly as they were made.
bool World::Send(int endpoint, LinkId id, int channel, const uint8_t* data, size_t size,
                 bool reliable, bool tamper) {
  auto found = ids_.find(id);
  if (found == ids_.end()) return false;
  const int l = found->second.first;
  const int side = found->second.second;
  Link& link = links_[l];
  End& end = link.ends[side];
  if (end.endpoint != endpoint || end.gone || end.closing || link.deadAt <= now_) return false;
  std::vector<uint8_t> bytes(data, data + size);
  Program& p = programs_[ProgramOf(endpoint)];
  if (tamper) Tamper(p, &bytes);
  ++stats_.sent;
  Note(static_cast<uint64_t>(now_) * 31 + size * 7 + static_cast<uint64_t>(channel));
  const int to = link.ends[1 - side].endpoint;
  if (to < 0 || link.ends[1 - side].id == 0) return true;  // not up yet: nowhere to go
  const int a = ProgramOf(endpoint);
  const int b = ProgramOf(to);
  if (trace_ && !bytes.empty() && bytes[0] != static_cast<uint8_t>(Kind::kHeartbeat)) {
    std::string about;
    LinkMessage m;
    if ((bytes[0] == static_cast<uint8_t>(Kind::kNodeRemoved) ||
         bytes[0] == static_cast<uint8_t>(Kind::kLostPeer) ||
         bytes[0] == static_cast<uint8_t>(Kind::kNodeAdded)) &&
        session::DecodeLink(bytes.data(), bytes.size(), &m)) {
      about = " " + std::to_string(m.id);
    }
    Trace("  " + std::to_string(a) + " -> " + std::to_string(b) + " " + KindName(bytes) + about +
          (reliable ? "" : " (plain)"));
  }
  if (reliable) {
    const Micros hold = schedule_.holdReliable ? schedule_.holdReliable(a, b, bytes) : 0;
    Micros arrival = ReliableArrival(endpoint, to, now_, end.backstopMs, hold);
    if (arrival == kNever) {
      GiveUp(l, now_ + static_cast<Micros>(end.backstopMs) * kMs);
      // The channel is ordered, so nothing sent later may overtake the packet that will not
      // arrive. With kNever here, the maximum below pushes every later reliable packet of this
      // channel to kNever as well, until the link is given up at the backstop.
      end.lastReliable[channel] = kNever;
      return true;
    }
    // In order per link and channel: a packet waits for the ones sent before it.
    arrival = std::max(arrival, end.lastReliable[channel]);
    // Example: one packet needs resends and is due at 900 ms, the next one gets through at once
    // and would be due at 300 ms. It is moved to 900 ms, and this line makes a third packet wait
    // for that time too.
    end.lastReliable[channel] = arrival;
    DeliverLater(arrival, l, 1 - side, LinkEvent::Type::kReceive, static_cast<uint8_t>(channel),
                 std::move(bytes), true);
    return true;
  }
  const Quality& q = QualityOf(a, b);
  if (q.loss > 0) stats_.anyLoss = true;
  // A plain packet has one try, settled at the moment of sending. It is not resent, and a cut that
  // begins while it is under way does not stop it.
  if (Cut(endpoint, to, now_) || rng_.Chance(LossAt(q, now_))) {
    ++stats_.lost;
    return true;
  }
  const int copies = now_ < schedule_.faultsEnd && rng_.Chance(q.duplicate) ? 2 : 1;
  if (copies == 2) ++stats_.duplicated;
  for (int c = 0; c < copies; ++c) {
    const Micros jitter = rng_.Range(0, q.jitter);
    // An estimate and not a count of real overtaking: a packet that draws more than half of its
    // direction's jitter is taken as one that others could pass.
    if (jitter > q.jitter / 2 && q.jitter > 0) ++stats_.reordered;
    DeliverLater(now_ + q.delay + jitter, l, 1 - side, LinkEvent::Type::kReceive,
                 static_cast<uint8_t>(channel), bytes, false);
  }
  return true;
}

void World::DeliverLater(Micros at, int l, int side, LinkEvent::Type type, uint8_t channel,
                         std::vector<uint8_t> bytes, bool reliable) {
  // Judges the packet by the state at its arrival, which may differ from that at its sending. A
  // disconnect passes even on a dead link, because GiveUp() marks the link dead before it tells
  // both ends. A plain packet from a sender that has since closed still arrives; a reliable one is
  // subject to the sender's linger time and to dropFrom.
  At(at, [this, l, side, type, channel, bytes = std::move(bytes), reliable]() mutable {
    Link& link = links_[l];
    End& end = link.ends[side];
    const End& from = link.ends[1 - side];
    if (type != LinkEvent::Type::kDisconnect && link.deadAt <= now_) return;
    if (end.gone || end.endpoint < 0) return;
    Endpoint& e = endpoints_[end.endpoint];
    if (!e.open || Dead(e.program, now_)) return;
    if (reliable && from.endpoint >= 0) {
      const Endpoint& sender = endpoints_[from.endpoint];
      if (!sender.open && now_ > sender.lingerUntil) return;  // its host went away first
      if (now_ > from.dropFrom) return;                       // dropped by its disconnect
    }
    e.inbox.push_back({type, l, side, channel, std::move(bytes)});
    WakeAt(e.program, now_);
  });
}

// The end counts as gone when Pop() hands this event out, not yet when it arrives. Several notices
// may be queued for one end; those after the first are dropped, so the session sees at most one
// disconnect per end.
void World::TellDisconnect(int l, int side, Micros at) {
  DeliverLater(at, l, side, LinkEvent::Type::kDisconnect, 0, {}, false);
}

void World::GiveUp(int l, Micros at) {
  At(at, [this, l] {
    Link& link = links_[l];
    // Several lost packets can each have queued a give-up for the same link. The first one to run
    // sets deadAt and the rest stop here, so the link is counted once.
    if (link.deadAt <= now_) return;
    link.deadAt = now_;
    ++stats_.linksGivenUp;
    Trace("link " + std::to_string(l) + " given up");
    for (int side = 0; side < 2; ++side) TellDisconnect(l, side, now_);
  });
}

// Three ways to close. With kNow this end is gone at once, gets no event and sends one notice that
// can be lost. With kSoon the end waits for its disconnect to be acknowledged, but reliable
// packets still under way are dropped. The remaining way lets those arrive first and sends the
// disconnect after them.
void World::Disconnect(int endpoint, LinkId id, LinkLayer::Close how) {
  auto found = ids_.find(id);
  if (found == ids_.end()) return;
  const int l = found->second.first;
  const int side = found->second.second;
  Link& link = links_[l];
  End& end = link.ends[side];
  if (end.endpoint != endpoint || end.gone || end.closing) return;
  End& other = link.ends[1 - side];
  const int to = other.endpoint;
  const bool up = to >= 0 && other.id != 0 && link.deadAt > now_;
  // Tells DestroyEndpoint() that the other side will hear of this close by itself, so that it does
  // not add a second notice at the other side's backstop.
  end.disconnectScheduled = true;
  if (how == LinkLayer::Close::kNow) {
    end.gone = true;
    if (!up) return;
    // One unreliable notice; without it the other side notices at its backstop.
    const Quality& q = QualityOf(ProgramOf(endpoint), ProgramOf(to));
    const bool lost = Cut(endpoint, to, now_) || rng_.Chance(LossAt(q, now_));
    TellDisconnect(l, 1 - side,
                   lost ? now_ + static_cast<Micros>(other.backstopMs) * kMs : now_ + q.delay);
    return;
  }
  end.closing = true;
  Micros start = now_;
  if (how == LinkLayer::Close::kSoon) {
    end.dropFrom = now_;  // what is still queued goes nowhere
  } else {
    // The disconnect sets out once the last reliable packet of each channel has arrived. Closing
    // at 3.0 s with one due at 3.2 s gives a start of 3.2 s. A channel at kNever is passed over,
    // or the start would move to the end of time.
    for (Micros last : end.lastReliable) {
      if (last != kNever) start = std::max(start, last);
    }
  }
  if (!up) {
    TellDisconnect(l, side, now_ + static_cast<Micros>(end.backstopMs) * kMs);
    return;
  }
  const Micros reached = ReliableArrival(endpoint, to, start, end.backstopMs, 0);
  if (reached == kNever) {
    GiveUp(l, start + static_cast<Micros>(end.backstopMs) * kMs);
    return;
  }
  // The other side learns of it when the disconnect arrives, and this side one delay later, when
  // the acknowledgement is back. The flag on the other end keeps that side from announcing the
  // same end again if its endpoint is destroyed in between.
  TellDisconnect(l, 1 - side, reached);
  other.disconnectScheduled = true;
  const Quality& back = QualityOf(ProgramOf(to), ProgramOf(endpoint));
  TellDisconnect(l, side, reached + back.delay);
}

// Hands out the next event that still matters. Events for an end already gone are skipped, and a
// closing end takes nothing but its disconnect.
bool World::Pop(int endpoint, LinkEvent* event) {
  Endpoint& e = endpoints_[endpoint];
  while (!e.inbox.empty()) {
    Endpoint::Arrival a = std::move(e.inbox.front());
    e.inbox.pop_front();
    End& end = links_[a.link].ends[a.side];
    if (end.gone) continue;
    if (end.closing && a.type != LinkEvent::Type::kDisconnect) continue;
    if (a.type == LinkEvent::Type::kDisconnect) end.gone = true;
    // The event points into this buffer and does not own its bytes. They stay valid until the next
    // Pop() on the same endpoint, so a caller must be done with one event before it takes another.
    e.current = std::move(a.bytes);
    *event = LinkEvent();
    event->type = a.type;
    event->link = end.id;
    event->channel = a.channel;
    event->data = e.current.data();
    event->size = e.current.size();
    if (a.type == LinkEvent::Type::kReceive) {
      const int from = ProgramOf(links_[a.link].ends[1 - a.side].endpoint);
      // Set when the session takes the packet, not when it arrives. What waits in the inbox of a
      // stalled program has not been heard by it, and CheckRemovals() measures silence from this
      // time.
      programs_[e.program].lastFrom[from] = now_;
    }
    if (trace_ && (a.type != LinkEvent::Type::kReceive || std::strcmp(KindName(e.current), "Heartbeat") != 0)) {
      Trace("    " + std::to_string(e.program) + " <- " +
            std::to_string(ProgramOf(links_[a.link].ends[1 - a.side].endpoint)) + " " +
            (a.type == LinkEvent::Type::kConnect      ? "connect"
             : a.type == LinkEvent::Type::kDisconnect ? "disconnect"
                                                      : KindName(e.current)) +
            " link " + std::to_string(a.link));
    }
    Note(static_cast<uint64_t>(a.type) * 131 + e.current.size());
    return true;
  }
  return false;
}

// The programs.

bool World::Runs(const Program& p) const {
  // A stalled program still counts as running here; callers that care compare stalledUntil
  // themselves.
  return p.session != nullptr && !p.killed && p.phase != Program::Phase::kDone &&
         p.phase != Program::Phase::kWaiting;
}

// Holds one valid wake for each program, the earliest asked for. With a turn planned for 5.0 s, an
// arrival at 4.2 s sets nextTurn to 4.2 s and queues a second item. The item for 5.0 s cannot be
// taken out of the queue, so when its time comes it sees that nextTurn is different and does
// nothing.
void World::WakeAt(int i, Micros at) {
  if (faultFree_) return;  // every program turns at every step of time
  Program& p = programs_[i];
  if (at >= p.nextTurn) return;
  p.nextTurn = at;
  At(at, [this, i, at] {
    if (programs_[i].nextTurn != at) return;
    // Cleared before the turn, because TurnOf() plans the next one through WakeAt(), which refuses
    // any time that is not earlier than nextTurn.
    programs_[i].nextTurn = kNever;
    TurnOf(i);
  });
}

void World::Start(int i) {
  Program& p = programs_[i];
  p.session = std::make_unique<Session>(std::make_unique<SimLinks>(this, i), this);
  session::SessionSim::Initialize(p.session.get(), connection_);
  p.links = nullptr;
  if (i == 0) {
    SessionDesc desc{};
    desc.size = sizeof(desc);
    desc.flags = DPSESSION_MIGRATEHOST;
    desc.application = applicationGuid;
    desc.maxPlayers = 8;
    desc.sessionName = "sim";
    if (p.session->Open(&desc, DPOPEN_CREATE) != DP_OK) std::abort();
    // Replaces the instance that Open() gave the session with the fixed one, which is what
    // StartJoin() hands to every joiner and what stays the same in a replay.
    session::SessionSim::SetInstance(p.session.get(), instance_);
    p.phase = Program::Phase::kMember;
    p.joined = true;
    PlayerName name{"p0", "program 0"};
    const uint8_t data[4] = {0, 0, 0, 0};
    p.session->CreatePlayer(&p.player, &name, nullptr, data, sizeof(data), 0);
    p.session->CreateGroup(&p.group, &name, data, sizeof(data), 0);
    p.session->AddPlayerToGroup(p.group, p.player);
    // Copied by hand since no turn has run yet. StartJoin() looks for a host in these views, so a
    // program joining right away would otherwise find none.
    p.view = session::SessionSim::View(p.session.get());
    p.becameHostAt = 0;
    Trace("program 0 creates the session");
    WakeAt(i, now_);
  } else {
    StartJoin(i);
  }
  if (schedule_.killAt[i] != kNever) {
    At(schedule_.killAt[i], [this, i] {
      Program& k = programs_[i];
      if (k.killed || k.session == nullptr) return;
      // The session object stays but gets no more turns, so no goodbye goes out, as with a process
      // that dies. It is destroyed with the world.
      k.killed = true;
      ++stats_.kills;
      Trace("program " + std::to_string(i) + " killed");
      // Its links notice at their backstop.
      for (size_t l = 0; l < links_.size(); ++l) {
        for (int side = 0; side < 2; ++side) {
          const End& end = links_[l].ends[side];
          const End& other = links_[l].ends[1 - side];
          if (end.endpoint == k.endpoint && !end.gone && other.id != 0 && !other.gone) {
            TellDisconnect(static_cast<int>(l), 1 - side,
                           now_ + static_cast<Micros>(other.backstopMs) * kMs);
          }
        }
      }
    });
  }
  if (schedule_.leaveAt[i] != kNever) {
    At(schedule_.leaveAt[i], [this, i] {
      Program& k = programs_[i];
      // A leave that falls into a stall, or comes before the program is in a session, is dropped
      // and not tried again later; leaves counts those that took place.
      if (!Runs(k) || now_ < k.stalledUntil) return;
      ++stats_.leaves;
      Trace("program " + std::to_string(i) + " leaves");
      k.session->Close();
      k.phase = Program::Phase::kDone;
      // Without this copy the view would still say open, and the other programs' checks would take
      // this one for a member that is alive.
      k.view = session::SessionSim::View(k.session.get());
    });
  }
  At(now_ + rng_.Range(100, 2 * schedule_.writeMean / kMs) * kMs, [this, i] { Write(i); });
  // Group data is the host's: a write of a host that went away may have reached only some
  // members, and the next host's next write replaces it. Every program writes once more when
  // the faults are over, the host its group data too.
  At(schedule_.faultsEnd + 12 * kSec + i * 10 * kMs, [this, i] { Write(i); });
  if (schedule_.forger[i]) At(now_ + rng_.Range(500, 2000) * kMs, [this, i] { Forge(i); });
}

int World::ProgramOfNode(const session::SimNode& node) const {
  // Every host the world makes has a port of its own; ids are not enough, since two sessions
  // that split hand out the same ids.
  for (const Endpoint& e : endpoints_) {
    if (e.port == node.port) return e.program;
  }
  return -1;
}

void World::StartJoin(int i) {
  Program& p = programs_[i];
  // Joins start from a known host address: the host of the largest session there is.
  int target = -1;
  size_t best = 0;
  for (const Program& h : programs_) {
    // A stalled host is passed over, and the strict comparison gives a tie to the lowest index.
    // The size of the session comes from each host's own view, so after a split the joiners go to
    // the larger part.
    if (Runs(h) && h.view.IsHost() && h.view.nodes.size() > best && now_ >= h.stalledUntil) {
      best = h.view.nodes.size();
      target = h.index;
    }
  }
  if (target < 0) {
    // Tries again a second later as long as that is before faultsEnd, since a session between two
    // hosts has nobody to dial. After that the program gives up, which keeps new joins out of the
    // settling time.
    if (now_ + kSec < schedule_.faultsEnd) At(now_ + kSec, [this, i] { StartJoin(i); });
    return;
  }
  const Endpoint& e = endpoints_[programs_[target].endpoint];
  Trace("program " + std::to_string(i) + " joins through program " + std::to_string(target));
  if (!session::SessionSim::BeginJoin(p.session.get(), e.ip, e.port, instance_, applicationGuid)) {
    p.phase = Program::Phase::kDone;
    ++stats_.joinsFailed;
    return;
  }
  p.phase = Program::Phase::kJoining;
  p.admitted = false;
  p.joinDeadline = now_ + session::SessionSim::JoinTimeoutMs(p.session.get()) * kMs;
  At(p.joinDeadline, [this, i] {
    Program& j = programs_[i];
    if (j.phase == Program::Phase::kJoining && !j.killed) {
      if (now_ < j.stalledUntil) return;  // the stall's end turn sees the deadline passed
      const SimView before = j.view;
      // The deadline can pass without any turn of the program. JoinStep() may then change the
      // session, so the view has to be refreshed and checked just as after a turn.
      JoinStep(j, true);
      AfterChange(j, before);
    }
  });
  WakeAt(i, now_);
}

// Asks the session how its join stands; an empty result means it is still under way. p.admitted is
// handed in by address and kept in the program because the question is asked again on every turn.
// Comparing with joinDeadline catches the turn after a stall that covered the deadline.
void World::JoinStep(Program& p, bool deadline) {
  const std::optional<HRESULT> result = session::SessionSim::JoinProgress(
      p.session.get(), deadline || now_ >= p.joinDeadline, &p.admitted);
  if (!result.has_value()) return;
  const std::string who = "program " + std::to_string(p.index);
  if (*result == DP_OK) {
    p.phase = Program::Phase::kMember;
    p.joined = true;
    ++stats_.joinsOk;
    PlayerName name{"p", "sim program"};
    const uint8_t data[4] = {static_cast<uint8_t>(p.index), 0, 0, 0};
    p.session->CreatePlayer(&p.player, &name, nullptr, data, sizeof(data), 0);
    Trace(who + " joined as " + std::to_string(p.player));
  } else {
    p.phase = Program::Phase::kDone;
    ++stats_.joinsFailed;
    Trace(who + " join failed: " + std::to_string(*result));
  }
}

void World::Drain(Program& p) {
  uint8_t buffer[1024];
  // The bound ends the loop even if Receive() kept finding something. A message larger than the
  // buffer is read a second time with the size the first call reported; the contents are not
  // looked at, the aim is to empty the queue.
  for (int k = 0; k < 100000; ++k) {
    uint32_t size = sizeof(buffer);
    DPID from = 0, to = 0;
    const HRESULT r = p.session->Receive(&from, &to, 0, buffer, &size);
    if (r == DPERR_NOMESSAGES) break;
    if (r != DP_OK && r != DPERR_BUFFERTOOSMALL) break;
    if (r == DPERR_BUFFERTOOSMALL) {
      std::vector<uint8_t> big(size);
      p.session->Receive(&from, &to, 0, big.data(), &size);
    }
  }
}

void World::TurnOf(int i) {
  Program& p = programs_[i];
  if (!Runs(p)) return;
  if (now_ < p.stalledUntil) {
    // The whole turn moves to the end of the stall. Arrivals go on collecting in the inbox, and
    // the program then meets them all at once, with its clock far ahead.
    WakeAt(i, p.stalledUntil);
    return;
  }
  ++stats_.turns;
  const SimView before = p.view;
  session::SessionSim::Turn(p.session.get());
  if (p.phase == Program::Phase::kJoining) JoinStep(p, false);
  AfterChange(p, before);
  if (!Runs(p)) return;
  int wait = session::SessionSim::WaitMs(p.session.get());
  if (wait < 0) wait = 1000;
  // The session says how long it would sleep, and an arrival can still wake it sooner. A negative
  // answer is replaced by 1000 ms, and a wait of 0 becomes 1 ms, since a turn planned for the
  // present could repeat forever without time moving on.
  WakeAt(i, now_ + std::max(1, wait) * kMs);
}

void World::AfterChange(Program& p, const SimView& before) {
  // The new view replaces the old one, so callers must have copied the old one into before; it
  // cannot be a reference to p.view.
  p.view = session::SessionSim::View(p.session.get());
  const SimView& after = p.view;
  if (after.IsHost() && !before.IsHost() && p.becameHostAt == kNever) {
    p.becameHostAt = now_;
    Trace("program " + std::to_string(p.index) + " is host " + std::to_string(after.self) +
          " of " + Ids(after.nodes));
  }
  if (after.IsHost()) {
    for (const auto& [id, node] : after.nodes) {
      // emplace keeps the first time an id was seen. CheckRemovals() uses it to see whether a
      // joiner that has not spoken yet had its full join time.
      if (before.nodes.count(id) == 0 && id != after.self) admittedAt_[p.index].emplace(id, now_);
    }
  }
  if (trace_) {
    std::string added, removed;
    for (const auto& [id, node] : after.nodes) {
      if (before.nodes.count(id) == 0) added += " " + std::to_string(id);
    }
    for (const auto& [id, node] : before.nodes) {
      if (after.nodes.count(id) == 0) removed += " " + std::to_string(id);
    }
    if (!added.empty() || !removed.empty() || before.host != after.host) {
      Trace("program " + std::to_string(p.index) + " (id " + std::to_string(after.self) +
            "): host " + std::to_string(after.host) + (added.empty() ? "" : ", +" + added) +
            (removed.empty() ? "" : ", -" + removed));
    }
  }
  CheckRemovals(p, before, after);
  // Not checked earlier, because during a cut two parts may each have a host by right, and after
  // it they need time to find each other.
  if (now_ >= schedule_.faultsEnd + 12 * kSec) CheckOneHost(p);
  Drain(p);
  Note(static_cast<uint64_t>(after.host) * 17 + after.nodes.size());
}

void World::Write(int i) {
  Program& p = programs_[i];
  if (!Runs(p)) return;
  if (now_ >= p.stalledUntil && p.phase == Program::Phase::kMember && p.view.open) {
    uint8_t data[8];
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng_.Next());
    if (p.player != 0) p.session->SetPlayerData(p.player, data, sizeof(data), DPSET_GUARANTEED);
    if (p.view.IsHost()) {
      // The host writes the group's data (a new host makes a group when none is left).
      if (p.view.groups.empty()) {
        PlayerName name{"g", "sim group"};
        p.session->CreateGroup(&p.group, &name, data, sizeof(data), 0);
      } else {
        p.session->SetGroupData(p.view.groups.begin()->first, data, sizeof(data),
                                DPSET_GUARANTEED);
      }
    }
    for (const auto& [gid, group] : p.view.groups) {
      if (p.player != 0 && group.members.count(p.player) == 0) {
        p.session->AddPlayerToGroup(gid, p.player);
      }
    }
    // The calls above changed the session but not p.view, which is still the copy from the last
    // turn. It therefore serves as the state before, and AfterChange() sees the effect of the
    // writes.
    const SimView before = p.view;
    AfterChange(p, before);
  }
  // The regular writes end with the faults. The mean gap is about writeMean: with 1000 ms the draw
  // runs from 50 to 2000 ms. The final write that Start() queued comes after faultsEnd and so does
  // not plan another.
  if (now_ < schedule_.faultsEnd) {
    At(now_ + rng_.Range(50, 2 * schedule_.writeMean / kMs) * kMs, [this, i] { Write(i); });
  }
}

void World::Forge(int i) {
  Program& p = programs_[i];
  if (!Runs(p)) return;
  if (now_ >= p.stalledUntil && p.view.open && !p.view.IsHost() && p.view.nodes.size() > 1) {
    // A claim it has no right to make, on every link, as plain packets beside its own.
    std::vector<DPID> others;
    for (const auto& [id, node] : p.view.nodes) {
      if (id != p.view.self) others.push_back(id);
    }
    // One of the other members at random, which can be the host. Nothing here checks how the claim
    // is received: a session that believed it would show up in CheckRemovals(), CheckOneHost() or
    // CheckEnd().
    const DPID victim = others[rng_.Range(0, static_cast<int64_t>(others.size()) - 1)];
    LinkMessage m;
    switch (rng_.Range(0, 7)) {
      case 0:
        m.kind = Kind::kLostPeer;  // "I lost it": removes nobody the host still hears
        m.id = victim;
        break;
      case 1:
        m.kind = Kind::kNodeRemoved;  // only the host's word counts
        m.id = victim;
        break;
      case 2:
        m.kind = Kind::kNodeAdded;  // a program nobody admitted
        m.id = 1000 + static_cast<uint32_t>(rng_.Range(0, 100));
        m.ip = htonl(0x0A0000F0u);
        m.port = 9;
        m.nextId = m.id + 1;
        break;
      case 3:
        m.kind = Kind::kDataSet;  // another player's data
        m.targetType = DPPLAYERTYPE_PLAYER;
        m.id = victim;
        m.data.lamport = static_cast<uint32_t>(rng_.Next());
        m.data.data = {1, 2, 3};
        break;
      case 4:
        m.kind = Kind::kDataSet;  // group data from a member
        m.targetType = DPPLAYERTYPE_GROUP;
        m.id = p.view.groups.empty() ? session::kGroupIdBit : p.view.groups.begin()->first;
        m.data.lamport = static_cast<uint32_t>(rng_.Next());
        m.data.data = {9, 9};
        break;
      case 5:
        m.kind = Kind::kHeartbeat;  // "I am the host"
        m.hostId = p.view.self;
        m.ageMs = 0;
        break;
      case 6:
        m.kind = Kind::kPeerHello;  // somebody else's greeting on a bound link
        m.id = victim;
        m.instance = instance_;
        break;
      default:
        m.kind = Kind::kHeartbeat;  // the host's heartbeat, as it claims to have heard it
        m.hostId = p.view.host;
        m.ageMs = 0;
        break;
    }
    const std::vector<uint8_t> bytes = session::EncodeLink(m);
    for (const auto& [id, node] : p.view.nodes) {
      if (node.peer != 0 && node.linked) {
        // Goes past the session straight into the network, on the link the session uses, so to the
        // receiver it comes from this member. Being plain, it can get lost or doubled like any
        // other.
        Send(p.endpoint, node.peer, session::kChannelPlain, bytes.data(), bytes.size(), false,
             false);
        ++stats_.forged;
      }
    }
  }
  if (now_ < schedule_.faultsEnd) At(now_ + rng_.Range(200, 1500) * kMs, [this, i] { Forge(i); });
}

// The invariants.

void World::CheckRemovals(const Program& p, const SimView& before, const SimView& after) {
  // Compares the member lists before and after one change and reports a member that vanished
  // although it was alive and had been heard. The conditions that follow pass over removals with a
  // good reason: the program was told of it by its host, or the removed one was killed, had left,
  // had failed to join, or goes by another id by now.
  if (!after.open) return;
  const bool wasHost = before.IsHost();
  for (const auto& [id, node] : before.nodes) {
    if (after.nodes.count(id) != 0 || id == before.self) continue;
    // Removals the program decides itself: as host, or taking over from its host.
    if (!wasHost && id != before.host) continue;
    const int x = ProgramOfNode(node);
    if (x < 0) continue;
    const Program& gone = programs_[x];
    if (gone.killed || gone.session == nullptr || gone.phase == Program::Phase::kDone) continue;
    if (!gone.view.open && !gone.view.joining) continue;  // kicked, closing, failed
    if (gone.view.self != 0 && gone.view.self != id) continue;
    // It let go of the link itself (a broken dial, a kick it heard first).
    bool letGo = false;
    for (const Link& link : links_) {
      for (int side = 0; side < 2; ++side) {
        if (ProgramOf(link.ends[side].endpoint) == x &&
            ProgramOf(link.ends[1 - side].endpoint) == p.index &&
            (link.ends[side].closing || link.ends[side].gone) && node.peer != 0 &&
            link.ends[1 - side].id == node.peer) {
          letGo = true;
        }
      }
    }
    if (letGo) continue;
    auto heard = p.lastFrom.find(x);
    // A program never heard counts as silent for all time. With a limit of 4 s, a member last
    // heard 3.2 s ago was removed too early and is reported; at exactly 4 s the removal is
    // accepted.
    const Micros silence = heard == p.lastFrom.end() ? kNever : now_ - heard->second;
    const Micros limit = static_cast<Micros>(schedule_.timeoutMs) * kMs;
    std::string why;
    if (silence < limit) {
      why = "heard " + Ms(silence) + " s ago";
    } else if (gone.view.joining) {
      // A joiner waits for its welcome and sends nothing: its join has its whole time.
      const auto& admitted = admittedAt_[p.index];
      auto at = admitted.find(id);
      // An id without an admission time gives kNever and therefore no report, so the joiner's rule
      // applies to nodes this program took in while it was host.
      const Micros since = at == admitted.end() ? kNever : now_ - at->second;
      if (since < static_cast<Micros>(session::SessionSim::JoinTimeoutMs(gone.session.get())) * kMs) {
        why = "still joining, admitted " + Ms(since) + " s ago";
      }
    }
    if (!why.empty()) {
      ++liveRemovals_;
      Violation("program " + std::to_string(p.index) + (wasHost ? " (host)" : "") +
                " removed live program " + std::to_string(x) + " (id " + std::to_string(id) +
                "): " + why);
    }
  }
}

void World::CheckOneHost(const Program& p) {
  if (!p.view.IsHost() || !Runs(p)) return;
  for (const Program& q : programs_) {
    if (q.index == p.index || !Runs(q) || !q.view.IsHost()) continue;
    bool pHoldsQ = false, qHoldsP = false;
    for (const auto& [id, node] : p.view.nodes) pHoldsQ = pHoldsQ || ProgramOfNode(node) == q.index;
    for (const auto& [id, node] : q.view.nodes) qHoldsP = qHoldsP || ProgramOfNode(node) == p.index;
    // Two hosts alone are no breach, since a session that split has one on each side. It is one
    // when each holds the other as a member, for then both rule over the same session.
    if (pHoldsQ && qHoldsP) {
      Violation("programs " + std::to_string(p.index) + " and " + std::to_string(q.index) +
                " are both host of a session holding both");
    }
  }
}

void World::CheckEnd() {
  // Survivors: the programs still in a session. Each session is the programs that name one
  // host; that host must be one of them and name itself; all of them must hold the same
  // members (exactly the session's programs), the same player and group data.
  std::map<int, std::vector<int>> sessions;  // host program -> its members
  for (const Program& p : programs_) {
    if (!Runs(p) || !p.view.open || p.phase != Program::Phase::kMember) continue;
    auto host = p.view.nodes.find(p.view.host);
    const int h = host == p.view.nodes.end() ? -1 : ProgramOfNode(host->second);
    if (h < 0 || !Runs(programs_[h]) || !programs_[h].view.IsHost()) {
      Violation("program " + std::to_string(p.index) + " names host " +
                std::to_string(p.view.host) + " (program " + std::to_string(h) +
                "), which is no live host");
      continue;
    }
    // A program that failed the test above is not entered. If its session's members still hold it,
    // the comparison below reports them too, because it is missing from the set they should hold.
    sessions[h].push_back(p.index);
  }
  for (const auto& [h, members] : sessions) {
    std::set<int> want(members.begin(), members.end());
    const SimView& ref = programs_[h].view;
    for (int i : members) {
      const SimView& v = programs_[i].view;
      std::set<int> held;
      for (const auto& [id, node] : v.nodes) held.insert(ProgramOfNode(node));
      if (held != want) {
        std::string text;
        for (int k : want) text += " " + std::to_string(k);
        Violation("program " + std::to_string(i) + " holds " + Ids(v.nodes) +
                  ", its session is programs" + text);
        // Besides sparing follow-up reports, this protects the lookups below: a node that belongs
        // to no program maps to -1, which is never in the wanted set, so past this point every
        // node leads to a valid index into programs_.
        continue;
      }
      for (const auto& [id, node] : v.nodes) {
        // A player's data as its own program has it.
        const SimView& truth = programs_[ProgramOfNode(node)].view;
        auto t = truth.nodes.find(id);
        if (t == truth.nodes.end()) continue;
        if (node.hasPlayer != t->second.hasPlayer || !SameRegister(node.data, t->second.data)) {
          Violation("program " + std::to_string(i) + " holds other data for player " +
                    std::to_string(id) + " (lamport " + std::to_string(node.data.lamport) +
                    " vs " + std::to_string(t->second.data.lamport) + ")");
        }
      }
      if (v.groups.size() != ref.groups.size()) {
        Violation("program " + std::to_string(i) + " holds " + std::to_string(v.groups.size()) +
                  " groups, its host " + std::to_string(ref.groups.size()));
        continue;
      }
      // Going through the host's groups is enough. The counts are equal, so if each of the host's
      // groups is found here, this program cannot hold another one besides.
      for (const auto& [gid, group] : ref.groups) {
        auto mine = v.groups.find(gid);
        if (mine == v.groups.end() || !SameRegister(mine->second.data, group.data) ||
            mine->second.members != group.members) {
          Violation("program " + std::to_string(i) + " holds other data or members for group " +
                    std::to_string(gid & 0xFFFF) +
                    (mine == v.groups.end()
                         ? std::string(" (none)")
                         : " (lamport " + std::to_string(mine->second.data.lamport) + "/" +
                               std::to_string(mine->second.data.writer) + " vs its host's " +
                               std::to_string(group.data.lamport) + "/" +
                               std::to_string(group.data.writer) + ")"));
        }
      }
    }
  }
}

std::vector<std::string> World::Run() {
  Trace(schedule_.Describe());
  for (int i = 0; i < schedule_.programs; ++i) {
    At(schedule_.joinAt[i], [this, i] { Start(i); });
  }
  for (const Schedule::Stall& s : schedule_.stalls) {
    At(s.from, [this, s] {
      Program& p = programs_[s.program];
      // The later end wins when stalls overlap: one until 9 s is not shortened by a second one
      // until 7 s.
      p.stalledUntil = std::max(p.stalledUntil, s.to);
      ++stats_.stalls;
      Trace("program " + std::to_string(s.program) + " stalls until " + Ms(s.to));
    });
  }
  stats_.cuts = static_cast<int>(schedule_.cuts.size());
  for (int i = 0; i < schedule_.programs; ++i) {
    if (schedule_.liar[i]) ++stats_.liars;
    if (schedule_.forger[i]) ++stats_.forgers;
  }
  while (!queue_.empty()) {
    Item item = queue_.top();
    // Items are taken by time, so the first one past the end means that the rest are later too.
    // They stay in the queue unrun, among them those planned for kNever.
    if (item.at > schedule_.end) break;
    queue_.pop();
    now_ = item.at;
    Note(static_cast<uint64_t>(now_));
    item.run();
  }
  now_ = schedule_.end;
  for (const Program& p : programs_) {
    std::string text = "program " + std::to_string(p.index) + ": id " +
                       std::to_string(p.view.self) + ", host " + std::to_string(p.view.host) +
                       (p.killed ? ", killed" : "") + (Runs(p) ? "" : ", not running") +
                       (p.view.open ? "" : ", not open") + ", holds";
    for (const auto& [id, node] : p.view.nodes) {
      text += " " + std::to_string(id) + "=p" + std::to_string(ProgramOfNode(node));
    }
    Trace(text);
  }
  for (const Program& p : programs_) {
    for (const auto& [id, node] : p.view.nodes) {
      // Counted from each program's own view, so a pair that is relayed and seen that way by both
      // sides adds two.
      if (node.relayed) ++stats_.relayedLinks;
    }
  }
  stats_.relayedPairs = static_cast<int>(schedule_.noDirect.size());
  CheckEnd();
  return violations_;
}

// Holds in both directions whatever the order of the pair. It is consulted when a link is dialled,
// so a link that is already up is not affected.
bool World::NoDirect(int a, int b) const {
  for (const auto& [x, y] : schedule_.noDirect) {
    if ((x == a && y == b) || (x == b && y == a)) return true;
  }
  return false;
}

// Without faults.

void World::NoDirectLink(IDirectPlay4A* a, IDirectPlay4A* b) {
  // Has to come before the two dial each other. Both must come from this world's MakeSession(), as
  // at() throws for an unknown one.
  schedule_.noDirect.push_back({programOf_.at(a), programOf_.at(b)});
}

bool World::Inject(IDirectPlay4A* from, IDirectPlay4A* to, int channel,
                   const std::vector<uint8_t>& bytes) {
  const int a = programs_[programOf_.at(from)].endpoint;
  const int b = programs_[programOf_.at(to)].endpoint;
  for (const Link& link : links_) {
    for (int side = 0; side < 2; ++side) {
      const End& mine = link.ends[side];
      const End& theirs = link.ends[1 - side];
      // Looks for a link up on both sides; mine may be the end that dialled or the one that was
      // dialled. The bytes go out under the sender's own link id, so the receiver takes them as
      // coming from that session. Without such a link nothing is sent and the result is false.
      if (mine.endpoint == a && theirs.endpoint == b && mine.id != 0 && theirs.id != 0 &&
          !mine.gone && !mine.closing && !theirs.gone && link.deadAt > now_) {
        return Send(a, mine.id, channel, bytes.data(), bytes.size(), channel != session::kChannelPlain, false);
      }
    }
  }
  return false;
}

void World::Crash(IDirectPlay4A* dp) {
  Program& p = programs_[programOf_.at(dp)];
  // From this moment Dead() is true, and packets to and from the program go nowhere. Unlike the
  // kill in Start(), this queues no disconnects for the other ends. Forget() then takes away its
  // turns, and the object itself is left alone.
  p.killAt = now_;
  p.killed = true;
  Forget(dp);
}

std::unique_ptr<LinkLayer> World::MakeLinks(size_t maxLinks) {
  // A link layer without a session. It gets a program of its own because addresses, quality and
  // the bookkeeping of who was heard all go by program index.
  return std::make_unique<SimLinks>(this, AddProgram(), maxLinks);
}

int World::AddParty(std::function<void()> turn, std::function<int()> waitMs) {
  const int id = nextParty_++;
  parties_[id] = {std::move(turn), std::move(waitMs)};
  return id;
}

void World::RemoveParty(int id) { parties_.erase(id); }

// Repeats one step: deliver what is due, give each party a turn, test the condition, move the
// clock. The condition is tested before the deadline, so one that comes true at the very last
// moment still counts.
bool World::RunUntil(const std::function<bool()>& pred, double seconds) {
  const Micros deadline = now_ + static_cast<Micros>(seconds * 1e6);
  for (;;) {
    RunDue();
    // A turn may add or remove parties (a test's callback): run over a copy of the ids.
    std::vector<int> ids;
    for (const auto& [id, party] : parties_) ids.push_back(id);
    for (int id : ids) {
      auto p = parties_.find(id);
      if (p != parties_.end()) p->second.turn();
    }
    if (pred()) return true;
    if (now_ >= deadline) return false;
    // The clock goes to whichever comes first, the deadline, the next queued item or a party's own
    // timer. With an arrival 40 ms away and a party that wants to wake in 15 ms, it moves 15 ms. A
    // negative wait means no timer, and 0 is taken as 1 ms.
    Micros next = deadline;
    if (!queue_.empty()) next = std::min(next, queue_.top().at);
    for (const auto& [id, party] : parties_) {
      const int wait = party.waitMs();
      if (wait >= 0) next = std::min(next, now_ + std::max<Micros>(wait, 1) * kMs);
    }
    // A turn can queue an item for the present, which would leave next where the clock already is.
    // Moving on by at least a microsecond lets RunDue() run it in the next step and keeps the loop
    // from standing still.
    now_ = std::max(next, now_ + 1);
  }
}

IDirectPlay4A* World::MakeSession(const std::string& connection) {
  const int program = AddProgram();
  auto* s = new Session(std::make_unique<SimLinks>(this, program), this);
  programOf_[s] = program;
  session::SessionSim::Initialize(s, connection);
  // The callbacks hold the raw pointer, so Forget() has to come before the session is deleted, or
  // the next RunUntil() would call into a dead object.
  sessions_[s] = AddParty([s] { session::SessionSim::Turn(s); },
                          [s] { return session::SessionSim::WaitMs(s); });
  return s;
}

void World::Forget(IDirectPlay4A* dp) {
  // Calling it again, or after Crash(), does nothing. The entry in programOf_ stays, so the
  // session's index can still be looked up.
  auto found = sessions_.find(dp);
  if (found == sessions_.end()) return;
  RemoveParty(found->second);
  sessions_.erase(found);
}

Guid World::InstanceOf(IDirectPlay4A* dp) {
  return session::SessionSim::Instance(static_cast<Session*>(dp));
}

HRESULT World::Join(IDirectPlay4A* dp, const Guid& instance) {
  auto* joiner = static_cast<Session*>(dp);
  // The session's host: the one program of this world that hosts that instance.
  uint16_t port = 0;
  for (const auto& [other, party] : sessions_) {
    auto* s = static_cast<Session*>(other);
    if (s == joiner || InstanceOf(s) != instance) continue;
    SessionStats stats{};
    if (session::SessionSim::View(s).IsHost() && GetSessionStats(s, &stats)) {
      port = stats.enetPort;
      break;
    }
  }
  if (port == 0) return DPERR_NOSESSIONS;
  if (!session::SessionSim::BeginJoin(joiner, htonl(0x7F000001u), port, instance,
                                      applicationGuid)) {
    return DPERR_NOCONNECTION;
  }
  const double limit = session::SessionSim::JoinTimeoutMs(joiner) / 1000.0;
  const Micros deadline = now_ + static_cast<Micros>(limit * 1e6);
  bool admitted = false;
  std::optional<HRESULT> result;
  // Joins without blocking the rest: every party turns on each step, the host included, and the
  // condition asks the joiner how far it is. The extra second lets the clock pass the deadline
  // inside the run, so that JoinProgress() itself reports the time-out; with a limit of 10 s the
  // run may go on to 11 s.
  RunUntil(
      [&] {
        result = session::SessionSim::JoinProgress(joiner, now_ >= deadline, &admitted);
        return result.has_value();
      },
      limit + 1);
  return result.value_or(DPERR_TIMEOUT);
}

// "42" gives seed 42 alone, as a replay needs it, and "100:50" gives the 50 seeds from 100 to 149.
// Unset or empty leaves the defaults of SeedRange. Text that does not start with a number is read
// as 0 by strtoull.
SeedRange SeedsFromEnvironment() {
  SeedRange range;
  const char* text = std::getenv("SORUMEDO_SIM_SEEDS");
  if (text == nullptr || *text == '\0') return range;
  char* end = nullptr;
  range.first = std::strtoull(text, &end, 10);
  range.count = 1;
  if (end != nullptr && *end == ':') range.count = std::strtoull(end + 1, nullptr, 10);
  return range;
}

}  // namespace sorumedo::sim

// Session speed on loopback: the one-way time of a 7-byte plain send between two session
// objects (half the round trip of a ping-pong, each message handed over on the network thread
// through the delivery hook, as the game's handlers get it) beside a raw UDP ping-pong of the
// same size, and the bytes on the wire per second while one player sends its position every
// third step to seven others.
//
// The main latency figure runs the echoing member in a second process (this program started
// again with SORUMEDO_BENCH_ECHO set), as two copies of the game would run; the in-process
// figure has both members share one process and its event wake-ups.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/session/directplay.h"
#include "platform/system/event.h"

extern char** environ;

namespace sorumedo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 4000;
constexpr uint32_t kMessageSize = 7;

std::string Connection() {
  static int counter = 0;
  const int port = 30000 + (getpid() % 1000) * 8 + counter++ % 8;
  return "provider=local;timeout=5000;refresh=200;port=" + std::to_string(port);
}

struct Peer {
  IDirectPlay4A* dp = nullptr;
  Event event;
  DPID id = 0;
  ~Peer() {
    if (dp != nullptr) {
      dp->Close();
      dp->Release();
    }
  }
};

bool OpenPeers(std::vector<std::unique_ptr<Peer>>* peers, int count) {
  const std::string connection = Connection();
  for (int i = 0; i < count; ++i) {
    auto p = std::make_unique<Peer>();
    if (CreateDirectPlay(&p->dp) != DP_OK ||
        p->dp->InitializeConnection(connection.c_str(), 0) != DP_OK) {
      return false;
    }
    SessionDesc desc{};
    desc.size = 80;
    desc.application = applicationGuid;
    desc.maxPlayers = 8;
    desc.sessionName = "bench";
    if (i == 0) {
      if (p->dp->Open(&desc, DPOPEN_CREATE) != DP_OK) return false;
    } else {
      Guid instance{};
      bool found = false;
      for (int tries = 0; tries < 20 && !found; ++tries) {
        p->dp->EnumSessions(
            &desc, 200,
            [](const SessionDesc* d, uint32_t*, uint32_t flags, void* context) {
              if ((flags & DPESC_TIMEDOUT) != 0) return false;
              *static_cast<Guid*>(context) = d->instance;
              return false;
            },
            &instance, 0);
        found = !instance.IsZero();
      }
      SessionDesc join{};
      join.size = 80;
      join.instance = instance;
      if (!found || p->dp->Open(&join, DPOPEN_JOIN) != DP_OK) return false;
    }
    PlayerName name{"bench", nullptr};
    if (p->dp->CreatePlayer(&p->id, &name, &p->event, nullptr, 0, 0) != DP_OK) return false;
    peers->push_back(std::move(p));
  }
  // Wait until everybody knows everybody.
  for (int tries = 0; tries < 500; ++tries) {
    bool all = true;
    for (auto& p : *peers) {
      int players = 0;
      p->dp->EnumPlayers(
          nullptr,
          [](DPID, uint32_t, const PlayerName&, uint32_t, void* context) {
            ++*static_cast<int*>(context);
            return true;
          },
          &players, 0);
      all = all && players == count;
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The echoing member of the two-process measurement: joins the session named in
// SORUMEDO_BENCH_ECHO ("<connection data>|<instance GUID>"), says "ready", sends every game
// message straight back, and ends when its standard input closes.
[[noreturn]] void RunEchoChild(const char* setting) {
  const std::string text = setting;
  const size_t bar = text.find('|');
  Guid instance{};
  IDirectPlay4A* dp = nullptr;
  if (bar == std::string::npos || !Guid::Parse(text.substr(bar + 1).c_str(), &instance) ||
      CreateDirectPlay(&dp) != DP_OK ||
      dp->InitializeConnection(text.substr(0, bar).c_str(), 0) != DP_OK) {
    _exit(2);
  }
  SessionDesc join{};
  join.size = 80;
  join.instance = instance;
  Event event;
  DPID id = 0;
  PlayerName name{"echo", nullptr};
  if (dp->Open(&join, DPOPEN_JOIN) != DP_OK ||
      dp->CreatePlayer(&id, &name, &event, nullptr, 0, 0) != DP_OK) {
    _exit(3);
  }
  // Every game message goes straight back from the network thread, as a handler would answer.
  static IDirectPlay4A* echoSession = dp;
  static DPID echoId = id;
  SetDeliveryHook(
      dp,
      [](void*) {
        uint8_t buffer[2048];
        for (;;) {
          DPID from = 0, to = 0;
          uint32_t size = sizeof(buffer);
          if (echoSession->Receive(&from, &to, DPRECEIVE_ALL, buffer, &size) != DP_OK) break;
          if (from != DPID_SYSMSG) echoSession->Send(echoId, from, 0, buffer, size);
        }
        return true;
      },
      nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    pollfd in{0, POLLIN, 0};
    if (poll(&in, 1, -1) > 0) break;  // the benchmark closed our standard input
  }
  SetDeliveryHook(dp, nullptr, nullptr);
  dp->Close();
  dp->Release();
  _exit(0);
}

const int echoChild = [] {
  if (const char* setting = std::getenv("SORUMEDO_BENCH_ECHO")) RunEchoChild(setting);
  return 0;
}();

// The measuring side's hand-off: the network thread notes when a game message reached it (the
// moment a handler would run) and tells the waiting benchmark thread.
struct Arrivals {
  IDirectPlay4A* dp = nullptr;
  Event arrived;
  std::atomic<int64_t> lastNs{0};
  static bool Deliver(void* context) {
    auto* self = static_cast<Arrivals*>(context);
    uint8_t buffer[2048];
    bool game = false;
    for (;;) {
      DPID from = 0, to = 0;
      uint32_t size = sizeof(buffer);
      if (self->dp->Receive(&from, &to, DPRECEIVE_ALL, buffer, &size) != DP_OK) break;
      if (from != DPID_SYSMSG && !game) {
        game = true;
        self->lastNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           Clock::now().time_since_epoch())
                           .count();
      }
    }
    if (game) self->arrived.Set();
    return true;
  }
  // When the next game message arrived; false when none came within two seconds.
  bool Next(Clock::time_point* at) {
    if (!arrived.Wait(2000)) return false;
    *at = Clock::time_point(std::chrono::nanoseconds(lastNs.load()));
    return true;
  }
};

// Waits for the next game message (system messages are skipped).
bool ReceiveGame(Peer* p, uint8_t* buffer, uint32_t capacity) {
  for (;;) {
    DPID from = 0, to = 0;
    uint32_t size = capacity;
    const HRESULT r = p->dp->Receive(&from, &to, DPRECEIVE_ALL, buffer, &size);
    if (r == DP_OK) {
      if (from != DPID_SYSMSG) return true;
      continue;
    }
    if (r != DPERR_NOMESSAGES) return false;
    if (!p->event.Wait(2000)) return false;
  }
}

// A raw UDP ping-pong on loopback: an echo thread and blocking sockets, nothing else.
class RawUdpEcho {
 public:
  RawUdpEcho() {
    a_ = socket(AF_INET, SOCK_DGRAM, 0);
    b_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(a_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    bind(b_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(aAddress_);
    getsockname(a_, reinterpret_cast<sockaddr*>(&aAddress_), &length);
    length = sizeof(bAddress_);
    getsockname(b_, reinterpret_cast<sockaddr*>(&bAddress_), &length);
    timeval tick{0, 50000};
    setsockopt(b_, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof(tick));
    echo_ = std::thread([this] {
      uint8_t buffer[2048];
      while (!stop_.load()) {
        const ssize_t got = recv(b_, buffer, sizeof(buffer), 0);
        if (got > 0) {
          sendto(b_, buffer, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&aAddress_),
                 sizeof(aAddress_));
        }
      }
    });
  }
  ~RawUdpEcho() {
    stop_ = true;
    echo_.join();
    close(a_);
    close(b_);
  }
  // Half the round trip of one 7-byte datagram, in microseconds.
  double Ping() {
    const uint8_t position[kMessageSize] = {21, 224, 35, 128, 35, 10, 100};
    uint8_t buffer[2048];
    const Clock::time_point start = Clock::now();
    sendto(a_, position, kMessageSize, 0, reinterpret_cast<sockaddr*>(&bAddress_),
           sizeof(bAddress_));
    recv(a_, buffer, sizeof(buffer), 0);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / 2;
  }

 private:
  int a_ = -1;
  int b_ = -1;
  sockaddr_in aAddress_{}, bAddress_{};
  std::atomic<bool> stop_{false};
  std::thread echo_;
};

void Report(benchmark::State& state, std::vector<double>* oneWayUs) {
  if (oneWayUs->empty()) return;
  std::sort(oneWayUs->begin(), oneWayUs->end());
  state.counters["median_us"] = (*oneWayUs)[oneWayUs->size() / 2];
  state.counters["p99_us"] = (*oneWayUs)[oneWayUs->size() * 99 / 100];
}

void BM_SessionPlainSendOneWay(benchmark::State& state) {
  const std::string connection = Connection();
  Peer a;
  SessionDesc desc{};
  desc.size = 80;
  desc.application = applicationGuid;
  desc.maxPlayers = 8;
  desc.sessionName = "bench";
  PlayerName name{"bench", nullptr};
  if (CreateDirectPlay(&a.dp) != DP_OK ||
      a.dp->InitializeConnection(connection.c_str(), 0) != DP_OK ||
      a.dp->Open(&desc, DPOPEN_CREATE) != DP_OK ||
      a.dp->CreatePlayer(&a.id, &name, &a.event, nullptr, 0, 0) != DP_OK) {
    state.SkipWithError("could not open the session");
    return;
  }
  Guid instance{};
  a.dp->EnumSessions(
      &desc, 300,
      [](const SessionDesc* d, uint32_t*, uint32_t flags, void* context) {
        if ((flags & DPESC_TIMEDOUT) == 0) *static_cast<Guid*>(context) = d->instance;
        return false;
      },
      &instance, 0);
  int in[2], out[2];
  if (instance.IsZero() || pipe(in) != 0 || pipe(out) != 0) {
    state.SkipWithError("could not find the session");
    return;
  }
  const std::string echoSetting = "SORUMEDO_BENCH_ECHO=" + connection + "|" + instance.ToString();
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(echoSetting.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, self, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  char ready[16] = {};
  const bool up = spawned == 0 && read(out[0], ready, 6) == 6;
  close(out[0]);
  std::vector<double> samples;
  DPID echo = 0;
  if (up) {
    // The echo's player appears on our side.
    for (int tries = 0; tries < 500 && echo == 0; ++tries) {
      a.dp->EnumPlayers(
          nullptr,
          [](DPID id, uint32_t, const PlayerName&, uint32_t, void* context) {
            if (id != 1) *static_cast<DPID*>(context) = id;
            return true;
          },
          &echo, 0);
      if (echo == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (echo == 0) {
    state.SkipWithError("the echo process did not join");
  } else {
    // A raw UDP round after every session round: both see the same machine load, so their
    // ratio holds even when the machine is busy.
    RawUdpEcho raw;
    std::vector<double> rawSamples;
    samples.reserve(kRounds);
    const uint8_t position[kMessageSize] = {21, 224, 35, 128, 35, 10, 100};
    Arrivals arrivals;
    arrivals.dp = a.dp;
    SetDeliveryHook(a.dp, &Arrivals::Deliver, &arrivals);
    for (auto _ : state) {
      const Clock::time_point start = Clock::now();
      a.dp->Send(a.id, echo, 0, position, kMessageSize);
      Clock::time_point at;
      if (!arrivals.Next(&at)) {
        state.SkipWithError("a plain message was lost");
        break;
      }
      const double us = std::chrono::duration<double, std::micro>(at - start).count();
      samples.push_back(us / 2);
      rawSamples.push_back(raw.Ping());
    }
    SetDeliveryHook(a.dp, nullptr, nullptr);
    if (!rawSamples.empty()) {
      std::sort(rawSamples.begin(), rawSamples.end());
      const double rawMedian = rawSamples[rawSamples.size() / 2];
      state.counters["raw_udp_median_us"] = rawMedian;
      std::vector<double> sorted = samples;
      std::sort(sorted.begin(), sorted.end());
      if (!sorted.empty() && rawMedian > 0) {
        state.counters["median_vs_raw"] = sorted[sorted.size() / 2] / rawMedian;
      }
    }
  }
  close(in[1]);
  if (child > 0) waitpid(child, nullptr, 0);
  Report(state, &samples);
}
BENCHMARK(BM_SessionPlainSendOneWay)
    ->Iterations(kRounds)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_SessionPlainSendOneWayInProcess(benchmark::State& state) {
  std::vector<std::unique_ptr<Peer>> peers;
  if (!OpenPeers(&peers, 2)) {
    state.SkipWithError("could not open two sessions");
    return;
  }
  Peer* a = peers[0].get();
  Peer* b = peers[1].get();
  std::atomic<bool> stop{false};
  // B echoes every message back, like a receive thread that answers at once.
  std::thread echo([&] {
    uint8_t buffer[2048];
    while (!stop.load()) {
      DPID from = 0, to = 0;
      uint32_t size = sizeof(buffer);
      const HRESULT r = b->dp->Receive(&from, &to, DPRECEIVE_ALL, buffer, &size);
      if (r == DP_OK) {
        if (from != DPID_SYSMSG) b->dp->Send(b->id, from, 0, buffer, size);
      } else {
        b->event.Wait(50);
      }
    }
  });
  std::vector<double> samples;
  samples.reserve(kRounds);
  const uint8_t position[kMessageSize] = {21, 224, 35, 128, 35, 10, 100};
  uint8_t buffer[2048];
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    a->dp->Send(a->id, b->id, 0, position, kMessageSize);
    if (!ReceiveGame(a, buffer, sizeof(buffer))) {
      state.SkipWithError("a plain message was lost");
      break;
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    samples.push_back(us / 2);
  }
  stop = true;
  echo.join();
  Report(state, &samples);
}
BENCHMARK(BM_SessionPlainSendOneWayInProcess)
    ->Iterations(kRounds)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_RawUdpOneWay(benchmark::State& state) {
  RawUdpEcho raw;
  std::vector<double> samples;
  samples.reserve(kRounds);
  for (auto _ : state) samples.push_back(raw.Ping());
  Report(state, &samples);
}
BENCHMARK(BM_RawUdpOneWay)->Iterations(kRounds)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One player sends MyPosition (7 bytes, plain) to all every third 60 Hz step, for three
// seconds; the counters give the bytes per second on the wire (UDP payload plus 28 bytes of
// IPv4 and UDP header per datagram), for the sender alone and for all eight programs
// (acknowledgements and keep-alive pings included).
void BM_PositionTrafficEightPlayers(benchmark::State& state) {
  std::vector<std::unique_ptr<Peer>> peers;
  if (!OpenPeers(&peers, 8)) {
    state.SkipWithError("could not open eight sessions");
    return;
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> drains;
  for (size_t i = 1; i < peers.size(); ++i) {
    Peer* p = peers[i].get();
    drains.emplace_back([p, &stop] {
      uint8_t buffer[2048];
      while (!stop.load()) {
        DPID from, to;
        uint32_t size = sizeof(buffer);
        if (p->dp->Receive(&from, &to, DPRECEIVE_ALL, buffer, &size) != DP_OK) p->event.Wait(50);
      }
    });
  }
  auto wire = [&](size_t only) {
    uint64_t bytes = 0;
    for (size_t i = 0; i < peers.size(); ++i) {
      if (only != SIZE_MAX && i != only) continue;
      SessionStats s{};
      GetSessionStats(peers[i]->dp, &s);
      bytes += s.bytesSent + 28 * s.packetsSent;
    }
    return bytes;
  };
  const uint8_t position[kMessageSize] = {21, 224, 35, 128, 35, 10, 100};
  constexpr double kSeconds = 3.0;
  for (auto _ : state) {
    const uint64_t senderBefore = wire(0);
    const uint64_t allBefore = wire(SIZE_MAX);
    const Clock::time_point start = Clock::now();
    for (int step = 0; step < static_cast<int>(kSeconds * 20); ++step) {
      peers[0]->dp->Send(peers[0]->id, DPID_ALLPLAYERS, 0, position, kMessageSize);
      std::this_thread::sleep_until(start + std::chrono::microseconds(50000 * (step + 1)));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["sender_bytes_per_s"] = (wire(0) - senderBefore) / seconds;
    state.counters["all_bytes_per_s"] = (wire(SIZE_MAX) - allBefore) / seconds;
    state.counters["payload_bytes_per_s"] = 7.0 * 7 * 20;
  }
  stop = true;
  for (std::thread& t : drains) t.join();
}
BENCHMARK(BM_PositionTrafficEightPlayers)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace sorumedo

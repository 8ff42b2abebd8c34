// A session member for the lab's figures (tests/netlab/relay_figures.sh): creates an Internet
// session or joins the one at an address, makes a player, and once `players` are there sends
// every other player a guaranteed probe every `every` ms for `seconds`, stamped with the
// monotonic clock (the lab's namespaces share one kernel, so a stamp means the same in every
// program). A probe received is answered at once to its sender; so each program learns, per
// other player, the one-way delivery of a guaranteed message (as a hit travels) and its round
// trip. At the end it prints one line per other player:
//   peer <id> <link type> oneway <median> <p90> roundtrip <median> <p90> (ms, microsecond digits)
// and then waits `linger` ms (answering) so that the others finish their rounds.
//   relay_probe CONNECTION-DATA create|join NAME PLAYERS SECONDS EVERY-MS LINGER-MS
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/session/directplay.h"
#include "platform/system/event.h"

using namespace sorumedo;

namespace {

int64_t NowUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

constexpr uint8_t kProbe = 0xA1;
constexpr uint8_t kAnswer = 0xA2;

struct Message {
  uint8_t type;
  int64_t stamp;  // the probe's sending moment (µs of the monotonic clock)
};

double Quantile(std::vector<int64_t> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  return static_cast<double>(v[i]) / 1000.0;
}

const char* TypeName(PlayerLinkType type) {
  switch (type) {
    case PlayerLinkType::kDirect:
      return "direct";
    case PlayerLinkType::kMapped:
      return "mapped";
    case PlayerLinkType::kPunched:
      return "punched";
    case PlayerLinkType::kRelayed:
      return "relayed";
    default:
      return "unknown";
  }
}

bool Found(const SessionDesc* desc, uint32_t*, uint32_t flags, void* context) {
  if ((flags & DPESC_TIMEDOUT) != 0 || desc == nullptr) return false;
  *static_cast<Guid*>(context) = desc->instance;
  return false;
}

bool AddId(DPID id, uint32_t, const PlayerName&, uint32_t, void* context) {
  static_cast<std::vector<DPID>*>(context)->push_back(id);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr,
                 "usage: relay_probe CONNECTION-DATA create|join NAME PLAYERS SECONDS EVERY-MS "
                 "LINGER-MS\n");
    return 2;
  }
  const bool create = std::strcmp(argv[2], "create") == 0;
  const size_t players = std::strtoul(argv[4], nullptr, 10);
  const int64_t runUs = std::strtoll(argv[5], nullptr, 10) * 1000000;
  const int64_t everyUs = std::strtoll(argv[6], nullptr, 10) * 1000;
  const int64_t lingerUs = std::strtoll(argv[7], nullptr, 10) * 1000;
  IDirectPlay4A* dp = nullptr;
  if (CreateDirectPlay(&dp) != DP_OK || dp->InitializeConnection(argv[1], 0) != DP_OK) return 3;
  SessionDesc desc{};
  desc.size = 80;
  desc.application = applicationGuid;
  if (create) {
    desc.flags = DPSESSION_MIGRATEHOST;
    desc.maxPlayers = kMaxSessionPlayers;
    desc.sessionName = "probe";
    if (dp->Open(&desc, DPOPEN_CREATE) != DP_OK) return 4;
  } else {
    Guid instance{};
    for (int tries = 0; tries < 40 && instance.IsZero(); ++tries) {
      dp->EnumSessions(&desc, 250, Found, &instance, 0);
    }
    if (instance.IsZero()) return 4;
    desc.instance = instance;
    const HRESULT joined = dp->Open(&desc, DPOPEN_JOIN);
    if (joined != DP_OK) {
      std::fprintf(stderr, "relay_probe: join failed: %d\n", static_cast<int>(joined));
      return 5;
    }
  }
  Event event;
  DPID self = 0;
  PlayerName name{argv[3], nullptr};
  if (dp->CreatePlayer(&self, &name, &event, nullptr, 0, 0) != DP_OK) return 6;
  std::map<DPID, std::vector<int64_t>> oneWay, roundTrip;
  std::vector<DPID> others;
  int64_t start = 0, nextProbe = 0, end = 0;
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    const int64_t now = NowUs();
    if (start == 0) {
      std::vector<DPID> ids;
      dp->EnumPlayers(nullptr, AddId, &ids, 0);
      if (ids.size() >= players) {
        for (DPID id : ids) {
          if (id != self) others.push_back(id);
        }
        start = nextProbe = now;
        end = now + runUs;
      }
    } else if (now < end && now >= nextProbe) {
      nextProbe += everyUs;
      const Message probe{kProbe, now};
      for (DPID to : others) dp->Send(self, to, DPSEND_GUARANTEED, &probe, sizeof(probe));
    } else if (now >= end + lingerUs) {
      break;
    }
    event.Wait(1);
    DPID from = 0, to = 0;
    uint32_t size = static_cast<uint32_t>(buffer.size());
    while (dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &size) == DP_OK) {
      const int64_t got = NowUs();
      if (from != DPID_SYSMSG && size == sizeof(Message)) {
        Message m;
        std::memcpy(&m, buffer.data(), sizeof(m));
        if (m.type == kProbe) {
          oneWay[from].push_back(got - m.stamp);
          const Message answer{kAnswer, m.stamp};
          dp->Send(self, from, DPSEND_GUARANTEED, &answer, sizeof(answer));
        } else if (m.type == kAnswer) {
          roundTrip[from].push_back(got - m.stamp);
        }
      }
      size = static_cast<uint32_t>(buffer.size());
    }
  }
  for (DPID peer : others) {
    PlayerLink link;
    dp->GetPlayerLink(peer, &link);
    std::printf("peer %u %s oneway %.3f %.3f roundtrip %.3f %.3f samples %zu\n", peer,
                TypeName(link.type), Quantile(oneWay[peer], 0.5), Quantile(oneWay[peer], 0.9),
                Quantile(roundTrip[peer], 0.5), Quantile(roundTrip[peer], 0.9),
                oneWay[peer].size());
  }
  std::fflush(stdout);
  dp->DestroyPlayer(self);
  dp->Close();
  dp->Release();
  return 0;
}

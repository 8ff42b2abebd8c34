// lobby_probe: a stand-in game for the lobby tests. Started with the command line "lobby", it
// connects through the lobby exactly as the game's start-up does (StartSession, then the game
// group), greets every other player until it has heard from PROBE_PLAYERS - 1 of them, says it
// is ready, leaves once every other one said so too (so nobody leaves before the others heard
// it, however slow the machine), and writes what it saw to the file named by REPORT.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/game_shell.h"
#include "base/state.h"
#include "net/session.h"

namespace sorumedo {
namespace {

constexpr char kHello[] = "hello";
constexpr char kReady[] = "ready";  // I have heard everybody

std::mutex heardLock;
std::set<DPID> heardFrom;
std::set<DPID> readyFrom;

void OnSystem(Session&, const void*, uint32_t, DPID, DPID) {}
void OnGame(Session& session, const void* block, uint32_t size, DPID from, DPID) {
  if (from == session.sessionContext.localPlayerId || size != sizeof(kHello)) return;
  std::lock_guard<std::mutex> guard(heardLock);
  // A player that heard everybody before its first send says ready at once: that counts as
  // its greeting too.
  const bool ready = std::memcmp(block, kReady, size) == 0;
  if (ready || std::memcmp(block, kHello, size) == 0) heardFrom.insert(from);
  if (ready) readyFrom.insert(from);
}

size_t Heard() {
  std::lock_guard<std::mutex> guard(heardLock);
  return heardFrom.size();
}
size_t Ready() {
  std::lock_guard<std::mutex> guard(heardLock);
  return readyFrom.size();
}

int Run(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const bool lobbyMode = argc == 2 && std::strcmp(argv[1], "lobby") == 0;
  const char* report = std::getenv("REPORT");
  const char* playersText = std::getenv("PROBE_PLAYERS");
  if (report == nullptr || playersText == nullptr) return 10;
  const size_t others = static_cast<size_t>(std::atoi(playersText)) - 1;

  // The stand-in game's shell: only the session's messages.
  struct ProbeShell : GameShell {
    void SystemMessage(Session& session, const void* block, uint32_t size, DPID from,
                       DPID to) override {
      OnSystem(session, block, size, from, to);
    }
    void GameMessage(Session& session, const void* block, uint32_t size, DPID from,
                     DPID to) override {
      OnGame(session, block, size, from, to);
    }
  };
  InstallGameShell(std::make_shared<ProbeShell>());
  Session session;  // the stand-in game's
  char sessionName[192] = "";
  char playerName[192] = "";
  const uint32_t started = StartSession(session, nullptr, nullptr, 8, applicationGuid, sessionName,
                                        playerName, lobbyMode ? 1 : 0);
  FILE* out = std::fopen(report, "w");
  if (out == nullptr) return 11;
  std::fprintf(out, "start=%u\n", started);
  if (started != kSessionConnected) {
    std::fclose(out);
    return 12;
  }
  HRESULT group = DP_OK;
  bool host = false;
  {
    MatchLock guard = GameLock();
    host = session.sessionContext.isHost == 1;
  }
  // The limits below are only safety nets: every wait ends on what it waits for.
  if (host) {
    group = CreateGameGroup(session);
  } else {
    // The host makes the group right after it connected; a guest may be faster.
    const auto until = Clock::now() + std::chrono::seconds(60);
    while ((group = FindGameGroup(session)) >= 0 && GameLock()->groupId == 0 &&
           Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  const HRESULT joined = JoinGameGroup(session);
  const PlayerDataBlock data{0, 0};
  SetLocalPlayerData(session, &data, sizeof(data));

  // Greet until everybody was heard, then say so until everybody said so: a ready reaches the
  // others before this program's leaving does (guaranteed sends keep their order).
  const auto giveUp = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < giveUp) {
    const bool heardAll = Heard() >= others;
    const char* text = heardAll ? kReady : kHello;
    session.directPlay->Send(session.sessionContext.localPlayerId, DPID_ALLPLAYERS,
                             DPSEND_GUARANTEED, text, sizeof(kHello));
    if (heardAll && Ready() >= others) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  uint32_t hostAtEnd = 0;
  {
    MatchLock guard = GameLock();
    hostAtEnd = session.sessionContext.isHost;
  }
  std::fprintf(out, "host=%u\nplayer=%u\ngroup=%u\ngroupResult=%d\njoinResult=%d\n", hostAtEnd,
               session.sessionContext.localPlayerId, GameLock()->groupId, group, joined);
  std::fprintf(out, "session=%s\nname=%s\nmaxPlayers=%u\nheard=%zu\n", sessionName, playerName,
               session.sessionContext.maxPlayers, Heard());
  std::fclose(out);
  EndSession(session);
  return Heard() >= others ? 0 : 13;
}

}  // namespace
}  // namespace sorumedo

int main(int argc, char** argv) { return sorumedo::Run(argc, argv); }

// lobby_probe: a stand-in game for the lobby tests. Started with the command line "lobby", it
// connects through the lobby exactly as the game's start-up does (StartSession, then the game
// group), greets every other player until it has heard from PROBE_PLAYERS - 1 of them, and
// writes what it saw to the file named by REPORT.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "game/state.h"
#include "net/session.h"

namespace sorumedo {
namespace {

std::mutex heardLock;
std::set<DPID> heardFrom;

void OnSystem(SessionContext*, const void*, uint32_t, DPID, DPID) {}
void OnGame(SessionContext*, const void* block, uint32_t size, DPID from, DPID) {
  static const char kHello[] = "hello";
  if (from != sessionContext.localPlayerId && size == sizeof(kHello) &&
      std::memcmp(block, kHello, size) == 0) {
    std::lock_guard<std::mutex> guard(heardLock);
    heardFrom.insert(from);
  }
}

size_t Heard() {
  std::lock_guard<std::mutex> guard(heardLock);
  return heardFrom.size();
}

int Run(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const bool lobbyMode = argc == 2 && std::strcmp(argv[1], "lobby") == 0;
  const char* report = std::getenv("REPORT");
  const char* playersText = std::getenv("PROBE_PLAYERS");
  if (report == nullptr || playersText == nullptr) return 10;
  const size_t others = static_cast<size_t>(std::atoi(playersText)) - 1;

  SetMessageHandlers(&OnSystem, &OnGame);
  char sessionName[192] = "";
  char playerName[192] = "";
  const uint32_t started = StartSession(nullptr, nullptr, 8, applicationGuid, sessionName,
                                        playerName, lobbyMode ? 1 : 0);
  FILE* out = std::fopen(report, "w");
  if (out == nullptr) return 11;
  std::fprintf(out, "start=%u\n", started);
  if (started != kSessionConnected) {
    std::fclose(out);
    return 12;
  }
  HRESULT group = DP_OK;
  if (sessionContext.isHost == 1) {
    group = CreateGameGroup();
  } else {
    // The host makes the group right after it connected; a guest may be a little faster.
    const auto until = Clock::now() + std::chrono::seconds(5);
    while ((group = FindGameGroup()) >= 0 && groupId == 0 && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  const HRESULT joined = JoinGameGroup();
  const PlayerDataBlock data{0, 0};
  SetLocalPlayerData(&data, sizeof(data));

  // Greet until everybody was heard, then a little longer for the slowest listener.
  static const char kHello[] = "hello";
  const auto giveUp = Clock::now() + std::chrono::seconds(20);
  Clock::time_point doneAt{};
  bool done = false;
  while (Clock::now() < giveUp) {
    directPlay->Send(sessionContext.localPlayerId, DPID_ALLPLAYERS, DPSEND_GUARANTEED, kHello,
                     sizeof(kHello));
    if (!done && Heard() >= others) {
      done = true;
      doneAt = Clock::now();
    }
    if (done && Clock::now() - doneAt > std::chrono::milliseconds(1500)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(out, "host=%u\nplayer=%u\ngroup=%u\ngroupResult=%d\njoinResult=%d\n",
               sessionContext.isHost, sessionContext.localPlayerId, groupId, group, joined);
  std::fprintf(out, "session=%s\nname=%s\nmaxPlayers=%u\nheard=%zu\n", sessionName, playerName,
               sessionContext.maxPlayers, Heard());
  std::fclose(out);
  EndSession();
  return Heard() >= others ? 0 : 13;
}

}  // namespace
}  // namespace sorumedo

int main(int argc, char** argv) { return sorumedo::Run(argc, argv); }

// One battle step with eight participants in play and eight shots in flight over a mixed map
// (woods, rocks, water, huts, paths). Reports steps per second; a battle needs 60.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "app/game_hooks.h"
#include "base/state.h"
#include "dxctrl/input.h"
#include "game/battle_frame.h"
#include "net/session_context.h"
#include "platform/session/directplay.h"

namespace sorumedo {
namespace {

// A session that accepts every send and keeps nothing, so the step's sends cost only the call.
class NullSession : public IDirectPlay4A {
 public:
  uint32_t Release() override { return 0; }
  HRESULT AddPlayerToGroup(DPID, DPID) override { return DP_OK; }
  HRESULT Close() override { return DP_OK; }
  HRESULT CreateGroup(DPID*, const PlayerName*, const void*, uint32_t, uint32_t) override {
    return DP_OK;
  }
  HRESULT CreatePlayer(DPID*, const PlayerName*, Event*, const void*, uint32_t, uint32_t) override {
    return DP_OK;
  }
  HRESULT DestroyPlayer(DPID) override { return DP_OK; }
  HRESULT EnumGroups(const Guid*, EnumPlayersCallback, void*, uint32_t) override { return DP_OK; }
  HRESULT EnumPlayers(const Guid*, EnumPlayersCallback, void*, uint32_t) override { return DP_OK; }
  HRESULT EnumSessions(const SessionDesc*, uint32_t, EnumSessionsCallback, void*,
                       uint32_t) override {
    return DP_OK;
  }
  HRESULT GetGroupData(DPID, void*, uint32_t*, uint32_t) override { return DP_OK; }
  HRESULT GetPlayerData(DPID, void*, uint32_t*, uint32_t) override { return DP_OK; }
  HRESULT Open(const SessionDesc*, uint32_t) override { return DP_OK; }
  HRESULT Receive(DPID*, DPID*, uint32_t, void*, uint32_t*) override { return DPERR_NOMESSAGES; }
  HRESULT Send(DPID, DPID, uint32_t, const void* data, uint32_t) override {
    benchmark::DoNotOptimize(data);
    return DP_OK;
  }
  HRESULT SetGroupData(DPID, const void*, uint32_t, uint32_t) override { return DP_OK; }
  HRESULT SetPlayerData(DPID, const void*, uint32_t, uint32_t) override { return DP_OK; }
  HRESULT EnumConnections(const Guid*, EnumConnectionsCallback, void*, uint32_t) override {
    return DP_OK;
  }
  HRESULT InitializeConnection(const void*, uint32_t) override { return DP_OK; }
  HRESULT SendEx(DPID, DPID, uint32_t, const void*, uint32_t, uint32_t, uint32_t, void*,
                 uint32_t*) override {
    return DPERR_PENDING;
  }
};

// Lanes along which the shots fly: rows and columns of paths, bridges and water, which let
// shots through. Everything else is a woodland mix.
constexpr int kLanes[4] = {4, 12, 20, 28};

bool IsLane(int index) {
  for (int lane : kLanes) {
    if (index == lane) return true;
  }
  return false;
}

void BuildMap() {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % 100;
  };
  for (int row = 0; row < kMapRows; ++row) {
    for (int column = 0; column < kMapColumns; ++column) {
      uint32_t code;
      if (IsLane(row) && IsLane(column)) {
        code = 13;  // bridge at a crossing
      } else if (IsLane(row)) {
        code = (column % 7 == 3) ? 15 : 11;  // path with ponds
      } else if (IsLane(column)) {
        code = (row % 5 == 2) ? 6 : 10;
      } else if (row == 0 || column == 0 || row == kMapRows - 1 || column == kMapColumns - 1) {
        code = 5;  // rocky rim, open where the lanes leave the map
      } else {
        const uint32_t r = next();
        code = r < 40 ? 0 : r < 60 ? 1 : r < 66 ? 4 : r < 74 ? 7 : r < 80 ? 8 : r < 88 ? 16 : 12;
      }
      GameLock()->battle.MapGrid[row * kMapColumns + column] = code;
    }
  }
  // The local player walks an open strip in rows 16 and 17 between the lanes of columns 12
  // and 20, where no shot passes.
  for (int column = 13; column <= 19; ++column) {
    GameLock()->battle.MapGrid[16 * kMapColumns + column] = 0;
    GameLock()->battle.MapGrid[17 * kMapColumns + column] = 0;
  }
}

// Re-arms a shot at the start of its lane when it is no longer flying, so that eight shots
// are in flight at every step: slots 0..3 along the rows, 4..7 down the columns.
void KeepShotsFlying() {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    BombRecord& shot = GameLock()->BombTable[slot];
    if (shot.state == kStateAlive) continue;
    const int lane = kLanes[slot % 4] * kTileSize;
    if (slot < 4) {
      shot = BombRecord{kStateAlive, 0, lane, 0, 0, slot, 1, 0};
    } else {
      shot = BombRecord{kStateAlive, lane, 0, 0, 0, slot, 2, 0};
    }
  }
}

void SetUpBattle() {
  GameLock()->InitGameState();
  GameLock()->battle.AllocateMapGrid();
  GameLock()->AllocateChatLine();
  BuildMap();
  static NullSession session;
  TheGameHooks().session().directPlay = &session;
  TheGameHooks().session().sessionContext.localPlayerId = 1;
  GameLock()->SceneCode = kSceneBattle;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    GameLock()->NetPlayerTable[slot].playerId = 1 + slot;
    PlayerRecord& p = GameLock()->PlayerTable[slot];
    p = PlayerRecord{};
    p.state = kStateAlive;
    p.character = slot;
    p.life = p.shownLife = kStartLife;
    p.facing = slot % 4;
    // Remote players stand between the lanes, where no shot passes.
    p.x = (slot < 4 ? 8 : 24) * kTileSize;
    p.y = (7 + 2 * (slot % 4)) * kTileSize + (slot % 4 >= 2 ? 160 : 0);
  }
  GameLock()->PlayerTable[0].x = 14 * kTileSize;
  GameLock()->PlayerTable[0].y = 16 * kTileSize;
  KeepShotsFlying();
}

void BM_BattleStep(benchmark::State& state) {
  SetUpBattle();
  StepInput input{};
  int64_t steps = 0;
  int64_t flyingAfterSteps = 0;
  for (auto _ : state) {
    // The local player walks right and left along its strip, turning every 48 steps.
    const bool right = (steps / 48) % 2 == 0;
    input.keyboardState.right = right ? 1 : 0;
    input.keyboardState.left = right ? 0 : 1;
    KeepShotsFlying();
    BattleStep(*GameLock(), input);
    ++steps;
    for (const BombRecord& shot : GameLock()->BombTable)
      flyingAfterSteps += shot.state == kStateAlive;
  }
  benchmark::DoNotOptimize(GameLock()->PlayerTable[0].x);
  // What the world looked like: participants in play at the end, shots still flying after a
  // step (on average; a shot that left the world is re-armed before the next step).
  int inPlay = 0;
  for (const PlayerRecord& p : GameLock()->PlayerTable) inPlay += p.state == kStateAlive;
  state.counters["in_play"] = inPlay;
  state.counters["flying"] =
      steps > 0 ? static_cast<double>(flyingAfterSteps) / static_cast<double>(steps) : 0;
  state.counters["steps_per_second"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  TheGameHooks().session().directPlay = nullptr;
}
BENCHMARK(BM_BattleStep);

}  // namespace
}  // namespace sorumedo

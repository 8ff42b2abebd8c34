// What recording a battle costs: one battle step with its share of the messages a battle brings
// (every other player's position every third step, a shot of each every second, the local keys
// changing four times a second), handled alone and handled while the recorder writes them to a
// file. The difference of the two is the step's added time; bytes_per_s_per_player is the size
// of the recording per second of battle per player in it. Arg: the players in the battle.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/game_shell.h"
#include "base/maps.h"
#include "base/state.h"
#include "game/battle_frame.h"
#include "match/handlers.h"
#include "match/messages.h"
#include "net/session_context.h"
#include "replay/recorder.h"

namespace sorumedo {
namespace {

// The battle's sends go nowhere: only the step and the recording are measured.
class QuietShell : public GameShell {
 public:
  void SendMyBomb(const BombRecord&) override {}
  void SendMyPosition(const PlayerRecord&) override {}
  void SendBombClash(uint32_t) override {}
  void SendCleanHit(uint32_t) override {}
  void SendCrashed(uint32_t) override {}
  bool DecidesBattleEnd() override { return false; }
};

void SetUpBattle(int players) {
  auto match = GameLock();
  match->Reset();
  match->battle.AllocateMapGrid();
  match->AllocateChatLine();
  LoadMap(match->battle, 0);
  match->mapNo = 0;
  match->SceneCode = kSceneBattle;
  for (int slot = 0; slot < players; ++slot) {
    match->NetPlayerTable[slot] = NetPlayerRecord{static_cast<uint32_t>(500 + slot),
                                                  CopyText("player"), 1, 1,
                                                  static_cast<uint32_t>(slot)};
    match->PlayerTable[slot] = PlayerRecord{kStateAlive, slot, 100 + 90 * slot, 480, 0, 0,
                                            kStartLife, kStartLife, 1, 0, 0};
  }
}

void Battle(benchmark::State& state, bool recorded) {
  const int players = static_cast<int>(state.range(0));
  ScopedGameShell shell(std::make_shared<QuietShell>());
  SetUpBattle(players);
  Session session;
  session.sessionContext.localPlayerId = 500;
  const std::string path = std::filesystem::temp_directory_path().string() + "/bench-replay-" +
                           std::to_string(getpid()) + ".smr";
  std::remove(path.c_str());
  ReplayRecorder recorder;
  if (recorded) {
    auto match = GameLock();
    recorder.Begin(path, HeaderOfMatch(*match, session.sessionContext), *match,
                   session.sessionContext);
  }
  uint64_t step = 0;
  for (auto _ : state) {
    auto match = GameLock();
    // The others' messages since the last step.
    for (int slot = 1; slot < players; ++slot) {
      uint8_t bytes[kPositionMessageSize];
      uint32_t size = 0;
      if ((step + slot) % 60 == 0) {
        BombRecord shot{kStateAlive, match->PlayerTable[slot].x, 480, 0, 0, slot, 3, 0};
        EncodeMyBomb(shot, bytes);
        size = kMyBombMessageSize;
      } else if ((step + slot) % 3 == 0) {
        PlayerRecord p = match->PlayerTable[slot];
        p.y = 480 + static_cast<int32_t>((step / 3) % 64);
        EncodePosition(kMsgMyPosition, p, bytes);
        size = kPositionMessageSize;
      }
      if (size == 0) continue;
      const DPID from = static_cast<DPID>(500 + slot);
      if (recorded) recorder.Message(ReplayEvent::Kind::kGameMessage, from, 500, bytes, size);
      HandleGameMessage(session, bytes, size, from, 500);
    }
    StepInput input{};
    input.keyboardState.up = (step / 15) % 4 == 1;
    input.keyboardState.down = (step / 15) % 4 == 3;
    if (recorded) recorder.Step(*match, session.sessionContext, input);
    BattleStep(*match, input);
    // Nobody leaves the field: the ones the shots destroyed stand up again.
    if (step % 600 == 0) {
      for (int slot = 0; slot < players; ++slot) {
        match->PlayerTable[slot].state = kStateAlive;
        match->PlayerTable[slot].life = kStartLife;
      }
    }
    ++step;
  }
  if (recorded) {
    recorder.End();
    std::error_code error;
    const double bytes = static_cast<double>(std::filesystem::file_size(path, error));
    const double seconds = static_cast<double>(step) / 60.0;
    state.counters["bytes_per_s_per_player"] = bytes / seconds / players;
    state.counters["bytes_per_s"] = bytes / seconds;
    std::remove(path.c_str());
  }
  GameLock()->Reset();
}

void BM_StepWithItsMessages(benchmark::State& state) { Battle(state, false); }
void BM_StepWithItsMessagesRecorded(benchmark::State& state) { Battle(state, true); }

// An hour of battle each: far below the longest recording, so the recorder writes throughout.
BENCHMARK(BM_StepWithItsMessages)->Arg(2)->Arg(4)->Arg(8)->Iterations(216000);
BENCHMARK(BM_StepWithItsMessagesRecorded)->Arg(2)->Arg(4)->Arg(8)->Iterations(216000);

}  // namespace
}  // namespace sorumedo

// A clean battle world for each test: an empty map, two participants (the local player in
// slot 0 and one remote player in slot 1), no input, a clock the test sets, and recorders for
// error reports and for everything the battle asks of the world outside it (the battle's part
// of the shell, base/game_shell.h): sounds, messages and the game-end report. No session exists.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/game_hooks.h"
#include "dxctrl/input.h"
#include "dxctrl/sound.h"
#include "base/error_log.h"
#include "base/state.h"
#include "platform/system/clock.h"
#include "support/shared_state.h"
#include "support/test_shell.h"

namespace sorumedo::testing {

constexpr uint32_t kLocalId = 501;
constexpr uint32_t kRemoteId = 502;
constexpr uint32_t kHostId = 777;
constexpr uint32_t kGroupId = 900;

// What the battle asked for, in the order of each kind.
struct BattleRequests {
  std::vector<BombRecord> shots;        // MyBomb, as fired
  std::vector<PlayerRecord> positions;  // MyPosition
  std::vector<uint32_t> clashes;        // BombClash, to the owner of the other shot
  std::vector<uint32_t> cleanHits;      // CleanHit, to the shooter
  std::vector<uint32_t> crashes;        // Crashed, to the shooter
  int battleEnds = 0;                   // game-end reports
  bool Empty() const {
    return shots.empty() && positions.empty() && clashes.empty() && cleanHits.empty() &&
           crashes.empty() && battleEnds == 0;
  }
};

// The battle's part of the shell recorded instead of played and sent; this program decides
// the battle's end, as a battle with nobody else to ask.
// The battle picture's drawing calls, as a test watches them (empty: unwatched).
using BattleDrawSeen = std::function<void(const BattleDrawCall& call)>;

class BattleShell : public ReportingShell {
 public:
  BattleShell(BattleRequests& asked, std::vector<uint32_t>& sounds, const BattleDrawSeen& drawn,
              ErrorSeen errors)
      : ReportingShell(std::move(errors)), asked_(asked), sounds_(sounds), drawn_(drawn) {}
  void ShotSound() override { sounds_.push_back(kShotSoundId); }
  void BombSound() override { sounds_.push_back(kBombSoundId); }
  void SendMyBomb(const BombRecord& shot) override { asked_.shots.push_back(shot); }
  void SendMyPosition(const PlayerRecord& p) override { asked_.positions.push_back(p); }
  void SendBombClash(uint32_t owner) override { asked_.clashes.push_back(owner); }
  void SendCleanHit(uint32_t shooter) override { asked_.cleanHits.push_back(shooter); }
  void SendCrashed(uint32_t shooter) override { asked_.crashes.push_back(shooter); }
  bool DecidesBattleEnd() override { return true; }
  void ReportBattleEnd() override { ++asked_.battleEnds; }
  void BattleDrawn(const BattleDrawCall& call) override {
    if (drawn_) drawn_(call);
  }

 private:
  BattleRequests& asked_;
  std::vector<uint32_t>& sounds_;
  const BattleDrawSeen& drawn_;
};

class BattleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    ASSERT_TRUE(GameLock()->battle.AllocateMapGrid());  // zero-filled: an empty map
    ASSERT_TRUE(GameLock()->AllocateChatLine());
    AppSettings.inactive = 0;
    AppSettings.ScreenMode = kScreenModeFull;
    AppSettings.UseJoyStick = 1;

    GameLock()->SceneCode = kSceneBattle;
    GameLock()->hostId = kHostId;
    GameLock()->groupId = kGroupId;
    GameLock()->GroupData = {4, kPhaseBattle};

    GameLock()->NetPlayerTable[0].playerId = kLocalId;
    GameLock()->NetPlayerTable[0].name = CopyText("alice");
    GameLock()->NetPlayerTable[1].playerId = kRemoteId;
    GameLock()->NetPlayerTable[1].name = CopyText("bob");
    PlaceInPlay(0, 480, 480);
    PlaceInPlay(1, 200, 200);

    now = 100000;
    SetClockSource([this] { return now; });
    AppSettings.stepClock = now;
    shell.Start(std::make_shared<BattleShell>(asked, sounds, drawSeen, [this](const char* m, uint32_t n) {
      reports.push_back(m);
      reportNumbers.push_back(n);
    }));
  }

  void TearDown() override {
    SetClockSource({});
    shell.Stop();
    ResetSharedState();
  }

  static void PlaceInPlay(int slot, int32_t x, int32_t y) {
    PlayerRecord& p = GameLock()->PlayerTable[slot];
    p = PlayerRecord{};
    p.state = kStateAlive;
    p.character = slot;
    p.x = x;
    p.y = y;
    p.life = kStartLife;
    p.shownLife = kStartLife;
    p.facing = 2;
  }

  static void Fly(int slot, int32_t x, int32_t y, int32_t direction) {
    GameLock()->BombTable[slot] = BombRecord{kStateAlive, x, y, 0, 0, slot, direction, 0};
  }

  static void SetTile(int column, int row, uint32_t code) {
    GameLock()->battle.MapGrid[row * kMapColumns + column] = code;
  }
  static uint32_t Tile(int column, int row) {
    return GameLock()->battle.MapGrid[row * kMapColumns + column];
  }

  // The fixture's own settings record, handed to the battle frame.
  AppSettingsRecord AppSettings;
  BattleRequests asked;
  uint32_t now = 0;
  std::vector<uint32_t> sounds;
  std::vector<std::string> reports;
  std::vector<uint32_t> reportNumbers;
  BattleDrawSeen drawSeen;  // what the test watches of the picture
  ShellWatch shell;  // last: put back before the recorders go
};

}  // namespace sorumedo::testing

// A clean battle world for each test: an empty map, two participants (the local player in
// slot 0 and one remote player in slot 1), no input, a clock the test sets, and recorders for
// sounds, error reports and everything sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/error_log.h"
#include "dxctrl/input.h"
#include "dxctrl/sound.h"
#include "game/state.h"
#include "net/session_context.h"
#include "platform/system/clock.h"
#include "support/fake_directplay.h"

namespace sorumedo::testing {

constexpr DPID kLocalId = 501;
constexpr DPID kRemoteId = 502;
constexpr DPID kHostId = 777;
constexpr DPID kGroupId = 900;

class BattleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitGameState();
    ASSERT_TRUE(AllocateMapGrid());
    ASSERT_TRUE(AllocateChatLine());
    std::memset(MapGrid, 0, kMapCells * sizeof(uint32_t));
    keyboardState = InputState{};
    joystickState = InputState{};
    AppSettings.inactive = 0;
    AppSettings.ScreenMode = kScreenModeFull;
    AppSettings.UseJoyStick = 1;

    SceneCode = kSceneBattle;
    hostId = kHostId;
    groupId = kGroupId;
    GroupData = {4, kPhaseBattle};
    sessionContext.localPlayerId = kLocalId;
    sessionContext.isHost = 0;
    directPlay = &session;

    NetPlayerTable[0].playerId = kLocalId;
    NetPlayerTable[0].name = CopyText("alice");
    NetPlayerTable[1].playerId = kRemoteId;
    NetPlayerTable[1].name = CopyText("bob");
    PlaceInPlay(0, 480, 480);
    PlaceInPlay(1, 200, 200);

    now = 100000;
    SetClockSource([this] { return now; });
    stepClock = now;
    SetSoundPlayObserver([this](uint32_t id) { sounds.push_back(id); });
    SetErrorLogObserver([this](const char* message, uint32_t number) {
      reports.push_back(message);
      reportNumbers.push_back(number);
    });
  }

  void TearDown() override {
    SetClockSource({});
    SetSoundPlayObserver({});
    SetErrorLogObserver({});
    directPlay = nullptr;
    for (NetPlayerRecord& slot : NetPlayerTable) FreeText(slot.name);
    InitGameState();
  }

  static void PlaceInPlay(int slot, int32_t x, int32_t y) {
    PlayerRecord& p = PlayerTable[slot];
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
    BombTable[slot] = BombRecord{kStateAlive, x, y, 0, 0, slot, direction, 0};
  }

  static void SetTile(int column, int row, uint32_t code) {
    MapGrid[row * kMapColumns + column] = code;
  }
  static uint32_t Tile(int column, int row) { return MapGrid[row * kMapColumns + column]; }

  // Messages sent of one type, in order.
  std::vector<FakeDirectPlay::SentMessage> SentOfType(uint8_t type) {
    std::vector<FakeDirectPlay::SentMessage> out;
    for (const auto& m : session.sent) {
      if (!m.data.empty() && m.data[0] == type) out.push_back(m);
    }
    return out;
  }

  FakeDirectPlay session;
  uint32_t now = 0;
  std::vector<uint32_t> sounds;
  std::vector<std::string> reports;
  std::vector<uint32_t> reportNumbers;
};

}  // namespace sorumedo::testing

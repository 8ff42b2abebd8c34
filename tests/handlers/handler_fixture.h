// A small match for the handler tests: the local player (slot 0) and two opponents in a
// battle, a recording session, and recorders for reports and sounds.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/error_log.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/sound.h"
#include "match/handlers.h"
#include "match/messages.h"
#include "net/session_context.h"
#include "support/fake_directplay.h"
#include "support/seat.h"
#include "support/shared_state.h"
#include "support/test_shell.h"

namespace sorumedo::testing {

// Seats a three-player battle in the shared game state, feeds raw bytes to the message handlers
// and lets a test compare the state before and after. SetUp resets the shared state, fills the
// session, the game and slots 0 to 2, and only then hooks the report and sound recorders; TearDown
// unhooks them and resets again. Game and System pass a message to the real handlers, whose
// effects land in the shared state, in fake_ or in the recorders.
constexpr DPID kLocal = 1;
constexpr DPID kAlice = 11;  // slot 1, the host
constexpr DPID kBob = 12;    // slot 2
constexpr DPID kStranger = 99;
constexpr DPID kGroup = 900;

using Bytes = std::vector<uint8_t>;
using Report = std::pair<std::string, uint32_t>;

// Everything a handler may change, copied for before/after comparisons.
struct GameSnapshot {
  uint32_t scene;
  PlayerRecord players[kSlotCount];
  BombRecord bombs[kSlotCount];
  NetPlayerRecord net[kSlotCount];
  // A net record holds its name as a pointer, so comparing records alone would miss text rewritten
  // in place; the text is copied here as well.
  std::string names[kSlotCount];
  int32_t map;
  GroupDataBlock group;
  uint32_t host;
  uint32_t isHost;
  int32_t startMark;
  std::string chat;
  uint32_t chatTimer;

  static GameSnapshot Take() {
    GameSnapshot s;
    s.scene = GameLock()->SceneCode;
    std::memcpy(s.players, GameLock()->PlayerTable, sizeof(GameLock()->PlayerTable));
    std::memcpy(s.bombs, GameLock()->BombTable, sizeof(GameLock()->BombTable));
    std::memcpy(s.net, GameLock()->NetPlayerTable, sizeof(GameLock()->NetPlayerTable));
    for (int i = 0; i < kSlotCount; ++i) {
      // A std::string cannot be built from a null pointer, so a slot without a name gets a marker
      // text instead.
      s.names[i] = GameLock()->NetPlayerTable[i].name != nullptr
                       ? GameLock()->NetPlayerTable[i].name
                       : "<null>";
    }
    s.map = GameLock()->mapNo;
    s.group = GameLock()->GroupData;
    s.host = GameLock()->hostId;
    s.isHost = testing::GameSession().sessionContext.isHost;
    s.startMark = GameLock()->receivedStartMark;
    s.chat = GameLock()->chatLine;
    s.chatTimer = GameLock()->chatLineTimer;
    return s;
  }
  // Sent messages, group data writes, reports and sounds are outside the comparison; a test that
  // cares about them must check them separately.
  bool operator==(const GameSnapshot& o) const {
    for (int i = 0; i < kSlotCount; ++i) {
      if (names[i] != o.names[i]) return false;
    }
    return scene == o.scene && std::memcmp(players, o.players, sizeof(players)) == 0 &&
           std::memcmp(bombs, o.bombs, sizeof(bombs)) == 0 &&
           std::memcmp(net, o.net, sizeof(net)) == 0 && map == o.map &&
           group.mapNo == o.group.mapNo && group.phase == o.group.phase && host == o.host &&
           isHost == o.isHost && startMark == o.startMark && chat == o.chat &&
           chatTimer == o.chatTimer;
  }
};

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    // A failed assertion returns from SetUp at once, leaving nobody seated.
    ASSERT_TRUE(GameLock()->AllocateChatLine());
    // Tests that run several cases call TearDown and SetUp again: start from nothing.
    reports_.clear();
    sounds_.clear();
    fake_.sent.clear();
    fake_.groupDataWrites.clear();
    fake_.sendResult = DP_OK;
    fake_.setGroupDataResult = DP_OK;
    testing::GameSession().directPlay = &fake_;
    testing::GameSession().sessionContext.localPlayerId = kLocal;
    // The local player starts as an ordinary member, with alice as host; a test that needs the
    // host role sets this flag after SetUp.
    testing::GameSession().sessionContext.isHost = 0;
    GameLock()->SceneCode = kSceneBattle;
    GameLock()->groupId = kGroup;
    GameLock()->hostId = kAlice;
    GameLock()->mapNo = 3;
    GameLock()->GroupData = {3, kPhaseBattle};
    GameLock()->receivedStartMark = kStartMarkWaiting;
    Seat(0, kLocal, "me");
    Seat(1, kAlice, "alice");
    Seat(2, kBob, "bob");
    errorWatch.Start(
        [this](const char* message, uint32_t number) { reports_.emplace_back(message, number); });
    TheDevices().sound.SetSoundPlayObserver([this](uint32_t id) { sounds_.push_back(id); });
  }
  void TearDown() override {
    // Both recorders capture this fixture, so they must be unhooked before it is destroyed.
    errorWatch.Stop();
    TheDevices().sound.SetSoundPlayObserver(nullptr);
    ResetSharedState();
  }

  void Game(DPID from, const Bytes& bytes) {
    HandleGameMessage(testing::GameSession(), bytes.data(), static_cast<uint32_t>(bytes.size()),
                      from, kLocal);
  }
  // A size below the block's own cuts its tail, so sizeof(Block) - 1 drops the last byte; a larger
  // size would add zero bytes.
  template <typename Block>
  void System(const Block& block, uint32_t size = sizeof(Block)) {
    Bytes bytes(sizeof(Block));
    std::memcpy(bytes.data(), &block, sizeof(Block));
    bytes.resize(size);
    HandleSystemMessage(testing::GameSession(), bytes.data(), size, DPID_SYSMSG, kLocal);
  }

  std::string Chat() const { return GameLock()->chatLine; }

  FakeDirectPlay fake_;
  std::vector<Report> reports_;
  std::vector<uint32_t> sounds_;
  ::sorumedo::testing::ShellWatch errorWatch;
};

}  // namespace sorumedo::testing

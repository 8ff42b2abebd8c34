// A three-player battle recorded the way the game records it, for the playback's tests: alice
// (the recording program, the host) walks right and shoots a tree; bob, behind her, hits her
// twice from behind and once more to destroy her, moving between; carol leaves; bob says alice
// hit him; the battle ends and the results run for a few seconds. The live state after each step is
// kept beside the file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/game_shell.h"
#include "base/state.h"
#include "game/battle_frame.h"
#include "match/handlers.h"
#include "match/messages.h"
#include "match/results_scene.h"
#include "net/session_context.h"
#include "replay/playback.h"
#include "replay/recorder.h"
#include "replay/snapshot.h"

namespace sorumedo::testing {
namespace recorded {

constexpr DPID kLocal = 501;
constexpr DPID kBob = 502;
constexpr DPID kCarol = 503;
constexpr int kTreeColumn = 22;
constexpr int kRow = 15;

inline std::vector<uint8_t> Bomb(int32_t x, int32_t y, int32_t direction) {
  BombRecord shot{kStateAlive, x, y, 0, 0, 6, direction, 0};
  std::vector<uint8_t> bytes(kMyBombMessageSize);
  EncodeMyBomb(shot, bytes.data());
  return bytes;
}

inline std::vector<uint8_t> Position(int32_t x, int32_t y, int32_t facing) {
  PlayerRecord p{kStateAlive, 6, x, y, 0, 0, kStartLife, kStartLife, facing, 0, 0};
  std::vector<uint8_t> bytes(kPositionMessageSize);
  EncodePosition(kMsgMyPosition, p, bytes.data());
  return bytes;
}

inline std::vector<uint8_t> PlayerIdMessage(uint8_t type, DPID id) {
  std::vector<uint8_t> bytes(kPlayerIdMessageSize);
  EncodePlayerId(type, id, bytes.data());
  return bytes;
}

inline std::vector<uint8_t> Leaves(DPID id) {
  SysDestroyPlayerOrGroup message{DPSYS_DESTROYPLAYERORGROUP, DPPLAYERTYPE_PLAYER, id};
  std::vector<uint8_t> bytes(sizeof(message));
  std::memcpy(bytes.data(), &message, sizeof(message));
  return bytes;
}

class RecordedBattle {
 public:
  // Sets the battle up in the match (which the caller has put back to its start values).
  void SetUp() {
    path = std::string(std::getenv("XDG_DATA_HOME")) + "/playback-test.smr";
    std::remove(path.c_str());
    live.sessionContext.localPlayerId = kLocal;
    live.sessionContext.isHost = 1;
    auto match = GameLock();
    EXPECT_TRUE(match->battle.AllocateMapGrid());  // an open field but for one tree
    EXPECT_TRUE(match->AllocateChatLine());
    match->battle.MapGrid[kRow * kMapColumns + kTreeColumn] = 1;
    match->SceneCode = kSceneBattle;
    match->hostId = kLocal;
    match->GroupData = {0, kPhaseBattle};
    Seat(*match, 0, kLocal, "alice", 2, 400, kRow * 32, 1);
    Seat(*match, 1, kBob, "bob", 6, 100, kRow * 32, 1);
    Seat(*match, 2, kCarol, "carol", 9, 600, 100, 2);
  }
  ~RecordedBattle() { std::remove(path.c_str()); }

  static void Seat(Match& match, int slot, DPID id, const char* name, int32_t character,
                   int32_t x, int32_t y, int32_t facing) {
    match.NetPlayerTable[slot] = NetPlayerRecord{id, CopyText(name), 1, 1,
                                                 static_cast<uint32_t>(character)};
    match.PlayerTable[slot] =
        PlayerRecord{kStateAlive, character, x, y, 0, 0, kStartLife, kStartLife, facing, 0, 0};
  }

  // What the battle's hooks do: the recorder sees each step's input just before the step, and
  // each message just before its handler, all under the game lock.
  void LiveMessage(ReplayEvent::Kind kind, DPID from, const std::vector<uint8_t>& bytes) {
    auto match = GameLock();
    recorder.Message(kind, from, kLocal, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (kind == ReplayEvent::Kind::kGameMessage) {
      HandleGameMessage(live, bytes.data(),
                        static_cast<uint32_t>(bytes.size()), from, kLocal);
    } else {
      HandleSystemMessage(live, bytes.data(),
                          static_cast<uint32_t>(bytes.size()), 0, kLocal);
    }
  }
  void LiveStep(const StepInput& input) {
    auto match = GameLock();
    recorder.Step(*match, live.sessionContext, input);
    if (match->SceneCode == kSceneBattle) {
      BattleStep(*match, input);
    } else {
      ResultsStep(*match);
    }
    states.push_back(TakeSnapshot(*match, live.sessionContext, 0));
  }

  void PlayLive() {
    {
      auto match = GameLock();
      ASSERT_TRUE(recorder.Begin(path, HeaderOfMatch(*match, live.sessionContext),
                                 *match, live.sessionContext));
      states.push_back(TakeSnapshot(*match, live.sessionContext, 0));
    }
    StepInput walk{};
    walk.keyboardState.right = 1;
    StepInput shoot = walk;
    shoot.keyboardState.trigB = 1;
    int bombs = 0;
    for (int step = 0; step < 400 && GameLock()->SceneCode == kSceneBattle; ++step) {
      if (step == 5 || step == 90 || step == 200) {
        const int32_t x = GameLock()->PlayerTable[0].x - 60;
        LiveMessage(ReplayEvent::Kind::kGameMessage, kBob, Bomb(x, kRow * 32, 1));
        ++bombs;
      }
      if (step % 3 == 0) {
        LiveMessage(ReplayEvent::Kind::kGameMessage, kBob, Position(100 + step / 3, kRow * 32, 1));
      }
      if (step == 60) LiveMessage(ReplayEvent::Kind::kSystemMessage, 0, Leaves(kCarol));
      if (step == 150) {
        LiveMessage(ReplayEvent::Kind::kGameMessage, kBob, PlayerIdMessage(kMsgCleanHit, kLocal));
      }
      LiveStep(step == 50 ? shoot : (step < 120 ? walk : StepInput{}));
    }
    ASSERT_EQ(GameLock()->SceneCode, kSceneResults);
    ASSERT_EQ(bombs, 3);
    for (int step = 0; step < 400; ++step) LiveStep(StepInput{});
    recorder.End();
  }

  // The recording program: the host, whose battle sends go nowhere.
  class LiveShell : public GameShell {
   public:
    void SendMyBomb(const BombRecord&) override {}
    void SendMyPosition(const PlayerRecord&) override {}
    void SendBombClash(uint32_t) override {}
    void SendCleanHit(uint32_t) override {}
    void SendCrashed(uint32_t) override {}
    bool DecidesBattleEnd() override { return true; }
  };

  Session live;
  ScopedGameShell liveShell{std::make_shared<LiveShell>()};
  std::string path;
  ReplayRecorder recorder;
  std::vector<BattleSnapshot> states;  // the live state at each position
};

// Two snapshots of the same battle, their step counts aside.
inline bool Same(const BattleSnapshot& a, const BattleSnapshot& b, const char** differs) {
  BattleSnapshot left = a;
  left.step = 0;
  BattleSnapshot right = b;
  right.step = 0;
  return SameBattle(left, right, differs);
}


}  // namespace recorded
using recorded::RecordedBattle;
using recorded::Same;
}  // namespace sorumedo::testing

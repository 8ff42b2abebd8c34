// Playing a recording back goes through the states the recording program went through: a
// three-player battle with hits from two sides, a broken tree, a player who leaves, a death and
// the results, recorded the way the game records it, then played straight, seeked back and
// forth, and with a recording that does not match what its messages do.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/maps.h"
#include "base/state.h"
#include "game/battle_frame.h"
#include "match/handlers.h"
#include "match/messages.h"
#include "net/session_context.h"
#include "replay/playback.h"
#include "replay/recorder.h"
#include "replay/snapshot.h"
#include "support/shared_state.h"

namespace sorumedo {
namespace {

constexpr DPID kLocal = 501;
constexpr DPID kBob = 502;
constexpr DPID kCarol = 503;
constexpr int kTreeColumn = 22;
constexpr int kRow = 15;

std::vector<uint8_t> Bomb(int32_t x, int32_t y, int32_t direction) {
  BombRecord shot{kStateAlive, x, y, 0, 0, 6, direction, 0};
  std::vector<uint8_t> bytes(kMyBombMessageSize);
  EncodeMyBomb(shot, bytes.data());
  return bytes;
}

std::vector<uint8_t> Position(int32_t x, int32_t y, int32_t facing) {
  PlayerRecord p{kStateAlive, 6, x, y, 0, 0, kStartLife, kStartLife, facing, 0, 0};
  std::vector<uint8_t> bytes(kPositionMessageSize);
  EncodePosition(kMsgMyPosition, p, bytes.data());
  return bytes;
}

std::vector<uint8_t> PlayerIdMessage(uint8_t type, DPID id) {
  std::vector<uint8_t> bytes(kPlayerIdMessageSize);
  EncodePlayerId(type, id, bytes.data());
  return bytes;
}

std::vector<uint8_t> Leaves(DPID id) {
  SysDestroyPlayerOrGroup message{DPSYS_DESTROYPLAYERORGROUP, DPPLAYERTYPE_PLAYER, id};
  std::vector<uint8_t> bytes(sizeof(message));
  std::memcpy(bytes.data(), &message, sizeof(message));
  return bytes;
}

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetSharedState();
    path = std::string(std::getenv("XDG_DATA_HOME")) + "/playback-test.smr";
    std::remove(path.c_str());
    live.sessionContext.localPlayerId = kLocal;
    live.sessionContext.isHost = 1;
    auto match = GameLock();
    ASSERT_TRUE(match->battle.AllocateMapGrid());  // an open field but for one tree
    ASSERT_TRUE(match->AllocateChatLine());
    match->battle.MapGrid[kRow * kMapColumns + kTreeColumn] = 1;
    match->SceneCode = kSceneBattle;
    match->hostId = kLocal;
    match->GroupData = {0, kPhaseBattle};
    Seat(*match, 0, kLocal, "alice", 2, 400, kRow * 32, 1);
    Seat(*match, 1, kBob, "bob", 6, 100, kRow * 32, 1);
    Seat(*match, 2, kCarol, "carol", 9, 600, 100, 2);
  }
  void TearDown() override {
    std::remove(path.c_str());
    testing::ResetSharedState();
  }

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
      ReplayResultsStep(*match);
    }
    states.push_back(TakeSnapshot(*match, live.sessionContext, 0));
  }

  // The battle: alice walks right and shoots the tree; bob, behind her, hits her twice from
  // behind and once more to destroy her, moving between; carol leaves; alice hits bob once
  // (his CleanHit); the host ends the battle and the results run for a second.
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
    for (int step = 0; step < 60; ++step) LiveStep(StepInput{});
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

bool Same(const BattleSnapshot& a, const BattleSnapshot& b, const char** differs) {
  BattleSnapshot left = a;
  left.step = 0;
  BattleSnapshot right = b;
  right.step = 0;
  return SameBattle(left, right, differs);
}

TEST_F(PlaybackTest, AStraightRunAndEverySeekGiveTheLiveStates) {
  PlayLive();
  const BattleSnapshot end = states.back();
  EXPECT_EQ(end.players[0].life, 0);
  EXPECT_EQ(end.tiles[kRow * kMapColumns + kTreeColumn], 2u);  // the tree broke
  EXPECT_EQ(end.seats[2].playerId, 0u);                          // carol is gone
  EXPECT_EQ(end.killerSlot, 1);

  ReplayReadResult read = ReadReplayFile(path);
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.replay.steps + 1, states.size());
  testing::ResetSharedState();  // the playback owes nothing to what the live run left

  ReplayPlayback playback(std::move(read.replay));
  {
    auto match = GameLock();
    ASSERT_TRUE(playback.Start(*match));
  }
  EXPECT_EQ(playback.Disagreement(), "");
  // Hits on alice at the three bombs (the third her death), carol's leaving.
  std::vector<std::pair<int32_t, bool>> marks;
  for (const ReplayMark& mark : playback.Marks()) marks.push_back({mark.slot, mark.death});
  EXPECT_EQ(marks, (std::vector<std::pair<int32_t, bool>>{
                       {0, false}, {2, true}, {0, false}, {0, true}}));

  const char* differs = nullptr;
  for (uint32_t position = 0; position <= playback.Length(); ++position) {
    auto match = GameLock();
    ASSERT_EQ(playback.Position(), position);
    ASSERT_TRUE(Same(TakeSnapshot(*match, playback.context(), 0), states[position], &differs))
        << "position " << position << ": " << differs;
    playback.Forward(*match);
  }
  EXPECT_TRUE(playback.AtEnd());

  // Seeks to anywhere, backwards and forwards, land on the live state of that position.
  std::mt19937 random(3);
  std::vector<uint32_t> targets = {0, playback.Length(), 119, 120, 121, 1, 240, 239, 0};
  for (const ReplayMark& mark : playback.Marks()) targets.push_back(mark.step);
  for (int i = 0; i < 40; ++i) targets.push_back(random() % (playback.Length() + 1));
  for (uint32_t target : targets) {
    auto match = GameLock();
    playback.SeekTo(*match, target);
    ASSERT_EQ(playback.Position(), target);
    ASSERT_TRUE(Same(TakeSnapshot(*match, playback.context(), 0), states[target], &differs))
        << "seek to " << target << ": " << differs;
  }
  EXPECT_EQ(playback.Disagreement(), "");
}

// A recording whose messages do not lead to the keyframes it holds (here: one of bob's bombs
// taken out, so alice is hit once less) is found out at the next keyframe, which the playback
// then goes on from.
TEST_F(PlaybackTest, ARecordingThatDisagreesWithItselfSaysWhere) {
  PlayLive();
  ReplayReadResult read = ReadReplayFile(path);
  ASSERT_TRUE(read.ok);
  Replay replay = std::move(read.replay);
  size_t bombs = 0;
  for (size_t i = 0; i < replay.events.size(); ++i) {
    const ReplayEvent& event = replay.events[i];
    if (event.kind == ReplayEvent::Kind::kGameMessage && event.bytes[0] == kMsgMyBomb &&
        ++bombs == 2) {
      replay.events.erase(replay.events.begin() + static_cast<std::ptrdiff_t>(i));
      for (size_t& index : replay.keyframeEvent) index -= index > i ? 1 : 0;
      break;
    }
  }
  ASSERT_EQ(bombs, 2u);
  ReplayPlayback playback(std::move(replay));
  auto match = GameLock();
  ASSERT_TRUE(playback.Start(*match));
  EXPECT_EQ(playback.Disagreement(), "players");
  EXPECT_EQ(playback.DisagreementStep(), 120u);  // the first keyframe after the second bomb
  // Past it, the playback is on the recording's states again.
  const char* differs = nullptr;
  playback.SeekTo(*match, 121);
  EXPECT_TRUE(Same(TakeSnapshot(*match, playback.context(), 0), states[121], &differs)) << differs;
}

}  // namespace
}  // namespace sorumedo

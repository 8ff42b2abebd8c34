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
#include "replay/recorded_battle.h"
#include "support/fake_directplay.h"
#include "support/shared_state.h"
#include "support/test_shell.h"

namespace sorumedo {
namespace {

using testing::Same;

class PlaybackTest : public ::testing::Test, public testing::RecordedBattle {
 protected:
  void SetUp() override {
    testing::ResetSharedState();
    RecordedBattle::SetUp();
  }
  void TearDown() override { testing::ResetSharedState(); }
};

TEST_F(PlaybackTest, AStraightRunAndEverySeekGiveTheLiveStates) {
  PlayLive();
  const BattleSnapshot end = states.back();
  EXPECT_EQ(end.players[0].life, 0);
  EXPECT_EQ(end.tiles[testing::recorded::kRow * kMapColumns + testing::recorded::kTreeColumn], 2u);  // the tree broke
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

// What watches the playback (the trace, and with it a script's waits) sees the states the
// playback shows, not those it runs through unseen: nothing of the start's scan through the
// whole recording, and of a seek only where it lands.
TEST_F(PlaybackTest, TheObserverSeesOnlyTheStatesThatAreShown) {
  PlayLive();
  ReplayReadResult read = ReadReplayFile(path);
  ASSERT_TRUE(read.ok) << read.error;
  testing::ResetSharedState();
  // The chat lines that reach the program's own shell (the trace's, on the game).
  class ChatLines : public testing::ShellOverlay {
   public:
    void ChatLinePosted(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
  };
  const auto chat = std::make_shared<ChatLines>();
  testing::ShellWatch watch(chat);
  ReplayPlayback playback(std::move(read.replay));
  std::vector<uint32_t> seen;
  std::vector<uint32_t> scenes;
  playback.SetObserver([&](Match& match) {
    seen.push_back(playback.Position());
    scenes.push_back(match.SceneCode);
  });
  auto match = GameLock();
  ASSERT_TRUE(playback.Start(*match));
  EXPECT_EQ(seen, std::vector<uint32_t>{});  // the scan reached the results unseen
  EXPECT_EQ(chat->lines, std::vector<std::string>{});
  ASSERT_TRUE(playback.Forward(*match));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1u);
  EXPECT_EQ(scenes.back(), kSceneBattle);
  for (const uint32_t target : {playback.Length(), 200u, 50u, 0u}) {
    seen.clear();
    scenes.clear();
    playback.SeekTo(*match, target);
    EXPECT_EQ(seen, std::vector<uint32_t>{target}) << "seek to " << target;
    EXPECT_EQ(scenes, std::vector<uint32_t>{match->SceneCode}) << "seek to " << target;
  }
  EXPECT_EQ(chat->lines, std::vector<std::string>{});
  // Played forward, the chat lines of the battle are told as they are written.
  while (playback.Forward(*match)) {
  }
  EXPECT_FALSE(chat->lines.empty());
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

// The handlers ask the session who the host is when a message comes (a departure names the next
// host, a host-only message is taken from the host alone); a playback's session answers with
// what the recording said at that point, also after a seek, where it used to know nothing and
// kept the departed host.
TEST_F(PlaybackTest, TheHostTheSessionNamedIsTheHostAgainInThePlayback) {
  using namespace testing::recorded;
  // The session's host as the recording program saw it: carol, then bob once she has gone.
  class NamesTheHost : public testing::FakeDirectPlay {
   public:
    bool HostForTheHandlers(DPID* host) override {
      *host = host_;
      return true;
    }
    DPID host_ = kCarol;
  } session;
  live.directPlay = &session;
  live.sessionContext.isHost = 0;
  GameLock()->hostId = kCarol;
  {
    auto match = GameLock();
    ASSERT_TRUE(recorder.Begin(path, HeaderOfMatch(*match, live.sessionContext), *match,
                               live.sessionContext));
    states.push_back(TakeSnapshot(*match, live.sessionContext, 0));
  }
  const auto message = [&](ReplayEvent::Kind kind, DPID from, const std::vector<uint8_t>& bytes) {
    DPID host = 0;
    ASSERT_TRUE(GetSessionHost(&session, &host));
    recorder.SessionHost(host);
    LiveMessage(kind, from, bytes);
  };
  for (int step = 0; step < 300; ++step) {
    if (step == 10) message(ReplayEvent::Kind::kGameMessage, kBob, Position(120, kRow * 32, 1));
    if (step == 130) {
      session.host_ = kBob;
      message(ReplayEvent::Kind::kSystemMessage, 0, Leaves(kCarol));
    }
    if (step == 140) message(ReplayEvent::Kind::kGameMessage, kBob, Position(130, kRow * 32, 1));
    LiveStep(StepInput{});
  }
  recorder.End();
  ASSERT_EQ(GameLock()->hostId, kBob);

  ReplayReadResult read = ReadReplayFile(path);
  ASSERT_TRUE(read.ok) << read.error;
  size_t words = 0;
  for (const ReplayEvent& event : read.replay.events)
    words += event.kind == ReplayEvent::Kind::kSessionHost;
  EXPECT_EQ(words, 2u);  // carol, then bob: the same host again is not written twice
  ReplayPlayback playback(std::move(read.replay));
  auto match = GameLock();
  ASSERT_TRUE(playback.Start(*match));
  EXPECT_EQ(playback.Disagreement(), "");
  const char* differs = nullptr;
  for (const uint32_t step : {299u, 245u, 135u, 125u, 260u}) {
    playback.SeekTo(*match, step);
    EXPECT_TRUE(Same(TakeSnapshot(*match, playback.context(), 0), states[step], &differs))
        << "step " << step << ": " << differs;
    EXPECT_EQ(match->hostId, step > 130 ? kBob : kCarol) << "step " << step;
  }
  live.directPlay = nullptr;
}

}  // namespace
}  // namespace sorumedo

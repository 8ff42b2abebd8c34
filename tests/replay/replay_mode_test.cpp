// The program's replay command line, and a replay checked without a window: a recording of a
// battle agrees with itself, one whose messages were tampered with is found out, and a file
// that is no recording is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/replay_mode.h"
#include "replay/recorded_battle.h"
#include "replay/replay_format.h"
#include "support/shared_state.h"

namespace sorumedo {
namespace {

TEST(ReplayCommandLine, IsReadWithItsOptionsAndAFileNameWithSpaces) {
  // A line can be a replay command and still be bad: `replay` is what the parser returns, `bad` is
  // whether it leaves an error text. `fromEnd` is -1 where no valid --from-end was given.
  struct Case {
    const char* line;
    bool replay;
    std::string path;
    bool check;
    double fromEnd;
    bool bad;
  };
  // The option word has to match whole, so "--replayer x" is no replay command. What follows the
  // options is the path as it stands, spaces included, and the options may come in either order. A
  // --from-end value that is not a number, is negative or is nan makes the line bad, and so does a
  // missing path.
  const Case cases[] = {
      {"lobby", false, "", false, -1, false},
      {"--replayer x", false, "", false, -1, false},
      {"--replay /tmp/a b.smr", true, "/tmp/a b.smr", false, -1, false},
      {"--replay --check x.smr", true, "x.smr", true, -1, false},
      {"--replay --from-end 10 --check x.smr", true, "x.smr", true, 10, false},
      {"--replay --from-end 2.5 x.smr", true, "x.smr", false, 2.5, false},
      {"--replay --from-end ten x.smr", true, "", false, -1, true},
      {"--replay --from-end -1 x.smr", true, "", false, -1, true},
      {"--replay --from-end nan x.smr", true, "", false, -1, true},
      {"--replay", true, "", false, -1, true},
      {"--replay --check", true, "", true, -1, true},
  };
  for (const Case& c : cases) {
    ReplayCommand command;
    std::string error;
    EXPECT_EQ(ParseReplayCommand(c.line, &command, &error), c.replay) << c.line;
    if (!c.replay) continue;
    EXPECT_EQ(!error.empty(), c.bad) << c.line << ": " << error;
    // After an error the command's fields are not compared, so the path, check and fromEnd of a
    // bad row are not tested.
    if (c.bad) continue;
    EXPECT_EQ(command.path, c.path) << c.line;
    EXPECT_EQ(command.check, c.check) << c.line;
    EXPECT_EQ(command.fromEndSeconds, c.fromEnd) << c.line;
  }
  ReplayCommand tenBeforeTheEnd;
  tenBeforeTheEnd.fromEndSeconds = 10;
  // At 60 steps a second, ten seconds are 600 steps: 2000 - 600 = 1400. With only 500 steps the
  // start stops at 0 instead of wrapping below it, and a command without --from-end starts at 0
  // too.
  EXPECT_EQ(ReplayStartStep(tenBeforeTheEnd, 2000), 1400u);
  EXPECT_EQ(ReplayStartStep(tenBeforeTheEnd, 500), 0u);
  EXPECT_EQ(ReplayStartStep(ReplayCommand{}, 500), 0u);
}

TEST(InstantReplay, PlaysTheLastBattleFromTenSecondsBeforeItsEndWithoutThisRunsScript) {
  // The path is one argument of its own, so its space needs no quoting.
  EXPECT_EQ(InstantReplayArguments("/usr/bin/sorumedo", "/data/a b.smr"),
            (std::vector<std::string>{"/usr/bin/sorumedo", "--replay", "--from-end", "10",
                                      "/data/a b.smr"}));
  // The script, trace and window tile of this run are dropped, while the seed and unrelated
  // variables pass through in their order.
  EXPECT_EQ(InstantReplayEnvironment({"HOME=/root", "SORUMEDO_SCRIPT=/s.txt", "DISPLAY=:1",
                                      "SORUMEDO_TRACE=/t.txt", "SORUMEDO_SEED=5",
                                      "SORUMEDO_WINDOW_TILE=1/2"}),
            (std::vector<std::string>{"HOME=/root", "DISPLAY=:1", "SORUMEDO_SEED=5"}));
  // A run that names the instant replay's own script and trace hands them on as the replay's.
  EXPECT_EQ(InstantReplayEnvironment({"SORUMEDO_INSTANT_REPLAY_TRACE=/r t.txt",
                                      "SORUMEDO_TRACE=/t.txt", "DISPLAY=:1",
                                      "SORUMEDO_INSTANT_REPLAY_SCRIPT=/r.txt",
                                      "SORUMEDO_SCRIPT=/s.txt"}),
            (std::vector<std::string>{"DISPLAY=:1", "SORUMEDO_TRACE=/r t.txt",
                                      "SORUMEDO_SCRIPT=/r.txt"}));
  // What the arguments ask for is what the command line reads.
  ReplayCommand command;
  std::string error;
  ASSERT_TRUE(ParseReplayCommand("--replay --from-end 10 /data/a b.smr", &command, &error));
  EXPECT_EQ(command.fromEndSeconds, kInstantReplaySeconds);
  EXPECT_EQ(command.path, "/data/a b.smr");
}

// The recording's blocks written again from what was read: the header, each keyframe before the
// event it was taken before, every step in a block of its own.
std::vector<uint8_t> Encode(const Replay& replay) {
  std::vector<uint8_t> file = EncodeReplayFileStart();
  auto append = [&file](const std::vector<uint8_t>& b) { file.insert(file.end(), b.begin(), b.end()); };
  append(EncodeHeaderBlock(replay.header));
  ReplayEventEncoder events;
  size_t key = 0;
  // The loop runs one past the last event, so a keyframe whose index equals the event count is
  // still written.
  for (size_t i = 0; i <= replay.events.size(); ++i) {
    while (key < replay.keyframes.size() && replay.keyframeEvent[key] == i) {
      // Messages still waiting in the encoder came before this keyframe, so they have to be
      // flushed first or they would land behind it.
      append(events.Take());
      append(EncodeKeyframeBlock(replay.keyframes[key++]));
    }
    if (i == replay.events.size()) break;
    const ReplayEvent& e = replay.events[i];
    if (e.kind == ReplayEvent::Kind::kStep) {
      events.Step(e.input);
      append(events.Take());
    } else {
      events.Message(e.kind, e.from, e.to, e.bytes.data(), static_cast<uint32_t>(e.bytes.size()));
    }
  }
  // Messages after the last step are still in the encoder here and would be lost without this.
  append(events.Take());
  if (replay.ended) append(EncodeEndBlock(replay.steps));
  return file;
}

// The battle is played live once per test, and `path` then names its recording. The shared state
// is reset between playing and checking, so a check cannot lean on what the live battle left
// behind.
class ReplayCheckTest : public ::testing::Test, public testing::RecordedBattle {
 protected:
  void SetUp() override {
    testing::ResetSharedState();
    RecordedBattle::SetUp();
    PlayLive();
    testing::ResetSharedState();
  }
  void TearDown() override { testing::ResetSharedState(); }

  // Gives back the exit code of the windowless check and resets the shared state, so several
  // checks can follow one another in one test.
  int32_t Check(const std::string& file) {
    ReplayCommand command;
    command.path = file;
    command.check = true;
    const int32_t code = RunReplayCheck(command);
    testing::ResetSharedState();
    return code;
  }
};

TEST_F(ReplayCheckTest, ARecordingAgreesAndATamperedOneIsFoundOut) {
  EXPECT_EQ(Check(path), 0);

  ReplayReadResult read = ReadReplayFile(path);
  ASSERT_TRUE(read.ok);
  // Bob's second shot taken out: alice is hit once less than the keyframes after it say.
  Replay& replay = read.replay;
  size_t bombs = 0;
  // The count goes up only for events that passed both earlier conditions, so it counts bomb
  // messages alone and stops at the second.
  for (size_t i = 0; i < replay.events.size(); ++i) {
    if (replay.events[i].kind == ReplayEvent::Kind::kGameMessage &&
        replay.events[i].bytes[0] == kMsgMyBomb && ++bombs == 2) {
      replay.events.erase(replay.events.begin() + static_cast<std::ptrdiff_t>(i));
      // Keyframe indices count the events before them, so those past the erased event move down by
      // one. With event 40 erased, index 41 becomes 40, while index 40 stays, as that keyframe
      // already stood before it.
      for (size_t& index : replay.keyframeEvent) index -= index > i ? 1 : 0;
      break;
    }
  }
  const std::vector<uint8_t> bytes = Encode(replay);
  const std::string tampered = path + ".tampered.smr";
  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before the check reads it.
  std::ofstream(tampered, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The blocks were encoded anew with matching check sums, so the file reads well and the missing
  // shot shows only when the battle is played against its keyframes.
  EXPECT_EQ(Check(tampered), kExitReplayDisagrees);

  const std::string junk = path + ".junk.smr";
  std::ofstream(junk) << "not a recording";
  EXPECT_EQ(Check(junk), kExitReplayUnreadable);
  std::remove(tampered.c_str());
  std::remove(junk.c_str());
}

}  // namespace
}  // namespace sorumedo

// The recording's bytes: what is written reads back the same, a file cut anywhere or with any
// byte changed reads as far as it is whole and says what is wrong, keyframes hold nothing a
// battle never has, and the recorder leaves a whole file behind when it is stopped mid-battle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/maps.h"
#include "base/state.h"
#include "replay/recorder.h"
#include "replay/replay_format.h"
#include "replay/snapshot.h"
#include "support/shared_state.h"

namespace sorumedo {
namespace {

StepInput InputOf(uint32_t step) {
  StepInput input{};
  // Walk right for a while, shoot now and then, the joystick's up now and then.
  input.keyboardState.right = (step / 30) % 2;
  input.keyboardState.trigB = step % 45 == 0 ? 1 : 0;
  input.keyboardState.lastKey = step % 90 == 0 ? 0xcb : input.keyboardState.lastKey;
  input.joystickState.up = (step / 70) % 2;
  return input;
}

bool SameInput(const StepInput& a, const StepInput& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

BattleSnapshot SomeBattle() {
  BattleSnapshot s;
  s.mapNo = 3;
  const MapTiles& tiles = MapTilesOf(3);
  for (int cell = 0; cell < kMapCells; ++cell) s.tiles[cell] = tiles[cell];
  s.tiles[5 * kMapColumns + 7] = 2;  // a broken tree
  s.tiles[31 * kMapColumns + 31] = 9;
  s.players[0] = PlayerRecord{kStateAlive, 4, 480, 512, 320, 224, 84, 86, 1, 3, 0};
  s.players[1] = PlayerRecord{7, 11, 64, 992, -96, 704, 0, 0, 2, 2, 0};
  s.shots[1] = BombRecord{kStateAlive, -20, 1000, -180, 712, 11, 3, 0};
  s.seats[0] = ReplaySeat{501, "アリス", true, 1, 1, 4};
  s.seats[1] = ReplaySeat{502, "bob", true, 1, 1, 11};
  s.seats[2] = ReplaySeat{503, "", true, 0, 0, 0};
  s.hostId = 501;
  s.groupId = 900;
  s.groupData = {3, kPhaseBattle};
  s.chatLine = "bob : Clean HIT!";
  s.chatLineTimer = 100;
  s.outOfBattle[1] = true;
  s.killerSlot = 1;
  s.playerData = {4, 1};
  s.positionSendTick = 2;
  s.lastPosition = {480, 512, 84, 4};
  s.randomSeed = 0xdeadbeef;
  s.isHost = 1;
  s.localPlayerId = 501;
  return s;
}

ReplayHeader SomeHeader() {
  ReplayHeader header;
  header.mapNo = 3;
  header.seed = 12345;
  header.startTimeMs = 1798150000123;
  header.localPlayerId = 501;
  header.players = {{0, 501, "アリス", 4}, {1, 502, "bob", 11}};
  return header;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// A recording of `steps` steps with a message after every seventh step and a keyframe every
// kKeyframeSteps, ended or not.
std::vector<uint8_t> SomeRecording(uint32_t steps, bool ended) {
  std::vector<uint8_t> file = EncodeReplayFileStart();
  Append(file, EncodeHeaderBlock(SomeHeader()));
  BattleSnapshot key = SomeBattle();
  Append(file, EncodeKeyframeBlock(key));
  ReplayEventEncoder events;
  for (uint32_t step = 0; step < steps; ++step) {
    if (step > 0 && step % kKeyframeSteps == 0) {
      Append(file, events.Take());
      key.step = step;
      key.players[0].x = static_cast<int32_t>(step % 992);
      Append(file, EncodeKeyframeBlock(key));
    }
    events.Step(InputOf(step));
    if (step % 7 == 0) {
      const uint8_t position[7] = {21, static_cast<uint8_t>(step), 2, 3, 4, 10, 100};
      events.Message(ReplayEvent::Kind::kGameMessage, 502, 501, position, sizeof(position));
    }
    if (step % 50 == 0) {
      const uint8_t system[12] = {5, 0, 0, 0, 1, 2, 3, 4};
      events.Message(ReplayEvent::Kind::kSystemMessage, 0, 501, system, sizeof(system));
    }
    Append(file, events.Take());
  }
  if (ended) Append(file, EncodeEndBlock(steps));
  return file;
}

TEST(ReplayFormat, WhatIsWrittenReadsBackTheSame) {
  const std::vector<uint8_t> file = SomeRecording(300, true);
  const ReplayReadResult read = ReadReplay(file.data(), file.size());
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.error, "");
  EXPECT_FALSE(read.cutShort);
  const Replay& replay = read.replay;
  EXPECT_TRUE(replay.ended);
  EXPECT_EQ(replay.steps, 300u);

  EXPECT_EQ(replay.header.mapNo, 3);
  EXPECT_EQ(replay.header.seed, 12345u);
  EXPECT_EQ(replay.header.startTimeMs, 1798150000123);
  EXPECT_EQ(replay.header.gameVersion, kGameVersionText);
  ASSERT_EQ(replay.header.players.size(), 2u);
  EXPECT_EQ(replay.header.players[0].name, "アリス");
  EXPECT_EQ(replay.header.players[1].playerId, 502u);
  EXPECT_EQ(replay.header.players[1].character, 11);

  ASSERT_EQ(replay.keyframes.size(), 3u);  // steps 0, 120, 240
  const BattleSnapshot expected = SomeBattle();
  const char* differs = nullptr;
  EXPECT_TRUE(SameBattle(replay.keyframes[0], expected, &differs)) << differs;
  EXPECT_EQ(replay.keyframes[2].step, 240u);
  EXPECT_EQ(replay.keyframes[2].players[0].x, 240);
  EXPECT_EQ(replay.keyframes[0].seats[2].hasName, true);
  EXPECT_EQ(replay.keyframes[0].seats[3].hasName, false);

  // Every step's input in order, each message right after the step it followed.
  uint32_t step = 0;
  size_t messages = 0;
  for (const ReplayEvent& event : replay.events) {
    if (event.kind == ReplayEvent::Kind::kStep) {
      EXPECT_TRUE(SameInput(event.input, InputOf(step))) << "step " << step;
      ++step;
      continue;
    }
    ++messages;
    if (event.kind == ReplayEvent::Kind::kGameMessage) {
      EXPECT_EQ((step - 1) % 7, 0u);
      EXPECT_EQ(event.from, 502u);
      ASSERT_EQ(event.bytes.size(), 7u);
      EXPECT_EQ(event.bytes[1], static_cast<uint8_t>(step - 1));
    } else {
      EXPECT_EQ((step - 1) % 50, 0u);
      EXPECT_EQ(event.bytes.size(), 12u);
    }
  }
  EXPECT_EQ(messages, 43u + 6u);
  // A keyframe is followed by the step it was taken before.
  for (size_t k = 0; k < replay.keyframes.size(); ++k) {
    uint32_t before = 0;
    for (size_t i = 0; i < replay.keyframeEvent[k]; ++i)
      before += replay.events[i].kind == ReplayEvent::Kind::kStep;
    EXPECT_EQ(before, replay.keyframes[k].step);
  }
}

// A program killed while writing leaves a file cut at any byte: it reads up to the last whole
// step, never further, and says it was cut short rather than damaged.
TEST(ReplayFormat, AFileCutAnywhereReadsItsWholeSteps) {
  const std::vector<uint8_t> file = SomeRecording(250, true);
  const ReplayReadResult whole = ReadReplay(file.data(), file.size());
  ASSERT_TRUE(whole.ok);
  const size_t start = EncodeReplayFileStart().size() + EncodeHeaderBlock(SomeHeader()).size() +
                       EncodeKeyframeBlock(SomeBattle()).size();
  uint32_t lastSteps = 0;
  for (size_t cut = 0; cut < file.size(); ++cut) {
    const ReplayReadResult read = ReadReplay(file.data(), cut);
    if (cut < start) {
      EXPECT_FALSE(read.ok) << "cut at " << cut;
      EXPECT_NE(read.error, "") << "cut at " << cut;
      continue;
    }
    ASSERT_TRUE(read.ok) << "cut at " << cut << ": " << read.error;
    EXPECT_EQ(read.error, "") << "cut at " << cut;
    EXPECT_FALSE(read.replay.ended);
    EXPECT_GE(read.replay.steps, lastSteps);
    lastSteps = read.replay.steps;
    if (!read.replay.events.empty()) {
      EXPECT_EQ(read.replay.events.back().kind, ReplayEvent::Kind::kStep) << "cut at " << cut;
    }
    for (size_t k = 0; k < read.replay.keyframes.size(); ++k)
      EXPECT_LE(read.replay.keyframeEvent[k], read.replay.events.size());
  }
  EXPECT_GE(lastSteps, 249u);
}

// The recorder stores into room it set aside (zeros), the kind of a step's first block last: a
// file with the room after it reads as the recording, and one whose next block was stored but
// for its kind (the program stopped in between) reads up to that block and says it was cut
// short.
TEST(ReplayFormat, TheRoomAndABlockStoredButForItsKindReadAsTheWholeSteps) {
  const std::vector<uint8_t> file = SomeRecording(250, false);
  const ReplayReadResult whole = ReadReplay(file.data(), file.size());
  ASSERT_TRUE(whole.ok);
  std::vector<uint8_t> roomy = file;
  roomy.resize(file.size() + 5000, 0);
  const ReplayReadResult withRoom = ReadReplay(roomy.data(), roomy.size());
  ASSERT_TRUE(withRoom.ok) << withRoom.error;
  EXPECT_EQ(withRoom.error, "");
  EXPECT_FALSE(withRoom.cutShort);
  EXPECT_EQ(withRoom.replay.steps, whole.replay.steps);
  EXPECT_EQ(withRoom.replay.events.size(), whole.replay.events.size());
  EXPECT_EQ(withRoom.replay.keyframes.size(), whole.replay.keyframes.size());

  // Every block's start: kind, length, payload, check.
  std::vector<size_t> starts;
  for (size_t at = EncodeReplayFileStart().size(); at < file.size();) {
    starts.push_back(at);
    size_t length = 0;
    size_t bytes = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = file[at + 1 + bytes++];
      length |= static_cast<size_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) break;
    }
    at += 1 + bytes + length + 4;
  }
  ASSERT_GT(starts.size(), 4u);
  for (size_t i = 2; i < starts.size(); ++i) {  // after the header and the first keyframe
    const size_t at = starts[i];
    std::vector<uint8_t> half(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
    half.push_back(0);  // its kind not stored yet
    const size_t end = std::min(file.size(), at + 1 + 7);
    half.insert(half.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 1),
                file.begin() + static_cast<std::ptrdiff_t>(end));
    half.resize(half.size() + 300, 0);
    const ReplayReadResult read = ReadReplay(half.data(), half.size());
    const ReplayReadResult cut = ReadReplay(file.data(), at);
    ASSERT_TRUE(read.ok) << "block at " << at << ": " << read.error;
    EXPECT_EQ(read.error, "") << "block at " << at;
    EXPECT_TRUE(read.cutShort) << "block at " << at;
    EXPECT_EQ(read.replay.steps, cut.replay.steps) << "block at " << at;
    EXPECT_EQ(read.replay.events.size(), cut.replay.events.size()) << "block at " << at;
  }
}

// Any one byte changed is found: the file is foreign, a block does not match its check sum, or
// (a changed length) the file looks cut short. Never more than was recorded is read.
TEST(ReplayFormat, AnyChangedByteIsFound) {
  const std::vector<uint8_t> file = SomeRecording(130, true);
  std::mt19937 random(7);
  for (size_t at = 0; at < file.size(); ++at) {
    std::vector<uint8_t> changed = file;
    changed[at] ^= static_cast<uint8_t>(1 + random() % 255);
    const ReplayReadResult read = ReadReplay(changed.data(), changed.size());
    EXPECT_TRUE(!read.error.empty() || read.cutShort) << "byte " << at;
    EXPECT_LE(read.replay.steps, 130u);
  }
}

TEST(ReplayFormat, ForeignAndEmptyFilesSaySo) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* error;
  };
  std::vector<uint8_t> otherVersion = EncodeReplayFileStart();
  ReplayHeader later = SomeHeader();
  later.formatVersion = kReplayFormatVersion + 1;
  Append(otherVersion, EncodeHeaderBlock(later));
  Append(otherVersion, EncodeKeyframeBlock(SomeBattle()));
  std::vector<uint8_t> noVersion = EncodeReplayFileStart();
  ReplayHeader none = SomeHeader();
  none.formatVersion = 0;
  Append(noVersion, EncodeHeaderBlock(none));
  Append(noVersion, EncodeKeyframeBlock(SomeBattle()));
  std::vector<uint8_t> headerOnly = EncodeReplayFileStart();
  Append(headerOnly, EncodeHeaderBlock(SomeHeader()));
  std::vector<uint8_t> stepsFirst = EncodeReplayFileStart();
  Append(stepsFirst, EncodeHeaderBlock(SomeHeader()));
  ReplayEventEncoder events;
  events.Step(StepInput{});
  Append(stepsFirst, events.Take());
  const std::string bmp = "BM\x36\x04\0\0\0\0\0\0";
  const Case cases[] = {
      {{}, "not a Sorumedo battle recording"},
      {std::vector<uint8_t>(bmp.begin(), bmp.end()), "not a Sorumedo battle recording"},
      {otherVersion, "a recording of another format version"},
      {noVersion, "a recording of another format version"},
      {headerOnly, "the recording has no battle state"},
      {stepsFirst, "a block of steps and messages is damaged"},
  };
  for (const Case& c : cases) {
    const ReplayReadResult read = ReadReplay(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(read.ok);
    EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
  }
  EXPECT_FALSE(ReadReplayFile("/nonexistent/recording.smr").ok);

  // A recording of the version before, which names no session host, still plays.
  std::vector<uint8_t> older = EncodeReplayFileStart();
  ReplayHeader first = SomeHeader();
  first.formatVersion = kReplayOldestFormatVersion;
  Append(older, EncodeHeaderBlock(first));
  Append(older, EncodeKeyframeBlock(SomeBattle()));
  Append(older, events.Take());
  events.Step(StepInput{});
  Append(older, events.Take());
  const ReplayReadResult read = ReadReplay(older.data(), older.size());
  EXPECT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.replay.steps, 1u);
}

// Values no battle holds would be drawn from outside a sheet or index outside a table: a keyframe
// that has one is refused, with the good part before it kept.
TEST(ReplayFormat, AKeyframeWithValuesNoBattleHasIsRefused) {
  using Change = void (*)(BattleSnapshot&);
  const Change changes[] = {
      [](BattleSnapshot& s) { s.players[2].character = 15; },
      [](BattleSnapshot& s) { s.players[0].facing = 4; },
      [](BattleSnapshot& s) { s.players[3].state = 11; },
      [](BattleSnapshot& s) { s.players[1].x = 100000; },
      [](BattleSnapshot& s) { s.shots[4].direction = -1; },
      [](BattleSnapshot& s) { s.shots[4].character = 99; },
      [](BattleSnapshot& s) { s.seats[5].character = 15; },
      [](BattleSnapshot& s) { s.tiles[100] = kTileCodeCount; },
      [](BattleSnapshot& s) { s.mapNo = kMapCount; },
      [](BattleSnapshot& s) { s.groupData.mapNo = kMapCount; },
      [](BattleSnapshot& s) { s.localSlot = kSlotCount; },
      [](BattleSnapshot& s) { s.killerSlot = kSlotCount; },
      [](BattleSnapshot& s) { s.chatLineTimer = kChatLineSteps + 1; },
      [](BattleSnapshot& s) { s.sceneCode = kSceneEntry; },
      [](BattleSnapshot& s) { s.seats[1].name = std::string("a\0b", 3); },
      [](BattleSnapshot& s) { s.step = 1; },  // the first keyframe is the start
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    BattleSnapshot bad = SomeBattle();
    changes[i](bad);
    std::vector<uint8_t> file = EncodeReplayFileStart();
    Append(file, EncodeHeaderBlock(SomeHeader()));
    Append(file, EncodeKeyframeBlock(bad));
    const ReplayReadResult read = ReadReplay(file.data(), file.size());
    EXPECT_FALSE(read.ok) << "change " << i;
    EXPECT_NE(read.error.find("a keyframe holds a state no battle has"), std::string::npos)
        << "change " << i << ": " << read.error;
  }
}

class ReplayRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetSharedState();
    auto match = GameLock();
    ASSERT_TRUE(match->battle.AllocateMapGrid());
    ASSERT_TRUE(match->AllocateChatLine());
    LoadMap(match->battle, 5);
    match->mapNo = 5;
    match->SceneCode = kSceneBattle;
    match->NetPlayerTable[0] = NetPlayerRecord{501, CopyText("alice"), 1, 1, 2};
    match->NetPlayerTable[1] = NetPlayerRecord{502, CopyText("bob"), 1, 1, 6};
    match->PlayerTable[0] = PlayerRecord{kStateAlive, 2, 100, 200, 0, 0, 100, 100, 2, 0, 0};
    match->PlayerTable[1] = PlayerRecord{kStateAlive, 6, 300, 200, 0, 0, 100, 100, 3, 0, 0};
    context.localPlayerId = 501;
    context.isHost = 1;
    path = std::string(std::getenv("XDG_DATA_HOME")) + "/recorder-test.smr";
    std::remove(path.c_str());
  }
  void TearDown() override {
    std::remove(path.c_str());
    testing::ResetSharedState();
  }

  static std::vector<uint8_t> FileBytes(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  }

  SessionContext context{};
  std::string path;
};

TEST_F(ReplayRecorderTest, EveryStepIsInTheFileAsSoonAsItRan) {
  ReplayRecorder recorder;
  {
    auto match = GameLock();
    ASSERT_TRUE(recorder.Begin(path, HeaderOfMatch(*match, context), *match, context));
  }
  const uint8_t bomb[7] = {14, 1, 6, 44, 1, 200, 0};
  for (uint32_t step = 0; step < 250; ++step) {
    auto match = GameLock();
    if (step == 130) match->battle.MapGrid[40] = 2;  // broken before the keyframe of step 240
    recorder.Step(*match, context, InputOf(step));
    if (step == 10) recorder.Message(ReplayEvent::Kind::kGameMessage, 502, 501, bomb, 7);
    // Read while the recorder still writes: what a kill at this moment would leave.
    if (step % 83 == 0) {
      const std::vector<uint8_t> now = FileBytes(path);
      const ReplayReadResult read = ReadReplay(now.data(), now.size());
      ASSERT_TRUE(read.ok) << read.error;
      EXPECT_FALSE(read.cutShort);
      EXPECT_EQ(read.replay.steps, step + 1);
    }
  }
  recorder.Abandon();  // killed: no end block
  const std::vector<uint8_t> left = FileBytes(path);
  EXPECT_EQ(left.size(), kReplayRoomBytes);  // and the room it had set aside
  ReplayReadResult read = ReadReplay(left.data(), left.size());
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_FALSE(read.replay.ended);
  EXPECT_EQ(read.replay.steps, 250u);
  ASSERT_EQ(read.replay.keyframes.size(), 3u);
  EXPECT_EQ(read.replay.keyframes[1].step, 120u);
  EXPECT_EQ(read.replay.keyframes[1].tiles[40], MapTilesOf(5)[40]);
  EXPECT_EQ(read.replay.keyframes[2].tiles[40], 2u);
  EXPECT_EQ(read.replay.header.players.size(), 2u);
  EXPECT_EQ(read.replay.header.players[1].name, "bob");
  EXPECT_EQ(read.replay.header.players[1].character, 6);
  ASSERT_GT(read.replay.events.size(), 12u);
  EXPECT_EQ(read.replay.events[11].kind, ReplayEvent::Kind::kGameMessage);
  EXPECT_EQ(read.replay.events[11].bytes, std::vector<uint8_t>(bomb, bomb + 7));

  // Ended in order, the file has its end block.
  std::remove(path.c_str());
  {
    auto match = GameLock();
    ASSERT_TRUE(recorder.Begin(path, HeaderOfMatch(*match, context), *match, context));
    recorder.Step(*match, context, StepInput{});
  }
  recorder.End();
  const std::vector<uint8_t> ended = FileBytes(path);
  read = ReadReplay(ended.data(), ended.size());
  ASSERT_TRUE(read.ok);
  EXPECT_TRUE(read.replay.ended);
  EXPECT_EQ(read.replay.steps, 1u);
  EXPECT_NE(ended.back(), 0u);  // the room cut off: the end block's check is the last byte
  EXPECT_LT(ended.size(), 1000u);
}

// A battle of big messages outgrows the room many times over; every step is there at once all
// the same, and the ended file is exactly its blocks.
TEST_F(ReplayRecorderTest, ARecordingLongerThanItsRoomGrowsIt) {
  ReplayRecorder recorder;
  {
    auto match = GameLock();
    ASSERT_TRUE(recorder.Begin(path, HeaderOfMatch(*match, context), *match, context));
  }
  std::vector<uint8_t> chat(4096);
  for (size_t i = 0; i < chat.size(); ++i) chat[i] = static_cast<uint8_t>(1 + i % 200);
  constexpr uint32_t kSteps = 100;
  for (uint32_t step = 0; step < kSteps; ++step) {
    auto match = GameLock();
    recorder.Message(ReplayEvent::Kind::kGameMessage, 502, 501, chat.data(),
                     static_cast<uint32_t>(chat.size()));
    recorder.Step(*match, context, InputOf(step));
    if (step % 17 == 0) {
      const std::vector<uint8_t> now = FileBytes(path);
      EXPECT_EQ(now.size() % kReplayRoomBytes, 0u);
      const ReplayReadResult read = ReadReplay(now.data(), now.size());
      ASSERT_TRUE(read.ok) << read.error;
      EXPECT_FALSE(read.cutShort);
      EXPECT_EQ(read.replay.steps, step + 1);
    }
  }
  recorder.End();
  const std::vector<uint8_t> ended = FileBytes(path);
  EXPECT_GT(ended.size(), 6 * kReplayRoomBytes);
  const ReplayReadResult read = ReadReplay(ended.data(), ended.size());
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_TRUE(read.replay.ended);
  EXPECT_EQ(read.replay.steps, kSteps);
  ASSERT_EQ(read.replay.events.size(), 2 * kSteps);
  EXPECT_EQ(read.replay.events[198].bytes, chat);
}

TEST_F(ReplayRecorderTest, AFileThatExistsIsNotOverwritten) {
  { std::ofstream(path) << "someone else's"; }
  ReplayRecorder recorder;
  auto match = GameLock();
  EXPECT_FALSE(recorder.Begin(path, HeaderOfMatch(*match, context), *match, context));
  EXPECT_FALSE(recorder.Recording());
  recorder.Step(*match, context, StepInput{});  // nothing happens
  EXPECT_EQ(FileBytes(path).size(), 14u);
}

TEST_F(ReplayRecorderTest, ASnapshotPutBackGivesTheSameMatch) {
  BattleSnapshot taken;
  {
    auto match = GameLock();
    match->BombTable[1] = BombRecord{kStateAlive, 300, 180, 1, 2, 6, 0, 0};
    match->battle.MapGrid[77] = 9;
    match->PostChatLine("bob : Clean HIT!");
    match->outOfBattle[3] = true;
    match->battle.randomSeed = 99;
    taken = TakeSnapshot(*match, context, 42);
    match->InitGameState();
    match->battle.MapGrid[77] = 0;
  }
  SessionContext other{};
  {
    auto match = GameLock();
    ASSERT_TRUE(ApplySnapshot(taken, *match, other));
    const BattleSnapshot again = TakeSnapshot(*match, other, 42);
    const char* differs = nullptr;
    EXPECT_TRUE(SameBattle(taken, again, &differs)) << differs;
    EXPECT_STREQ(match->NetPlayerTable[1].name, "bob");
    EXPECT_EQ(match->NetPlayerTable[2].name, nullptr);
    EXPECT_EQ(other.isHost, 1u);
    EXPECT_EQ(other.localPlayerId, 501u);
    // A change anywhere is seen.
    BattleSnapshot moved = again;
    moved.shots[1].y += 1;
    EXPECT_FALSE(SameBattle(taken, moved, &differs));
    EXPECT_STREQ(differs, "shots");
  }
}

}  // namespace
}  // namespace sorumedo

/*
 * Drives the battle's fixed-length steps with chosen input and a clock the test sets, then checks
 * the world, the picture and the messages sent. Rules of a single step go through BattleStep,
 * which is handed its input. The clock tests go through BattleFrame, which turns elapsed
 * milliseconds into owed steps, runs them and draws one picture, and the last tests go through
 * SceneDispatch, which holds the game lock around the frame. The shell writes into the fixture's
 * recorders by reference, so a test with several cases has to reset the recorders and the state it
 * reads.
 */
#include "game/battle_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <vector>

#include "battle_fixture.h"
#include "dxctrl/devices.h"
#include "game/dispatcher.h"

namespace sorumedo::testing {
namespace {

// Counts steps by the fall of the chat line timer, and pictures by the draw calls the shell passes
// on. A test that lets a shot hit cannot use StepsRun, as the hit's message sets the same timer
// anew.
class BattleFrameTest : public BattleTest {
 protected:
  // The base set-up comes first, as it resets the shared state and would wipe the timer set here.
  // The shell it starts holds a reference to drawSeen, so a recorder assigned afterwards still
  // takes effect.
  void SetUp() override {
    BattleTest::SetUp();
    drawSeen = [this](const BattleDrawCall& call) { draws.push_back(call); };
    // Every step lowers the timer by one: the steps run are counted by it.
    GameLock()->chatLineTimer = 100000;
  }

  // Counts from the last time the timer was set to 100000, so a test with several cases sets it
  // back for each.
  int StepsRun() const { return static_cast<int>(100000 - GameLock()->chatLineTimer); }
  int Pictures() const {
    // A picture ends with one present call, so counting those counts whole pictures.
    int n = 0;
    for (const BattleDrawCall& d : draws) n += d.what == BattleDraw::kPresent;
    return n;
  }
  // Runs n single steps with the input as it is.
  void Steps(int n) {
    // Goes straight to the step, past the clock and the drawing, so n is exact and stepClock does
    // not move.
    for (int i = 0; i < n; ++i) BattleStep(*GameLock(), input);
  }
  // asked holds copies made when each position was sent, so this shows the values as sent, not
  // where the player is now.
  std::vector<int32_t> SentPositionsX() {
    std::vector<int32_t> xs;
    for (const PlayerRecord& p : asked.positions) xs.push_back(p.x);
    return xs;
  }

  std::vector<BattleDrawCall> draws;
  StepInput input{};  // what the steps are handed
};

// The debt is the clock minus stepClock, and whole steps of about 16.67 ms are paid from it: 33 ms
// pays one and leaves about 16.3, 34 ms pays two. A round 100 or 1000 ms falls just short of its
// last step, which pins the step's length as well as the rounding down.
TEST_F(BattleFrameTest, RunsTheStepsTheClockOwesAndDrawsOnce) {
  struct Case {
    double debt;
    int steps;
  };
  // Six steps need 100.000000002 ms, sixty steps 1000.00000002 ms.
  const Case cases[] = {{0, 0},  {16, 0},  {16.6, 0}, {17, 1},    {33, 1},
                        {34, 2}, {100, 5}, {101, 6},  {1000, 59}, {1001, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debt);
    draws.clear();
    GameLock()->chatLineTimer = 100000;
    AppSettings.stepClock = now - c.debt;
    const double before = AppSettings.stepClock;
    BattleFrame(*GameLock(), TheDevices(), AppSettings);
    EXPECT_EQ(StepsRun(), c.steps);
    EXPECT_EQ(Pictures(), c.steps > 0 ? 1 : 0);
    // One call of each of the seven kinds, or none: a frame that runs no step draws nothing.
    EXPECT_EQ(draws.size(), c.steps > 0 ? 7u : 0u);
    // stepClock goes forward by the steps paid for, not to now. Setting it to now would lose the
    // remainder, such as the whole 16 ms of the second case.
    EXPECT_NEAR(AppSettings.stepClock, before + c.steps * stepLength, 1e-6);
  }
}

TEST_F(BattleFrameTest, TheRemainderCarriesOverToTheNextCall) {
  AppSettings.stepClock = now - 101;  // 6 steps, 0.99999999 ms left over
  BattleFrame(*GameLock(), TheDevices(), AppSettings);
  EXPECT_EQ(StepsRun(), 6);
  now += 15;  // 15.99999999 owed
  // The 1 ms left and 15 more make about 16, short of a step; one more millisecond makes 17 and
  // pays for the seventh. Without the carry, neither of these two short calls would run a step.
  BattleFrame(*GameLock(), TheDevices(), AppSettings);
  EXPECT_EQ(StepsRun(), 6);
  EXPECT_EQ(Pictures(), 1);
  now += 1;
  BattleFrame(*GameLock(), TheDevices(), AppSettings);
  EXPECT_EQ(StepsRun(), 7);
  EXPECT_EQ(Pictures(), 2);
}

// The difference has to be taken modulo 2^32: from 30 ms before the wrap to 5 ms after it is 35
// ms, two steps. The advanced stepClock passes the wrap too and is brought back into range, to
// about 3.33. At 40 it is then owed 36.67 ms, two steps more.
TEST_F(BattleFrameTest, KeepsRunningAcrossTheClockWrap) {
  AppSettings.stepClock = 4294967296.0 - 30;  // 30 ms before the 32-bit counter wraps
  now = 5;                        // 35 ms later
  BattleFrame(*GameLock(), TheDevices(), AppSettings);
  EXPECT_EQ(StepsRun(), 2);
  EXPECT_NEAR(AppSettings.stepClock, 4294967296.0 - 30 + 2 * stepLength - 4294967296.0, 1e-6);
  now = 40;
  BattleFrame(*GameLock(), TheDevices(), AppSettings);
  EXPECT_EQ(StepsRun(), 4);
}

TEST_F(BattleFrameTest, DrawsThePictureInOrderAroundTheLocalView) {
  PlaceInPlay(0, 100, 900);
  input.keyboardState.right = 1;
  AppSettings.stepClock = now - 17;
  // This overload is handed the display and the input, so the key set in the fixture's input
  // counts, not the state of the devices. The 17 ms owed give one step.
  BattleFrame(*GameLock(), AppSettings, TheDevices().display, input);
  const BattleDraw order[] = {BattleDraw::kMap,        BattleDraw::kShots,
                              BattleDraw::kCharacters, BattleDraw::kLifeGage,
                              BattleDraw::kChatLine,   BattleDraw::kObserverPanel,
                              BattleDraw::kPresent};
  // An assert, because the loop reads seven entries and would run past the end of a shorter list.
  ASSERT_EQ(draws.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(draws[i].what, order[i]) << i;
  EXPECT_EQ(draws[0].viewX, 102 - 320);  // after the step's move, unclamped
  EXPECT_EQ(draws[0].viewY, 900 - 224);
}

// Being inactive hides the picture only together with full screen. The steps run in all four
// cases, so the battle keeps up with the clock while nothing is shown; 51 ms owes three steps.
TEST_F(BattleFrameTest, AnInactiveFullScreenWindowSimulatesButDrawsNothing) {
  struct Case {
    uint32_t inactive, mode;
    bool draws;
  };
  const Case cases[] = {{1, kScreenModeFull, false},
                        {0, kScreenModeFull, true},
                        {1, kScreenModeWindow, true},
                        {0, kScreenModeWindow, true}};
  for (const Case& c : cases) {
    draws.clear();
    GameLock()->chatLineTimer = 100000;
    AppSettings.inactive = c.inactive;
    AppSettings.ScreenMode = c.mode;
    AppSettings.stepClock = now - 51;
    BattleFrame(*GameLock(), TheDevices(), AppSettings);
    EXPECT_EQ(StepsRun(), 3) << c.inactive << "/" << c.mode;
    EXPECT_EQ(Pictures(), c.draws ? 1 : 0) << c.inactive << "/" << c.mode;
  }
}

// One step from (480, 480), with dx and dy the expected move in pixels. Facing counts 0 up, 1
// right, 2 down, 3 left.
struct KeyCase {
  const char* name;
  InputState keyboard;
  InputState joystick;
  int32_t dx, dy;
  int32_t facing;  // starts at 2 (down)
};

// trigA is the facing lock. Fields not passed stay 0, so a case presses just what it lists.
InputState Keys(uint32_t left, uint32_t right, uint32_t up, uint32_t down, uint32_t trigA = 0) {
  InputState s{};
  s.left = left;
  s.right = right;
  s.up = up;
  s.down = down;
  s.trigA = trigA;
  return s;
}

// The axes are settled separately at 2 pixels a step, so a diagonal moves on both, while the
// vertical one decides the facing. Keyboard and joystick add up: right on one and down on the
// other move by (2, 2). A direction of 0x80 is no press, but a joystick trigA of 0x80 does lock,
// so the two cannot share one test for "pressed".
const KeyCase kKeyCases[] = {
    {"right", Keys(0, 1, 0, 0), {}, 2, 0, 1},
    {"left", Keys(1, 0, 0, 0), {}, -2, 0, 3},
    {"up", Keys(0, 0, 1, 0), {}, 0, -2, 0},
    {"right and down: the vertical facing wins", Keys(0, 1, 0, 1), {}, 2, 2, 2},
    {"left and up", Keys(1, 0, 1, 0), {}, -2, -2, 0},
    {"opposite keys: right and up win", Keys(1, 1, 1, 1), {}, 2, -2, 0},
    {"facing lock held on the keyboard", Keys(1, 0, 0, 0, 1), {}, -2, 0, 2},
    {"facing lock held by a joystick button", Keys(0, 0, 1, 0), Keys(0, 0, 0, 0, 0x80), 0, -2, 2},
    {"joystick direction", {}, Keys(0, 0, 1, 0), 0, -2, 0},
    {"keyboard and joystick together", Keys(0, 1, 0, 0), Keys(0, 0, 0, 1), 2, 2, 2},
    {"a flag other than 1 is not a press", Keys(0, 0x80, 0, 0), {}, 0, 0, 2},
};

TEST_F(BattleFrameTest, SteersTheLocalPlayer) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    // Puts back the position and the facing of 2; without it a case would start where the last one
    // ended.
    PlaceInPlay(0, 480, 480);
    input.keyboardState = c.keyboard;
    input.joystickState = c.joystick;
    BattleStep(*GameLock(), input);
    EXPECT_EQ(GameLock()->PlayerTable[0].x, 480 + c.dx);
    EXPECT_EQ(GameLock()->PlayerTable[0].y, 480 + c.dy);
    EXPECT_EQ(GameLock()->PlayerTable[0].facing, c.facing);
  }
}

TEST_F(BattleFrameTest, EveryStepOfACallSeesTheSameInput) {
  TheDevices().input.keyboardState.right = 1;
  AppSettings.stepClock = now - 100;
  // The input comes from the devices here. Five steps of 2 pixels give 490; a key used up by the
  // first step would give 482.
  BattleFrame(*GameLock(), TheDevices(), AppSettings);
  EXPECT_EQ(StepsRun(), 5);
  EXPECT_EQ(GameLock()->PlayerTable[0].x, 490);
}

TEST_F(BattleFrameTest, ABlockedMoveStillTurnsThePlayer) {
  SetTile(15, 15, 3);  // (454 + 26) / 32 = 15: the next move is refused
  PlaceInPlay(0, 454, 480);
  input.keyboardState.right = 1;
  BattleStep(*GameLock(), input);
  EXPECT_EQ(GameLock()->PlayerTable[0].x, 454);
  // Facing started at 2, so the turn does not wait for the move to succeed: a player against a
  // wall can still aim.
  EXPECT_EQ(GameLock()->PlayerTable[0].facing, 1);
}

TEST_F(BattleFrameTest, ObserversRoamThroughWallsInsideTheWorld) {
  // With code 5 in every cell, a move that looked at the tiles would meet one wherever the
  // observer goes. State 0 below makes slot 0 an observer.
  for (int i = 0; i < kMapCells; ++i) GameLock()->battle.MapGrid[i] = 5;
  PlaceInPlay(0, 4, 480);
  GameLock()->PlayerTable[0].state = 0;
  input.keyboardState = Keys(1, 0, 0, 1);
  input.keyboardState.trigB = 1;
  Steps(1);
  EXPECT_EQ(GameLock()->PlayerTable[0].x, 2);
  EXPECT_EQ(GameLock()->PlayerTable[0].y, 482);
  // The first of these steps takes x from 2 to 0 and the others are held there, while y goes on by
  // 10: each axis is clamped by itself.
  Steps(5);
  EXPECT_EQ(GameLock()->PlayerTable[0].x, 0);  // clamped
  EXPECT_EQ(GameLock()->PlayerTable[0].y, 492);
  EXPECT_EQ(GameLock()->PlayerTable[0].facing, 2);
  EXPECT_EQ(GameLock()->BombTable[0].state, kStateFree);  // observers do not fire
  EXPECT_TRUE(asked.shots.empty());
}

TEST_F(BattleFrameTest, ADestroyedPlayerIsNotSteered) {
  // States between free and alive are explosion frames, counted down. Input is ignored in them,
  // yet the frame timer has to run on or the explosion would never end.
  GameLock()->PlayerTable[0].state = 5;
  GameLock()->PlayerTable[0].frameTimer = 4;
  input.keyboardState = Keys(0, 1, 1, 0);
  input.keyboardState.trigB = 1;
  BattleStep(*GameLock(), input);
  EXPECT_EQ(GameLock()->PlayerTable[0].x, 480);
  EXPECT_EQ(GameLock()->PlayerTable[0].y, 480);
  EXPECT_EQ(GameLock()->PlayerTable[0].facing, 2);
  EXPECT_EQ(GameLock()->BombTable[0].state, kStateFree);
  EXPECT_EQ(GameLock()->PlayerTable[0].frameTimer, 3);
}

TEST_F(BattleFrameTest, FiresOneShotAtATime) {
  // Unlike the 0 and 2 that PlaceInPlay gives, so the shot is seen to take its character and
  // direction from the player.
  GameLock()->PlayerTable[0].character = 7;
  GameLock()->PlayerTable[0].facing = 3;
  input.keyboardState.trigB = 1;
  BattleStep(*GameLock(), input);
  // The live record in the table, which later steps go on changing; asked.shots holds copies made
  // on sending.
  const BombRecord& shot = GameLock()->BombTable[0];
  EXPECT_EQ(shot.state, kStateAlive);
  EXPECT_EQ(shot.direction, 3);
  EXPECT_EQ(shot.character, 7);
  EXPECT_EQ(shot.x, 480 - 4);  // fired at the player and moved in the same step
  EXPECT_EQ(shot.y, 480);
  ASSERT_EQ(asked.shots.size(), 1u);
  // Sent as fired, before it moved.
  const BombRecord& sent = asked.shots[0];
  EXPECT_EQ(sent.direction, 3);
  EXPECT_EQ(sent.character, 7);
  EXPECT_EQ(sent.x, 480);
  EXPECT_EQ(sent.y, 480);

  Steps(10);  // still flying: no second shot
  EXPECT_EQ(asked.shots.size(), 1u);

  GameLock()->BombTable[0].state = 1;  // last frame of an explosion also blocks
  GameLock()->BombTable[0].frameTimer = 1;
  // Firing is looked at before the frames advance: this step still finds the slot taken and frees
  // it afterwards, so the held key fires one step later.
  BattleStep(*GameLock(), input);
  EXPECT_EQ(GameLock()->BombTable[0].state, kStateFree);
  EXPECT_EQ(asked.shots.size(), 1u);
  BattleStep(*GameLock(), input);  // holding the key fires again as soon as the shot is free
  EXPECT_EQ(GameLock()->BombTable[0].state, kStateAlive);
  EXPECT_EQ(asked.shots.size(), 2u);
}

TEST_F(BattleFrameTest, AMovingPlayerSendsItsPositionEveryThirdStep) {
  GameLock()->battle.lastPosition = {480, 480, 100, 0};
  GameLock()->battle.positionSendTick = 0;
  input.keyboardState.right = 1;
  // The tick runs 0, 1, 2 and round again, and a changed position goes out on tick 2. That is
  // steps 3, 6 and 9, with x at 480 + 6, + 12 and + 18.
  Steps(9);
  EXPECT_EQ(SentPositionsX(), (std::vector<int32_t>{486, 492, 498}));
}

TEST_F(BattleFrameTest, AStopBeforeTheTickReachesTwoIsNotSentUntilTheNextChange) {
  GameLock()->battle.lastPosition = {480, 480, 100, 0};
  GameLock()->battle.positionSendTick = 0;
  input.keyboardState.right = 1;
  Steps(1);  // change at tick 0: not sent
  input.keyboardState.right = 0;
  Steps(30);
  EXPECT_TRUE(asked.positions.empty());
  // The record compared against is updated on a change even when nothing is sent. After the first
  // step no difference is left, so later ticks of 2 pass in silence.
  EXPECT_EQ(GameLock()->battle.lastPosition.x, 482);

  // 30 still steps leave the tick at 1 ((1 + 30) mod 3): the next change goes out on the
  // second step of movement.
  input.keyboardState.right = 1;
  Steps(1);
  EXPECT_TRUE(asked.positions.empty());
  Steps(1);
  EXPECT_EQ(SentPositionsX(), std::vector<int32_t>{486});
}

TEST_F(BattleFrameTest, LifeAndCharacterCountAsChangesButFacingDoesNot) {
  GameLock()->battle.lastPosition = {480, 480, 100, 0};
  // At tick 2 a change goes out in this very step, so silence means that none was seen. The step
  // moves the tick on, hence the setting again before the next one.
  GameLock()->battle.positionSendTick = 2;
  GameLock()->PlayerTable[0].facing = 1;
  BattleStep(*GameLock(), input);
  EXPECT_TRUE(asked.positions.empty());
  GameLock()->battle.positionSendTick = 2;
  GameLock()->PlayerTable[0].life = 84;
  BattleStep(*GameLock(), input);
  EXPECT_EQ(asked.positions.size(), 1u);
  GameLock()->battle.positionSendTick = 2;
  GameLock()->PlayerTable[0].character = 9;
  BattleStep(*GameLock(), input);
  EXPECT_EQ(asked.positions.size(), 2u);
  EXPECT_EQ(GameLock()->battle.lastPosition.life, 84);
  EXPECT_EQ(GameLock()->battle.lastPosition.character, 9);
}

// A player pressing against the world's edge stays inside it, and so does what the others are
// told: -2 would arrive as 1022 (12 bits a coordinate), a ghost at the far edge for as long as
// the key is held. One step back from the edge still goes out as it is.
TEST_F(BattleFrameTest, ThePositionIsClampedBeforeItIsComparedAndSent) {
  // Coordinates run from 0 to 992, the world's 1024 less the 32 pixels of a body.
  const struct {
    const char* what;
    int32_t state, x, y;
    // A pointer to the InputState member to press, applied below with .* to the keyboard state.
    InputField key;
    std::vector<int32_t> sentX;  // what goes out on the step
    int32_t x2, y2;              // where the player is after it
  } cases[] = {
      {"left edge, left", kStateAlive, 0, 640, &InputState::left, {}, 0, 640},
      {"top edge, up", kStateAlive, 480, 0, &InputState::up, {}, 480, 0},
      {"right edge, right", kStateAlive, 992, 640, &InputState::right, {}, 992, 640},
      {"bottom edge, down", kStateAlive, 480, 992, &InputState::down, {}, 480, 992},
      {"an observer at the corner, left", kStateFree, 0, 0, &InputState::left, {}, 0, 0},
      {"an observer at the corner, up", kStateFree, 0, 0, &InputState::up, {}, 0, 0},
      {"off the edge, right", kStateAlive, 0, 640, &InputState::right, {2}, 2, 640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asked.positions.clear();
    input = StepInput{};
    PlaceInPlay(0, c.x, c.y);
    // Has to follow PlaceInPlay, which sets the state to alive.
    GameLock()->PlayerTable[0].state = c.state;
    // Equal to the starting place, so a comparison made before clamping would see 0 become -2 and
    // send. The last case really moves, to 2, and does send, which shows that the others are
    // silent because of the clamp.
    GameLock()->battle.lastPosition = {c.x, c.y, kStartLife, 0};
    GameLock()->battle.positionSendTick = 2;
    input.keyboardState.*c.key = 1;
    BattleStep(*GameLock(), input);
    EXPECT_EQ(SentPositionsX(), c.sentX);
    for (const PlayerRecord& sent : asked.positions) EXPECT_EQ(sent.y, c.y2);
    EXPECT_EQ(GameLock()->battle.lastPosition.x, c.x2);
    EXPECT_EQ(GameLock()->battle.lastPosition.y, c.y2);
    EXPECT_EQ(GameLock()->PlayerTable[0].x, c.x2);
    EXPECT_EQ(GameLock()->PlayerTable[0].y, c.y2);
  }
}

TEST_F(BattleFrameTest, TheGaugeFallsOnePointAStepAndTheChatLineFades) {
  GameLock()->PlayerTable[0].life = 68;
  GameLock()->PlayerTable[0].shownLife = 100;
  GameLock()->chatLineTimer = 2;
  Steps(3);
  EXPECT_EQ(GameLock()->PlayerTable[0].shownLife, 97);
  // The timer is unsigned: it stays at 0 on the third step instead of wrapping.
  EXPECT_EQ(GameLock()->chatLineTimer, 0u);
  // The gauge needs 32 steps from 100 to 68; running 43 in all shows that it stops at life.
  Steps(40);
  EXPECT_EQ(GameLock()->PlayerTable[0].shownLife, 68);
  GameLock()->PlayerTable[0].shownLife = 10;  // below life: catches up at once
  Steps(1);
  EXPECT_EQ(GameLock()->PlayerTable[0].shownLife, 68);
}

TEST_F(BattleFrameTest, TheMapActsOnAShotBeforeItCanHit) {
  // Remote shot over a tree, its centre inside the local body.
  SetTile(15, 15, 1);
  Fly(1, 484, 480 + 4, 0);  // moves to y 480: centre (500, 496) in tile (15, 15)
  // Shots move, then meet the map, then are tested for hits, and the frames advance last. With
  // hits before the map, this shot would strike the face for 16 and leave life at 84.
  BattleStep(*GameLock(), input);
  EXPECT_EQ(Tile(15, 15), 2u);
  EXPECT_EQ(GameLock()->PlayerTable[0].life, 100);
  EXPECT_EQ(GameLock()->BombTable[1].state, 9);
  EXPECT_EQ(GameLock()->BombTable[1].frameTimer, 3);  // advanced in the same step
}

TEST_F(BattleFrameTest, AHitAndADestructionAdvanceInTheSameStep) {
  // Less than the 16 of a hit in the face. Explosions start with the timer at 4, so the 3 below
  // shows that the frames advance after the hit.
  GameLock()->PlayerTable[0].life = 10;
  Fly(1, 480, 484, 0);
  BattleStep(*GameLock(), input);
  EXPECT_EQ(GameLock()->PlayerTable[0].state, 9);
  EXPECT_EQ(GameLock()->PlayerTable[0].frameTimer, 3);
  EXPECT_EQ(GameLock()->BombTable[1].frameTimer, 3);
  EXPECT_EQ(GameLock()->SceneCode, kSceneResults);
  EXPECT_EQ(GameLock()->PlayerTable[0].shownLife, 99);
}

TEST_F(BattleFrameTest, AStepThatEndsTheBattleIsTheLastOfItsCall) {
  // Six steps owed, the first of which destroys the host and so ends the battle: the world
  // stays as that step left it (the first explosion frame) and the clock still catches up.
  GameLock()->PlayerTable[0].life = 10;
  Fly(1, 480, 484, 0);
  AppSettings.stepClock = now - 101;
  const double before = AppSettings.stepClock;
  BattleFrame(*GameLock(), TheDevices(), AppSettings);
  EXPECT_EQ(GameLock()->SceneCode, kSceneResults);
  EXPECT_EQ(GameLock()->PlayerTable[0].state, 9);
  EXPECT_EQ(GameLock()->PlayerTable[0].frameTimer, 3);
  // One step took one point off the gauge; six would have left 94.
  EXPECT_EQ(GameLock()->PlayerTable[0].shownLife, 99);
  // The steps not run are paid for as well, so they do not come due in a later call.
  EXPECT_NEAR(AppSettings.stepClock, before + 6 * stepLength, 1e-6);
}

TEST_F(BattleFrameTest, ShotsArePlacedOnTheViewOfThisStep) {
  PlaceInPlay(0, 992, 992);
  input.keyboardState.right = 1;
  // Moves to x 904. The view's corner is at (384, 544), which puts the shot at (520, 356) on the
  // screen.
  Fly(2, 900, 900, 1);
  BattleStep(*GameLock(), input);
  // The view follows the clamped player (992 -> screen 608, 448) before shots are placed.
  EXPECT_EQ(GameLock()->BombTable[2].screenX, 904 - 992 + 608);
  EXPECT_EQ(GameLock()->BombTable[2].screenY, 900 - 992 + 448);
}

TEST_F(BattleFrameTest, ARecordedRunOfInputsReplaysTheSameBattle) {
  // A remote shot on the local player's row, and a walk with turns, a lock and two shots.
  Fly(1, 300, 480, 1);
  std::vector<StepInput> recorded;
  for (int i = 0; i < 90; ++i) {
    StepInput step{};
    step.keyboardState.right = i < 30 ? 1 : 0;
    step.keyboardState.up = i >= 30 && i < 50 ? 1 : 0;
    step.keyboardState.trigA = i >= 40 && i < 60 ? 1 : 0;
    step.joystickState.left = i >= 60 ? 1 : 0;
    step.keyboardState.trigB = i == 10 || i == 70 ? 1 : 0;
    recorded.push_back(step);
  }
  // The state after each step, so that a difference shows at the step where it begins. players
  // takes two entries a step: entry 2n is slot 0 and 2n + 1 is slot 1, with n from 0.
  struct World {
    std::vector<PlayerRecord> players;
    std::vector<BombRecord> shots;
  };
  auto run = [&] {
    World world;
    for (const StepInput& step : recorded) {
      BattleStep(*GameLock(), step);
      world.players.push_back(GameLock()->PlayerTable[0]);
      world.players.push_back(GameLock()->PlayerTable[1]);
      for (const BombRecord& shot : GameLock()->BombTable) world.shots.push_back(shot);
    }
    return world;
  };
  const World first = run();
  // A copy, since the shell writes the second run into asked too.
  const BattleRequests firstAsked = asked;
  ASSERT_FALSE(firstAsked.shots.empty());

  // Builds the world anew, so the second run starts where the first one started and not where it
  // ended.
  TearDown();
  SetUp();
  // SetUp does not clear this recorder; the second run's requests would be added to the first's.
  asked = BattleRequests{};
  Fly(1, 300, 480, 1);
  const World second = run();
  ASSERT_EQ(second.players.size(), first.players.size());
  for (size_t i = 0; i < first.players.size(); ++i) {
    SCOPED_TRACE(i);
    // Whole records as bytes, so a difference in a field this test does not name fails too.
    EXPECT_EQ(std::memcmp(&second.players[i], &first.players[i], sizeof(PlayerRecord)), 0);
  }
  for (size_t i = 0; i < first.shots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::memcmp(&second.shots[i], &first.shots[i], sizeof(BombRecord)), 0);
  }
  ASSERT_EQ(asked.shots.size(), firstAsked.shots.size());
  for (size_t i = 0; i < asked.shots.size(); ++i)
    EXPECT_EQ(std::memcmp(&asked.shots[i], &firstAsked.shots[i], sizeof(BombRecord)), 0);
  ASSERT_EQ(asked.positions.size(), firstAsked.positions.size());
  for (size_t i = 0; i < asked.positions.size(); ++i)
    EXPECT_EQ(std::memcmp(&asked.positions[i], &firstAsked.positions[i], sizeof(PlayerRecord)), 0);
}

using DispatcherTest = BattleFrameTest;

TEST_F(DispatcherTest, RunsTheBattleFrameOnlyInTheBattleScene) {
  struct Case {
    uint32_t scene;
    uint32_t after;
    int steps;
  };
  const Case cases[] = {{kSceneBattle, kSceneBattle, 3},
                        {kSceneWaitGameStart, 6, 0},
                        {kSceneStartUp, 10, 0},
                        {kSceneDestroying, 5, 0},
                        {0, 0, 0},
                        {99, 99, 0},
                        {kSceneQuit, kSceneDestroying, 0}};
  // Each case is owed three steps, so a scene that ran the battle by mistake would show in the
  // timer. An unknown scene such as 99 is left as it is.
  for (const Case& c : cases) {
    GameLock()->chatLineTimer = 100000;
    AppSettings.stepClock = now - 51;
    GameLock()->SceneCode = c.scene;
    SceneDispatch(TheDevices(), AppSettings);
    EXPECT_EQ(GameLock()->SceneCode, c.after) << c.scene;
    EXPECT_EQ(StepsRun(), c.steps) << c.scene;
  }
}

TEST_F(DispatcherTest, HoldsTheGameLockForTheWholeSceneCall) {
  std::vector<bool> othersCouldLock;
  drawSeen = [&](const BattleDrawCall&) {
    // Asked from another thread, since this one is inside the call that holds the lock. It has to
    // be a try: a thread waiting for the lock would never finish, and get() would hold up the very
    // call that must release it.
    auto tryLock = std::async(std::launch::async, [] { return TryGameLock().owns_lock(); });
    othersCouldLock.push_back(tryLock.get());
  };
  AppSettings.stepClock = now - 20;
  SceneDispatch(TheDevices(), AppSettings);
  // One owed step gives one picture of seven calls. The count comes first, as the loop would also
  // pass on an empty list.
  ASSERT_EQ(othersCouldLock.size(), 7u);
  for (bool locked : othersCouldLock) EXPECT_FALSE(locked);
  EXPECT_TRUE(TryGameLock().owns_lock());  // released afterwards
}

}  // namespace
}  // namespace sorumedo::testing

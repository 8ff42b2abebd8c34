// The results scene: whole steps in which only the animations and timers run, and the frozen
// battle picture with the results texts over it.
#include "match/results_scene.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/maps.h"
#include "dxctrl/devices.h"
#include "game/movement.h"
#include "scene_fixture.h"

namespace sorumedo {
namespace {

using testing::kAlice;
using testing::kBob;
using testing::PresentedPictures;
using testing::SameRect;
using testing::SceneTest;

// Source rectangle of a 192 by 32 banner on the letter sheet; the scene copies it to 48,416 when
// the local player was destroyed.
constexpr Rect kDestroyed{0, 64, 192, 96};
// Screen area where the destroyer's name shows. Its bottom edge is exclusive, so it stops at row
// 415 and leaves out the banner that starts at row 416.
constexpr Rect kNameArea{32, 400, 640, 416};

// Milliseconds that owe exactly `steps` whole steps.
uint32_t MsFor(int steps) { return static_cast<uint32_t>(steps * stepLength) + 1; }

// Puts three living players on a loaded map, the local one in slot 0, and logs what the scene does
// to the back surface, so tests can check both the state and the drawing.
class ResultsSceneTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    GameLock()->SceneCode = kSceneResults;
    GameLock()->GroupData.phase = kPhaseNoBattle;
    LoadMap(GameLock()->battle, 2);
    Seat(1, kAlice, "alice", 1);
    Seat(2, kBob, "bob", 2);
    // Slot 0 was seated by the base fixture. The players stand at x 400, 440 and 480, with life
    // and shown life both full, so a gauge moves only in a test that lowers the life.
    for (int slot = 0; slot < 3; ++slot) {
      GameLock()->PlayerTable[slot] = PlayerRecord{
          kStateAlive, slot, 400 + 40 * slot, 500, 0, 0, kStartLife, kStartLife, 2, kFrameSteps, 0};
    }
    // Runs after the records are written, because the tests look for the sprites at the screen
    // coordinates the players have from here on.
    ClampAndView(*GameLock());
    // Bob, in slot 2, counts as the destroyer whose name the scene shows.
    GameLock()->battle.killerSlot = 2;
    TheDevices().display.BackSurface->SetCallLog(&calls_);
  }
  void TearDown() override {
    // The log belongs to this fixture, so it is detached while the surface still exists; the base
    // TearDown closes the display and clears the pointer.
    if (TheDevices().display.BackSurface != nullptr)
      TheDevices().display.BackSurface->SetCallLog(nullptr);
    SceneTest::TearDown();
  }

  // Each call starts a fresh debt, so a remainder left by the previous call is dropped and the
  // number of steps stays exact. All the steps of one call end in a single picture.
  void RunSteps(int steps) {
    Owe(MsFor(steps));
    ResultsScene(TheDevices(), AppSettings);
  }
  // Without a source rectangle, a copy of any part of the sheet to that place counts. The log
  // keeps growing over several runs, so clear it before asking about the latest picture alone.
  bool CopiedTo(const Surface* sheet, int32_t x, int32_t y, const Rect* source = nullptr) const {
    for (const SurfaceCall& call : calls_) {
      if (call.op == SurfaceCall::Op::kBltFast && call.source == sheet && call.x == x &&
          call.y == y && (source == nullptr || SameRect(call.sourceRect, *source))) {
        return true;
      }
    }
    return false;
  }

  std::vector<SurfaceCall> calls_;
};

// Every value checked here is primed to change on the first step: the life lies below the shown
// life, the chat timer runs and a shot is exploding. The step clock must stay put too, so that the
// 16 ms remain owed.
TEST_F(ResultsSceneTest, WithinOneStepNothingIsDrawnAndNothingChanges) {
  GameLock()->PlayerTable[0].life = 20;
  GameLock()->chatLineTimer = 30;
  GameLock()->BombTable[1] = BombRecord{5, 100, 100, 0, 0, 1, 0, kFrameSteps};
  Owe(16);
  const double clock = AppSettings.stepClock;
  ResultsScene(TheDevices(), AppSettings);
  EXPECT_EQ(PresentedPictures(), 0);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(AppSettings.stepClock, clock);
  EXPECT_EQ(GameLock()->PlayerTable[0].shownLife, kStartLife);
  EXPECT_EQ(GameLock()->chatLineTimer, 30u);
  EXPECT_EQ(GameLock()->BombTable[1].frameTimer, kFrameSteps);
}

TEST_F(ResultsSceneTest, TheClockAdvancesInWholeStepsAndOnePictureIsDrawn) {
  // The rows lie on both sides of a step's edge: 50 ms give two steps and 51 give three, 100 give
  // five and 101 give six.
  const struct {
    uint32_t owed;
    int steps;
  } cases[] = {{17, 1}, {50, 2}, {51, 3}, {100, 5}, {101, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owed);
    GameLock()->chatLineTimer = 100;
    PresentedPictures() = 0;
    Owe(c.owed);
    const double clock = AppSettings.stepClock;
    ResultsScene(TheDevices(), AppSettings);
    // The clock moves by the steps that ran and not up to the present, so the rest of a step
    // carries over to the next call. With 51 ms owed it advances by three step lengths.
    EXPECT_DOUBLE_EQ(AppSettings.stepClock, clock + c.steps * stepLength);
    EXPECT_EQ(GameLock()->chatLineTimer, static_cast<uint32_t>(100 - c.steps));
    EXPECT_EQ(PresentedPictures(), 1);
  }
}

// An explosion counts its state down from 5, one for every four steps: after 16 steps it is 1, it
// still is after 19, and step 20 frees the slot.
TEST_F(ResultsSceneTest, ExplosionsFinishWhileEverythingElseStaysFrozen) {
  // A shot still flying, a shot and a player in mid-explosion, and keys that the scene ignores.
  GameLock()->BombTable[0] = BombRecord{kStateAlive, 300, 320, 123, 145, 0, 1, kFrameSteps};
  GameLock()->BombTable[1] = BombRecord{5, 200, 200, 0, 0, 1, 0, kFrameSteps};
  GameLock()->PlayerTable[1].state = 5;
  GameLock()->PlayerTable[1].frameTimer = kFrameSteps;
  // In a battle these keys would steer and fire; the unchanged position, the free third shot slot
  // and the empty send list below show that they do nothing here.
  TheDevices().input.keyboardState.right = 1;
  TheDevices().input.keyboardState.trigB = 1;
  const PlayerRecord local = GameLock()->PlayerTable[0];
  const int32_t screenX = GameLock()->PlayerTable[1].screenX,
                screenY = GameLock()->PlayerTable[1].screenY;

  RunSteps(19);  // one step short of the end of a five-frame explosion
  EXPECT_EQ(GameLock()->PlayerTable[1].state, 1);
  EXPECT_EQ(GameLock()->BombTable[1].state, 1);
  EXPECT_TRUE(CopiedTo(TheDevices().display.EffectSurface, screenX, screenY));
  // Without this, the copies logged during the first 19 steps would still be found by the check
  // that the explosion is gone.
  calls_.clear();
  RunSteps(1);
  EXPECT_EQ(GameLock()->PlayerTable[1].state, kStateFree);
  EXPECT_EQ(GameLock()->BombTable[1].state, kStateFree);
  EXPECT_FALSE(CopiedTo(TheDevices().display.EffectSurface, screenX, screenY));  // no longer drawn

  const BombRecord& flying = GameLock()->BombTable[0];
  EXPECT_EQ(flying.state, kStateAlive);
  EXPECT_EQ(flying.x, 300);
  EXPECT_EQ(flying.y, 320);
  EXPECT_EQ(flying.screenX, 123);
  EXPECT_EQ(flying.screenY, 145);
  EXPECT_TRUE(CopiedTo(TheDevices().display.CharacterSurface, 123, 145));  // drawn where it stopped
  EXPECT_EQ(GameLock()->PlayerTable[0].x, local.x);
  EXPECT_EQ(GameLock()->PlayerTable[0].screenX, local.screenX);
  EXPECT_EQ(GameLock()->BombTable[2].state, kStateFree);  // nobody fired
  EXPECT_TRUE(fake_->sent.empty());
}

// The shown life falls by one a step towards the real life: from 100 to 90 after 10 steps and to
// 65 after 35, still above 40. The chat timer goes from 30 to 20 to 0 and then stays there; being
// unsigned, it would wrap to a huge value if it were counted down further.
TEST_F(ResultsSceneTest, LifeGaugeRunsDownAndTheChatLineFades) {
  GameLock()->PlayerTable[0].life = 40;
  GameLock()->chatLineTimer = 30;
  std::snprintf(GameLock()->chatLine, kChatLineSize, "%s", "bob : CRASHED!");
  RunSteps(10);
  EXPECT_EQ(GameLock()->PlayerTable[0].shownLife, 90);
  EXPECT_EQ(GameLock()->chatLineTimer, 20u);
  RunSteps(20);
  EXPECT_EQ(GameLock()->chatLineTimer, 0u);
  RunSteps(5);
  EXPECT_EQ(GameLock()->chatLineTimer, 0u);
  EXPECT_EQ(GameLock()->PlayerTable[0].shownLife, 65);
}

TEST_F(ResultsSceneTest, TheDestroyedPlayerSeesByWhom) {
  // The name is drawn as GDI text, so without the font the two pictures compared below could not
  // differ.
  if (font_ == nullptr) GTEST_SKIP() << "no Mincho font on this machine";
  const struct {
    const char* what;
    int32_t localState;
    bool killerNamed;
    bool banner;
    bool name;
  } cases[] = {
      {"the winner", kStateAlive, true, false, false},
      {"destroyed, explosion still running", 5, true, true, true},
      {"destroyed, explosion over", kStateFree, true, true, true},
      {"destroyed by a player whose name is gone", kStateFree, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameLock()->PlayerTable[0].state = c.localState;
    GameLock()->PlayerTable[0].frameTimer =
        100;  // keeps the explosion frame still across the pictures
    // The name is not restored after this, which is why the row that uses it comes last.
    if (!c.killerNamed) FreeText(GameLock()->NetPlayerTable[GameLock()->battle.killerSlot].name);
    calls_.clear();
    RunSteps(1);
    EXPECT_EQ(CopiedTo(TheDevices().display.LetterSurface, 48, 416, &kDestroyed), c.banner);
    const std::vector<uint8_t> shown = Back();
    // The same picture without the destroyer's name.
    char* name = GameLock()->NetPlayerTable[GameLock()->battle.killerSlot].name;
    // The pointer is set aside and not freed, so the same name can be put back for the next row.
    GameLock()->NetPlayerTable[GameLock()->battle.killerSlot].name = nullptr;
    RunSteps(1);
    GameLock()->NetPlayerTable[GameLock()->battle.killerSlot].name = name;
    // The two pictures differ in this area exactly when a name was drawn in the first one.
    EXPECT_EQ(!SameIn(shown, Back(), kNameArea), c.name);
  }
}

TEST_F(ResultsSceneTest, PictureOrderAfterTheLastFlip) {
  // The first three polls report a flip in progress and the fourth succeeds, which gives the four
  // status calls at the head of the log.
  TheDevices().display.BackSurface->InjectResult(DDERR_WASSTILLDRAWING, 3);
  GameLock()->PlayerTable[0].state = kStateFree;
  RunSteps(1);
  // Entries 0 to 4 are read below, so a shorter log has to end the test here.
  ASSERT_GE(calls_.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(calls_[i].op, SurfaceCall::Op::kGetFlipStatus) << i;
  EXPECT_EQ(calls_[3].flags, DDGFS_ISFLIPDONE);
  // Then the map first and the texts over everything else, the banner of the destroyed last.
  // (the map is one opaque copy of the whole screen out of the world picture)
  EXPECT_EQ(calls_[4].op, SurfaceCall::Op::kBltFast);
  EXPECT_EQ(calls_[4].flags, DDBLTFAST_NOCOLORKEY);
  EXPECT_EQ(calls_[4].sourceRect.right - calls_[4].sourceRect.left, 640);
  EXPECT_EQ(calls_[4].sourceRect.bottom - calls_[4].sourceRect.top, 480);
  // Gives the position of the first matching call, or the size of the log if there is none. As the
  // four positions must rise strictly and the last must lie below the size, the comparisons also
  // prove that each copy took place.
  auto index = [this](const Surface* sheet, int32_t x, int32_t y) {
    for (size_t i = 0; i < calls_.size(); ++i) {
      if (calls_[i].source == sheet && calls_[i].x == x && calls_[i].y == y) return i;
    }
    return calls_.size();
  };
  const size_t ascii =
      index(TheDevices().display.FontAsciiSurface, 32, 384);  // "It ends when a ESC key is pushed."
  const size_t phase = index(TheDevices().display.LetterSurface, 416, 432);  // 受付け中です
  const size_t destroyed = index(TheDevices().display.LetterSurface, 48, 416);
  const size_t character =
      index(TheDevices().display.CharacterSurface, GameLock()->PlayerTable[1].screenX,
            GameLock()->PlayerTable[1].screenY);
  EXPECT_LT(character, ascii);
  EXPECT_LT(ascii, phase);
  EXPECT_LT(phase, destroyed);
  EXPECT_LT(destroyed, calls_.size());
  EXPECT_EQ(PresentedPictures(), 1);
}

// The fixture starts with no battle running, for which the banner stands at x 416; during a battle
// a banner at x 436 takes its place.
TEST_F(ResultsSceneTest, PhaseBannerFollowsTheGroupPhase) {
  GameLock()->GroupData.phase = kPhaseBattle;
  RunSteps(1);
  EXPECT_TRUE(CopiedTo(TheDevices().display.LetterSurface, 436, 432));
  EXPECT_FALSE(CopiedTo(TheDevices().display.LetterSurface, 416, 432));
}

}  // namespace
}  // namespace sorumedo

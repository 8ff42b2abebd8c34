#include "game/battle_frame.h"

#include <memory>
#include <utility>

#include "base/game_shell.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "game/bombs.h"
#include "game/movement.h"
#include "platform/system/clock.h"
#include "render/display_frame.h"
#include "render/map_renderer.h"
#include "render/sprite_renderer.h"
#include "render/text_renderer.h"

namespace sorumedo {
namespace {

constexpr double kClockRange = 4294967296.0;  // 2^32 ms, where timeGetTime wraps
constexpr int32_t kPositionSendTick = 2;      // tick value at which a change goes out

void SetFacing(const StepInput& input, PlayerRecord& local, int32_t facing) {
  if (!input.Held(&InputState::trigA)) local.facing = facing;  // trigA locks the facing
}

void ControlInPlay(Match& match, const StepInput& input, PlayerRecord& local) {
  if (input.Pressed(&InputState::right)) {
    MoveRight(match, local);
    SetFacing(input, local, 1);
  } else if (input.Pressed(&InputState::left)) {
    MoveLeft(match, local);
    SetFacing(input, local, 3);
  }
  if (input.Pressed(&InputState::up)) {
    MoveUp(match, local);
    SetFacing(input, local, 0);
  } else if (input.Pressed(&InputState::down)) {
    MoveDown(match, local);
    SetFacing(input, local, 2);
  }

  BombRecord& shot = match.BombTable[0];
  if (input.Pressed(&InputState::trigB) && shot.state == kStateFree) {
    shot.state = kStateAlive;
    shot.x = local.x;
    shot.y = local.y;
    shot.direction = local.facing;
    shot.character = local.character;
    CurrentShell()->SendMyBomb(shot);
  }
}

// An observer roams freely: no walls, no facing, no shots.
void ControlObserver(const StepInput& input, PlayerRecord& local) {
  if (input.Pressed(&InputState::right)) {
    local.x += kMoveStep;
  } else if (input.Pressed(&InputState::left)) {
    local.x -= kMoveStep;
  }
  if (input.Pressed(&InputState::up)) {
    local.y -= kMoveStep;
  } else if (input.Pressed(&InputState::down)) {
    local.y += kMoveStep;
  }
}

// A changed position goes out only on a step at which the tick has reached 2, so at most every
// third step; an unchanged one never goes out.
void SendPositionNowAndThen(Battle& battle, const PlayerRecord& local) {
  const bool unchanged = local.x == battle.lastPosition.x && local.y == battle.lastPosition.y &&
                         local.life == battle.lastPosition.life &&
                         local.character == battle.lastPosition.character;
  if (battle.positionSendTick >= kPositionSendTick) {
    if (!unchanged) CurrentShell()->SendMyPosition(local);
    battle.positionSendTick = 0;
  } else {
    battle.positionSendTick += 1;
  }
  if (!unchanged) battle.lastPosition = {local.x, local.y, local.life, local.character};
}

void DrawBattlePicture(const Match& match, DisplayDevices& display) {
  const PlayerRecord& local = match.PlayerTable[0];
  const int32_t viewX = local.x - 320;
  const int32_t viewY = local.y - 224;
  // The shell sees each call just before it is made.
  const std::shared_ptr<GameShell> shell = CurrentShell();
  const auto Notify = [&shell](BattleDraw what, int32_t x = 0, int32_t y = 0) {
    shell->BattleDrawn(BattleDrawCall{what, x, y});
  };
  Notify(BattleDraw::kMap, viewX, viewY);
  DrawMap(display, match.battle.MapGrid, viewX, viewY);
  Notify(BattleDraw::kShots);
  DrawShots(display, match);
  Notify(BattleDraw::kCharacters);
  DrawCharacters(display, match.PlayerTable);
  Notify(BattleDraw::kLifeGage);
  DrawLifeGage(display, match);
  Notify(BattleDraw::kChatLine);
  DrawChatLine(display, match);
  Notify(BattleDraw::kObserverPanel);
  DrawObserverPanel(display, match);
  Notify(BattleDraw::kPresent);
  PresentFrame(display);
}

}  // namespace

double StepClockDebt(double stepClock) {
  double debt = static_cast<double>(timeGetTime()) - stepClock;
  // Right after the counter wraps, now is small and stepClock still near 2^32.
  if (debt < -kClockRange / 2) debt += kClockRange;
  return debt;
}

void AdvanceStepClock(double& stepClock) {
  stepClock += stepLength;
  if (stepClock >= kClockRange) stepClock -= kClockRange;
}

bool RunOwedSteps(double& stepClock, const std::function<void()>& step) {
  double debt = StepClockDebt(stepClock);
  if (debt < stepLength) return false;
  do {
    debt -= stepLength;
    if (step) step();
    AdvanceStepClock(stepClock);
  } while (debt >= stepLength);
  return true;
}

void BattleStep(Match& match, const StepInput& input) {
  CurrentShell()->StepBegins(match, input);
  PlayerRecord& local = match.PlayerTable[0];

  if (local.state == kStateAlive) {
    ControlInPlay(match, input, local);
  } else if (local.state == kStateFree) {
    ControlObserver(input, local);
  }

  // Clamped before it is compared and sent: a step beyond the world's edge never goes out (the
  // 12 bits of a coordinate would carry -2 as 1022, a ghost at the far edge on every other
  // program).
  ClampAndView(match);
  SendPositionNowAndThen(match.battle, local);

  MoveShots(match);
  ShotsAgainstMap(match);
  TestHits(match);
  AdvanceShotFrames(match);
  AdvancePlayerFrames(match);

  if (local.life < local.shownLife) {
    local.shownLife -= 1;
  } else {
    local.shownLife = local.life;
  }
  if (match.chatLineTimer > 0) match.chatLineTimer -= 1;
}

void BattleFrame(Match& match, Devices& devices, AppSettingsRecord& settings) {
  BattleFrame(match, settings, devices.display,
              devices.input.SampleStepInput(settings.UseJoyStick));
}

void BattleFrame(Match& match, AppSettingsRecord& settings, DisplayDevices& display,
                 const StepInput& input) {
  // A step that ended the battle (the host destroyed, the last rival gone) is its last one:
  // the clock still catches up, but a call that owed several steps does not run the world on
  // into the results, or a busy machine would show them with a later explosion frame than an
  // idle one.
  const auto step = [&match, &input] {
    if (match.SceneCode == kSceneBattle) BattleStep(match, input);
  };
  if (!RunOwedSteps(settings.stepClock, step)) return;

  if (settings.inactive == 1 && settings.ScreenMode == kScreenModeFull) return;
  DrawBattlePicture(match, display);
}

}  // namespace sorumedo

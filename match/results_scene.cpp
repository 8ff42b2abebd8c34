// The results scene: whole steps of the animations that were running when the battle ended, and
// the frozen battle picture with the results texts over it.
#include "match/results_scene.h"

#include "base/game_shell.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "dxctrl/surfaces.h"
#include "game/battle_frame.h"
#include "game/bombs.h"
#include "render/display_frame.h"
#include "render/map_renderer.h"
#include "render/sprite_renderer.h"
#include "render/text_renderer.h"

namespace sorumedo {
namespace {

constexpr Rect kDestroyedBanner{0, 64, 192, 96};  // "destroyed by" under the destroyer's name

int32_t LocalIndex(Match& match) {
  return match.battle.localSlot >= 0 && match.battle.localSlot < kSlotCount ? match.battle.localSlot
                                                                            : 0;
}

}  // namespace

void ResultsStep(Match& match) {
  CurrentShell()->StepBegins(match, StepInput{});
  PlayerRecord& local = match.PlayerTable[0];
  if (local.life < local.shownLife) {
    local.shownLife -= 1;
  } else {
    local.shownLife = local.life;
  }
  if (match.chatLineTimer > 0) match.chatLineTimer -= 1;
  AdvanceShotFrames(match);
  AdvancePlayerFrames(match);
}

namespace {

void WaitForFlip(DisplayDevices& display) {
  if (display.BackSurface == nullptr) return;
  while (display.BackSurface->GetFlipStatus(DDGFS_ISFLIPDONE) == DDERR_WASSTILLDRAWING) {
  }
}

void DrawResults(Match& match, DisplayDevices& display) {
  const PlayerRecord& local = match.PlayerTable[LocalIndex(match)];
  DrawMap(display, match.battle.MapGrid, local.x - 320, local.y - 224);
  DrawShots(display, match);
  DrawCharacters(display, match.PlayerTable);
  DrawLifeGage(display, match);
  DrawAsciiText(display, 32, 384, "It ends when a ESC key is pushed.");
  DrawChatLine(display, match);
  DrawPhaseBanner(display, match);
  // Shown as soon as the local player is hit for good, while its explosion may still play.
  if (local.state != kStateAlive) {
    SheetBlit(display, 48, 416, display.LetterSurface, kDestroyedBanner, true, "Src");
    if (match.battle.killerSlot >= 0 && match.battle.killerSlot < kSlotCount &&
        match.NetPlayerTable[match.battle.killerSlot].name != nullptr) {
      DrawShadowText(display, 32, 400, match.NetPlayerTable[match.battle.killerSlot].name,
                     display.GameFont());
    }
  }
  PresentFrame(display);
}

}  // namespace

void ResultsScene(Devices& devices, AppSettingsRecord& settings) {
  MatchLock locked = GameLock();
  Match& match = *locked;
  // The flags are not used here; polling keeps the devices current for the next scene.
  devices.input.SampleStepInput(settings.UseJoyStick);

  if (!RunOwedSteps(settings.stepClock, [&match] { ResultsStep(match); })) return;

  WaitForFlip(devices.display);
  DrawResults(match, devices.display);
}

}  // namespace sorumedo

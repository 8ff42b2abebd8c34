// The battle start display: fade to black, load the agreed map, draw the first battle picture
// while the palette is black, fade it in, and start the battle with a clean input and clock.
#include "match/battle_start.h"

#include "base/error_log.h"
#include "base/maps.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "dxctrl/palette.h"
#include "dxctrl/surfaces.h"
#include "game/movement.h"
#include "match/entry_scene.h"
#include "net/session_context.h"
#include "platform/system/clock.h"
#include "render/display_frame.h"
#include "render/map_renderer.h"
#include "render/sprite_renderer.h"

namespace sorumedo {
namespace {

constexpr int32_t kFadeStep = 8;

bool WindowMode(const AppSettingsRecord& settings) {
  return settings.ScreenMode == kScreenModeWindow;
}

void FadeOut(DisplayDevices& display, const AppSettingsRecord& settings) {
  if (WindowMode(settings)) {
    display.FadeOutWindowPalette(display.GamePalette, kFadeStep);
  } else {
    display.FadeOutPalette(display.DirectDrawPalette, display.GamePalette, kFadeStep);
  }
}

void FadeIn(DisplayDevices& display, const AppSettingsRecord& settings) {
  if (WindowMode(settings)) {
    display.FadeInWindowPalette(display.GamePalette, kFadeStep);
  } else {
    display.FadeInPalette(display.DirectDrawPalette, display.GamePalette, kFadeStep);
  }
}

// The map the group agreed on. On a failed read the last known group data stands; a map number
// that does not exist keeps the map last chosen here.
void ReadAgreedMap(Match& match, const Session& session) {
  uint8_t block[2] = {match.GroupData.mapNo, match.GroupData.phase};
  uint32_t size = sizeof(block);
  const HRESULT result = session.directPlay != nullptr
                             ? session.directPlay->GetGroupData(match.groupId, block, &size, 0)
                             : DPERR_UNINITIALIZED;
  if (result != DP_OK || size != sizeof(block)) {
    ErrorLog("Failed GetGroupData DisplayMake", static_cast<uint32_t>(result));
  } else {
    match.GroupData = {block[0], block[1]};
  }
  if (IsValidMapNo(match.GroupData.mapNo)) match.mapNo = match.GroupData.mapNo;
  match.battle.localSlot = 0;
}

void FillBlack(DisplayDevices& display) {
  if (display.BackSurface == nullptr) return;
  BltEffects fill{0};
  HResult result =
      display.BackSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &fill);
  if (result == DDERR_WASSTILLDRAWING) {
    result =
        display.BackSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
  }
  if (result != DD_OK) ErrorLog("Failed ColorFill Display", result);
}

void WaitForFlip(DisplayDevices& display) {
  if (display.BackSurface == nullptr) return;
  while (display.BackSurface->GetFlipStatus(DDGFS_ISFLIPDONE) == DDERR_WASSTILLDRAWING) {
  }
}

// The first battle picture: the map, the characters and the life gauge; no shots or texts yet.
void DrawFirstPicture(Match& match, DisplayDevices& display) {
  const PlayerRecord& local = match.PlayerTable[0];
  DrawMap(display, match.battle.MapGrid, local.x - 320, local.y - 224);
  DrawCharacters(display, match.PlayerTable);
  DrawLifeGage(display, match);
  PresentFrame(display);
}

}  // namespace

void DisplayMake(Devices& devices, AppSettingsRecord& settings, const Session& session) {
  MatchLock locked = GameLock();
  Match& match = *locked;
  FadeOut(devices.display, settings);
  ReadAgreedMap(match, session);
  LoadMap(match.battle, match.mapNo);  // also restores every tile the last battle's shots broke
  FillBlack(devices.display);
  ClampAndView(match);
  WaitForFlip(devices.display);
  DrawFirstPicture(match, devices.display);
  FadeIn(devices.display, settings);

  // Nothing pressed during the fades acts on the first battle step, which owes no time for them.
  devices.input.ClearInputRecords();
  settings.stepClock = static_cast<double>(timeGetTime());
  // However the entry scene was left (a GameStart may overtake it), it starts afresh next time.
  ResetEntryScene(match);
  match.SceneCode = kSceneBattle;
}

}  // namespace sorumedo

// Shots, explosions, characters and the local player's life gauge, over the map.
#include "render/sprite_renderer.h"

#include "base/error_log.h"
#include "dxctrl/devices.h"
#include "dxctrl/surfaces.h"
#include "render/blit_geometry.h"
#include "render/display_frame.h"

namespace sorumedo {
namespace {

// The explosion frame of a record whose state counts down from 9 to 1.
BlitRect ExplosionCell(int32_t state) { return CellRect(9 - state, 0); }

// Clips one 32 x 32 cell at (x, y) to the screen and copies it with the colour key.
void DrawSprite(DisplayDevices& display, int32_t x, int32_t y, Surface* sheet, BlitRect cell,
                const char* tag) {
  if (!ClipSprite(&x, &y, &cell)) return;
  SheetBlit(display, x, y, sheet, Rect{cell.left, cell.top, cell.right, cell.bottom}, true, tag);
}

}  // namespace

void DrawShots(DisplayDevices& display, const Match& match) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const BombRecord& shot = match.BombTable[slot];
    if (shot.state == kStateFree) continue;
    if (shot.state > 9) {
      DrawSprite(display, shot.screenX, shot.screenY, display.CharacterSurface,
                 CellRect(4 + shot.direction, shot.character), "Shot");
    } else {
      DrawSprite(display, shot.screenX, shot.screenY, display.EffectSurface,
                 ExplosionCell(shot.state), "Effect");
    }
  }
}

void DrawCharacters(DisplayDevices& display, const PlayerRecord* table) {
  if (table == nullptr) return;
  // Slot 0, the local player, last, so that it lies on top of everyone else.
  for (int slot = kSlotCount - 1; slot >= 0; --slot) {
    const PlayerRecord& player = table[slot];
    if (player.state == kStateFree) continue;
    if (player.state > 9) {
      DrawSprite(display, player.screenX, player.screenY, display.CharacterSurface,
                 CellRect(player.facing, player.character), "character");
    } else {
      DrawSprite(display, player.screenX, player.screenY, display.EffectSurface,
                 ExplosionCell(player.state), "Effect");
    }
  }
}

void DrawLifeGage(DisplayDevices& display, const Match& match) {
  SheetBlit(display, 16, 32, display.EffectSurface, Rect{0, 32, 205, 48}, true, "Damage");
  const int32_t shownLife = match.PlayerTable[0].shownLife;
  if (shownLife == 0 || display.BackSurface == nullptr) return;
  const BlitRect bar = LifeBarRect(shownLife);
  const Rect rect{bar.left, bar.top, bar.right, bar.bottom};
  const BltEffects effects{display.settings != nullptr ? display.settings->lifeGageColor : 0};
  HResult result =
      display.BackSurface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &effects);
  if (result == DDERR_WASSTILLDRAWING) {
    result = display.BackSurface->Blt(&rect, nullptr, nullptr,
                                      DDBLT_COLORFILL | DDBLT_ASYNC | DDBLT_WAIT, &effects);
  }
  if (result != DD_OK) ErrorLog("Failed DrawLifeGage", result);
}

}  // namespace sorumedo

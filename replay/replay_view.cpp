/*
 * Draws one playback picture: the scene through the game's render functions, then the position bar
 * and the overlay lines, then the present. Those functions work from screen places kept in the
 * match, so a view other than slot 0's own changes the match while it draws and puts it back
 * afterwards. ReplayViewCorner is shared with the playback scene, which starts its free camera
 * from it. ReplayBarX places the played part, the marks and the notch, so they agree on one scale.
 */
#include "replay/replay_view.h"

#include <cstring>

#include "base/error_log.h"
#include "platform/display/gdi.h"
#include "render/blit_geometry.h"
#include "render/display_frame.h"
#include "render/map_renderer.h"
#include "render/sprite_renderer.h"
#include "render/text_renderer.h"

namespace sorumedo {
namespace {

constexpr Rect kDestroyedBanner{0, 64, 192, 96};  // "destroyed by", as the results show it

// The palette entry nearest to a colour: the bar is filled with palette indexes.
uint32_t NearestEntry(const DisplayDevices& display, int red, int green, int blue) {
  uint32_t best = 0;
  // Larger than the greatest possible distance, 3 * 255 * 255 = 195075, so the first entry always
  // replaces it.
  int bestDistance = 1 << 30;
  for (uint32_t i = 0; i < kPaletteSize; ++i) {
    const PaletteEntry& e = display.GamePalette[i];
    const int dr = e.red - red;
    const int dg = e.green - green;
    const int db = e.blue - blue;
    const int distance = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index when two entries are equally near.
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

void Fill(DisplayDevices& display, const Rect& rect, uint32_t entry) {
  // Empty rectangles do occur: at position 0 the played part of the bar has no width.
  if (display.BackSurface == nullptr || rect.right <= rect.left || rect.bottom <= rect.top) return;
  const BltEffects effects{entry};
  HResult result =
      display.BackSurface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &effects);
  // The first try does not wait; only a busy blitter leads to a second one that does.
  if (result == DDERR_WASSTILLDRAWING) {
    result = display.BackSurface->Blt(&rect, nullptr, nullptr,
                                      DDBLT_COLORFILL | DDBLT_ASYNC | DDBLT_WAIT, &effects);
  }
  if (result != DD_OK) ErrorLog("Failed ColorFill ReplayBar", result);
}

void DrawBar(DisplayDevices& display, const ReplayOverlay& overlay) {
  // The entries are looked up for each picture, so the bar follows a change of the game's palette.
  const uint32_t dark = NearestEntry(display, 32, 32, 32);
  const uint32_t played = NearestEntry(display, 200, 200, 200);
  const uint32_t hit = NearestEntry(display, 255, 220, 0);
  const uint32_t death = NearestEntry(display, 255, 0, 0);
  const int32_t top = kReplayBarTop;
  const int32_t bottom = kReplayBarTop + kReplayBarHeight;
  const int32_t at = ReplayBarX(overlay.position, overlay.length);
  Fill(display, Rect{0, top, kViewWidth, bottom}, dark);
  Fill(display, Rect{0, top + 1, at, bottom - 1}, played);
  if (overlay.marks != nullptr) {
    // Marks are drawn after the played part, which would otherwise cover those already passed.
    for (const ReplayMark& mark : *overlay.marks) {
      const int32_t x = ReplayBarX(mark.step, overlay.length);
      // A mark at x = 100 fills columns 99 and 100 and begins four rows above the bar. At x = 0 it
      // is one column wide, since the left edge may not go negative.
      Fill(display, Rect{x > 0 ? x - 1 : 0, top - 4, x + 1, bottom}, mark.death ? death : hit);
    }
  }
  // Where the playback stands: a light notch a little taller than the bar.
  Fill(display, Rect{at > 1 ? at - 2 : 0, top - 2, at + 2, bottom}, played);
}

// Puts every screen place right for a view corner, and keeps what was there to put back.
class ViewShift {
 public:
  // Screen places are part of what snapshots store and compare, so the shifted ones must not
  // outlive the drawing. No step or snapshot may run while a ViewShift exists.
  ViewShift(Match& match, int32_t viewX, int32_t viewY) : match_(match) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
      PlayerRecord& p = match.PlayerTable[slot];
      BombRecord& b = match.BombTable[slot];
      saved_[slot][0] = p.screenX;
      saved_[slot][1] = p.screenY;
      saved_[slot][2] = b.screenX;
      saved_[slot][3] = b.screenY;
      p.screenX = p.x - viewX;
      p.screenY = p.y - viewY;
      b.screenX = b.x - viewX;
      b.screenY = b.y - viewY;
    }
  }
  // Going out of scope restores the saved places, on whichever path the block is left.
  ~ViewShift() {
    for (int slot = 0; slot < kSlotCount; ++slot) {
      match_.PlayerTable[slot].screenX = saved_[slot][0];
      match_.PlayerTable[slot].screenY = saved_[slot][1];
      match_.BombTable[slot].screenX = saved_[slot][2];
      match_.BombTable[slot].screenY = saved_[slot][3];
    }
  }
  ViewShift(const ViewShift&) = delete;
  ViewShift& operator=(const ViewShift&) = delete;

 private:
  Match& match_;
  int32_t saved_[kSlotCount][4];
};

// The battle's or the results' picture, drawn as the scene draws it.
void DrawScene(DisplayDevices& display, Match& match, int32_t viewX, int32_t viewY) {
  DrawMap(display, match.battle.MapGrid, viewX, viewY);
  DrawShots(display, match);
  DrawCharacters(display, match.PlayerTable);
  DrawLifeGage(display, match);
  if (match.SceneCode == kSceneResults) {
    DrawAsciiText(display, 32, 384, "It ends when a ESC key is pushed.");
    DrawChatLine(display, match);
    DrawPhaseBanner(display, match);
    // A local slot outside the table falls back to 0, so the lookup below stays in range.
    const int32_t local =
        match.battle.localSlot >= 0 && match.battle.localSlot < kSlotCount ? match.battle.localSlot : 0;
    // The banner needs a local player who is not alive; the name under it also needs a valid
    // killer slot with a name.
    if (match.PlayerTable[local].state != kStateAlive) {
      SheetBlit(display, 48, 416, display.LetterSurface, kDestroyedBanner, true, "Src");
      const int32_t killer = match.battle.killerSlot;
      if (killer >= 0 && killer < kSlotCount && match.NetPlayerTable[killer].name != nullptr)
        DrawShadowText(display, 32, 400, match.NetPlayerTable[killer].name, display.GameFont());
    }
  } else {
    DrawChatLine(display, match);
    DrawObserverPanel(display, match);
  }
}

}  // namespace

int32_t ReplayBarX(uint32_t position, uint32_t length) {
  // An empty recording would otherwise divide by zero.
  if (length == 0) return 0;
  if (position > length) position = length;
  // The product is taken in 64 bits because a long recording's position times the width can exceed
  // 32. The end lands on the last column, kViewWidth - 1, not one past it.
  return static_cast<int32_t>(static_cast<uint64_t>(position) * (kViewWidth - 1) / length);
}

void ReplayViewCorner(const Match& match, const ReplayView& view, int32_t* viewX,
                      int32_t* viewY) {
  int32_t x = view.roamX;
  int32_t y = view.roamY;
  if (view.mode == ReplayView::Mode::kPlayer) {
    // A slot out of range is read as slot 0. The free camera skips this and uses its own centre.
    const int32_t slot = view.slot >= 0 && view.slot < kSlotCount ? view.slot : 0;
    x = match.PlayerTable[slot].x;
    y = match.PlayerTable[slot].y;
  }
  *viewX = ClampViewX(x - 320);
  *viewY = ClampViewY(y - 224);
}

void DrawReplayPicture(DisplayDevices& display, Match& match, const ReplayView& view,
                       const ReplayOverlay& overlay) {
  const bool own = view.mode == ReplayView::Mode::kPlayer && view.slot == 0;
  if (own) {
    // The recording program's own picture, from the places its steps computed.
    const PlayerRecord& local = match.PlayerTable[0];
    // This corner is not clamped and no ViewShift is made, so the screen places stored in the
    // match are used unchanged.
    DrawScene(display, match, local.x - 320, local.y - 224);
  } else {
    int32_t viewX = 0;
    int32_t viewY = 0;
    ReplayViewCorner(match, view, &viewX, &viewY);
    ViewShift shift(match, viewX, viewY);
    // The gauge shows the life of the player followed.
    const int32_t slot = view.mode == ReplayView::Mode::kPlayer ? view.slot : 0;
    const int32_t ownLife = match.PlayerTable[0].shownLife;
    // Slot 0 borrows the followed player's shownLife for the drawing and gets its own back after
    // it. In the free camera the slot is 0 and the swap changes nothing.
    match.PlayerTable[0].shownLife = match.PlayerTable[slot].shownLife;
    DrawScene(display, match, viewX, viewY);
    match.PlayerTable[0].shownLife = ownLife;
  }
  DrawBar(display, overlay);
  if (!overlay.status.empty())
    DrawShadowText(display, 236, 8, overlay.status.c_str(), display.GameFont());
  if (!overlay.warning.empty())
    DrawShadowText(display, 16, 72, overlay.warning.c_str(), display.GameFont());
  // Presenting comes last, since the bar and the text are drawn into the same back surface as the
  // scene.
  PresentFrame(display);
}

}  // namespace sorumedo

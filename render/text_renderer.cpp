// Sprite-font lines, GDI text with a shadow, the chat line, the phase banners and the panel an
// observer sees once its own character is gone.
#include "render/text_renderer.h"

#include <cstring>

#include "dxctrl/devices.h"
#include "dxctrl/surfaces.h"
#include "platform/display/gdi.h"
#include "render/blit_geometry.h"
#include "render/display_frame.h"

namespace sorumedo {

// The pen advances by kGlyphSize for each character, spaces included, and the text never wraps: it
// ends at the terminator or at the first pen position at or past kViewWidth. Only a glyph's left
// edge is tested, so the last one may reach over the right edge.
void DrawAsciiText(DisplayDevices& display, int32_t x, int32_t y, const char* text) {
  if (text == nullptr) return;
  for (int32_t pen = x; pen < kViewWidth && *text != 0; ++text, pen += kGlyphSize) {
    if (*text == ' ') continue;
    const BlitRect cell = GlyphCell(*text);
    SheetBlit(display, pen, y, display.FontAsciiSurface,
              Rect{cell.left, cell.top, cell.right, cell.bottom}, true, "Font");
  }
}

void DrawShadowText(DisplayDevices& display, int32_t x, int32_t y, const char* text,
                    FontHandle font) {
  if (display.BackSurface == nullptr || text == nullptr) return;
  DeviceContext* dc = nullptr;
  if (display.BackSurface->GetDC(&dc) != DD_OK || dc == nullptr) return;
  const FontObject previous = SelectObject(dc, static_cast<FontObject>(font));
  // Without this the white pass would fill its text background and cover the shadow drawn just
  // before it.
  SetBkMode(dc, TRANSPARENT);
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  SetTextColor(dc, Rgb(0, 0, 0));
  TextOutA(dc, x + 2, y + 2, text, length);
  SetTextColor(dc, Rgb(255, 255, 255));
  TextOutA(dc, x, y, text, length);
  // The earlier font goes back in before the context is released, so the caller's font is not left
  // selected in it.
  SelectObject(dc, previous);
  display.BackSurface->ReleaseDC(dc);
}

void DrawChatLine(DisplayDevices& display, const Match& match) {
  if (match.chatLineTimer > 0 && match.chatLine != nullptr) {
    DrawShadowText(display, 32, 448, match.chatLine, display.GameFont());
  }
}

void DrawPhaseBanner(DisplayDevices& display, const Match& match) {
  if (match.GroupData.phase == kPhaseNoBattle) {
    SheetBlit(display, 416, 432, display.LetterSurface, Rect{0, 136, 224, 176}, true, "Src");
  } else {
    SheetBlit(display, 436, 432, display.LetterSurface, Rect{0, 96, 184, 136}, true, "Src");
  }
}

void DrawObserverPanel(DisplayDevices& display, const Match& match) {
  // A local slot outside the table falls back to slot 0, which keeps the index below in range.
  const int32_t local = match.battle.localSlot >= 0 && match.battle.localSlot < kSlotCount
                            ? match.battle.localSlot
                            : 0;
  // A record still counting down its explosion is not free yet, so the panel waits until that has
  // run out.
  if (match.PlayerTable[local].state != kStateFree) return;
  SheetBlit(display, 48, 416, display.LetterSurface, Rect{0, 64, 192, 96}, true, "Src");
  // The range test has to come first, since the slot indexes NetPlayerTable. With no valid killer
  // or no name, the strip and the banner are drawn without it.
  if (match.battle.killerSlot >= 0 && match.battle.killerSlot < kSlotCount &&
      match.NetPlayerTable[match.battle.killerSlot].name != nullptr) {
    DrawShadowText(display, 32, 400, match.NetPlayerTable[match.battle.killerSlot].name,
                   display.GameFont());
  }
  DrawPhaseBanner(display, match);
}

}  // namespace sorumedo
